// Small texts every part of headconv writes into its messages and outputs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace headconv {

// A count or an offset as decimal digits.
std::string num(std::int64_t v);

// `s` in upper case (ASCII letters only): for the keywords of model files, which MODFLOW takes
// in either case.
std::string upper(std::string_view s);

// The shortest text that a REAL*4 read (list-directed) of the record I/O library takes back as
// exactly v, with a decimal point or an exponent: "250.0", "1e+30", "-0.125"; near the largest
// single, where the shortest text reads as a double beyond it, the digits that stay below. The
// river list and the cell coordinates are written with it.
std::string real4_text(float v);

}  // namespace headconv
