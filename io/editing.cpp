// Output editing of I, F, E, D, G, L, A and Z fields, the list-directed value texts, the
// digit rules of reals and the reading of formatted input fields.
//
// Reals are converted with integer arithmetic only: the value m * 2^e is turned into an
// integer N with value = N * 10^q (N = m << e, or N = m * 5^-e with q = e), whose leading
// 18 decimal digits are exact. N fits in 128 bits for every REAL*4 value from about 5E-7
// up and for most REAL*8 values; the others go through a small big-integer routine.

#include "editing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "io/errors.hpp"
#include "values.hpp"

namespace io::detail {

namespace {

__extension__ typedef unsigned __int128 u128;
using u64 = std::uint64_t;
using u32 = std::uint32_t;
using i64 = std::int64_t;

constexpr std::array<u128, 39> make_pow10() {
  std::array<u128, 39> t{};
  u128 v = 1;
  for (auto& e : t) {
    e = v;
    v *= 10;
  }
  return t;
}
constexpr std::array<u128, 56> make_pow5() {
  std::array<u128, 56> t{};
  u128 v = 1;
  for (auto& e : t) {
    e = v;
    v *= 5;
  }
  return t;
}
constexpr auto kPow10 = make_pow10();  // 10^0 .. 10^38
constexpr auto kPow5 = make_pow5();    // 5^0 .. 5^55

constexpr u64 p10(int i) { return static_cast<u64>(kPow10[i]); }  // i <= 19
constexpr u64 kSig17 = 100000000000000000ull;                    // 10^17

int bit_length(u128 v) {
  u64 hi = static_cast<u64>(v >> 64);
  if (hi) return 128 - std::countl_zero(hi);
  return 64 - std::countl_zero(static_cast<u64>(v));
}

// Number of decimal digits of v > 0.
int decimal_length(u128 v) {
  int t = (bit_length(v) * 1233) >> 12;  // floor(bits * log10(2)), at most 38
  return t + (v >= kPow10[t] ? 1 : 0);
}

// A finite real as 17 significant digits: value = 0.sig * 10^x with 10^16 <= sig < 10^17
// (sig read as the 17 digits d1..d17), or zero.
struct Dec {
  u64 sig = 0;
  int x = 0;
  bool neg = false;
  bool zero = true;
};

// value = N * 10^q, N > 0: keeps the first 18 digits of N exactly and rounds half up on
// the 18th to 17 digits.
void from_integer(u128 n, int q, Dec& out) {
  int len = decimal_length(n);
  u64 sig;
  if (len <= 17) {
    sig = static_cast<u64>(n) * p10(17 - len);
  } else {
    int s = len - 18;
    u64 t;
    if ((n >> 64) == 0) {
      u64 m = static_cast<u64>(n);  // at most 20 digits
      t = s == 0 ? m : s == 1 ? m / 10 : m / 100;
    } else {
      t = static_cast<u64>(n / kPow10[s]);
    }
    sig = t / 10 + (t % 10 >= 5 ? 1 : 0);
    if (sig == kSig17) {
      sig = kSig17 / 10;
      ++len;
    }
  }
  out.sig = sig;
  out.x = len + q;
  out.zero = false;
}

// Big unsigned integer of 32-bit limbs, least significant first; large enough for
// m * 5^1074 with m < 2^53 (about 2550 bits).
struct Big {
  u32 limb[84];
  int n = 0;

  explicit Big(u64 v) {
    limb[0] = static_cast<u32>(v);
    limb[1] = static_cast<u32>(v >> 32);
    n = limb[1] ? 2 : 1;
  }
  void mul(u32 f) {
    u64 carry = 0;
    for (int i = 0; i < n; ++i) {
      u64 p = static_cast<u64>(limb[i]) * f + carry;
      limb[i] = static_cast<u32>(p);
      carry = p >> 32;
    }
    if (carry) limb[n++] = static_cast<u32>(carry);
  }
  void shift_left(int bits) {
    int whole = bits / 32, part = bits % 32;
    if (part) {
      u32 carry = 0;
      for (int i = 0; i < n; ++i) {
        u32 v = limb[i];
        limb[i] = (v << part) | carry;
        carry = v >> (32 - part);
      }
      if (carry) limb[n++] = carry;
    }
    if (whole) {
      for (int i = n - 1; i >= 0; --i) limb[i + whole] = limb[i];
      for (int i = 0; i < whole; ++i) limb[i] = 0;
      n += whole;
    }
  }
  void div(u32 dv) {
    u64 rem = 0;
    for (int i = n - 1; i >= 0; --i) {
      u64 cur = (rem << 32) | limb[i];
      limb[i] = static_cast<u32>(cur / dv);
      rem = cur % dv;
    }
    while (n > 1 && limb[n - 1] == 0) --n;
  }
  u128 low128() const {
    u128 v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 32) | limb[i];
    return v;
  }
};

// value = m * 2^e, m > 0.
void from_binary(u64 m, int e, Dec& out) {
  if (e >= 0) {
    if (bit_length(m) + e <= 128) return from_integer(static_cast<u128>(m) << e, 0, out);
  } else if (-e < static_cast<int>(kPow5.size()) &&
             bit_length(m) + bit_length(kPow5[-e]) <= 128) {
    return from_integer(static_cast<u128>(m) * kPow5[-e], e, out);
  }
  Big b(m);
  int q = 0;
  if (e >= 0) {
    b.shift_left(e);
  } else {
    for (int k = -e; k > 0; k -= 13) b.mul(static_cast<u32>(kPow5[std::min(k, 13)]));
    q = e;
  }
  // floor(floor(N / 10^a) / 10^b) = floor(N / 10^(a+b)): dropping low digits first keeps the
  // leading digits exact; N stays above 2^128 / 10^9 (30 digits) after the last step.
  while (b.n > 4) {
    b.div(1000000000u);
    q += 9;
  }
  from_integer(b.low128(), q, out);
}

void decode(float v, Dec& out) {
  u32 bits = std::bit_cast<u32>(v);
  u32 be = (bits >> 23) & 0xFF, f = bits & 0x7FFFFF;
  out = Dec{};
  if (be == 0 && f == 0) return;  // zero, positive whatever its sign bit
  out.neg = (bits >> 31) != 0;
  if (be) from_binary(f | 0x800000u, static_cast<int>(be) - 150, out);
  else from_binary(f, -149, out);
}

void decode(double v, Dec& out) {
  u64 bits = std::bit_cast<u64>(v);
  u32 be = static_cast<u32>((bits >> 52) & 0x7FF);
  u64 f = bits & ((u64(1) << 52) - 1);
  out = Dec{};
  if (be == 0 && f == 0) return;
  out.neg = (bits >> 63) != 0;
  if (be) from_binary(f | (u64(1) << 52), static_cast<int>(be) - 1075, out);
  else from_binary(f, -1074, out);
}

// 0: finite, 1: infinity, 2: 1#IND, 3: other NaN.
int special_kind(float v) {
  u32 bits = std::bit_cast<u32>(v);
  if ((bits & 0x7F800000u) != 0x7F800000u) return 0;
  if ((bits & 0x7FFFFFu) == 0) return 1;
  return bits == 0xFFC00000u ? 2 : 3;
}
int special_kind(double v) {
  u64 bits = std::bit_cast<u64>(v);
  if ((bits & 0x7FF0000000000000ull) != 0x7FF0000000000000ull) return 0;
  if ((bits & 0xFFFFFFFFFFFFFull) == 0) return 1;
  return bits == 0xFFF8000000000000ull ? 2 : 3;
}

// 1#INF, 1#IND or 1#QNAN, then periods up to w, cut to w.
void put_special(char* field, i64 w, int kind) {
  const char* text = kind == 1 ? "1#INF" : kind == 2 ? "1#IND" : "1#QNAN";
  i64 len = static_cast<i64>(std::strlen(text));
  i64 take = std::min(len, w);
  std::memcpy(field, text, static_cast<std::size_t>(take));
  if (w > take) std::memset(field + take, '.', static_cast<std::size_t>(w - take));
}

void stars(char* field, i64 w) {
  if (w > 0) std::memset(field, '*', static_cast<std::size_t>(w));
}

char* fill(char* p, char c, i64 count) {
  if (count <= 0) return p;
  std::memset(p, c, static_cast<std::size_t>(count));
  return p + count;
}

// Rounded significant digits: `count` characters in `digit` (count 0: none left).
struct Digits {
  char digit[20];
  int count;
  int x;
  bool neg;  // written with a minus sign
};

// Writes the `count` decimal digits of q (q < 10^count) at p.
void put_digits(char* p, u64 q, int count) {
  for (int i = count - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + q % 10);
    q /= 10;
  }
}

// Digit rules, step 2: round to min(n, limit) significant digits, half away from zero.
// n >= 0. The value zero gives the requested number of zeros.
void round_to(const Dec& v, i64 n, int limit, Digits& out) {
  int nn = n < limit ? static_cast<int>(n) : limit;
  u64 p = p10(17 - nn);
  u64 q = v.sig / p, r = v.sig % p;
  int x = v.x;
  int count = nn;
  if (r >= p / 2 && !v.zero) {
    ++q;
    if (q == p10(nn)) {
      ++x;
      if (nn == 0) count = 1;
      q = p10(count - 1);
    }
  }
  put_digits(out.digit, q, count);
  out.count = v.zero ? 0 : count;
  out.x = x;
  out.neg = v.neg && out.count > 0;
}

// The F text of 0.digits * 10^x with d decimals, right-justified, `tail` blanks after it.
void put_fixed(char* field, i64 w, i64 d, bool sign_plus, const Digits& g, i64 x, i64 tail) {
  bool sign = g.neg || sign_plus;
  i64 ints = x > 0 ? x : 0;
  bool lone_point = ints == 0 && d == 0;
  i64 len = (sign ? 1 : 0) + ints + 1 + d + (lone_point ? 1 : 0) + tail;
  if (len > w) return stars(field, w);
  char* p = fill(field, ' ', w - len);
  if (sign) *p++ = g.neg ? '-' : '+';
  if (lone_point) *p++ = '0';
  i64 take = std::min<i64>(ints, g.count);
  if (take > 0) {
    std::memcpy(p, g.digit, static_cast<std::size_t>(take));
    p += take;
  }
  p = fill(p, '0', ints - std::max<i64>(take, 0));
  *p++ = '.';
  i64 lead = x < 0 ? std::min(-x, d) : 0;
  p = fill(p, '0', lead);
  i64 start = x < 0 ? 0 : x;
  i64 avail = g.count > start ? g.count - start : 0;
  take = std::min(avail, d - lead);
  if (take > 0) {
    std::memcpy(p, g.digit + start, static_cast<std::size_t>(take));
    p += take;
  }
  p = fill(p, '0', d - lead - std::max<i64>(take, 0));
  fill(p, ' ', tail);
}

void format_F(char* field, i64 w, i64 d, i64 k, bool sign_plus, const Dec& v, int limit) {
  Digits g;
  i64 x = static_cast<i64>(v.x) + k;
  if (v.zero || x < -d) {
    g.count = 0;
    g.neg = false;
    return put_fixed(field, w, d, sign_plus, g, 0, 0);
  }
  round_to(v, x + d, limit, g);
  x += g.x - v.x;  // a carry adds an integer digit
  put_fixed(field, w, d, sign_plus, g, x, 0);
}

void format_E(char* field, i64 w, i64 d, i64 e, i64 k, bool sign_plus, char letter, const Dec& v,
              int limit) {
  // The scale factor must leave at least one significant digit: -d < k < d + 2.
  if (k <= -d || k >= d + 2) return stars(field, w);
  i64 n = k > 0 ? d + 1 : d + k;
  Digits g;
  round_to(v, n, limit, g);
  i64 expo = v.zero ? 0 : static_cast<i64>(g.x) - k;
  u64 mag = expo < 0 ? static_cast<u64>(-expo) : static_cast<u64>(expo);
  int mag_len = mag == 0 ? 1 : decimal_length(mag);
  bool with_letter = true;
  i64 edigits;
  if (e < 0) {
    if (mag_len > 3) return stars(field, w);
    edigits = mag_len == 3 ? 3 : 2;
    with_letter = mag_len < 3;
  } else {
    if (mag_len > e) return stars(field, w);
    edigits = e;
  }
  bool sign = g.neg || sign_plus;
  i64 len = (sign ? 1 : 0) + 1 + d + (k > 0 ? 1 : 0) + (with_letter ? 1 : 0) + 1 + edigits;
  if (len > w) return stars(field, w);
  char* p = fill(field, ' ', w - len);
  if (sign) *p++ = g.neg ? '-' : '+';
  // Mantissa digits in their positions; digits beyond the rounded ones are 0.
  auto put = [&](i64 from, i64 count) {
    i64 avail = g.count > from ? std::min<i64>(g.count - from, count) : 0;
    if (avail > 0) {
      std::memcpy(p, g.digit + from, static_cast<std::size_t>(avail));
      p += avail;
    }
    p = fill(p, '0', count - std::max<i64>(avail, 0));
  };
  if (k > 0) {
    put(0, k);
    *p++ = '.';
    put(k, d - k + 1);
  } else {
    *p++ = '.';
    p = fill(p, '0', -k);
    put(0, d + k);
  }
  if (with_letter) *p++ = letter;
  *p++ = expo < 0 ? '-' : '+';
  p = fill(p, '0', edigits - mag_len);
  put_digits(p, mag, mag_len);
}

void format_G(char* field, i64 w, i64 d, i64 e, i64 k, bool sign_plus, const Dec& v, int limit) {
  if (v.zero || (v.x >= 0 && v.x <= d)) {
    Digits g;
    round_to(v, d, limit, g);
    i64 x = v.zero ? 0 : g.x;
    i64 decimals = d - x > 0 ? d - x : 0;
    put_fixed(field, w, decimals, sign_plus, g, x, e < 0 ? 4 : e + 2);
    return;
  }
  format_E(field, w, d, e, k, sign_plus, 'E', v, limit);
}

template <class T>
void edit_F_any(char* field, i64 w, i64 d, i64 k, bool sign_plus, T v, int limit) {
  if (int s = special_kind(v)) return put_special(field, w, s);
  Dec dec;
  decode(v, dec);
  format_F(field, w, d, k, sign_plus, dec, limit);
}

template <class T>
void edit_E_any(char* field, i64 w, i64 d, i64 e, i64 k, bool sign_plus, char letter, T v,
                int limit) {
  if (int s = special_kind(v)) return put_special(field, w, s);
  Dec dec;
  decode(v, dec);
  format_E(field, w, d, e, k, sign_plus, letter, dec, limit);
}

template <class T>
void edit_G_any(char* field, i64 w, i64 d, i64 e, i64 k, bool sign_plus, T v, int limit) {
  if (int s = special_kind(v)) return put_special(field, w, s);
  Dec dec;
  decode(v, dec);
  format_G(field, w, d, e, k, sign_plus, dec, limit);
}

// ---- the short way for REAL*4 F fields ----------------------------------------------
//
// For a finite REAL*4 value v = m * 2^e (m < 2^24) and 0 <= d <= 6, the scaled value
// t = |v| * 10^d = m * 5^d * 2^(e + d) is held exactly as M * 2^-s with M = m * 5^d < 2^38.
// When t < 10^7, Fw.d with scale factor 0 needs n = x + d <= 7 significant digits, so the
// digit limit plays no part, and the digits of the field are those of t rounded half up to
// an integer. The first rounding of the digit rules (to 17 significant digits) cannot change
// that result: it only matters when the exact digits after the n kept ones are 4 and then
// nines up to the 17th digit, that is 0 < 1/2 - frac(t) <= 10^(n-17) / 2. But 1/2 - frac(t)
// is a multiple of 2^-s, and t >= 10^(n-1) gives 2^(s+1) <= 2M / 10^(n-1) < 2^39 / 10^(n-1)
// < 10^(17-n), since 2^39 < 10^16; so 1/2 - frac(t) > 10^(n-17) / 2. For t < 1 the same
// holds with n = 0 when t >= 1/10 (2^s < 10 M), and below 1/10 both ways give zero.
// Only integer operations are used, so no bit pattern can raise a floating-point exception.

constexpr u64 kFastPow5[] = {1, 5, 25, 125, 625, 3125, 15625};
constexpr u64 kFastPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
constexpr u64 kFastLimit = 10000000;  // t < 10^7

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Copies n <= 32 characters with a few fixed-size moves (no call for short fields).
inline void copy_short(char* dst, const char* src, std::size_t n) {
  if (n >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + n - 16, src + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

constexpr char kBlanks[33] = "                                ";

// Blanks in the w columns of a field.
inline void blank_field(char* field, i64 w) {
  if (w <= 32) copy_short(field, kBlanks, static_cast<std::size_t>(w));
  else fill(field, ' ', w);
}

// Number of decimal digits of q > 0.
inline int digit_count(u64 q) {
  int n = 1;
  while (q >= 10000) {
    q /= 10000;
    n += 4;
  }
  return n + (q >= 10) + (q >= 100) + (q >= 1000);
}

// Writes the decimal digits of q (no leading zeros; nothing for 0) ending just before `end`;
// returns the first character written.
inline char* put_digits_back(char* end, u64 q) {
  while (q >= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (q % 100), 2);
    q /= 100;
  }
  if (q >= 10) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * q, 2);
  } else if (q > 0) {
    *--end = static_cast<char>('0' + q);
  }
  return end;
}

// Writes exactly D digits of q (leading zeros included) ending before `end`.
template <int D>
inline char* put_fixed_back(char* end, u64 q) {
  for (int count = D; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (q % 100), 2);
    q /= 100;
  }
  if constexpr (D % 2) *--end = static_cast<char>('0' + q % 10);
  return end;
}

// round(|v| * 10^d) half up into n, when v is finite, 0 <= d <= 6 and |v| * 10^d < 10^7;
// otherwise false. `neg` receives the sign bit.
[[gnu::always_inline]] inline bool scaled_round(u32 bits, int d, u64& n, bool& neg) {
  u32 be = (bits >> 23) & 0xFF;
  if (be == 0xFF) return false;
  u32 f = bits & 0x7FFFFF;
  u64 m = be ? (f | 0x800000u) : f;
  int s = (be ? 150 - static_cast<int>(be) : 149) - d;  // t = M * 2^-s
  u64 M = m * kFastPow5[d];
  if (s <= 0) {
    if (s < -20) return false;
    n = M << -s;
    if (n >= kFastLimit) return false;
  } else if (s >= 40) {
    n = 0;  // t < 2^38 / 2^40: rounds to zero
  } else {
    u64 whole = M >> s;
    if (whole >= kFastLimit) return false;
    n = whole + ((M >> (s - 1)) & 1);
  }
  neg = (bits >> 31) != 0;
  return true;
}

// The F text of n = round(|v| * 10^D) with D decimals, right-justified in w columns:
// the field is blanked, then the text is written into it from the right.
template <int D>
[[gnu::always_inline]] inline void put_scaled(char* field, i64 w, bool sign_plus, u64 n, bool neg) {
  neg = neg && n > 0;  // a value that rounds to zero is written as positive
  u64 ip = n / kFastPow10[D];
  int ints = ip ? digit_count(ip) : D == 0 ? 1 : 0;  // "0." when the text would be "."
  i64 len = (neg || sign_plus) + ints + 1 + D;
  if (len > w) return stars(field, w);
  blank_field(field, w);
  char* p = put_fixed_back<D>(field + w, n - ip * kFastPow10[D]);
  *--p = '.';
  if (ip) p = put_digits_back(p, ip);
  else if (D == 0) *--p = '0';
  if (neg) *--p = '-';
  else if (sign_plus) *--p = '+';
}

bool fast_F(char* field, i64 w, i64 d, bool sign_plus, float v) {
  u64 n;
  bool neg;
  if (!scaled_round(std::bit_cast<u32>(v), static_cast<int>(d), n, neg)) return false;
  switch (d) {
    case 0: put_scaled<0>(field, w, sign_plus, n, neg); break;
    case 1: put_scaled<1>(field, w, sign_plus, n, neg); break;
    case 2: put_scaled<2>(field, w, sign_plus, n, neg); break;
    case 3: put_scaled<3>(field, w, sign_plus, n, neg); break;
    case 4: put_scaled<4>(field, w, sign_plus, n, neg); break;
    case 5: put_scaled<5>(field, w, sign_plus, n, neg); break;
    default: put_scaled<6>(field, w, sign_plus, n, neg); break;
  }
  return true;
}

// The list-directed text of n = round(|v| * 10^D) for a value with x = 7 - D integer
// digits: F15.6 with the digit limit of 7, so the 7 digits of n, then zeros to 6 decimals.
template <int D>
std::size_t put_list_fixed(char* out, u64 n, bool neg) {
  u64 ip = n / kFastPow10[D];
  std::size_t len = static_cast<std::size_t>(neg + digit_count(ip) + 7);
  char* p = out + len - (6 - D);
  copy_short(p, "000000", static_cast<std::size_t>(6 - D));
  p = put_fixed_back<D>(p, n - ip * kFastPow10[D]);
  *--p = '.';
  p = put_digits_back(p, ip);
  if (neg) *--p = '-';
  return len;
}

// List-directed REAL*4 for 1 <= |v| < 10^7 (x = 1 to 7): the 7 significant digits are
// round(|v| * 10^(7 - x)), by the argument above with d = 7 - x. Returns 0 for other values.
std::size_t list_real4_fixed(char* out, float v) {
  u32 bits = std::bit_cast<u32>(v);
  u32 a = bits & 0x7FFFFFFFu;
  // bit patterns of 10^0 .. 10^7 (positive floats order as their patterns do)
  constexpr u32 kTen[] = {0x3F800000u, 0x41200000u, 0x42C80000u, 0x447A0000u,
                          0x461C4000u, 0x47C35000u, 0x49742400u, 0x4B189680u};
  if (a < kTen[0] || a >= kTen[7]) return 0;
  int x = 1;
  while (a >= kTen[x]) ++x;
  u64 n;
  bool neg;
  if (!scaled_round(bits, 7 - x, n, neg)) return 0;
  switch (7 - x) {
    case 0: return put_list_fixed<0>(out, n, neg);
    case 1: return put_list_fixed<1>(out, n, neg);
    case 2: return put_list_fixed<2>(out, n, neg);
    case 3: return put_list_fixed<3>(out, n, neg);
    case 4: return put_list_fixed<4>(out, n, neg);
    case 5: return put_list_fixed<5>(out, n, neg);
    default: return put_list_fixed<6>(out, n, neg);
  }
}

// List-directed real: F with `decimals` decimals for 1 <= |v| < 10^7, otherwise E with one
// digit before the point; special values in a field of `special_w`.
template <class T>
std::size_t list_real(char* out, T v, i64 w, i64 decimals, i64 e, i64 special_w, int limit) {
  if (int s = special_kind(v)) {
    put_special(out, special_w, s);
    return static_cast<std::size_t>(special_w);
  }
  Dec dec;
  decode(v, dec);
  char buf[32];
  if (!dec.zero && dec.x >= 1 && dec.x <= 7) format_F(buf, w, decimals, 0, false, dec, limit);
  else format_E(buf, w, decimals, e, 1, false, 'E', dec, limit);
  i64 start = 0;
  while (start < w && buf[start] == ' ') ++start;
  std::memcpy(out, buf + start, static_cast<std::size_t>(w - start));
  return static_cast<std::size_t>(w - start);
}

// Blank handling of I, F, E, D, G input fields into `out` (which holds n + 1 characters);
// returns the length. BN drops blanks and tabs; BZ drops those before the first character
// and those right after a letter E, and reads the others as 0.
std::size_t squeeze(const char* f, std::size_t n, bool bz, char* out) {
  std::size_t len = 0;
  bool after_e = false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = f[i];
    if (c == ' ' || c == '\t') {
      if (!bz || len == 0 || after_e) continue;
      c = '0';
    }
    after_e = c == 'E' || c == 'e';
    out[len++] = c;
  }
  return len;
}

// A scratch text of n characters, on the stack when short.
class Scratch {
 public:
  explicit Scratch(std::size_t n) {
    if (n > sizeof small_) {
      big_.resize(n);
      p_ = big_.data();
    }
  }
  char* data() { return p_; }

 private:
  char small_[128];
  std::string big_;
  char* p_ = small_;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

namespace {

// The digits of a decoded value: "0" for zero, else its 17 leading digits without trailing
// zeros.
void digits_of(const Dec& dec, RealDigits& out) {
  if (dec.zero) {
    out.digit[0] = '0';
    out.count = 1;
    out.x = 0;
    out.negative = false;
    return;
  }
  put_digits(out.digit, dec.sig, 17);
  int count = 17;
  while (out.digit[count - 1] == '0') --count;
  out.count = count;
  out.x = dec.x;
  out.negative = dec.neg;
}

}  // namespace

void exact_digits(float v, RealDigits& out) {
  Dec dec;
  decode(v, dec);
  digits_of(dec, out);
}

void exact_digits(double v, RealDigits& out) {
  Dec dec;
  decode(v, dec);
  digits_of(dec, out);
}

void round_digits(RealDigits& d, int n, int limit) {
  if (n > limit) n = limit;
  if (n < 0) n = 0;
  if (n < d.count) {
    bool up = d.digit[n] >= '5';
    d.count = n;
    if (up) {
      int i = n - 1;
      while (i >= 0 && d.digit[i] == '9') --i;
      if (i < 0) {
        d.digit[0] = '1';
        d.count = 1;
        ++d.x;
      } else {
        ++d.digit[i];
        d.count = i + 1;
      }
    }
    while (d.count > 0 && d.digit[d.count - 1] == '0') --d.count;
  }
  if (d.count == 0) d.negative = false;
}

namespace {

void put_I(char* field, i64 w, i64 m, i64 value, bool sign_plus) {
  if (m < 0) m = 1;
  u64 mag = value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
  if (m <= 1) {  // the usual Iw: digits by pairs, from the right
    int digits = mag ? digit_count(mag) : static_cast<int>(m);
    bool sign = value < 0 || (sign_plus && digits > 0);
    i64 len = digits + sign;
    if (len > w) return stars(field, w);
    blank_field(field, w);
    char* p = mag ? put_digits_back(field + w, mag) : field + w - digits;
    if (!mag && digits) *p = '0';
    if (sign) p[-1] = value < 0 ? '-' : '+';
    return;
  }
  int nd = mag == 0 ? 0 : decimal_length(mag);
  i64 digits = std::max<i64>(nd, m);
  bool sign = value < 0 || (sign_plus && digits > 0);
  i64 len = digits + (sign ? 1 : 0);
  if (len > w) return stars(field, w);
  char* p = fill(field, ' ', w - len);
  if (sign) *p++ = value < 0 ? '-' : '+';
  p = fill(p, '0', digits - nd);
  put_digits(p, mag, nd);
}

}  // namespace

void edit_I(char* field, const Field& f, const EditModes& m, i64 value) {
  put_I(field, f.w, f.d, value, m.sign_plus);
}
void edit_F(char* field, const Field& f, const EditModes& m, float v) {
  if (m.scale == 0 && f.d >= 0 && f.d <= 6 && fast_F(field, f.w, f.d, m.sign_plus, v)) return;
  edit_F_any(field, f.w, f.d, m.scale, m.sign_plus, v, 7);
}

namespace {
// The fields of a run; W > 0 gives the width as a constant (the widths of the programs' own
// formats), so that the blanking and the length check compile to fixed moves.
template <int D, int W>
void run_F_width(char* field, i64 w, bool sign_plus, const char* values, std::size_t n) {
  if constexpr (W > 0) w = W;
  for (std::size_t i = 0; i < n; ++i, field += w, values += 4) {
    u32 bits;
    std::memcpy(&bits, values, 4);
    u64 q;
    bool neg;
    if (scaled_round(bits, D, q, neg)) put_scaled<D>(field, w, sign_plus, q, neg);
    else edit_F_any(field, w, D, 0, sign_plus, std::bit_cast<float>(bits), 7);
  }
}

template <int D>
void run_F(char* field, i64 w, bool sign_plus, const char* values, std::size_t n) {
  switch (w) {
    case 8: return run_F_width<D, 8>(field, w, sign_plus, values, n);
    case 10: return run_F_width<D, 10>(field, w, sign_plus, values, n);
    default: return run_F_width<D, 0>(field, w, sign_plus, values, n);
  }
}
}  // namespace

void edit_F_run(char* field, const Field& f, const EditModes& m, const char* values,
                std::size_t n) {
  const i64 w = f.w;
  if (m.scale == 0 && f.d >= 0 && f.d <= 6) {
    switch (f.d) {
      case 0: return run_F<0>(field, w, m.sign_plus, values, n);
      case 1: return run_F<1>(field, w, m.sign_plus, values, n);
      case 2: return run_F<2>(field, w, m.sign_plus, values, n);
      case 3: return run_F<3>(field, w, m.sign_plus, values, n);
      case 4: return run_F<4>(field, w, m.sign_plus, values, n);
      case 5: return run_F<5>(field, w, m.sign_plus, values, n);
      default: return run_F<6>(field, w, m.sign_plus, values, n);
    }
  }
  for (std::size_t i = 0; i < n; ++i, field += w, values += 4) {
    float v;
    std::memcpy(&v, values, 4);
    edit_F_any(field, w, f.d, m.scale, m.sign_plus, v, 7);
  }
}
void edit_F_exact(char* field, const Field& f, const EditModes& m, float v) {
  edit_F_any(field, f.w, f.d, m.scale, m.sign_plus, v, 7);
}
void edit_F(char* field, const Field& f, const EditModes& m, double v) {
  edit_F_any(field, f.w, f.d, m.scale, m.sign_plus, v, 16);
}
void edit_E(char* field, const Field& f, const EditModes& m, float v) {
  edit_E_any(field, f.w, f.d, f.e, m.scale, m.sign_plus, f.letter, v, 7);
}
void edit_E(char* field, const Field& f, const EditModes& m, double v) {
  edit_E_any(field, f.w, f.d, f.e, m.scale, m.sign_plus, f.letter, v, 16);
}
void edit_G(char* field, const Field& f, const EditModes& m, float v) {
  edit_G_any(field, f.w, f.d, f.e, m.scale, m.sign_plus, v, 7);
}
void edit_G(char* field, const Field& f, const EditModes& m, double v) {
  edit_G_any(field, f.w, f.d, f.e, m.scale, m.sign_plus, v, 16);
}

void edit_L(char* field, i64 w, bool v) {
  if (w <= 0) return;
  fill(field, ' ', w - 1);
  field[w - 1] = v ? 'T' : 'F';
}

void edit_A(char* field, i64 w, const char* text, std::size_t len) {
  i64 n = static_cast<i64>(len);
  if (w <= n) {
    if (w > 0) std::memcpy(field, text, static_cast<std::size_t>(w));
    return;
  }
  char* p = fill(field, ' ', w - n);
  if (len) std::memcpy(p, text, len);
}

void edit_Z(char* field, i64 w, const void* bytes, std::size_t n, bool is_text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (w < 0) w = 2 * static_cast<i64>(n);
  const auto* b = static_cast<const unsigned char*>(bytes);
  // Nibbles from the most significant one.
  auto nibble = [&](std::size_t i) {
    std::size_t byte = is_text ? i / 2 : n - 1 - i / 2;
    return i % 2 == 0 ? b[byte] >> 4 : b[byte] & 0xF;
  };
  std::size_t total = 2 * n, first = 0;
  while (first + 1 < total && nibble(first) == 0) ++first;
  i64 len = total == 0 ? 1 : static_cast<i64>(total - first);
  if (len > w) return stars(field, w);
  char* p = fill(field, ' ', w - len);
  if (total == 0) {
    *p = '0';
    return;
  }
  for (std::size_t i = first; i < total; ++i) *p++ = kHex[nibble(i)];
}

std::size_t list_text_integer(char* out, i64 value) {
  char buf[11];
  put_I(buf, 11, 1, value, false);
  std::size_t start = 0;
  while (start < 11 && buf[start] == ' ') ++start;
  std::memcpy(out, buf + start, 11 - start);
  return 11 - start;
}

std::size_t list_text_real(char* out, float v) {
  if (std::size_t n = list_real4_fixed(out, v)) return n;
  return list_real(out, v, 15, 6, -1, 13, 7);
}
std::size_t list_text_real_exact(char* out, float v) {
  return list_real(out, v, 15, 6, -1, 13, 7);
}
std::size_t list_text_real(char* out, double v) { return list_real(out, v, 24, 15, 3, 22, 16); }

i64 read_I(const char* f, std::size_t n, const EditModes& m, int bytes) {
  Scratch s(n + 1);
  std::size_t len = squeeze(f, n, m.blank_zero, s.data());
  if (len == 0) return 0;
  return read_integer(s.data(), len, bytes);
}

double read_real_field(const char* f, std::size_t n, const Field& field, const EditModes& m) {
  Scratch s(n + 2);
  char* t = s.data();
  std::size_t len = squeeze(f, n, m.blank_zero, t + 1);  // t[0] is room for a 0 in front
  if (len == 0) return 0.0;
  char* text = t + 1;
  char c = text[0];
  if (c == '+' || c == '-') {
    std::memmove(text + 2, text + 1, len - 1);
    text[1] = '0';
    ++len;
  } else if (c == '.') {
    text = t;
    text[0] = '0';
    ++len;
  }
  return read_real(text, len, field.d, m.scale);
}

bool read_L(const char* f, std::size_t n) {
  std::size_t i = 0;
  auto next = [&]() -> char {
    while (i < n && (f[i] == ' ' || f[i] == '\t')) ++i;
    return i < n ? f[i++] : '\0';
  };
  char c = next();
  if (c == '.') c = next();
  if (c == 'T' || c == 't') return true;
  if (c == 'F' || c == 'f') return false;
  fail(Error::NotALogical);
}

void read_Z(const char* f, std::size_t n, void* out, std::size_t bytes) {
  auto* b = static_cast<unsigned char*>(out);
  std::memset(b, 0, bytes);
  // Digits are taken from the right end of the field; blanks and tabs are ignored; digits
  // beyond the item's size on the left are dropped.
  std::size_t nib = 0;
  for (std::size_t i = n; i-- > 0;) {
    char c = f[i];
    if (c == ' ' || c == '\t') continue;
    int v = hex_value(c);
    if (v < 0) fail(Error::NotADigit);
    if (nib < 2 * bytes) b[nib / 2] |= static_cast<unsigned char>(nib % 2 ? v << 4 : v);
    ++nib;
  }
}

}  // namespace io::detail
