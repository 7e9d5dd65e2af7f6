#include "values.hpp"

#include <cfloat>
#include <charconv>
#include <cstring>

#include "io/errors.hpp"

namespace io::detail {

namespace {

int digit_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 99;
}

}  // namespace

std::int64_t read_integer(const char* s, std::size_t n, int bytes) {
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::int64_t limit = bytes == 1 ? 127 : bytes == 2 ? 32767 : 2147483647;
  // Magnitudes are accumulated saturating just above the limit, so that no length of
  // digit string can overflow.
  constexpr std::int64_t kCap = std::int64_t(1) << 40;
  std::int64_t value = 0;
  int base = 10;
  bool radix = false;
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '#') {
      if (radix) fail(Error::SecondRadix);
      std::int64_t b = value;
      if (b == 0 && i == (s[0] == '+' || s[0] == '-' ? 1u : 0u)) b = 16;  // "#FF"
      if (b < 2 || b > 36) fail(Error::RadixRange);
      base = static_cast<int>(b);
      radix = true;
      value = 0;
      continue;
    }
    int dv = digit_value(c);
    if (dv >= base) fail(Error::NotADigit);
    value = value * base + dv;
    if (value > kCap) value = kCap;
  }
  if (value > limit) fail(Error::IntegerRange);
  return negative ? -value : value;
}

namespace {

constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

bool read_plain_real(const char* s, std::size_t n, std::int64_t d, std::int64_t k, double& v) {
  std::size_t i = 0;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  std::uint64_t m = 0;
  int kept = 0;            // significant digits in m
  std::int64_t exp10 = 0;  // value = m * 10^exp10
  bool any_digit = false, point = false;
  for (; i < n; ++i) {
    unsigned c = static_cast<unsigned char>(s[i]) - '0';
    if (c <= 9) {
      any_digit = true;
      if (point) --exp10;
      if (kept == 0 && c == 0) continue;
      if (++kept > 15) return false;
      m = m * 10 + c;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!any_digit) return false;
  if (!point) exp10 -= d;
  exp10 -= k;
  if (exp10 < -22 || exp10 > 22) return false;
  if (m == 0) {
    v = negative ? -0.0 : 0.0;
    return true;
  }
  // m and 10^|exp10| are exact doubles: one multiplication or division rounds once.
  double x = static_cast<double>(m);
  x = exp10 < 0 ? x / kExactPow10[-exp10] : x * kExactPow10[exp10];
  v = negative ? -x : x;
  return true;
}

double read_real(const char* s, std::size_t n, std::int64_t d, std::int64_t k) {
  if (n > 0 && s[0] != ' ' && s[0] != '\t' && s[0] != '\r' && s[0] != '\n') {
    double v;
    if (read_plain_real(s, n, d, k, v)) return v;
  }
  std::size_t i = 0;
  while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  if (i == n) return 0.0;

  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  // Significant digits (at most 25 kept), and the decimal exponent that goes with them.
  char digits[32];
  int kept = 0;
  std::int64_t exp10 = 0;  // value = 0.digits... no: value = digits * 10^exp10
  bool any_digit = false, point = false;
  for (; i < n; ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (kept == 0 && c == '0') {
        if (point) --exp10;  // leading zeros after the point scale the value down
        continue;
      }
      if (kept < 25) {
        digits[kept++] = c;
        if (point) --exp10;
      } else if (!point) {
        ++exp10;  // digits beyond 25 only count towards the magnitude
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) fail(Error::RealNotANumber);

  bool has_exp = false;
  std::int64_t e = 0;
  if (i < n) {
    char c = s[i];
    std::size_t start = i;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
      if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    } else if (c == '+' || c == '-') {
      ++i;  // a sign directly after the digits starts the exponent: 1.5-3 is 1.5E-3
    } else {
      fail(Error::RealNotANumber);
    }
    bool exp_negative = (i > start && s[i - 1] == '-');
    std::size_t first = i;
    for (; i < n && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (e < 100000) e = e * 10 + (s[i] - '0');
    }
    if (i == first || i != n) fail(Error::RealNotANumber);
    if (e >= 5201 && !exp_negative) fail(Error::RealBeyondDouble);
    if (exp_negative) e = -e;
    has_exp = true;
  }
  if (i != n) fail(Error::RealNotANumber);

  if (!point) exp10 -= d;
  if (!has_exp) exp10 -= k;
  exp10 += e;
  if (kept == 0) return negative ? -0.0 : 0.0;

  // Magnitude: the value lies in [10^(kept-1+exp10), 10^(kept+exp10)).
  std::int64_t magnitude = kept + exp10;
  if (magnitude > 310) fail(Error::RealBeyondDouble);
  if (magnitude < -400) return negative ? -0.0 : 0.0;

  // Up to 15 significant digits make an integer that is an exact double, and 10^0 .. 10^22
  // are exact doubles: one multiplication or division then rounds once, to the same double
  // as the conversion of the text below.
  if (kept <= 15 && exp10 >= -22 && exp10 <= 22) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    std::uint64_t m = 0;
    for (int j = 0; j < kept; ++j) m = m * 10 + static_cast<std::uint64_t>(digits[j] - '0');
    double v = static_cast<double>(m);
    v = exp10 < 0 ? v / kPow10[-exp10] : v * kPow10[exp10];
    return negative ? -v : v;
  }

  char text[64];
  std::memcpy(text, digits, kept);
  int len = kept;
  text[len++] = 'e';
  auto r = std::to_chars(text + len, text + sizeof text, exp10);
  len = static_cast<int>(r.ptr - text);
  double v = 0;
  auto res = std::from_chars(text, text + len, v);
  if (res.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) fail(Error::RealBeyondDouble);
    v = 0.0;
  }
  return negative ? -v : v;
}

float to_real4(double v) {
  double a = v < 0 ? -v : v;
  if (a > static_cast<double>(FLT_MAX)) fail(Error::RealBeyondSingle);
  return static_cast<float>(v);
}

}  // namespace io::detail
