// List-directed input: the value scanner (separators, null values, repeat counts such as
// 3*1.5, quoted and parenthesised constants, the slash) and the storing of each value into
// its item.

#include <cstring>
#include <string>

#include "statement.hpp"
#include "values.hpp"

namespace io::detail {

namespace {
constexpr int kRecordEnd = -2;
}  // namespace

void ListInput::begin(Connection& c, const Ctl&) {
  c_ = &c;
  begin_text_read(c);
  if (take_open_record(c, copy_, rec_, rec_len_)) {
    const auto len = static_cast<std::int64_t>(rec_len_);
    const std::int64_t column = c.left_open.read_column;
    pos_ = static_cast<std::size_t>(column - 1 < len ? column - 1 : len);
    need_record_ = false;
    fetched_ = true;
  }
}

void ListInput::add(const Item& it) {
  std::size_t step = it.type == Item::CH ? it.count : item_bytes(it.type);
  std::uint32_t n = it.type == Item::CH ? 1 : it.count;
  char* p = static_cast<char*>(it.p);
  const bool plain_type = it.type == Item::R4 || is_integer(it.type);
  for (std::uint32_t i = 0; i < n; ++i, p += step) {
    if (stopped_) return;
    if (prev_sep_ == '/' && repeat_ == 0) {
      stopped_ = true;
      return;
    }
    const char* text;
    std::size_t len;
    if (plain_type && repeat_ == 0 && scan_plain(text, len)) {
      if (it.type == Item::R4) {
        float v = to_real4(read_real(text, len));
        std::memcpy(p, &v, 4);
      } else {
        store_integer(p, it.type, read_integer(text, len, integer_bytes(it.type)));
      }
      continue;
    }
    VKind k = scan_value();
    store_value(k, it.type, p, it.type == Item::CH ? it.count : 0);
  }
}

void ListInput::finish() {
  // a READ without items reads and discards one record
  if (!fetched_ && !stopped_ && need_record_) fetch_record();
}

inline void ListInput::fetch_record() {
  if (!next_record(*c_, rec_, rec_len_)) throw EndOfFile{};
  fetched_ = true;
}

inline int ListInput::getch() {
  if (need_record_) {
    fetch_record();
    need_record_ = false;
    pos_ = 0;
  }
  if (pos_ >= rec_len_) return kRecordEnd;
  return static_cast<unsigned char>(rec_[pos_++]);
}

// The usual value: no repeat count pending, and an unquoted constant that stands whole in
// the record, after blanks, ended by a blank, a comma, a slash or the record's end. Sets
// `s` and `n` to its characters where they stand and moves past it and its separator as
// scan_value does; returns false, having moved nothing but to the next record, for any
// other text, which scan_value then takes.
inline bool ListInput::scan_plain(const char*& s, std::size_t& n) {
  if (need_record_) {  // the next character needs the next record, as in getch
    fetch_record();
    need_record_ = false;
    pos_ = 0;
  }
  std::size_t p = pos_;
  while (p < rec_len_ && (rec_[p] == ' ' || rec_[p] == '\t')) ++p;
  std::size_t q = p;
  while (q < rec_len_) {
    char k = rec_[q];
    if (k == ' ' || k == '\t' || k == ',' || k == '/' || k == '*' || k == '\'' || k == '(') break;
    ++q;
  }
  if (q == p) return false;  // a separator, a quote, a parenthesis or the record's end
  if (q == rec_len_) {
    need_record_ = true;
    prev_sep_ = ' ';
    pos_ = q;
  } else {
    char k = rec_[q];
    if (k == '*' || k == '\'' || k == '(') return false;  // a repeat count, or more to come
    prev_sep_ = k == '\t' ? ' ' : k;
    pos_ = q + 1;
  }
  last_kind_ = VKind::Plain;
  s = rec_ + p;
  n = q - p;
  return true;
}

// Scans the next value into `token_`; returns its kind.
inline ListInput::VKind ListInput::scan_value() {
  if (repeat_ > 0) {
    --repeat_;
    return last_kind_;
  }
  token_.clear();
  VKind kind = VKind::Plain;
  bool after_star = false;
  int sep = ' ';
  for (;;) {
    int ch = getch();
    if (ch == kRecordEnd) {
      need_record_ = true;
      ch = ' ';
    }
    if (ch == ' ' || ch == '\t') {
      if (token_.empty() && kind == VKind::Plain && !after_star) continue;
      sep = ' ';
      break;
    }
    if (ch == ',') {
      if (token_.empty() && kind == VKind::Plain && !after_star && prev_sep_ == ' ') {
        prev_sep_ = ',';
        continue;
      }
      sep = ',';
      break;
    }
    if (ch == '/') {
      sep = '/';
      break;
    }
    if (kind == VKind::Plain) {
      if (ch == '*') {
        if (after_star) fail(Error::SecondRepeatCount);
        std::int64_t r = read_integer(token_.data(), token_.size());
        if (r <= 0) fail(Error::BadRepeatCount);
        repeat_ = r - 1;
        token_.clear();
        after_star = true;
        continue;
      }
      if (ch == '\'' && token_.empty()) {
        sep = scan_quoted();
        kind = VKind::Quoted;
        break;
      }
      if (ch == '(' && token_.empty()) {
        scan_paren();
        kind = VKind::Paren;
        continue;
      }
    }
    token_.push_back(static_cast<char>(ch));
    // take the rest of a plain run at once
    if (!need_record_) {
      std::size_t p = pos_;
      while (p < rec_len_) {
        char k = rec_[p];
        if (k == ' ' || k == '\t' || k == ',' || k == '/' || k == '*' || k == '\'' || k == '(') break;
        ++p;
      }
      token_.append(rec_ + pos_, p - pos_);
      pos_ = p;
    }
  }
  prev_sep_ = sep;
  if (kind == VKind::Plain && token_.empty()) kind = VKind::Null;
  last_kind_ = kind;
  return kind;
}

// A quoted constant after its opening apostrophe; returns the separator after it.
inline int ListInput::scan_quoted() {
  for (;;) {
    int ch = getch();
    if (ch == kRecordEnd) {
      // the constant goes on in the next record, without that record's first character
      need_record_ = true;
      getch();
      continue;
    }
    if (ch == '\'') {
      if (!need_record_ && pos_ < rec_len_ && rec_[pos_] == '\'') {
        ++pos_;
        token_.push_back('\'');
        continue;
      }
      break;
    }
    token_.push_back(static_cast<char>(ch));
  }
  // the character after the constant is its separator, whatever it is
  if (need_record_ || pos_ >= rec_len_) return ' ';  // a record end is left in place
  int ch = static_cast<unsigned char>(rec_[pos_++]);
  if (ch == '\t') ch = ' ';
  return ch;
}

inline void ListInput::scan_paren() {
  token_.push_back('(');
  for (;;) {
    int ch = getch();
    if (ch == kRecordEnd) {
      need_record_ = true;
      continue;
    }
    if (ch == ' ' || ch == '\t') continue;
    token_.push_back(static_cast<char>(ch));
    if (ch == ')') return;
  }
}

inline void ListInput::store_value(VKind kind, Item::Type t, void* p, std::uint32_t len) {
  if (kind == VKind::Null) return;
  if (t == Item::CH) {
    if (kind != VKind::Quoted) fail(Error::CharacterNeedsQuotes);
    std::size_t n = token_.size() < len ? token_.size() : len;
    std::memcpy(p, token_.data(), n);
    std::memset(static_cast<char*>(p) + n, ' ', len - n);
    return;
  }
  if (is_logical(t)) {
    if (kind != VKind::Plain) fail(Error::QuotedForNumeric);
    std::size_t i = !token_.empty() && token_[0] == '.' ? 1 : 0;
    char ch = i < token_.size() ? token_[i] : ' ';
    if (ch == 'T' || ch == 't') store_logical(p, t, true);
    else if (ch == 'F' || ch == 'f') store_logical(p, t, false);
    else fail(Error::NotALogical);
    return;
  }
  if (t == Item::C8 || t == Item::C16) {
    if (kind != VKind::Paren) fail(Error::QuotedForNumeric);
    std::size_t comma = token_.find(',');
    if (comma == std::string::npos) fail(Error::ComplexWithoutComma);
    std::size_t close = token_.rfind(')');
    if (close == std::string::npos || close < comma) close = token_.size();
    double re = read_real(token_.data() + 1, comma - 1);
    double im = read_real(token_.data() + comma + 1, close - comma - 1);
    if (t == Item::C8) {
      float v[2] = {to_real4(re), to_real4(im)};
      std::memcpy(p, v, 8);
    } else {
      double v[2] = {re, im};
      std::memcpy(p, v, 16);
    }
    return;
  }
  if (kind != VKind::Plain) fail(Error::QuotedForNumeric);
  if (is_integer(t)) {
    store_integer(p, t, read_integer(token_.data(), token_.size(), integer_bytes(t)));
  } else if (t == Item::R4) {
    float v = to_real4(read_real(token_.data(), token_.size()));
    std::memcpy(p, &v, 4);
  } else {
    double v = read_real(token_.data(), token_.size());
    std::memcpy(p, &v, 8);
  }
}

}  // namespace io::detail
