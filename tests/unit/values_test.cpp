// The integer and real value readers.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>

#include "io/errors.hpp"
#include "unit_fixture.hpp"
#include "values.hpp"

namespace {

using io::Error;

using io::detail::read_integer;
using io::detail::read_real;
using io::detail::to_real4;

using unit_test::error_of;

// One row of the integer table. An error of 0 means the read must succeed and give value; with any
// other error only the error is compared and value is ignored.
struct IntCase {
  const char* text;
  // Size of the target integer, which sets the accepted range. The range is symmetric: 4 bytes
  // take -2147483647 but refuse -2147483648, and 2 bytes refuse -32768.
  int bytes;
  long long value;  // when error == 0
  unit_test::Expected error;
};

TEST(IntegerReader, ValuesAndErrors) {
  // Digits before # give the radix, from 2 to 36, and a bare # means 16: 2#101 is 5 and #FF is
  // 255. The sign comes before the radix, so -16#A is -10. #FFFFFFFF is out of range for 4 bytes;
  // it does not wrap to -1. Empty text and a lone sign read as 0.
  const IntCase cases[] = {
      {"5", 4, 5, 0},
      {"-17", 4, -17, 0},
      {"+0", 4, 0, 0},
      {"", 4, 0, 0},
      {"-", 4, 0, 0},
      {"2147483647", 4, 2147483647LL, 0},
      {"-2147483647", 4, -2147483647LL, 0},
      {"2147483648", 4, 0, Error::IntegerRange},
      {"-2147483648", 4, 0, Error::IntegerRange},
      {"99999999999999999999999999", 4, 0, Error::IntegerRange},
      {"32767", 2, 32767, 0},
      {"-32768", 2, 0, Error::IntegerRange},
      {"127", 1, 127, 0},
      {"128", 1, 0, Error::IntegerRange},
      {"1.5", 4, 0, Error::NotADigit},
      {"1E3", 4, 0, Error::NotADigit},
      {"12A", 4, 0, Error::NotADigit},
      {"#FF", 4, 255, 0},
      {"2#101", 4, 5, 0},
      {"-16#A", 4, -10, 0},
      {"36#z", 4, 35, 0},
      {"8#9", 4, 0, Error::NotADigit},
      {"1#0", 4, 0, Error::RadixRange},
      {"37#1", 4, 0, Error::RadixRange},
      {"0#1", 4, 0, Error::RadixRange},
      {"16#F#F", 4, 0, Error::SecondRadix},
      {"#FFFFFFFF", 4, 0, Error::IntegerRange},
  };
  for (const IntCase& c : cases) {
    // All rows share the same assertions, so the trace is what names the failing text.
    SCOPED_TRACE(c.text);
    if (c.error) {
      EXPECT_EQ(error_of([&] { read_integer(c.text, std::strlen(c.text), c.bytes); }), c.error);
    } else {
      EXPECT_EQ(read_integer(c.text, std::strlen(c.text), c.bytes), c.value);
    }
  }
}

struct RealCase {
  const char* text;
  // d places the decimal point when the text has none: 12345 with d = 2 is 123.45. k divides by
  // 10^k only when there is no exponent: with k = 1, 25 gives 2.5 but 25E0 stays 25.
  long long d, k;
  double value;
  unit_test::Expected error;
};

TEST(RealReader, ValuesAndErrors) {
  // A sign alone can start the exponent, so 1+2 is 100. Unlike for integers, a lone sign is an
  // error. Too large a number is an error, while too small a one becomes 0.
  const RealCase cases[] = {
      {"3", 0, 0, 3.0, 0},
      {"1.0D2", 0, 0, 100.0, 0},
      {"1.0d2", 0, 0, 100.0, 0},
      {"1.0E+2", 0, 0, 100.0, 0},
      {"1+2", 0, 0, 100.0, 0},
      {"1.5-3", 0, 0, 1.5e-3, 0},
      {"2+4", 0, 0, 2e4, 0},
      {"  \t-0.25", 0, 0, -0.25, 0},
      {".5", 0, 0, 0.5, 0},
      {"5.", 0, 0, 5.0, 0},
      {"", 0, 0, 0.0, 0},
      {"12345", 2, 0, 123.45, 0},    // implied decimals
      {"123.45", 2, 0, 123.45, 0},   // a point overrides them
      {"1.5E+02", 2, 0, 150.0, 0},
      {"25", 0, 1, 2.5, 0},          // scale factor without exponent
      {"25E0", 0, 1, 25.0, 0},
      {"-", 0, 0, 0, Error::RealNotANumber},
      {".", 0, 0, 0, Error::RealNotANumber},
      {"E5", 0, 0, 0, Error::RealNotANumber},
      {"1.5E", 0, 0, 0, Error::RealNotANumber},
      {"1.5E+", 0, 0, 0, Error::RealNotANumber},
      {"1.5.3", 0, 0, 0, Error::RealNotANumber},
      {"1.0Q0", 0, 0, 0, Error::RealNotANumber},
      {"INF", 0, 0, 0, Error::RealNotANumber},
      {"1E309", 0, 0, 0, Error::RealBeyondDouble},
      {"1E5201", 0, 0, 0, Error::RealBeyondDouble},
      {"1E-400", 0, 0, 0.0, 0},
      {"1E-50", 0, 0, 1e-50, 0},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.error) {
      EXPECT_EQ(error_of([&] { read_real(c.text, std::strlen(c.text), c.d, c.k); }), c.error);
    } else {
      // The comparison has no tolerance: the reader must produce the very double the compiler
      // makes of the literal.
      EXPECT_EQ(read_real(c.text, std::strlen(c.text), c.d, c.k), c.value);
    }
  }
}

TEST(RealReader, CountsAtMostTwentyFiveSignificantDigits) {
  // digits after the 25th only count towards the magnitude
  std::string long_digits = "1234567890123456789012345" "999999";
  // Of the 31 digits, 25 are kept and the six nines only supply the factor 1e6.
  double v = read_real(long_digits.data(), long_digits.size());
  EXPECT_EQ(v, 1234567890123456789012345e6);
  std::string frac = "0.1234567890123456789012345999";
  EXPECT_EQ(read_real(frac.data(), frac.size()), 0.1234567890123456789012345);
}

TEST(RealReader, SinglePrecisionRange) {
  EXPECT_EQ(error_of([] { to_real4(1e39); }), Error::RealBeyondSingle);
  EXPECT_EQ(error_of([] { to_real4(-3.5e38); }), Error::RealBeyondSingle);
  // This is the largest finite float, so the limit itself is accepted.
  EXPECT_EQ(to_real4(3.4028234663852886e38), 3.4028234663852886e38f);
  EXPECT_EQ(to_real4(1e-50), 0.0f);
  EXPECT_GT(to_real4(1e-40), 0.0f);  // a subnormal, without error
}

TEST(RealReader, RaisesNoFloatingPointTrap) {
  // The programs run with traps on invalid, divide-by-zero and overflow; reading any text
  // must never trip them.
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  const char* texts[] = {"1E308", "1.7976931348623157E308", "1E-330", "4.9E-324", "3.4028234E38",
                         "1E300", "0.0000000000000000000000000000000000000000001"};
  for (const char* t : texts) {
    double v = read_real(t, std::strlen(t));
    // Larger values, such as 1E300, would make to_real4 raise its range error here, outside
    // error_of.
    if (std::fabs(v) <= 3.4028234663852886e38) (void)to_real4(v);
  }
  // The range error must be found without an overflowing operation, which would now stop the
  // process.
  EXPECT_EQ(error_of([] { read_real("1E400", 5); }), Error::RealBeyondDouble);
  // Traps belong to the thread's floating-point environment and would otherwise stay on for later
  // tests.
  fedisableexcept(FE_ALL_EXCEPT);
}

}  // namespace
