// Editing: the text of every data edit descriptor on output, the list-directed value texts,
// the digit rules of reals, and the reading of formatted input fields.
//
// Output renderers fill exactly `w` characters at `field` (blanks in front, the text
// right-justified; `w` asterisks when the text is longer than `w`). They never read or write
// outside [field, field + w). They use only integer arithmetic and bit inspection of the
// value, so they raise no floating-point exception whatever the value (NaN, infinity, ...).
#pragma once

#include <cstddef>
#include <cstdint>

namespace io::detail {

// Decimal digits of a real value after the two roundings of the digit rules.
struct RealDigits {
  char digit[20];  // '0'..'9', `count` of them (at most 17)
  int count;       // 0 when no digit remains
  int x;           // decimal exponent: value = 0.d1d2... * 10^x
  bool negative;   // sign of the value (false for zero and for values written as positive)
};

// Exact decimal expansion of the value to 17 significant digits (half up on the 18th),
// trailing zeros dropped; zero gives the digit "0" with x = 0.
// Precondition: the value is finite.
void exact_digits(float v, RealDigits& out);
void exact_digits(double v, RealDigits& out);
// Rounds `d` to n significant digits (n >= 0), half away from zero on the first dropped
// digit, after limiting n to `limit` (7 for REAL*4, 16 for REAL*8); a carry makes "1" and x+1.
void round_digits(RealDigits& d, int n, int limit);

// The field of a data edit descriptor: width w, digits d (m of Iw.m), exponent digits e
// (each -1 when not given) and the exponent letter of E ('E') and D ('D') fields.
struct Field {
  std::int64_t w;
  std::int64_t d = -1;
  std::int64_t e = -1;
  char letter = 'E';
};

// The modes the format walk has set for the fields after them: scale factor kP, sign mode
// (SP: true; S, SS: false) and blank mode (BZ: true; BN: false).
struct EditModes {
  std::int64_t scale = 0;
  bool sign_plus = false;
  bool blank_zero = false;
};

// Iw and Iw.m.
void edit_I(char* field, const Field& f, const EditModes& m, std::int64_t value);
// Fw.d.
void edit_F(char* field, const Field& f, const EditModes& m, float v);
void edit_F(char* field, const Field& f, const EditModes& m, double v);
// Fw.d of n REAL*4 values (4 bytes each at `values`, in memory order) into n fields side by
// side at field, field + w, ...: the same texts as n calls of edit_F.
void edit_F_run(char* field, const Field& f, const EditModes& m, const char* values,
                std::size_t n);
// Fw.d of a REAL*4 value always through the exact decimal expansion. edit_F takes a shorter
// way where exact integer arithmetic on the scaled value gives the same text (finite value,
// k = 0, d <= 6, |v| * 10^d < 10^7); the tests hold the two against each other.
void edit_F_exact(char* field, const Field& f, const EditModes& m, float v);
// Ew.d, Ew.dEe and Dw.d (the field's letter).
void edit_E(char* field, const Field& f, const EditModes& m, float v);
void edit_E(char* field, const Field& f, const EditModes& m, double v);
// Gw.d and Gw.dEe.
void edit_G(char* field, const Field& f, const EditModes& m, float v);
void edit_G(char* field, const Field& f, const EditModes& m, double v);
// Lw.
void edit_L(char* field, std::int64_t w, bool v);
// Aw of a text of `len` characters (w >= 0; the caller passes w = len for plain A).
void edit_A(char* field, std::int64_t w, const char* text, std::size_t len);
// Zw: hexadecimal digits of the item's value (the `n` bytes at `bytes`, little-endian for
// numbers; a CHARACTER item's bytes in their order), upper case, without leading zeros
// (at least one digit), right-justified; w < 0 (not given) means w = 2 * n.
void edit_Z(char* field, std::int64_t w, const void* bytes, std::size_t n, bool is_text);

// List-directed texts (without slot padding). Return the number of characters written to
// `out`, which must hold at least 32 characters.
std::size_t list_text_integer(char* out, std::int64_t value);  // as I11 would write it
std::size_t list_text_real(char* out, float v);                // field 15 rules
std::size_t list_text_real(char* out, double v);               // field 24 rules
// The REAL*4 list-directed text always through the exact decimal expansion (list_text_real
// takes a shorter way for 1 <= |v| < 10^7).
std::size_t list_text_real_exact(char* out, float v);

// ---- input fields -------------------------------------------------------------------
// `f` and `n` are the characters of the field as taken from the record (already ended at
// the record's end or at a comma). Errors are raised with fail().

// I field into an integer item of `bytes` bytes (1, 2 or 4), under the blank mode.
std::int64_t read_I(const char* f, std::size_t n, const EditModes& m, int bytes);
// F, E, D, G fields: the field's d implied decimals, the blank mode and the scale factor.
double read_real_field(const char* f, std::size_t n, const Field& d, const EditModes& m);
// L field.
bool read_L(const char* f, std::size_t n);
// Z field into `bytes` bytes at `out` (little-endian).
void read_Z(const char* f, std::size_t n, void* out, std::size_t bytes);

}  // namespace io::detail
