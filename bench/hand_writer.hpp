// The reference writer of the benchmarks: the suite's Fw.d and Iw rules written by hand for
// speed, as someone who rewrote the programs without the library would write them. Each
// field is blanked and its text written into it from the right, digits two at a time.
//
// Fw.d (d <= 6) of a REAL*4 value v: the digits are those of round(|v| * 10^d) half up.
// The product of a float and 10^d is exact in double precision (at most 24 + 20 bits), and
// adding 1/2 before truncating rounds it correctly for every |v| * 10^d < 2^52; under the
// suite's digit rules this is the field's text wherever it has at most 7 significant
// digits. There is no 0 before the point, a value that rounds to zero has no minus sign,
// and a text longer than w becomes w asterisks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace bench::hand {

inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
inline constexpr std::uint64_t kTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

// Digits of q > 0 ending before `end`; returns the first one.
inline char* digits_back(char* end, std::uint64_t q) {
  while (q >= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (q % 100), 2);
    q /= 100;
  }
  if (q >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * q, 2);
  } else {
    *--end = static_cast<char>('0' + q);
  }
  return end;
}

// Number of decimal digits of q > 0.
inline int digit_count(std::uint64_t q) {
  int n = 1;
  while (q >= 100) {
    q /= 100;
    n += 2;
  }
  return n + (q >= 10);
}

// Fw.d of v at p; returns p + W. The field is blanked, then the text is written into it from
// the right.
template <int W, int D>
inline char* put_F(char* p, float v) {
  static_assert(D >= 0 && D <= 6 && W < 30);
  double t = std::fabs(static_cast<double>(v)) * kScale[D];
  std::uint64_t n = static_cast<std::uint64_t>(t + 0.5);
  std::uint64_t ip = n / kTen[D], fp = n % kTen[D];
  bool neg = n && std::signbit(v);
  int ints = ip ? digit_count(ip) : D == 0;
  if (neg + ints + 1 + D > W) {
    std::memset(p, '*', W);
    return p + W;
  }
  std::memset(p, ' ', W);
  char* q = p + W;
  for (int i = 0; i + 1 < D; i += 2) {
    q -= 2;
    std::memcpy(q, kPairs + 2 * (fp % 100), 2);
    fp /= 100;
  }
  if constexpr (D % 2) *--q = static_cast<char>('0' + fp);
  *--q = '.';
  if (ip) q = digits_back(q, ip);
  else if (D == 0) *--q = '0';
  if (neg) *--q = '-';
  return p + W;
}

// Iw of k at p; returns p + W.
template <int W>
inline char* put_I(char* p, std::int32_t k) {
  std::uint64_t mag = k < 0 ? 0 - static_cast<std::uint64_t>(k) : static_cast<std::uint64_t>(k);
  int len = (mag ? digit_count(mag) : 1) + (k < 0);
  if (len > W) {
    std::memset(p, '*', W);
    return p + W;
  }
  std::memset(p, ' ', W);
  char* q = mag ? digits_back(p + W, mag) : (p[W - 1] = '0', p + W - 1);
  if (k < 0) q[-1] = '-';
  return p + W;
}

}  // namespace bench::hand
