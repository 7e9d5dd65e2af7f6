// Output editing, list-directed value texts, the digit rules of reals and formatted input
// fields.
//
// The property tests compare F, E, G and list-directed output with a reference built here
// from the exact decimal expansion of each value (a base-10^9 big number, multiplied up
// from the value's binary significand), rounded and laid out with plain string operations.
// EDITING_LONG_RUN=<factor> multiplies the sample sizes; EDITING_BENCH=1 runs the F8.2
// speed comparison.

#include "editing.hpp"

#include <fenv.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "io/errors.hpp"
#include "unit_fixture.hpp"

namespace {

using io::Error;

using namespace io::detail;
using i64 = std::int64_t;

// '_' stands for a blank in the expected texts of the tables.
std::string B(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

// Runs a renderer on a field of w characters with guard bytes on both sides, and checks
// that nothing outside the field was touched.
template <class Fn>
std::string render(i64 w, Fn fn) {
  // The field starts out filled with 0x7F as well, a byte that occurs in no expected text, so a
  // position the renderer forgets to write shows up as a mismatch in the caller's comparison.
  constexpr std::size_t kGuard = 16;
  // The width must not be negative, because it is cast to an unsigned size; the Z helper below
  // resolves its default width before it calls here. A width of 0 is fine: the buffer is then just
  // the two guards and the result is empty.
  std::vector<char> buf(static_cast<std::size_t>(w) + 2 * kGuard, '\x7f');
  fn(buf.data() + kGuard);
  for (std::size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(buf[i], '\x7f') << "written before the field";
    EXPECT_EQ(buf[kGuard + static_cast<std::size_t>(w) + i], '\x7f') << "written after the field";
  }
  return std::string(buf.data() + kGuard, static_cast<std::size_t>(w));
}

std::string F(i64 w, i64 d, float v, i64 k = 0, bool sp = false) {
  return render(w, [&](char* f) { edit_F(f, {w, d}, {k, sp}, v); });
}
// The wrappers take k before e, while the descriptor passed to the renderer holds e and the second
// argument holds k. An e of -1 stands for a descriptor without an exponent width.
std::string E(i64 w, i64 d, float v, i64 k = 0, i64 e = -1, bool sp = false, char letter = 'E') {
  return render(w, [&](char* f) { edit_E(f, {w, d, e, letter}, {k, sp}, v); });
}
std::string G(i64 w, i64 d, float v, i64 k = 0, i64 e = -1, bool sp = false) {
  return render(w, [&](char* f) { edit_G(f, {w, d, e}, {k, sp}, v); });
}
std::string I(i64 w, i64 m, i64 v, bool sp = false) {
  return render(w, [&](char* f) { edit_I(f, {w, m}, {0, sp}, v); });
}
// The returned length ends the text, not a terminator. The longest finite text comes from REAL*8,
// which the reference below lays out in 24 characters, so 32 bytes leave room.
std::string list_real(float v) {
  char out[32];
  return std::string(out, list_text_real(out, v));
}
std::string list_real(double v) {
  char out[32];
  return std::string(out, list_text_real(out, v));
}
std::string list_int(i64 v) {
  char out[32];
  return std::string(out, list_text_integer(out, v));
}

float f32(std::uint32_t bits) { return std::bit_cast<float>(bits); }
double f64(std::uint64_t bits) { return std::bit_cast<double>(bits); }

using unit_test::error_of;

// ---- worked examples -----------------------------------------------------------------

TEST(EditI, Table) {
  // An m of -1 means no minimum digit count. With m = 4 the value 42 becomes 0042, and m = 0 turns
  // the value 0 into blanks even when a plus sign is asked for. The smallest 64-bit integer is
  // included because its magnitude does not fit in i64, so a plain negation would overflow; its 19
  // digits and sign fill the field of 20 exactly.
  struct Row {
    i64 w, m, v;
    bool sp;
    const char* out;
  } rows[] = {
      {8, -1, 0, false, "_______0"},   {8, -1, -5, false, "______-5"},
      {10, -1, 7, false, "_________7"}, {2, -1, 100, false, "**"},
      {3, -1, 12345, false, "***"},     {2, -1, 1, false, "_1"},
      {6, 4, 42, false, "__0042"},      {5, 0, 0, false, "_____"},
      {5, 0, 0, true, "_____"},         {5, -1, 7, true, "___+7"},
      {5, 1, 0, true, "___+0"},         {3, -1, -99, false, "-99"},
      {2, -1, -10, false, "**"},        {6, 3, -7, false, "__-007"},
      {11, -1, -2147483648LL, false, "-2147483648"},
      {20, -1, std::numeric_limits<i64>::min(), false, "-9223372036854775808"},
      {0, -1, 5, false, ""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(I(r.w, r.m, r.v, r.sp), B(r.out)) << "I" << r.w << "." << r.m << " of " << r.v;
}

struct RealRow {
  char kind;  // F, E, D or G
  i64 w, d, e, k;
  bool sp;
  float v;
  const char* out;
};

// Maps a row to its wrapper and reorders e and k on the way. E and D share the default branch,
// where the kind itself is passed as the exponent letter.
std::string edit(const RealRow& r) {
  switch (r.kind) {
    case 'F': return F(r.w, r.d, r.v, r.k, r.sp);
    case 'G': return G(r.w, r.d, r.v, r.k, r.e, r.sp);
    default: return E(r.w, r.d, r.v, r.k, r.e, r.sp, r.kind);
  }
}

TEST(EditReal, WorkedExamples) {
  // REAL*4 output carries at most 7 significant digits, and later places are filled with 0:
  // 1234567.89f keeps 1234568 and prints 1234568.00, and 123456789.0f under F10.0 prints
  // 123456800. Ties go away from zero, so 0.125f gives .13 and -2.5f gives -3. In the last G row,
  // 9999.6 is chosen for fixed form with four digits, rounding carries it to 10000, and no
  // decimals are left.
  const RealRow rows[] = {
      {'F', 10, 2, -1, 0, false, 0.5f, "_______.50"},
      {'F', 10, 2, -1, 0, false, 0.0f, "_______.00"},
      {'F', 10, 2, -1, 0, false, -0.004f, "_______.00"},
      {'F', 10, 2, -1, 0, false, -0.5f, "______-.50"},
      {'F', 10, 2, -1, 0, false, 123.456f, "____123.46"},
      {'F', 10, 2, -1, 0, false, -12.345f, "____-12.35"},
      {'F', 10, 2, -1, 0, false, 0.125f, "_______.13"},
      {'F', 10, 2, -1, 0, false, 99.995f, "____100.00"},
      {'F', 10, 2, -1, 0, false, 1234567.89f, "1234568.00"},
      {'F', 10, 2, -1, 0, false, 999999.9f, "_999999.90"},
      {'F', 10, 2, -1, 0, false, 12345678.0f, "**********"},
      {'F', 8, 2, -1, 0, false, 3.14159f, "____3.14"},
      {'F', 8, 2, -1, 0, false, -99.999f, "_-100.00"},
      {'F', 8, 2, -1, 0, false, 99999.99f, "99999.99"},
      {'F', 8, 2, -1, 0, false, 999999.9f, "********"},
      {'F', 10, 0, -1, 0, false, 0.4f, "________0."},
      {'F', 10, 0, -1, 0, false, 0.6f, "________1."},
      {'F', 10, 0, -1, 0, false, -2.5f, "_______-3."},
      {'F', 10, 0, -1, 0, false, 12345.67f, "____12346."},
      {'F', 10, 0, -1, 0, false, 1234567.0f, "__1234567."},
      {'F', 10, 0, -1, 0, false, 123456789.0f, "123456800."},
      {'F', 10, 0, -1, 0, false, 1.0e9f, "**********"},
      {'F', 10, 2, -1, 0, false, 123456.789f, "_123456.80"},
      {'E', 12, 4, -1, 0, false, 123.456f, "___.1235E+03"},
      {'E', 12, 4, -1, 0, false, 0.5f, "___.5000E+00"},
      {'E', 12, 4, -1, 0, false, -1.0e-5f, "__-.1000E-04"},
      {'E', 12, 4, -1, 0, false, 0.0f, "___.0000E+00"},
      {'E', 12, 4, -1, 1, false, 123.456f, "__1.2346E+02"},
      {'E', 12, 4, 3, 0, false, 123.456f, "__.1235E+003"},
      {'G', 12, 4, -1, 0, false, 0.05f, "___.5000E-01"},
      {'G', 12, 4, -1, 0, false, 0.5f, "___.5000____"},
      {'G', 12, 4, -1, 0, false, 5.0f, "___5.000____"},
      {'G', 12, 4, -1, 0, false, 5000.0f, "___5000.____"},
      {'G', 12, 4, -1, 0, false, 50000.0f, "___.5000E+05"},
      {'G', 12, 4, -1, 0, false, 0.99996f, "___1.000____"},
      {'G', 12, 4, -1, 0, false, 9999.6f, "__10000.____"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(edit(r), B(r.out)) << r.kind << r.w << "." << r.d << " k=" << r.k << " of "
                                 << r.v;
}

TEST(EditReal, SignsScaleFactorsAndDigitLimit) {
  // With k at or below 0, E writes -k zeros after the point and then d + k digits: 123.456f with d
  // = 4 and k = -2 keeps 12 and raises the exponent from 3 to 5, giving .0012E+05. With k above 0
  // it writes k digits before the point and d + 1 in total, so k = 5 gives 12346.E-02. A k of 6 or
  // -4 is outside -d < k < d + 2 and fills the field with stars.
  const RealRow rows[] = {
      // Zero is positive whatever its sign bit; values rounding to zero lose their minus.
      {'F', 8, 2, -1, 0, false, -0.0f, "_____.00"},
      {'F', 8, 2, -1, 0, true, -0.0f, "____+.00"},
      {'F', 10, 2, -1, 0, true, -0.004f, "______+.00"},
      {'F', 6, 1, -1, 0, true, 2.5f, "__+2.5"},
      {'F', 6, 0, -1, 0, true, -0.4f, "___+0."},
      {'E', 12, 4, -1, 0, false, -0.0f, "___.0000E+00"},
      {'E', 12, 4, -1, 0, true, 0.5f, "__+.5000E+00"},
      {'G', 12, 4, -1, 0, false, -0.0f, "___.0000____"},
      // The stored value decides, not its decimal literal: 0.005f is below 0.005.
      {'F', 10, 2, -1, 0, false, 0.005f, "_______.00"},
      {'F', 10, 2, -1, 0, false, 0.015f, "_______.01"},
      {'F', 5, 2, -1, 0, false, 2.675f, "_2.67"},
      {'F', 10, 2, -1, 0, false, 0.0051f, "_______.01"},
      // The digit limit: missing digits are 0.
      {'F', 20, 10, -1, 0, false, 1.0f / 3.0f, "_________.3333333000"},
      {'E', 16, 10, -1, 0, false, 1.0f / 3.0f, "_.3333333000E+00"},
      // Scale factor: F multiplies by 10^k, E shifts the point and the exponent.
      {'F', 10, 2, -1, 2, false, 1.5f, "____150.00"},
      {'F', 10, 3, -1, -1, false, 123.0f, "____12.300"},
      {'F', 10, 2, -1, -3, false, 1.0f, "_______.00"},
      {'E', 12, 4, -1, -2, false, 123.456f, "___.0012E+05"},
      {'E', 12, 4, -1, 2, false, 123.456f, "__12.346E+01"},
      {'E', 12, 4, -1, 5, false, 123.456f, "__12346.E-02"},
      {'E', 12, 4, -1, 6, false, 123.456f, "************"},
      {'E', 12, 4, -1, -4, false, 123.456f, "************"},
      {'D', 12, 4, -1, 0, false, 123.456f, "___.1235D+03"},
      // Exponents of three digits drop the letter unless Ee is given.
      {'E', 12, 4, -1, 0, false, 1.0e-30f, "___.1000E-29"},
      {'E', 12, 4, -1, -3, false, 1.0e-30f, "___.0001E-26"},
      {'E', 8, 2, -1, -1, false, 1.5f, "_.02E+02"},
      {'E', 8, 2, -1, -2, false, 1.5f, "********"},
      {'E', 12, 4, -1, 0, false, 1.0e38f, "___.1000E+39"},
      {'E', 12, 4, 1, 0, false, 123.456f, "____.1235E+3"},
      {'E', 12, 4, 1, 0, false, 1.0e20f, "************"},
      {'E', 9, 4, -1, 0, false, 123.456f, ".1235E+03"},
      {'E', 8, 4, -1, 0, false, 123.456f, "********"},
      // G: the carry of rounding takes a decimal away; outside 0.1 <= |v| < 10^d it is E.
      {'G', 10, 3, -1, 0, false, 0.09999f, "__.100E+00"},
      {'G', 12, 4, -1, 2, false, 0.05f, "__50.000E-03"},
      {'G', 12, 4, -1, 2, false, 5.0f, "___5.000____"},
      {'G', 12, 4, 3, 0, false, 5.0f, "__5.000_____"},
      {'G', 7, 4, -1, 0, false, 5.0f, "*******"},
      {'G', 12, 4, -1, 0, false, -0.99996f, "__-1.000____"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(edit(r), B(r.out)) << r.kind << r.w << "." << r.d << " e=" << r.e << " k=" << r.k
                                 << " of " << r.v;
}

// The limit for REAL*8 is 16 digits, so one third with 20 decimals ends in four zeros. The
// exponent -299 takes the place of the letter when no exponent width is given, but with a width of
// 2 it cannot be shown and the whole field becomes stars.
TEST(EditReal, DoublePrecisionUsesSixteenDigits) {
  auto FD = [](i64 w, i64 d, double v) {
    return render(w, [&](char* f) { edit_F(f, {w, d}, {}, v); });
  };
  auto ED = [](i64 w, i64 d, i64 e, double v, char letter) {
    return render(w, [&](char* f) { edit_E(f, {w, d, e, letter}, {}, v); });
  };
  auto GD = [](i64 w, i64 d, double v) {
    return render(w, [&](char* f) { edit_G(f, {w, d}, {}, v); });
  };
  EXPECT_EQ(FD(24, 20, 0.1), B("___.10000000000000000000"));
  EXPECT_EQ(FD(24, 10, 1.0 / 3.0), B("_____________.3333333333"));
  EXPECT_EQ(FD(12, 0, 123456789.0), B("__123456789."));
  EXPECT_EQ(ED(26, 20, -1, 1.0 / 3.0, 'D'), B("_.33333333333333330000D+00"));
  EXPECT_EQ(ED(14, 6, -1, 1.0e-300, 'E'), B("___.100000-299"));
  EXPECT_EQ(ED(14, 6, -1, 5.0e-324, 'E'), B("___.494066-323"));
  EXPECT_EQ(ED(14, 6, -1, 1.7976931348623157e308, 'E'), B("___.179769+309"));
  EXPECT_EQ(ED(14, 6, 2, 1.0e-300, 'E'), B("**************"));
  EXPECT_EQ(GD(12, 4, 9999.6), B("__10000.____"));
}

TEST(EditReal, SpecialValues) {
  const float inf = f32(0x7F800000u), ninf = f32(0xFF800000u);
  const float ind = f32(0xFFC00000u), qnan = f32(0x7FC00000u), nqnan = f32(0xFFC00001u);
  struct Row {
    float v;
    i64 w;
    const char* out;
  } rows[] = {
      {inf, 8, "1#INF..."},  {ninf, 8, "1#INF..."}, {ind, 8, "1#IND..."},
      {qnan, 8, "1#QNAN.."}, {nqnan, 8, "1#QNAN.."}, {inf, 3, "1#I"},
      {qnan, 6, "1#QNAN"},   {ind, 5, "1#IND"},     {inf, 0, ""},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(F(r.w, 2, r.v), r.out);
    EXPECT_EQ(E(r.w, 4, r.v, 1, 3, true, 'D'), r.out);
    EXPECT_EQ(G(r.w, 4, r.v), r.out);
    // The REAL*8 counterpart is picked by bit pattern: the indefinite NaN and the two infinities
    // get their own double patterns, and the two remaining NaNs share the plain quiet NaN.
    double dv = f64(std::bit_cast<std::uint32_t>(r.v) == 0xFFC00000u ? 0xFFF8000000000000ull
                    : std::bit_cast<std::uint32_t>(r.v) == 0x7F800000u ? 0x7FF0000000000000ull
                    : std::bit_cast<std::uint32_t>(r.v) == 0xFF800000u ? 0xFFF0000000000000ull
                                                                       : 0x7FF8000000000000ull);
    EXPECT_EQ(render(r.w, [&](char* f) { edit_F(f, {r.w, 2}, {}, dv); }), r.out);
  }
  // List-directed special values are filled with dots to a fixed length, 13 characters for REAL*4,
  // instead of to the width of a field.
  EXPECT_EQ(list_real(inf), "1#INF........");
  EXPECT_EQ(list_real(ind), "1#IND........");
  EXPECT_EQ(list_real(qnan), "1#QNAN.......");
  EXPECT_EQ(list_real(f64(0xFFF8000000000000ull)), "1#IND.................");
  EXPECT_EQ(list_real(f64(0x7FF0000000000001ull | (1ull << 51))), "1#QNAN................");
}

// The renderers run with traps enabled on invalid, divide-by-zero and overflow: any
// floating-point operation on these values would end the test with SIGFPE.
TEST(EditReal, NoFloatingPointExceptions) {
  const std::uint32_t patterns[] = {0x7F800000u, 0xFF800000u, 0xFFC00000u, 0x7FC00000u,
                                    0x7F800001u, 0x7F7FFFFFu, 0x00000001u, 0x80000000u,
                                    0x807FFFFFu, 0xFF7FFFFFu};
  // Flags left over from earlier code must be cleared first, since the check after the loop reads
  // the same sticky flags and would report them as raised here.
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  std::string all;
  for (std::uint32_t p : patterns) {
    float v = f32(p);
    // The pattern becomes the upper half of a double and is read with an 11-bit exponent, so
    // 0x7F800000 is a very large finite number here and not an infinity.
    double dv = f64(static_cast<std::uint64_t>(p) << 32);
    all += F(10, 2, v) + E(12, 4, v) + G(12, 4, v, 1) + list_real(v);
    all += render(24, [&](char* f) { edit_G(f, {24, 15}, {}, dv); }) + list_real(dv);
  }
  // The traps are turned off before the expectations run, so that only the renderers work under
  // them. Underflow and inexact results are neither trapped nor checked.
  fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  EXPECT_EQ(fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
  EXPECT_NE(all.find("1#QNAN"), std::string::npos);
}

TEST(EditReal, HugeParametersNeverBuildLongTexts) {
  // The renderers have to see from the parameters alone that the text cannot fit, or that the
  // value vanishes: a scale factor of -big moves 1.5 far below the last decimal and leaves .00,
  // while +big gives stars.
  const i64 big = 2147483647;
  EXPECT_EQ(F(5, big, 1.5f), "*****");
  EXPECT_EQ(F(5, 2, 1.5f, big), "*****");
  EXPECT_EQ(F(5, 2, 1.5f, -big), B("__.00"));
  EXPECT_EQ(E(6, 2, 1.5f, 0, big), "******");
  EXPECT_EQ(E(6, big, 1.5f), "******");
  EXPECT_EQ(G(6, big, 1.5f), "******");
  EXPECT_EQ(I(4, big, 7), "****");
  // A long field is written in full.
  std::string wide = F(100000, 99990, 1.5f);
  // One digit, the point and 99990 decimals make 99992 characters, so 8 blanks come first, the 1
  // stands at index 8 and the fraction starts at index 9.
  EXPECT_EQ(wide.substr(0, 9), B("________1"));
  EXPECT_EQ(wide.substr(9, 7), ".500000");
  EXPECT_EQ(wide.find_first_not_of('0', 16), std::string::npos);
  std::string ints = I(70000, 65536, -3);
  // The minimum of 65536 digits plus the minus sign takes 65537 characters at the right end of the
  // field. All of the digits but the final 3 are zeros, which makes 65535 of them.
  EXPECT_EQ(ints.find('-'), 70000u - 65537u);
  EXPECT_EQ(ints.back(), '3');
  EXPECT_EQ(std::count(ints.begin(), ints.end(), '0'), 65535);
}

TEST(EditOther, LogicalCharacterHex) {
  EXPECT_EQ(render(1, [](char* f) { edit_L(f, 1, true); }), "T");
  EXPECT_EQ(render(3, [](char* f) { edit_L(f, 3, false); }), B("__F"));
  EXPECT_EQ(render(0, [](char* f) { edit_L(f, 0, true); }), "");
  // A short text is moved to the right behind blanks, whereas a text longer than the field keeps
  // its leftmost characters and is cut, not replaced by stars. Blanks that belong to the text
  // count as characters, so "ab " stays three long.
  struct ARow {
    i64 w;
    const char* text;
    const char* out;
  } arows[] = {{20, "River station", "_______River station"},
               {4, "DSAA", "DSAA"},
               {3, "DSAA", "DSA"},
               {6, "ab ", "___ab "},
               {0, "x", ""}};
  for (const auto& r : arows)
    EXPECT_EQ(render(r.w, [&](char* f) { edit_A(f, r.w, r.text, std::strlen(r.text)); }),
              B(r.out));
  std::int32_t i255 = 255, i0 = 0, big = 0x12345, neg = -1;
  // A negative w selects the default width of two hex digits per byte. The buffer is sized with
  // the resolved width, but edit_Z still receives the negative value so that its own default is
  // tested.
  auto Z = [](i64 w, const void* p, std::size_t n, bool text) {
    i64 width = w < 0 ? static_cast<i64>(2 * n) : w;
    return render(width, [&](char* f) { edit_Z(f, w, p, n, text); });
  };
  EXPECT_EQ(Z(-1, &i255, 4, false), B("______FF"));
  EXPECT_EQ(Z(-1, &i0, 4, false), B("_______0"));
  EXPECT_EQ(Z(4, &big, 4, false), "****");
  EXPECT_EQ(Z(6, &big, 4, false), B("_12345"));
  EXPECT_EQ(Z(-1, &neg, 4, false), "FFFFFFFF");
  // Text bytes are shown in memory order, so AB gives 4142, while the integers above read from
  // their most significant digit. Leading zeros become blanks in both cases: the bytes 01 02 print
  // as 102 after one blank.
  EXPECT_EQ(Z(6, "AB", 2, true), B("__4142"));
  EXPECT_EQ(Z(-1, "\x01\x02", 2, true), B("_102"));
}

// ---- list-directed texts -------------------------------------------------------------

TEST(ListText, Values) {
  EXPECT_EQ(list_int(1), "1");
  EXPECT_EQ(list_int(-25), "-25");
  EXPECT_EQ(list_int(0), "0");
  EXPECT_EQ(list_int(-2147483647 - 1), "-2147483648");
  // Integers get at most 11 characters, just enough for -2147483648. This value needs 12 digits,
  // so 11 stars come back.
  EXPECT_EQ(list_int(100000000000LL), "***********");
  // Magnitudes from 1 up to but not including 10^7 use fixed form and others, zero among them, use
  // exponent form. The digit limit still applies: 999999.94f keeps 9999999 and is filled up to
  // 999999.900000. The choice follows the value before rounding, so 0.99999994f stays in exponent
  // form.
  struct Row {
    float v;
    const char* out;
  } rows[] = {
      {1.0f, "1.000000"},         {123.456f, "123.456000"},   {-999.99f, "-999.990000"},
      {9999999.0f, "9999999.000000"}, {0.5f, "5.000000E-01"}, {0.0f, "0.000000E+00"},
      {-0.0f, "0.000000E+00"},    {1.0e-5f, "1.000000E-05"},  {2.5e7f, "2.500000E+07"},
      {1000.0f, "1000.000000"},   {12.75f, "12.750000"},      {0.99999994f, "9.999999E-01"},
      {9999.9995f, "9999.999000"}, {999999.94f, "999999.900000"},
      {-1.0e7f, "-1.000000E+07"},  {1.0e-40f, "9.999946E-41"},
      {3.4028235e38f, "3.402823E+38"},
  };
  for (const auto& r : rows) EXPECT_EQ(list_real(r.v), r.out) << r.v;
  EXPECT_EQ(list_real(1.0), "1.000000000000000");
  EXPECT_EQ(list_real(0.5), "5.000000000000000E-001");
  EXPECT_EQ(list_real(-0.1), "-1.000000000000000E-001");
  EXPECT_EQ(list_real(1234567.125), "1234567.125000000000000");
  EXPECT_EQ(list_real(1.0e300), "1.000000000000000E+300");
}

// ---- digit rules -----------------------------------------------------------------------

std::string text_of(const RealDigits& d) { return std::string(d.digit, d.count); }

TEST(Digits, ExactDigitsAndRounding) {
  // The digits read as 0.digits * 10^x without trailing zeros, so -1234.5 is held as 12345 with x
  // = 4 and a separate sign. Zero is the single digit 0 with x = 0 and no sign.
  RealDigits d;
  exact_digits(0.1, d);  // 0.1000000000000000055511...: half up on the 18th digit
  EXPECT_EQ(text_of(d), "10000000000000001");
  EXPECT_EQ(d.x, 0);
  exact_digits(0.1f, d);  // 0.100000001490116119384765625
  EXPECT_EQ(text_of(d), "10000000149011612");
  exact_digits(-0.0f, d);
  EXPECT_EQ(text_of(d), "0");
  EXPECT_EQ(d.x, 0);
  EXPECT_FALSE(d.negative);
  exact_digits(-1234.5f, d);
  EXPECT_EQ(text_of(d), "12345");
  EXPECT_EQ(d.x, 4);
  EXPECT_TRUE(d.negative);
  exact_digits(f32(1), d);  // 2^-149
  EXPECT_EQ(text_of(d), "14012984643248171");
  EXPECT_EQ(d.x, -44);

  // round_digits keeps the smaller of n and limit digits and must round just once. In the first
  // row, going from 17 digits to 16 and then to 2 would carry into 125 and give 13, while the
  // direct cut gives 12. With n = 0 the first digit decides alone: 5 at x = -1 becomes 1 at x = 0,
  // and 4999 leaves no digits and loses its sign.
  struct Row {
    const char* digits;
    int x;
    int n, limit;
    const char* out;
    int x_out;
    bool negative_out;
  } rows[] = {
      {"12499999999999999", 0, 2, 16, "12", 0, true},
      {"125", 0, 2, 7, "13", 0, true},
      {"99995", 2, 4, 7, "1", 3, true},
      {"5", -1, 0, 7, "1", 0, true},
      {"4999", 0, 0, 7, "", 0, false},
      {"123456789", 9, 12, 7, "1234568", 9, true},
      {"1996", 1, 3, 7, "2", 1, true},
      {"12", 3, 5, 7, "12", 3, true},
  };
  for (const auto& r : rows) {
    RealDigits g;
    // The digit array gets no terminator here, so count has to be set along with it. Each row
    // starts out negative, which lets the last column show when the sign is dropped.
    std::memcpy(g.digit, r.digits, std::strlen(r.digits));
    g.count = static_cast<int>(std::strlen(r.digits));
    g.x = r.x;
    g.negative = true;
    round_digits(g, r.n, r.limit);
    EXPECT_EQ(text_of(g), r.out) << r.digits << " to " << r.n;
    EXPECT_EQ(g.x, r.x_out) << r.digits << " to " << r.n;
    EXPECT_EQ(g.negative, r.negative_out) << r.digits << " to " << r.n;
  }
}

// ---- input fields --------------------------------------------------------------------

TEST(ReadFields, Integer) {
  // Leading blanks never count as digits. Inner and trailing ones are skipped, or read as 0 when
  // bz is set: " 4 2" is 42 or 402, and "  1 " becomes 10. A field without digits is 0, and the
  // prefix 16# switches to hexadecimal. The byte count sets the accepted range, so 127 fits one
  // byte and 128 is an error.
  struct Row {
    const char* f;
    bool bz;
    int bytes;
    i64 v;
  } rows[] = {
      {"   42", false, 4, 42}, {" 4 2", false, 4, 42},  {" 4 2", true, 4, 402},
      {"  1 ", true, 4, 10},   {"\t-7", false, 4, -7},  {"", false, 4, 0},
      {"     ", true, 4, 0},   {" -", false, 4, 0},     {"16#FF", false, 4, 255},
      {"-1 2", true, 2, -102}, {"127", false, 1, 127},
  };
  for (const auto& r : rows)
    EXPECT_EQ(read_I(r.f, std::strlen(r.f), {0, false, r.bz}, r.bytes), r.v) << '"' << r.f << '"';
  EXPECT_EQ(error_of([] { read_I(" 1x", 3, {}, 4); }), Error::NotADigit);
  EXPECT_EQ(error_of([] { read_I("1.5", 3, {}, 4); }), Error::NotADigit);
  EXPECT_EQ(error_of([] { read_I("128", 3, {}, 1); }), Error::IntegerRange);
  EXPECT_EQ(error_of([] { read_I("1 0 0 0 0", 9, {0, false, true}, 2); }), Error::IntegerRange);
}

TEST(ReadFields, Real) {
  // A field without a point takes its last d digits as decimals, so 12345 with d = 2 is 123.45; an
  // explicit point overrides d. The scale factor divides by 10^k only when the field has no
  // exponent: with k = 1, 15 reads as 1.5 but 1.5E1 stays 15. With bz, the blanks after a leading
  // point count too, so ". 5" is 0.05.
  struct Row {
    const char* f;
    bool bz;
    i64 d, k;
    double v;
  } rows[] = {
      {"     12.5", false, 0, 0, 12.5},  {"   12345", false, 2, 0, 123.45},
      {" 1.5E+02", false, 2, 0, 150.0},  {"  1 2", false, 0, 0, 12.0},
      {"  1 2", true, 0, 0, 102.0},      {"1.5E 2", true, 0, 0, 150.0},
      {"1.5e 2", true, 0, 0, 150.0},     {"1.5 ", true, 0, 0, 1.5},
      {"  1 5", true, 1, 0, 10.5},       {"-", false, 0, 0, 0.0},
      {".", false, 2, 0, 0.0},           {"-.5", false, 0, 0, -0.5},
      {"+ .25", false, 0, 0, 0.25},      {". 5", true, 0, 0, 0.05},
      {"", false, 3, 0, 0.0},            {" \t ", true, 3, 0, 0.0},
      {"15", false, 0, 1, 1.5},          {"1.5E1", false, 0, 1, 15.0},
      {"-2.5D-1", false, 4, 2, -0.25},
  };
  for (const auto& r : rows)
    EXPECT_DOUBLE_EQ(read_real_field(r.f, std::strlen(r.f), {-1, r.d}, {r.k, false, r.bz}), r.v)
        << '"' << r.f << '"';
  EXPECT_EQ(error_of([] { read_real_field("1.2.3", 5, {5, 0}, {}); }), Error::RealNotANumber);
  EXPECT_EQ(error_of([] { read_real_field("12a", 3, {3, 0}, {}); }), Error::RealNotANumber);
  EXPECT_EQ(error_of([] { read_real_field("1E999", 5, {5, 0}, {}); }), Error::RealBeyondDouble);
  // A field longer than the small scratch text.
  std::string lng(300, ' ');
  // The 299 leading blanks are no digits even though bz is set, so only the 7 remains and d = 1
  // makes it 0.7. The second call leaves bz off, so the blanks between 1 and 7 vanish and the
  // result is 17.
  lng.back() = '7';
  EXPECT_DOUBLE_EQ(read_real_field(lng.data(), lng.size(), {300, 1}, {0, false, true}), 0.7);
  lng[200] = '1';
  EXPECT_DOUBLE_EQ(read_real_field(lng.data(), lng.size(), {300, 0}, {}), 17.0);
}

TEST(ReadFields, LogicalAndHex) {
  // After leading blanks and at most one point, the first letter decides in either case and the
  // rest of the field is ignored. Blanks may also follow the point, but a second point or an empty
  // field is an error.
  struct Row {
    const char* f;
    bool v;
  } rows[] = {{"T", true},      {"  F", false}, {" .T", true}, {".TRUE.", true},
              {" . F x", false}, {"t", true},    {"FALSE", false}};
  for (const auto& r : rows) EXPECT_EQ(read_L(r.f, std::strlen(r.f)), r.v) << r.f;
  for (const char* bad : {"", "   ", "X", ".X", "..T", "1"})
    EXPECT_EQ(error_of([&] { read_L(bad, std::strlen(bad)); }), Error::NotALogical) << '"' << bad << '"';

  unsigned char out[4];
  // Bytes are stored with the least significant first, so 1A2b leaves 2B before 1A. A field
  // shorter than the item clears the upper bytes, which the next call shows by overwriting the 1A
  // left in out[1].
  read_Z("1A2b", 4, out, 2);
  EXPECT_EQ(out[0], 0x2B);
  EXPECT_EQ(out[1], 0x1A);
  read_Z(" 7f", 3, out, 4);
  EXPECT_EQ(out[0], 0x7F);
  EXPECT_EQ(out[1] | out[2] | out[3], 0);
  EXPECT_EQ(error_of([&] { read_Z("1G", 2, out, 4); }), Error::NotADigit);
}

// ---- property tests against exact decimal arithmetic ----------------------------------

// Exact decimal expansion: value = 0.digits * 10^x (digits without leading or trailing
// zeros), computed in base 10^9 from the binary significand.
struct Exact {
  std::string digits;
  int x = 0;
  bool neg = false;
  bool zero = true;
};

// Expands m * 2^e exactly. A negative power of two is rewritten as 5^-e * 10^e, so the code
// multiplies by 5 and moves the decimal point at the end. For 0.5f, m is 2^23 and e is -24: the
// product 2^23 * 5^24 is 5 * 10^23, which has 24 digits, so x = 24 - 24 = 0 and the digits are 5.
Exact exact_of(std::uint64_t m, int e, bool neg) {
  Exact r;
  r.neg = neg;
  if (m == 0) {
    r.neg = false;
    return r;
  }
  r.zero = false;
  // Limbs run from least to most significant. Three are enough for any 64-bit m, whose top limb is
  // at most 18.
  std::vector<std::uint64_t> limbs{m % 1000000000, m / 1000000000 % 1000000000,
                                   m / 1000000000000000000ull};
  auto mul = [&](std::uint64_t f) {
    std::uint64_t carry = 0;
    for (auto& l : limbs) {
      // A limb is below 10^9 and the factors are at most 2^20 or 5^8, so the product plus the
      // carry stays far below 2^64. Larger steps in the two loops below would have to respect this
      // bound.
      std::uint64_t p = l * f + carry;
      l = p % 1000000000;
      carry = p / 1000000000;
    }
    while (carry) {
      limbs.push_back(carry % 1000000000);
      carry /= 1000000000;
    }
  };
  for (int i = e; i > 0; i -= 20) mul(std::uint64_t(1) << std::min(i, 20));
  for (int i = -e; i > 0; i -= 8) {
    std::uint64_t f = 1;
    for (int j = 0; j < std::min(i, 8); ++j) f *= 5;
    mul(f);
  }
  std::string s;
  for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
    std::string part = std::to_string(*it);
    // Each limb must contribute nine digits; without the padding, zeros inside the number would be
    // lost.
    s += std::string(9 - part.size(), '0') + part;
  }
  s.erase(0, s.find_first_not_of('0'));
  // The length has to be taken after the leading zeros are gone and before the trailing ones are
  // removed, because the trailing zeros still count towards the magnitude.
  int len = static_cast<int>(s.size());
  s.erase(s.find_last_not_of('0') + 1);
  r.digits = s;
  r.x = len + std::min(e, 0);  // m * 5^-e * 10^e for negative e
  return r;
}

Exact exact_of(float v) {
  std::uint32_t b = std::bit_cast<std::uint32_t>(v);
  std::uint32_t be = (b >> 23) & 0xFF, f = b & 0x7FFFFF;
  // A normal number gets its hidden bit back and the exponent loses 127 + 23 = 150, which makes
  // the significand an integer. An exponent field of 0 marks a subnormal, with no hidden bit and
  // the fixed exponent -149. The double overload does the same with 1023 + 52 = 1075.
  return be ? exact_of(f | 0x800000u, int(be) - 150, b >> 31) : exact_of(f, -149, b >> 31);
}
Exact exact_of(double v) {
  std::uint64_t b = std::bit_cast<std::uint64_t>(v);
  std::uint64_t be = (b >> 52) & 0x7FF, f = b & ((1ull << 52) - 1);
  return be ? exact_of(f | (1ull << 52), int(be) - 1075, b >> 63) : exact_of(f, -1074, b >> 63);
}

// Keeps the first n digits of s, adding one to the last when digit n + 1 is 5 or more.
void round_string(std::string& s, int& x, int n) {
  // n must not be negative; ref_F and ref_E rule that out before they ask for digits. With n = 0
  // the first digit alone decides between an empty string and a single 1 one place higher.
  if (static_cast<int>(s.size()) <= n) return;
  bool up = s[n] >= '5';
  s.resize(n);
  if (up) {
    int i = n - 1;
    while (i >= 0 && s[i] == '9') s[i--] = '0';
    // All kept digits were 9, so the value is now the next power of ten: 9999 at x = 2 turns into
    // 1 at x = 3.
    if (i < 0) {
      s = "1";
      ++x;
    } else {
      ++s[i];
    }
  }
  while (!s.empty() && s.back() == '0') s.pop_back();
}

struct Ref {
  std::string s;  // rounded digits
  int x;
  bool neg, zero;
  // Positions outside the stored digits read as 0. This supplies the zeros between the point and
  // the first digit as well as those past the digit limit.
  char at(i64 i) const { return i >= 0 && i < static_cast<i64>(s.size()) ? s[i] : '0'; }
};

Ref ref_digits(const Exact& ex, i64 n, int limit) {
  Ref r{ex.digits, ex.x, ex.neg, ex.zero};
  if (ex.zero) return r;
  // Two roundings are intended here: first to 17 digits, as exact_digits does, then to the
  // requested count, as round_digits does. Rounding the exact expansion in one step could differ
  // from the renderers near a tie.
  round_string(r.s, r.x, 17);
  round_string(r.s, r.x, static_cast<int>(std::min<i64>(n, limit)));
  if (r.s.empty()) r.neg = false;
  return r;
}

std::string fit(const std::string& text, i64 w) {
  if (static_cast<i64>(text.size()) > w) return std::string(w, '*');
  return std::string(w - text.size(), ' ') + text;
}

// Writes x digits before the point and d after it. No 0 stands before the point unless there are
// no decimals either. With digits 5, x = -1 and d = 2, positions -1 and 0 are read and the result
// is .05.
std::string fixed_text(const Ref& r, i64 x, i64 d, bool sp) {
  std::string t = r.neg ? "-" : sp ? "+" : "";
  for (i64 i = 0; i < x; ++i) t += r.at(i);
  if (x <= 0 && d == 0) t += '0';
  t += '.';
  for (i64 j = 0; j < d; ++j) t += r.at(x + j);
  return t;
}

std::string ref_F(const Exact& ex, i64 w, i64 d, i64 k, bool sp, int limit) {
  // Here the scaled value is below a tenth of the last decimal place and must round to zero;
  // leaving early also keeps the digit count from going negative. At equality the count is 0 and
  // the first digit decides: 0.005f starts with 4 and gives .00.
  if (ex.zero || ex.x + k < -d) return fit(fixed_text(Ref{"", 0, false, true}, 0, d, sp), w);
  Ref r = ref_digits(ex, ex.x + k + d, limit);
  // The position is taken again after rounding, since a carry can add a digit in front of the
  // point, as when 99.995f becomes 100.00.
  return fit(fixed_text(r, r.x + k, d, sp), w);
}

std::string ref_E(const Exact& ex, i64 w, i64 d, i64 e, i64 k, bool sp, int limit) {
  if (!(-d < k && k < d + 2)) return std::string(w, '*');
  Ref r = ref_digits(ex, k > 0 ? d + 1 : d + k, limit);
  std::string t = r.neg ? "-" : sp ? "+" : "";
  if (k > 0) {
    for (i64 i = 0; i < k; ++i) t += r.at(i);
    t += '.';
    for (i64 i = k; i <= d; ++i) t += r.at(i);
  } else {
    t += '.' + std::string(-k, '0');
    for (i64 i = 0; i < d + k; ++i) t += r.at(i);
  }
  // The exponent uses the rounded x for the same reason, and zero always shows exponent 0.
  i64 expo = ex.zero ? 0 : r.x - k;
  std::string mag = std::to_string(expo < 0 ? -expo : expo);
  std::string sign = expo < 0 ? "-" : "+";
  if (e < 0) {
    // Without an exponent width, one or two digits are padded to two behind the letter, three
    // digits replace the letter, and more cannot be shown.
    if (mag.size() > 3) return std::string(w, '*');
    t += mag.size() == 3 ? sign + mag : "E" + sign + std::string(2 - mag.size(), '0') + mag;
  } else {
    if (static_cast<i64>(mag.size()) > e) return std::string(w, '*');
    t += "E" + sign + std::string(e - mag.size(), '0') + mag;
  }
  return fit(t, w);
}

std::string ref_G(const Exact& ex, i64 w, i64 d, i64 e, i64 k, bool sp, int limit) {
  // The form is chosen before rounding: 0.09999f under G10.3 has x = -1 and goes to E, even though
  // it rounds to .100.
  if (!ex.zero && (ex.x < 0 || ex.x > d)) return ref_E(ex, w, d, e, k, sp, limit);
  Ref r = ref_digits(ex, d, limit);
  i64 x = ex.zero ? 0 : r.x;
  // The fixed form ignores k. The blanks take the room of the exponent part, four characters by
  // default or e + 2 with an exponent width.
  return fit(fixed_text(r, x, std::max<i64>(d - x, 0), sp) + std::string(e < 0 ? 4 : e + 2, ' '),
             w);
}

std::string ref_list(const Exact& ex, bool real8) {
  std::string t = !ex.zero && ex.x >= 1 && ex.x <= 7
                      ? ref_F(ex, real8 ? 24 : 15, real8 ? 15 : 6, 0, false, real8 ? 16 : 7)
                      : ref_E(ex, real8 ? 24 : 15, real8 ? 15 : 6, real8 ? 3 : -1, 1, false,
                              real8 ? 16 : 7);
  return t.substr(t.find_first_not_of(' '));
}

struct Desc {
  char kind;
  i64 w, d, e, k;
  bool sp;
};
// The F entry with 48 decimals reaches even the smallest REAL*4 subnormals, whose first digit is
// the 45th decimal. Entries such as G14.9 ask for more digits than REAL*4 has, and G11.2 with e =
// 1 runs out of exponent digits for large and small values.
const Desc kDescs[] = {
    {'F', 8, 2, -1, 0, false},  {'F', 10, 0, -1, 0, false}, {'F', 15, 6, -1, 0, true},
    {'F', 14, 3, -1, 2, false}, {'F', 12, 5, -1, -1, false}, {'F', 60, 48, -1, 0, false},
    {'E', 12, 4, -1, 0, false}, {'E', 15, 6, -1, 1, false}, {'E', 14, 6, -1, -2, true},
    {'E', 13, 4, 3, 3, false},  {'D', 16, 9, -1, 0, false}, {'G', 12, 4, -1, 0, false},
    {'G', 15, 7, -1, 0, true},  {'G', 11, 2, 1, 1, false},  {'G', 14, 9, -1, 0, false},
};

int long_run_factor() {
  const char* s = std::getenv("EDITING_LONG_RUN");
  // Text that is not a number gives 0 from atoi and is raised to 1, so a bad setting still runs
  // the normal sample.
  int f = s ? std::atoi(s) : 1;
  return f < 1 ? 1 : f;
}

// Checks one finite value against the reference: first its 17 digits, then the listed descriptors,
// then the list-directed text. The limit is 7 for REAL*4 and 16 for REAL*8 and has to match T.
template <class T>
void check_value(T v, int limit, int& failures) {
  Exact ex = exact_of(v);
  // exact_digits: the 17-digit rounding alone.
  RealDigits got;
  exact_digits(v, got);
  Ref want = ref_digits(ex, 17, 17);
  std::string want_digits = ex.zero ? "0" : want.s;
  if (text_of(got) != want_digits || got.x != (ex.zero ? 0 : want.x) ||
      got.negative != (ex.neg && !ex.zero)) {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    // Every mismatch is counted, but only the first 19 are reported, so a broad failure does not
    // flood the log.
    if (++failures < 20)
      ADD_FAILURE() << "exact_digits of bits " << std::bit_cast<Bits>(v) << ": " << text_of(got)
                    << " x=" << got.x << ", want " << want_digits << " x=" << want.x;
  }
  for (const Desc& dsc : kDescs) {
    std::string out(dsc.w, '?'), ref;
    if (dsc.kind == 'F') {
      edit_F(out.data(), {dsc.w, dsc.d}, {dsc.k, dsc.sp}, v);
      ref = ref_F(ex, dsc.w, dsc.d, dsc.k, dsc.sp, limit);
    } else if (dsc.kind == 'G') {
      edit_G(out.data(), {dsc.w, dsc.d, dsc.e}, {dsc.k, dsc.sp}, v);
      ref = ref_G(ex, dsc.w, dsc.d, dsc.e, dsc.k, dsc.sp, limit);
    } else {
      edit_E(out.data(), {dsc.w, dsc.d, dsc.e, dsc.kind}, {dsc.k, dsc.sp}, v);
      ref = ref_E(ex, dsc.w, dsc.d, dsc.e, dsc.k, dsc.sp, limit);
      // ref_E always writes the letter E. It occurs nowhere else in the text, so replacing it is
      // enough for D.
      if (dsc.kind == 'D') std::replace(ref.begin(), ref.end(), 'E', 'D');
    }
    if (out != ref && ++failures < 20)
      ADD_FAILURE() << dsc.kind << dsc.w << "." << dsc.d << " k=" << dsc.k << " of "
                    << ex.digits << "e" << ex.x << ": got \"" << out << "\" want \"" << ref
                    << "\"";
  }
  char buf[32];
  std::string lt(buf, list_text_real(buf, v));
  std::string lr = ref_list(ex, sizeof(T) == 8);
  if (lt != lr && ++failures < 20)
    ADD_FAILURE() << "list-directed " << ex.digits << "e" << ex.x << ": got \"" << lt
                  << "\" want \"" << lr << "\"";
}

// An exponent field of all ones means infinity or NaN, which exact_of would expand as if it were
// an ordinary number.
bool finite_bits(std::uint32_t b) { return (b & 0x7F800000u) != 0x7F800000u; }

TEST(Property, Real4AgainstExactDecimal) {
  const int factor = long_run_factor();
  // The seed is fixed, so a failing value turns up again in the next run.
  std::mt19937_64 rng(20240611);
  std::vector<std::uint32_t> sample;
  auto add = [&](std::uint32_t b) {
    if (finite_bits(b)) sample.push_back(b);
  };
  // Every power of two, with its neighbours.
  for (std::uint32_t be = 0; be < 255; ++be) {
    std::uint32_t b = be == 0 ? 1u : be << 23;
    for (std::uint32_t s : {0u, 0x80000000u}) {
      add(b | s);
      add((b + 1) | s);
      if (b > 1) add((b - 1) | s);
    }
  }
  for (std::uint32_t b = 1; b < 64; ++b) add(b);  // smallest subnormals
  // The mask keeps the sign and the fraction and clears the exponent, which yields subnormals and
  // zeros. Plain random patterns rarely hit them.
  for (int i = 0; i < 20000 * factor; ++i) add(static_cast<std::uint32_t>(rng()) & 0x807FFFFFu);
  for (int i = 0; i < 150000 * factor; ++i) add(static_cast<std::uint32_t>(rng()));
  // Values next to rounding boundaries: j.5 * 10^p and 9...95 * 10^p, and their neighbours.
  auto around = [&](const std::string& text) {
    float v = std::strtof(text.c_str(), nullptr);
    std::uint32_t b = std::bit_cast<std::uint32_t>(v);
    // Neighbouring bit patterns are neighbouring values. Texts that overflow to infinity still add
    // the largest finite numbers through the negative steps, and a step below 0 wraps to a NaN
    // pattern; add drops whatever is not finite.
    for (int delta = -2; delta <= 2; ++delta) {
      add(b + static_cast<std::uint32_t>(delta));
      add((b + static_cast<std::uint32_t>(delta)) ^ 0x80000000u);
    }
  };
  for (int i = 0; i < 15000 * factor; ++i) {
    int digits = 1 + static_cast<int>(rng() % 8);
    std::uint64_t j = rng() % static_cast<std::uint64_t>(std::pow(10.0, digits));
    int p = static_cast<int>(rng() % 30) - 15;
    around(std::to_string(j) + "5e" + std::to_string(p));
  }
  for (int nines = 1; nines <= 9; ++nines)
    for (int p = -40; p <= 38; ++p) around(std::string(nines, '9') + "5e" + std::to_string(p));

  int failures = 0;
  for (std::uint32_t b : sample) check_value(f32(b), 7, failures);
  EXPECT_EQ(failures, 0) << "of " << sample.size() << " values";
}

TEST(Property, Real8AgainstExactDecimal) {
  const int factor = long_run_factor();
  std::mt19937_64 rng(7);
  std::vector<double> sample;
  for (int i = 0; i < 8000 * factor; ++i) {
    std::uint64_t b = rng();
    if ((b & 0x7FF0000000000000ull) != 0x7FF0000000000000ull) sample.push_back(f64(b));
  }
  for (int i = 0; i < 4000 * factor; ++i)  // moderate magnitudes, where heads and grids live
    sample.push_back(
        std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 120) - 90));
  // Every third exponent is taken with only the lowest fraction bit set, from the smallest
  // subnormal up to the highest finite exponent, 2046.
  for (int be = 0; be < 2047; be += 3) sample.push_back(f64(std::uint64_t(be) << 52 | 1));
  int failures = 0;
  for (double v : sample) check_value(v, 16, failures);
  EXPECT_EQ(failures, 0) << "of " << sample.size() << " values";
}

// Opt-in: 10 million REAL*4 values under F8.2 against std::to_chars(fixed, 2).
TEST(Speed, F82AgainstToChars) {
  if (!std::getenv("EDITING_BENCH")) GTEST_SKIP() << "set EDITING_BENCH=1 to run";
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-2000.0f, 2000.0f);
  std::vector<float> values(10000000);
  for (auto& v : values) v = dist(rng);
  char field[32];
  // The checksum uses the last character of each result and is printed at the end, so the
  // conversions cannot be optimized away.
  unsigned sum = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (float v : values) {
    // Values between -2000 and 2000 need at most the 8 characters of -2000.00, so the loop
    // measures real conversions and not the filling with stars.
    edit_F(field, {8, 2}, {}, v);
    sum += static_cast<unsigned char>(field[7]);
  }
  auto t1 = std::chrono::steady_clock::now();
  for (float v : values) {
    auto r = std::to_chars(field, field + sizeof field, v, std::chars_format::fixed, 2);
    sum += static_cast<unsigned char>(r.ptr[-1]);
  }
  auto t2 = std::chrono::steady_clock::now();
  double ours = std::chrono::duration<double>(t1 - t0).count();
  double theirs = std::chrono::duration<double>(t2 - t1).count();
  std::printf("F8.2: %.3f s, to_chars: %.3f s, ratio %.2f (checksum %u)\n", ours, theirs,
              ours / theirs, sum);
  EXPECT_LT(ours, 2 * theirs);
}

}  // namespace
