// The value readers: text to integer and text to real, shared by list-directed input and by
// the formatted input fields.
#pragma once

#include <cstddef>
#include <cstdint>

namespace io::detail {

// Integer reader. An optional sign, then decimal digits; or digits of a base 2..36 after
// "base#" ("#" alone: base 16). An empty text or a sign alone gives 0. `bytes` (4, 2 or 1)
// selects the item's range (+-2147483647, +-32767, +-127).
// Errors: F6100 out of range, F6101 a character that is not a digit, F6302 a second #,
// F6303 a base outside 2..36.
std::int64_t read_integer(const char* s, std::size_t n, int bytes = 4);

// Real reader with `d` implied decimals (used when the text has no point) and scale factor
// `k` (used when it has no exponent). Leading blanks, tabs, CR and LF are skipped; the
// rest of the text must be one number. At most 25 significant digits count.
// Errors: F6103 not a number, F6102 beyond the double-precision range.
double read_real(const char* s, std::size_t n, std::int64_t d = 0, std::int64_t k = 0);

// Rounds a double to REAL*4: F6104 when its magnitude is above the largest REAL*4.
float to_real4(double v);

}  // namespace io::detail
