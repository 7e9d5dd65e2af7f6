// Format texts: compiling a text into a parsed format (with a fault mark at the first fault)
// and the walk through it that formatted READ and WRITE statements perform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace io {

namespace detail {

enum class FKind : std::uint8_t {
  // data edit descriptors
  I, F, E, D, G, A, L, Z,
  // other items
  Literal,     // 'text' or nHtext: text in Format::literals at [lit_pos, lit_pos + lit_len)
  TR,          // nX and TRn: move right by n (n in `w`)
  TL,          // TLn: move left by n, not before column 1
  T,           // Tn: move to column n
  Scale,       // kP: k in `w` (may be negative)
  SignSS,      // S and SS
  SignSP,      // SP
  BlankNull,   // BN
  BlankZero,   // BZ
  Slash,       // /
  Colon,       // :
  Open,        // \ and $
  GroupOpen,   // ( with repeat count `rep`; `link` is the index of its GroupClose
  GroupClose,  // ) ; `link` is the index of its GroupOpen
  Fault,       // fault mark: run-time error `w` when the walk reaches it
};

struct FItem {
  FKind kind;
  std::int32_t rep = 1;   // repeat count (data edit descriptors and groups)
  std::int64_t w = -1;    // width (or n, k, error number); -1 when not given
  std::int64_t d = -1;    // d of F, E, D, G; m of Iw.m; -1 when not given
  std::int64_t e = -1;    // e of Ew.dEe and Gw.dEe; -1 when not given
  std::int32_t link = -1; // matching group parenthesis
  std::uint32_t lit_pos = 0, lit_len = 0;
  // GroupOpen: the group holds only positioning and settings (X, T, TL, TR, P, S, SS, SP,
  // BN, BZ), colons, \ or $, empty literals and groups of these, so the walk performs all
  // its repetitions at once; and which of the items that act at the finish or on input it
  // holds.
  bool idle = false;
  bool has_colon = false;
  bool has_open = false;
  bool has_empty_literal = false;
  bool data() const { return kind <= FKind::Z; }
};

}  // namespace detail

// A parsed format: the items of a format text in order, ending with a fault mark when the
// text has a fault, and the reversion point.
class Format {
 public:
  Format() = default;
  explicit Format(std::string_view text) { compile(text); }
  // Compiling never fails by itself: a fault becomes a fault mark.
  void compile(std::string_view text);

  std::vector<detail::FItem> items;
  std::string literals;
  std::int32_t reversion = -1;  // index of the item where reversion continues; -1: none
};

namespace detail {

// The record side of a walk, implemented by formatted READ and WRITE statements. The walk
// moves `column` itself for X, T, TL and TR.
struct RecordSide {
  std::int64_t column = 1;  // 1-based column of the next character
  virtual void literal(const char* s, std::size_t n) = 0;  // WRITE: put at column; READ: F6509
  virtual void next_record() = 0;  // '/' or reversion: end the record and start the next; column = 1
 protected:
  ~RecordSide() = default;
};

// The walk of one statement over a parsed format.
class Walk {
 public:
  // Starts at the beginning of the format with scale factor 0, sign mode SS and the unit's
  // blank mode.
  Walk(const Format& f, bool blank_zero) : f_(f), blank_zero_(blank_zero) {}

  // The data edit descriptor for the next item, performing every other item met on the way.
  // Returns nullptr when the format has no reversion point and no descriptor is left (the
  // caller raises the mismatch error of the item's type). A fault mark raises its error.
  // Groups that neither read nor write are performed all at once, so what the walk does
  // between two records or characters costs about as much as the format is long. A walk that
  // performs 2^24 items in a row without reading or writing gives up with F6700.
  const FItem* next(RecordSide& rec) {
    if (reps_left_ > 0) {
      --reps_left_;
      return current_;
    }
    if (pos_ < f_.items.size()) {  // a data edit descriptor next: taken here
      const FItem& it = f_.items[pos_];
      if (it.data()) {
        current_ = &it;
        reps_left_ = it.rep - 1;
        ++pos_;
        idle_steps_ = 0;
        return &it;
      }
    }
    return advance(rec);
  }
  // Repetitions of the descriptor that next() returned last which are still to come: the
  // next that many calls of next() would return it again without performing anything.
  std::int32_t repeats_left() const { return reps_left_; }
  // Takes n <= repeats_left() of them at once, as n calls of next() would.
  void take_repeats(std::int32_t n) { reps_left_ -= n; }
  // After the last item: goes on until a data edit descriptor, a colon or the end of the
  // format, performing the items met (literals, slashes, positioning).
  void finish(RecordSide& rec) {
    if (reps_left_ > 0 || pos_ >= f_.items.size()) return;  // at a descriptor, or at the end
    advance(rec, false);
  }

  std::int64_t scale() const { return scale_; }
  bool sign_plus() const { return sign_plus_; }
  bool blank_zero() const { return blank_zero_; }
  // True when finish() met \ or $: the record is left open.
  bool left_open() const { return left_open_; }

 private:
  // implementation state (the position in the format, the remaining repetitions of the
  // current descriptor, the stack of open groups)
  const Format& f_;
  std::size_t pos_ = 0;
  std::int32_t reps_left_ = 0;       // repetitions left of the current data descriptor
  const FItem* current_ = nullptr;   // the current data descriptor
  struct Group {
    std::int32_t open;      // index of the GroupOpen
    std::int32_t left;      // repetitions still to perform after this one
  };
  Group stack_[18];
  int depth_ = 0;
  std::int64_t scale_ = 0;
  bool sign_plus_ = false;
  bool blank_zero_;
  bool left_open_ = false;
  std::uint64_t idle_steps_ = 0;     // items performed since the walk last read or wrote

  // Goes on through the format, performing the items met; `more`: items remain. Returns the
  // data descriptor reached (nullptr at a colon or at the end of the format).
  const FItem* advance(RecordSide& rec, bool more = true);
  void count_idle_step();
};

// Largest column an output record may fill: writing a character beyond it is run-time error
// F6700, as the record would need that memory. Moving the column there costs nothing.
inline constexpr std::int64_t kMaxColumn = std::int64_t(1) << 26;
// The walk counts columns up to this one; moves beyond it end there, far beyond any record.
inline constexpr std::int64_t kFarColumn = std::int64_t(1) << 61;

}  // namespace detail
}  // namespace io
