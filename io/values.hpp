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

// The common text of a real: an optional sign, digits with at most one point, nothing else,
// at most 15 significant digits and a value within 10 to the power +-22 of them. Sets v and
// returns true; false for every other text, which read_real takes in full. read_real gives
// v for the texts taken here (it calls this first). Raises no error and touches no state,
// so it may run on any thread.
bool read_plain_real(const char* s, std::size_t n, std::int64_t d, std::int64_t k, double& v);

// A list-directed record read as a READ of ni INTEGER*4 and then nr REAL*4 items reads it,
// when the record is plain: one line (from `s`, its LF before `end`) holding at least
// ni + nr values, separated by blanks and tabs with at most one comma among them, each an
// integer of at most ten digits in range or a real that read_plain_real takes and that
// fits REAL*4, the last ended by a blank, a comma or the line's end (the rest of the line
// is passed over). Returns past the record's LF, with the values the READ gives in ints
// and reals; nullptr for any other record (some items may then have been set), which the
// READ statement must take. Raises no error and touches no state.
const char* read_plain_list_record(const char* s, const char* end, std::int32_t* ints,
                                   std::size_t ni, float* reals, std::size_t nr);

// Rounds a double to REAL*4: F6104 when its magnitude is above the largest REAL*4.
float to_real4(double v);

}  // namespace io::detail
