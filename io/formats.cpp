// Compiling format texts into parsed formats, and the walk of a READ or WRITE through one.
#include "formats.hpp"

#include <algorithm>

#include "io/errors.hpp"

namespace io {

using detail::FItem;
using detail::FKind;
using detail::kFarColumn;

namespace {

constexpr std::size_t kMaxDepth = 16;             // groups inside the outer parentheses
constexpr std::int64_t kMaxNumber = 2147483647;   // largest number in a format

// A fault found while compiling: the number of its run-time error.
struct CompileFault {
  int number;
};

// What the items of a group hold, as far as performing all its repetitions at once goes.
// Data edit descriptors, literals with characters, record ends and fault marks make a group
// busy: every repetition reads or writes, and the walk performs it repetition by repetition.
// Colons, \ and $ and empty literals write nothing while items remain.
enum Holds : std::uint8_t { kBusy = 1, kColon = 2, kOpen = 4, kEmptyLiteral = 8 };

std::uint8_t holds(const FItem& it) {
  switch (it.kind) {
    case FKind::Literal: return it.lit_len > 0 ? kBusy : kEmptyLiteral;
    case FKind::Slash:
    case FKind::Fault: return kBusy;
    case FKind::Colon: return kColon;
    case FKind::Open: return kOpen;
    default: return it.data() ? kBusy : 0;
  }
}

class Compiler {
 public:
  Compiler(std::string_view text, Format& f) : t_(text), f_(f) {}

  void run() {
    f_.items.clear();
    f_.literals.clear();
    f_.reversion = -1;
    try {
      if (peek() != '(') fault(Error::FormatNoParenthesis);
      ++i_;
      bool comma_ok = false;  // no comma directly after the outer opening parenthesis
      for (;;) {
        const int c = peek();
        if (c < 0) fault(Error::FormatUnterminated);
        if (c == ',' && comma_ok) {
          ++i_;
          comma_ok = false;
          continue;
        }
        if (c == ')') {
          ++i_;
          if (depth_ == 0) break;  // the end of the format; the rest of the text is ignored
          close_group();
        } else {
          item();
        }
        comma_ok = true;
      }
    } catch (const CompileFault& e) {
      FItem mark{FKind::Fault};
      mark.w = e.number;
      f_.items.push_back(mark);
    }
    set_reversion();
  }

 private:
  [[noreturn]] static void fault(Error error) { throw CompileFault{static_cast<int>(error)}; }

  // The next character other than a blank or tab (the position moves to it), -1 at the end.
  int peek() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    return i_ < t_.size() ? static_cast<unsigned char>(t_[i_]) : -1;
  }
  int peek_upper() {
    const int c = peek();
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  }

  // A decimal number, blanks and tabs between its digits ignored. False when none starts here.
  bool number(std::int64_t& v) {
    int c = peek();
    if (c < '0' || c > '9') return false;
    v = 0;
    while ((c = peek()) >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      if (v > kMaxNumber) fault(Error::FormatNumberTooLarge);
      ++i_;
    }
    return true;
  }
  std::int64_t required_number() {
    std::int64_t v = 0;
    if (number(v)) return v;
    fault(peek() < 0 ? Error::FormatUnterminated : Error::FormatNumberMissing);
  }
  void expect_point() {
    const int c = peek();
    if (c < 0) fault(Error::FormatUnterminated);
    if (c != '.') fault(Error::FormatPointMissing);
    ++i_;
  }

  void emit(const FItem& it) {
    if (depth_ > 0) holds_[depth_ - 1] |= holds(it);
    f_.items.push_back(it);
  }
  void emit(FKind k, std::int64_t w = -1) {
    FItem it{k};
    it.w = w;
    emit(it);
  }
  void emit_literal(std::string_view text) {
    FItem it{FKind::Literal};
    it.lit_pos = static_cast<std::uint32_t>(f_.literals.size());
    it.lit_len = static_cast<std::uint32_t>(text.size());
    f_.literals.append(text);
    emit(it);
  }

  void open_group(std::int64_t rep) {
    if (depth_ == kMaxDepth) fault(Error::FormatTooDeep);
    FItem it{FKind::GroupOpen};
    it.rep = static_cast<std::int32_t>(rep);
    open_[depth_] = static_cast<std::int32_t>(f_.items.size());
    holds_[depth_] = 0;
    ++depth_;
    f_.items.push_back(it);
  }
  void close_group() {
    --depth_;
    const std::int32_t open = open_[depth_];
    const auto close = static_cast<std::int32_t>(f_.items.size());
    FItem it{FKind::GroupClose};
    it.link = open;
    f_.items[open].link = close;
    FItem& g = f_.items[open];
    const std::uint8_t h = holds_[depth_];
    g.idle = (h & kBusy) == 0;
    g.has_colon = (h & kColon) != 0;
    g.has_open = (h & kOpen) != 0;
    g.has_empty_literal = (h & kEmptyLiteral) != 0;
    if (depth_ > 0) holds_[depth_ - 1] |= h;
    f_.items.push_back(it);
  }

  void data(FKind k, std::int64_t rep) {
    FItem it{k};
    it.rep = static_cast<std::int32_t>(rep);
    switch (k) {
      case FKind::I:
        it.w = required_number();
        if (peek() == '.') {
          ++i_;
          it.d = required_number();
          if (it.d > it.w) fault(Error::FormatMinimumTooWide);
        }
        break;
      case FKind::F:
      case FKind::E:
      case FKind::D:
      case FKind::G:
        it.w = required_number();
        expect_point();
        it.d = required_number();
        if ((k == FKind::E || k == FKind::G) && peek_upper() == 'E') {
          ++i_;
          it.e = required_number();
        }
        break;
      case FKind::L:
        it.w = required_number();
        break;
      default:  // A and Z: the width is optional
        if (!number(it.w)) it.w = -1;
        break;
    }
    emit(it);
  }

  void apostrophe_string() {
    std::string text;
    for (;;) {
      if (i_ >= t_.size()) fault(Error::FormatUnterminated);
      const char ch = t_[i_++];
      if (ch == '\'') {
        if (i_ < t_.size() && t_[i_] == '\'') {
          ++i_;
        } else {
          break;
        }
      }
      text.push_back(ch);
    }
    emit_literal(text);
  }

  // One item where an item is expected (not a comma, not a closing parenthesis).
  void item() {
    bool sign = false, negative = false, has_number = false;
    std::int64_t n = 0;
    int c = peek();
    if (c == '+' || c == '-') {
      sign = true;
      negative = c == '-';
      ++i_;
      n = required_number();
      has_number = true;
    } else {
      has_number = number(n);
    }
    c = peek_upper();
    if (has_number) {
      if (c == 'P') {
        ++i_;
        emit(FKind::Scale, negative ? -n : n);
        return;
      }
      if (sign) fault(Error::FormatBadRepeat);
      if (c < 0 || c == ')') fault(Error::FormatNumberNotTaken);
      if (n == 0) fault(Error::FormatBadRepeat);
    }
    const auto no_count = [&] {
      if (has_number) fault(Error::FormatNumberNotTaken);
    };
    switch (c) {
      case 'I': ++i_; return data(FKind::I, has_number ? n : 1);
      case 'F': ++i_; return data(FKind::F, has_number ? n : 1);
      case 'E': ++i_; return data(FKind::E, has_number ? n : 1);
      case 'D': ++i_; return data(FKind::D, has_number ? n : 1);
      case 'G': ++i_; return data(FKind::G, has_number ? n : 1);
      case 'A': ++i_; return data(FKind::A, has_number ? n : 1);
      case 'L': ++i_; return data(FKind::L, has_number ? n : 1);
      case 'Z': ++i_; return data(FKind::Z, has_number ? n : 1);
      case '(': ++i_; return open_group(has_number ? n : 1);
      case 'X':
        if (!has_number) fault(Error::FormatNumberRequired);
        ++i_;
        return emit(FKind::TR, n);
      case 'P':
        fault(Error::FormatNumberRequired);
      case 'H': {
        if (!has_number) fault(Error::FormatNumberRequired);
        ++i_;
        if (static_cast<std::uint64_t>(n) > t_.size() - i_) fault(Error::FormatUnterminated);
        const std::string_view text = t_.substr(i_, static_cast<std::size_t>(n));
        i_ += text.size();
        return emit_literal(text);
      }
      case '\'':
        no_count();
        ++i_;
        return apostrophe_string();
      case 'T': {
        no_count();
        ++i_;
        FKind k = FKind::T;
        const int c2 = peek_upper();
        if (c2 == 'L' || c2 == 'R') {
          k = c2 == 'L' ? FKind::TL : FKind::TR;
          ++i_;
        }
        return emit(k, required_number());
      }
      case 'S': {
        no_count();
        ++i_;
        const int c2 = peek_upper();
        if (c2 == 'P' || c2 == 'S') ++i_;
        return emit(c2 == 'P' ? FKind::SignSP : FKind::SignSS);
      }
      case 'B': {
        no_count();
        ++i_;
        const int c2 = peek_upper();
        if (c2 == 'N' || c2 == 'Z') {
          ++i_;
          return emit(c2 == 'N' ? FKind::BlankNull : FKind::BlankZero);
        }
        fault(c2 < 0 ? Error::FormatUnterminated : Error::FormatBadB);
      }
      case '/': no_count(); ++i_; return emit(FKind::Slash);
      case ':': no_count(); ++i_; return emit(FKind::Colon);
      case '\\':
      case '$': no_count(); ++i_; return emit(FKind::Open);
      default:
        fault(Error::FormatUnexpected);
    }
  }

  // The opening parenthesis of the last group directly inside the outer parentheses when a
  // data edit descriptor occurs in it or after it; without such a group the start of the
  // format when it has a data edit descriptor at all.
  void set_reversion() {
    int depth = 0;
    std::int32_t last_group = -1;
    bool data_since_last_group = false, any_data = false;
    for (std::size_t k = 0; k < f_.items.size(); ++k) {
      const FItem& it = f_.items[k];
      if (it.kind == FKind::GroupOpen) {
        if (depth == 0) {
          last_group = static_cast<std::int32_t>(k);
          data_since_last_group = false;
        }
        ++depth;
      } else if (it.kind == FKind::GroupClose) {
        --depth;
      } else if (it.data()) {
        any_data = data_since_last_group = true;
      }
    }
    if (last_group >= 0) {
      f_.reversion = data_since_last_group ? last_group : -1;
    } else {
      f_.reversion = any_data ? 0 : -1;
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
  Format& f_;
  std::size_t depth_ = 0;               // open inner groups
  std::int32_t open_[kMaxDepth] = {};   // their GroupOpen items
  std::uint8_t holds_[kMaxDepth] = {};  // what each holds (Holds)
};

// ---- groups of positioning and settings items, performed all at once ---------------------

// Column values stay within [kNeg, kBig]: kNeg stands for minus infinity, and kBig is the
// farthest column (kFarColumn), where columns beyond it are counted.
constexpr std::int64_t kNeg = -kFarColumn;
constexpr std::int64_t kBig = kFarColumn;

std::int64_t clamp(std::int64_t v) { return std::clamp(v, kNeg, kBig); }
// k * b for 0 <= k <= 2^31 and b in [kNeg, kBig], clamped.
std::int64_t times(std::int64_t k, std::int64_t b) {
  if (k == 0 || b == 0) return 0;
  if (b > 0) return b > kBig / k ? kBig : b * k;
  return b < kNeg / k ? kNeg : b * k;
}

// The effect of performing a run of items on a column c >= 1: the column afterwards is
// max(a, c + b), and the settings made last.
struct Effect {
  std::int64_t a = kNeg, b = 0;
  bool has_scale = false;
  std::int64_t scale = 0;
  int sign_plus = -1, blank_zero = -1;  // -1: not set
};

// The effect of `s` followed by `t`.
Effect then(const Effect& s, const Effect& t) {
  Effect r;
  r.a = clamp(std::max(t.a, s.a + t.b));
  r.b = clamp(s.b + t.b);
  r.has_scale = s.has_scale || t.has_scale;
  r.scale = t.has_scale ? t.scale : s.scale;
  r.sign_plus = t.sign_plus >= 0 ? t.sign_plus : s.sign_plus;
  r.blank_zero = t.blank_zero >= 0 ? t.blank_zero : s.blank_zero;
  return r;
}

// The effect of r >= 1 performances of a run whose effect is `e`. With f(c) = max(a, c + b):
// for b >= 0, f^r(c) = max(a + (r-1) b, c + r b); for b < 0, f^r(c) = max(a, c + r b).
Effect repeated(const Effect& e, std::int64_t r) {
  if (r <= 1) return e;
  Effect g = e;
  if (e.b >= 0) g.a = clamp(e.a + times(r - 1, e.b));
  g.b = times(r, e.b);
  return g;
}

// The effect of the idle group opened at items[open], all its repetitions.
Effect group_effect(const std::vector<FItem>& items, std::size_t open) {
  Effect run;
  const auto close = static_cast<std::size_t>(items[open].link);
  for (std::size_t k = open + 1; k < close;) {
    const FItem& it = items[k];
    Effect e;
    switch (it.kind) {
      case FKind::TR:
        e.b = clamp(it.w);
        break;
      case FKind::TL:
        e.a = 1;
        e.b = clamp(-it.w);
        break;
      case FKind::T:
        e.a = clamp(std::max<std::int64_t>(it.w, 1));
        e.b = kNeg;
        break;
      case FKind::Scale:
        e.has_scale = true;
        e.scale = it.w;
        break;
      case FKind::SignSS:
      case FKind::SignSP:
        e.sign_plus = it.kind == FKind::SignSP;
        break;
      case FKind::BlankNull:
      case FKind::BlankZero:
        e.blank_zero = it.kind == FKind::BlankZero;
        break;
      case FKind::GroupOpen:
        run = then(run, group_effect(items, k));
        k = static_cast<std::size_t>(it.link) + 1;
        continue;
      default:  // colons, \ and $, empty literals: nothing while items remain
        break;
    }
    run = then(run, e);
    ++k;
  }
  return repeated(run, items[open].rep);
}

// Items performed in a row that neither read nor write (positioning, settings, groups passed
// without a record end or a character written) before the walk gives up with F6700. Idle
// groups are performed at once, so a walk performs at most about as many idle items in a
// row as the format has; the budget is a backstop far beyond any format.
constexpr std::uint64_t kIdleBudget = std::uint64_t(1) << 24;

// A column as the walk counts it: columns beyond kFarColumn count as kFarColumn.
std::int64_t far(std::int64_t c) { return std::clamp<std::int64_t>(c, 1, kFarColumn); }

std::int64_t add_saturated(std::int64_t c, std::int64_t n) {
  std::int64_t r;
  if (__builtin_add_overflow(c, n, &r)) return n > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

}  // namespace

void Format::compile(std::string_view text) { Compiler(text, *this).run(); }

namespace detail {

void Walk::count_idle_step() {
  if (++idle_steps_ > kIdleBudget) fail(Error::RunawayFormat);
}

const FItem* Walk::advance(RecordSide& rec, bool more) {
  const std::vector<FItem>& items = f_.items;
  for (;;) {
    if (pos_ >= items.size()) {
      if (!more || f_.reversion < 0) return nullptr;
      rec.next_record();
      idle_steps_ = 0;
      pos_ = static_cast<std::size_t>(f_.reversion);
      depth_ = 0;
      continue;
    }
    const FItem& it = items[pos_];
    if (it.data()) {
      if (more) {
        current_ = &it;
        reps_left_ = it.rep - 1;
        ++pos_;
        idle_steps_ = 0;
      }
      return &it;
    }
    count_idle_step();
    switch (it.kind) {
      case FKind::Literal:
        rec.literal(f_.literals.data() + it.lit_pos, it.lit_len);
        if (it.lit_len > 0) idle_steps_ = 0;
        break;
      // moves cost nothing by themselves: a WRITE that fills a far column fails there
      case FKind::TR:
        rec.column = std::min(kFarColumn, add_saturated(far(rec.column), it.w));
        break;
      case FKind::TL:
        rec.column = std::max<std::int64_t>(1, add_saturated(far(rec.column), -it.w));
        break;
      case FKind::T:
        rec.column = std::clamp<std::int64_t>(it.w, 1, kFarColumn);
        break;
      case FKind::Scale:
        scale_ = it.w;
        break;
      case FKind::SignSS:
        sign_plus_ = false;
        break;
      case FKind::SignSP:
        sign_plus_ = true;
        break;
      case FKind::BlankNull:
        blank_zero_ = false;
        break;
      case FKind::BlankZero:
        blank_zero_ = true;
        break;
      case FKind::Slash:
        rec.next_record();
        idle_steps_ = 0;
        break;
      case FKind::Colon:
        if (!more) return nullptr;
        break;
      case FKind::Open:
        if (!more) left_open_ = true;
        break;
      case FKind::GroupOpen:
        // A group that neither reads nor writes is performed all at once, repetitions and
        // all; at the finish not when it holds a colon, where the walk stops.
        if (it.idle && (more || !it.has_colon) && it.link > static_cast<std::int64_t>(pos_) &&
            static_cast<std::size_t>(it.link) < items.size()) {
          // an empty literal writes nothing, but a READ that meets one fails
          if (it.has_empty_literal) rec.literal(f_.literals.data(), 0);
          if (!more && it.has_open) left_open_ = true;
          const Effect e = group_effect(items, pos_);
          rec.column = std::clamp(std::max(e.a, far(rec.column) + e.b), std::int64_t(1), kFarColumn);
          if (e.has_scale) scale_ = e.scale;
          if (e.sign_plus >= 0) sign_plus_ = e.sign_plus;
          if (e.blank_zero >= 0) blank_zero_ = e.blank_zero;
          // the group's items count once towards the budget
          idle_steps_ += static_cast<std::uint64_t>(it.link) - pos_;
          count_idle_step();
          pos_ = static_cast<std::size_t>(it.link) + 1;
          continue;
        }
        if (depth_ == static_cast<int>(std::size(stack_))) fail(Error::FormatTooDeep);
        stack_[depth_++] = Group{static_cast<std::int32_t>(pos_), it.rep - 1};
        break;
      case FKind::GroupClose:
        if (depth_ > 0) {
          Group& g = stack_[depth_ - 1];
          if (g.left > 0) {
            --g.left;
            pos_ = static_cast<std::size_t>(g.open) + 1;
            continue;
          }
          --depth_;
        }
        break;
      case FKind::Fault:
        fail(static_cast<Error>(it.w));
      default:
        break;
    }
    ++pos_;
  }
}

}  // namespace detail
}  // namespace io
