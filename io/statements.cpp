// READ and WRITE statements: list-directed input and output, formatted input and output
// through the format walk, and unformatted transfers to binary record files.

#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>

#include "editing.hpp"
#include "formats.hpp"
#include "runtime.hpp"
#include "values.hpp"

namespace io::detail {

namespace {

constexpr int kRecordEnd = -2;

std::size_t item_bytes(Item::Type t) {
  switch (t) {
    case Item::I1:
    case Item::L1:
      return 1;
    case Item::I2:
    case Item::L2:
      return 2;
    case Item::I4:
    case Item::L4:
    case Item::R4:
      return 4;
    case Item::R8:
    case Item::C8:
      return 8;
    case Item::C16:
      return 16;
    case Item::CH:
      return 1;
  }
  return 1;
}

bool is_integer(Item::Type t) { return t == Item::I1 || t == Item::I2 || t == Item::I4; }
bool is_logical(Item::Type t) { return t == Item::L1 || t == Item::L2 || t == Item::L4; }
int integer_bytes(Item::Type t) { return t == Item::I1 ? 1 : t == Item::I2 ? 2 : 4; }

std::int64_t load_integer(const void* p, Item::Type t) {
  switch (t) {
    case Item::I1: {
      std::int8_t v;
      std::memcpy(&v, p, 1);
      return v;
    }
    case Item::I2: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    default: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

void store_integer(void* p, Item::Type t, std::int64_t v) {
  if (t == Item::I1) {
    std::int8_t x = static_cast<std::int8_t>(v);
    std::memcpy(p, &x, 1);
  } else if (t == Item::I2) {
    std::int16_t x = static_cast<std::int16_t>(v);
    std::memcpy(p, &x, 2);
  } else {
    std::int32_t x = static_cast<std::int32_t>(v);
    std::memcpy(p, &x, 4);
  }
}

bool load_logical(const void* p, Item::Type t) { return load_integer(p, t == Item::L1 ? Item::I1 : t == Item::L2 ? Item::I2 : Item::I4) != 0; }
void store_logical(void* p, Item::Type t, bool v) {
  store_integer(p, t == Item::L1 ? Item::I1 : t == Item::L2 ? Item::I2 : Item::I4, v ? 1 : 0);
}

[[noreturn]] void mismatch(Item::Type t) {
  if (t == Item::CH) fail(Error::CharacterNeedsA);
  if (is_integer(t)) fail(Error::IntegerNeedsI);
  if (is_logical(t)) fail(Error::LogicalNeedsL);
  fail(Error::RealNeedsDEFG);
}

// Parsed formats of the texts used so far, so that a statement repeated many times under
// one fixed format does not compile it every time.
class FormatCache {
 public:
  const Format& get(std::string_view text) {
    key_.assign(text.data(), text.size());
    auto it = map_.find(key_);
    if (it != map_.end()) return it->second;
    if (map_.size() >= 256) map_.clear();
    return map_.emplace(key_, Format(text)).first->second;
  }

 private:
  std::string key_;
  std::unordered_map<std::string, Format> map_;
};

FormatCache& format_cache() {
  static FormatCache c;
  return c;
}

}  // namespace

// The state of the one statement in progress.
struct StatementState final : RecordSide {
  enum class Op : std::uint8_t { Read, Write };
  bool active = false;
  Op op = Op::Read;
  Ctl::Kind ctl = Ctl::List;
  Connection* c = nullptr;
  bool end_branch = false;
  bool at_end = false;

  // formatted
  const Format* fmt = nullptr;
  std::optional<Walk> walk;
  // input record: data of the current record
  const char* rec = nullptr;
  std::size_t rec_len = 0;
  std::string rec_copy;  // a record continued from an earlier READ
  std::int64_t read_end = 1;  // column after the last character a field read (1: none)
  // output record
  std::string out;

  // list-directed input
  bool need_record = true;   // the next character needs the next record
  std::size_t pos = 0;       // position in the record
  bool fetched = false;      // a record was read by this statement
  int prev_sep = ',';
  std::int64_t repeat = 0;
  bool ended_by_record_end = false;
  bool stopped = false;
  enum class VKind : std::uint8_t { Null, Plain, Quoted, Paren };
  VKind last_kind = VKind::Null;
  std::string token;
  // list-directed output
  std::int64_t free = 79;
  bool numeric_since = false;

  // ---- RecordSide ----
  void literal(const char* s, std::size_t n) override {
    if (op == Op::Read) fail(Error::LiteralInRead);
    std::memcpy(field(static_cast<std::int64_t>(n)), s, n);
    column += static_cast<std::int64_t>(n);
  }
  void next_record() override {
    if (op == Op::Write) {
      write_record(*c, out.data(), out.size(), false);
      out.clear();
    } else {
      fetch_record();
      read_end = 1;
    }
    column = 1;
  }

  // Room for a field of w characters at the column of the output record.
  char* field(std::int64_t w) {
    std::int64_t start = column - 1;
    if (w < 0) w = 0;
    if (start + w > kMaxColumn) fail(Error::ColumnOverflow);
    std::size_t need = static_cast<std::size_t>(start + w);
    if (out.size() < need) out.resize(need, ' ');
    return out.data() + start;
  }

  void fetch_record() {
    if (!io::detail::next_record(*c, rec, rec_len)) throw EndOfFile{};
    fetched = true;
  }

  // ---- list-directed input ----
  int getch() {
    if (need_record) {
      fetch_record();
      need_record = false;
      pos = 0;
    }
    if (pos >= rec_len) return kRecordEnd;
    return static_cast<unsigned char>(rec[pos++]);
  }

  // Scans the next value into `token`; returns its kind.
  VKind scan_value() {
    if (repeat > 0) {
      --repeat;
      return last_kind;
    }
    ended_by_record_end = false;
    token.clear();
    VKind kind = VKind::Plain;
    bool after_star = false;
    int sep = ' ';
    for (;;) {
      int ch = getch();
      if (ch == kRecordEnd) {
        need_record = true;
        if (!token.empty()) ended_by_record_end = true;
        ch = ' ';
      }
      if (ch == ' ' || ch == '\t') {
        if (token.empty() && kind == VKind::Plain && !after_star) continue;
        sep = ' ';
        break;
      }
      if (ch == ',') {
        if (token.empty() && kind == VKind::Plain && !after_star && prev_sep == ' ') {
          prev_sep = ',';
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
          std::int64_t r = read_integer(token.data(), token.size());
          if (r <= 0) fail(Error::BadRepeatCount);
          repeat = r - 1;
          token.clear();
          after_star = true;
          continue;
        }
        if (ch == '\'' && token.empty()) {
          sep = scan_quoted();
          kind = VKind::Quoted;
          break;
        }
        if (ch == '(' && token.empty()) {
          scan_paren();
          kind = VKind::Paren;
          continue;
        }
      }
      token.push_back(static_cast<char>(ch));
      // take the rest of a plain run at once
      if (!need_record) {
        std::size_t p = pos;
        while (p < rec_len) {
          char k = rec[p];
          if (k == ' ' || k == '\t' || k == ',' || k == '/' || k == '*' || k == '\'' || k == '(') break;
          ++p;
        }
        token.append(rec + pos, p - pos);
        pos = p;
      }
    }
    prev_sep = sep;
    if (kind == VKind::Plain && token.empty()) kind = VKind::Null;
    last_kind = kind;
    return kind;
  }

  // A quoted constant after its opening apostrophe; returns the separator after it.
  int scan_quoted() {
    for (;;) {
      int ch = getch();
      if (ch == kRecordEnd) {
        // the constant goes on in the next record, without that record's first character
        need_record = true;
        getch();
        continue;
      }
      if (ch == '\'') {
        if (!need_record && pos < rec_len && rec[pos] == '\'') {
          ++pos;
          token.push_back('\'');
          continue;
        }
        break;
      }
      token.push_back(static_cast<char>(ch));
    }
    // the character after the constant is its separator, whatever it is
    if (need_record || pos >= rec_len) return ' ';  // a record end is left in place
    int ch = static_cast<unsigned char>(rec[pos++]);
    if (ch == '\t') ch = ' ';
    return ch;
  }

  void scan_paren() {
    token.push_back('(');
    for (;;) {
      int ch = getch();
      if (ch == kRecordEnd) {
        need_record = true;
        continue;
      }
      if (ch == ' ' || ch == '\t') continue;
      token.push_back(static_cast<char>(ch));
      if (ch == ')') return;
    }
  }

  void store_value(VKind kind, Item::Type t, void* p, std::uint32_t len) {
    if (kind == VKind::Null) return;
    if (t == Item::CH) {
      if (kind != VKind::Quoted) fail(Error::CharacterNeedsQuotes);
      std::size_t n = token.size() < len ? token.size() : len;
      std::memcpy(p, token.data(), n);
      std::memset(static_cast<char*>(p) + n, ' ', len - n);
      return;
    }
    if (is_logical(t)) {
      if (kind != VKind::Plain) fail(Error::QuotedForNumeric);
      std::size_t i = !token.empty() && token[0] == '.' ? 1 : 0;
      char ch = i < token.size() ? token[i] : ' ';
      if (ch == 'T' || ch == 't') store_logical(p, t, true);
      else if (ch == 'F' || ch == 'f') store_logical(p, t, false);
      else fail(Error::NotALogical);
      return;
    }
    if (t == Item::C8 || t == Item::C16) {
      if (kind != VKind::Paren) fail(Error::QuotedForNumeric);
      std::size_t comma = token.find(',');
      if (comma == std::string::npos) fail(Error::ComplexWithoutComma);
      std::size_t close = token.rfind(')');
      if (close == std::string::npos || close < comma) close = token.size();
      double re = read_real(token.data() + 1, comma - 1);
      double im = read_real(token.data() + comma + 1, close - comma - 1);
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
      store_integer(p, t, read_integer(token.data(), token.size(), integer_bytes(t)));
    } else if (t == Item::R4) {
      float v = to_real4(read_real(token.data(), token.size()));
      std::memcpy(p, &v, 4);
    } else {
      double v = read_real(token.data(), token.size());
      std::memcpy(p, &v, 8);
    }
  }

  // The usual value: no repeat count pending, and an unquoted constant that stands whole in
  // the record, after blanks, ended by a blank, a comma, a slash or the record's end. Sets
  // `s` and `n` to its characters where they stand and moves past it and its separator as
  // scan_value does; returns false, having moved nothing but to the next record, for any
  // other text, which scan_value then takes.
  bool scan_plain(const char*& s, std::size_t& n) {
    if (need_record) {  // the next character needs the next record, as in getch
      fetch_record();
      need_record = false;
      pos = 0;
    }
    std::size_t p = pos;
    while (p < rec_len && (rec[p] == ' ' || rec[p] == '\t')) ++p;
    std::size_t q = p;
    while (q < rec_len) {
      char k = rec[q];
      if (k == ' ' || k == '\t' || k == ',' || k == '/' || k == '*' || k == '\'' || k == '(') break;
      ++q;
    }
    if (q == p) return false;  // a separator, a quote, a parenthesis or the record's end
    ended_by_record_end = false;
    if (q == rec_len) {
      need_record = true;
      ended_by_record_end = true;
      prev_sep = ' ';
      pos = q;
    } else {
      char k = rec[q];
      if (k == '*' || k == '\'' || k == '(') return false;  // a repeat count, or more to come
      prev_sep = k == '\t' ? ' ' : k;
      pos = q + 1;
    }
    last_kind = VKind::Plain;
    s = rec + p;
    n = q - p;
    return true;
  }

  void list_read(const Item& it) {
    std::size_t step = it.type == Item::CH ? it.count : item_bytes(it.type);
    std::uint32_t n = it.type == Item::CH ? 1 : it.count;
    char* p = static_cast<char*>(it.p);
    const bool plain_type = it.type == Item::R4 || is_integer(it.type);
    for (std::uint32_t i = 0; i < n; ++i, p += step) {
      if (stopped) return;
      if (prev_sep == '/' && repeat == 0) {
        stopped = true;
        return;
      }
      const char* text;
      std::size_t len;
      if (plain_type && repeat == 0 && scan_plain(text, len)) {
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

  void list_read_end() {
    if (!fetched && !stopped) {
      // a READ without items reads and discards one record
      if (need_record) fetch_record();
    }
  }

  // ---- list-directed output ----
  void list_put_numeric(const char* text, std::size_t len, std::int64_t width) {
    std::int64_t slot = width + (numeric_since ? 1 : 0);
    if (slot < free) {
      free -= slot;
    } else {
      write_record(*c, out.data(), out.size(), false);
      out.clear();
      if (numeric_since) {
        free = 79 - slot;
      } else {
        out.push_back(' ');
        free = 79 - slot;
      }
    }
    out.append(static_cast<std::size_t>(slot) - len, ' ');
    out.append(text, len);
    numeric_since = true;
  }

  void list_put_chars(const char* text, std::size_t len) {
    while (static_cast<std::int64_t>(len) >= free) {
      std::size_t take = static_cast<std::size_t>(free);
      out.append(text, take);
      text += take;
      len -= take;
      write_record(*c, out.data(), out.size(), false);
      out.assign(1, ' ');
      free = 79;
    }
    out.append(text, len);
    free -= static_cast<std::int64_t>(len);
    numeric_since = false;
  }

  void list_write(const Item& it) {
    char text[40];
    const char* p = static_cast<const char*>(it.p);
    if (it.type == Item::CH) {
      list_put_chars(p, it.count);
      return;
    }
    std::size_t step = item_bytes(it.type);
    for (std::uint32_t i = 0; i < it.count; ++i, p += step) {
      if (is_integer(it.type)) {
        std::size_t n = list_text_integer(text, load_integer(p, it.type));
        list_put_numeric(text, n, 11);
      } else if (is_logical(it.type)) {
        text[0] = load_logical(p, it.type) ? 'T' : 'F';
        list_put_numeric(text, 1, 1);
      } else if (it.type == Item::R4 || it.type == Item::C8) {
        int parts = it.type == Item::C8 ? 2 : 1;
        for (int k = 0; k < parts; ++k) {
          float v;
          std::memcpy(&v, p + 4 * k, 4);
          list_put_numeric(text, list_text_real(text, v), 15);
        }
      } else {
        int parts = it.type == Item::C16 ? 2 : 1;
        for (int k = 0; k < parts; ++k) {
          double v;
          std::memcpy(&v, p + 8 * k, 8);
          list_put_numeric(text, list_text_real(text, v), 24);
        }
      }
    }
  }

  // ---- formatted ----
  const FItem& descriptor(Item::Type t) {
    const FItem* d = walk->next(*this);
    if (!d) mismatch(t);
    FKind k = d->kind;
    if (k == FKind::Z) return *d;
    bool ok = false;
    if (t == Item::CH) ok = k == FKind::A;
    else if (is_integer(t)) ok = k == FKind::I;
    else if (is_logical(t)) ok = k == FKind::L;
    else ok = k == FKind::F || k == FKind::E || k == FKind::D || k == FKind::G;
    if (!ok) mismatch(t);
    return *d;
  }

  void format_write_one(Item::Type t, const char* p, std::uint32_t chars) {
    const FItem& d = descriptor(t);
    std::int64_t w = d.w;
    bool sp = walk->sign_plus();
    std::int64_t k = walk->scale();
    if (d.kind == FKind::A) {
      if (w < 0) w = chars;
      edit_A(field(w), w, p, chars);
    } else if (d.kind == FKind::Z) {
      std::size_t nb = t == Item::CH ? chars : item_bytes(t);
      if (w < 0) w = static_cast<std::int64_t>(2 * nb);
      edit_Z(field(w), w, p, nb, t == Item::CH);
    } else if (d.kind == FKind::I) {
      edit_I(field(w), w, d.d, load_integer(p, t), sp);
    } else if (d.kind == FKind::L) {
      edit_L(field(w), w, load_logical(p, t));
    } else if (t == Item::R4 || t == Item::C8) {
      float v;
      std::memcpy(&v, p, 4);
      switch (d.kind) {
        case FKind::F: edit_F(field(w), w, d.d, k, sp, v); break;
        case FKind::G: edit_G(field(w), w, d.d, d.e, k, sp, v); break;
        default: edit_E(field(w), w, d.d, d.e, k, sp, d.kind == FKind::D ? 'D' : 'E', v); break;
      }
    } else {
      double v;
      std::memcpy(&v, p, 8);
      switch (d.kind) {
        case FKind::F: edit_F(field(w), w, d.d, k, sp, v); break;
        case FKind::G: edit_G(field(w), w, d.d, d.e, k, sp, v); break;
        default: edit_E(field(w), w, d.d, d.e, k, sp, d.kind == FKind::D ? 'D' : 'E', v); break;
      }
    }
    column += w;
  }

  void format_write(const Item& it) {
    const char* p = static_cast<const char*>(it.p);
    if (it.type == Item::CH) {
      format_write_one(Item::CH, p, it.count);
      return;
    }
    std::size_t step = item_bytes(it.type);
    for (std::uint32_t i = 0; i < it.count; ++i, p += step) {
      if (it.type == Item::C8) {
        format_write_one(Item::R4, p, 0);
        format_write_one(Item::R4, p + 4, 0);
      } else if (it.type == Item::C16) {
        format_write_one(Item::R8, p, 0);
        format_write_one(Item::R8, p + 8, 0);
      } else {
        format_write_one(it.type, p, 0);
      }
    }
  }

  void format_read_one(Item::Type t, char* p, std::uint32_t chars) {
    const FItem& d = descriptor(t);
    std::int64_t w = d.w;
    std::int64_t start = column - 1;
    std::size_t avail = start < static_cast<std::int64_t>(rec_len) ? rec_len - static_cast<std::size_t>(start) : 0;
    const char* f = rec + (avail ? start : 0);
    if (d.kind == FKind::A) {
      std::int64_t len = chars;
      if (w < 0) w = len;
      std::int64_t skip = w > len ? w - len : 0;
      std::int64_t take = w < len ? w : len;
      std::size_t from = static_cast<std::size_t>(skip) < avail ? static_cast<std::size_t>(skip) : avail;
      std::size_t got = avail - from < static_cast<std::size_t>(take) ? avail - from : static_cast<std::size_t>(take);
      if (got) std::memcpy(p, f + from, got);
      std::memset(p + got, ' ', static_cast<std::size_t>(len) - got);
      column += w;
      if (w > 0) note_read_end();
      return;
    }
    if (d.kind == FKind::Z && w < 0) w = static_cast<std::int64_t>(2 * (t == Item::CH ? chars : item_bytes(t)));
    // numeric and logical fields end early at the record's end or at a comma
    std::size_t n = avail < static_cast<std::size_t>(w) ? avail : static_cast<std::size_t>(w);
    const void* comma = n ? std::memchr(f, ',', n) : nullptr;
    if (comma) {
      n = static_cast<std::size_t>(static_cast<const char*>(comma) - f);
      column += static_cast<std::int64_t>(n) + 1;
    } else {
      column += w;
    }
    if (comma || w > 0) note_read_end();
    bool bz = walk->blank_zero();
    switch (d.kind) {
      case FKind::I:
        store_integer(p, t, read_I(f, n, bz, integer_bytes(t)));
        break;
      case FKind::L:
        store_logical(p, t, read_L(f, n));
        break;
      case FKind::Z:
        read_Z(f, n, p, t == Item::CH ? chars : item_bytes(t));
        break;
      default: {
        double v = read_real_field(f, n, bz, d.d, walk->scale());
        if (t == Item::R4 || t == Item::C8) {
          float x = to_real4(v);
          std::memcpy(p, &x, 4);
        } else {
          std::memcpy(p, &v, 8);
        }
      }
    }
  }

  // A field ended just before the column: what a READ leaves open is kept from there.
  void note_read_end() {
    const auto end = static_cast<std::int64_t>(rec_len) + 1;
    read_end = column < end ? column : end;
  }

  void format_read(const Item& it) {
    char* p = static_cast<char*>(it.p);
    if (it.type == Item::CH) {
      format_read_one(Item::CH, p, it.count);
      return;
    }
    std::size_t step = item_bytes(it.type);
    for (std::uint32_t i = 0; i < it.count; ++i, p += step) {
      if (it.type == Item::C8) {
        format_read_one(Item::R4, p, 0);
        format_read_one(Item::R4, p + 4, 0);
      } else if (it.type == Item::C16) {
        format_read_one(Item::R8, p, 0);
        format_read_one(Item::R8, p + 8, 0);
      } else {
        format_read_one(it.type, p, 0);
      }
    }
  }

  // ---- unformatted ----
  void unformatted(const Item& it) {
    std::size_t n = it.type == Item::CH ? it.count : item_bytes(it.type) * it.count;
    if (c->kind == Kind::BinarySeq) {
      if (op == Op::Read) {
        if (c->fb.read(it.p, n) != n) throw EndOfFile{};
      } else {
        c->fb.write(it.p, n);
      }
      return;
    }
    if (op == Op::Read) bin_read_item(*c, it.p, n);
    else bin_write_item(*c, it.p, n);
  }

  // ---- statement ----
  void begin(Op o, int4 unit, const Ctl& control, bool end) {
    if (active) fail(Error::NestedStatement);
    active = true;
    op = o;
    ctl = control.kind;
    end_branch = end;
    at_end = false;
    c = nullptr;
    try {
      bool unf = ctl == Ctl::Unformatted;
      c = &unit_for(unit, op == Op::Write, unf);
      set_context(op == Op::Read ? "READ" : "WRITE", *c);
      check_kind();
      if (unf) {
        begin_unformatted(control);
      } else if (ctl == Ctl::List) {
        begin_list();
      } else {
        fmt = ctl == Ctl::Parsed ? control.parsed : &format_cache().get(control.text);
        begin_formatted();
      }
    } catch (const EndOfFile& e) {
      end_of_file(e);
    } catch (...) {
      active = false;
      throw;
    }
  }

  void check_kind() {
    Kind k = c->kind;
    bool formatted = k == Kind::FormattedSeq || k == Kind::Console;
    if (ctl == Ctl::Unformatted) {
      if (k != Kind::UnformattedSeq && k != Kind::BinarySeq) fail(Error::UnformattedOnFormattedUnit);
    } else if (ctl == Ctl::List) {
      if (!formatted) fail(k == Kind::FormattedDirect ? Error::ListOnNonSequentialUnit : Error::FormattedOnUnformattedUnit);
    } else if (!formatted) {
      fail(Error::FormattedOnUnformattedUnit);
    }
  }

  void begin_unformatted(const Ctl& control) {
    if (c->kind == Kind::BinarySeq) {
      if (op == Op::Write) {
        if (c->eof) fail(Error::StillAtEnd);
        begin_writing(*c);
      } else {
        if (c->eof) throw EndOfFile{true};
        end_writing(*c);
      }
      return;
    }
    if (op == Op::Read) bin_read_begin(*c);
    else bin_write_begin(*c, control.record_length);
  }

  void begin_text_read() {
    if (c->eof) throw EndOfFile{true};
    end_writing(*c);
  }

  void begin_list() {
    fetched = false;
    stopped = false;
    prev_sep = ',';
    repeat = 0;
    ended_by_record_end = false;
    last_kind = VKind::Null;
    if (op == Op::Read) {
      begin_text_read();
      if (c->record_open) {
        c->record_open = false;
        rec_copy.assign(c->open_record);
        rec = rec_copy.data();
        rec_len = rec_copy.size();
        pos = static_cast<std::size_t>(c->open_column - 1 < static_cast<std::int64_t>(rec_len) ? c->open_column - 1 : static_cast<std::int64_t>(rec_len));
        need_record = false;
        fetched = true;
      } else {
        need_record = true;
        pos = 0;
      }
    } else {
      if (c->eof) fail(Error::StillAtEnd);
      begin_writing(*c);
      out.assign(1, ' ');
      free = 79;
      numeric_since = false;
    }
  }

  void begin_formatted() {
    walk.emplace(*fmt, c->blank == Blank::Zero);
    column = 1;
    read_end = 1;
    if (op == Op::Read) {
      begin_text_read();
      if (c->record_open) {
        c->record_open = false;
        rec_copy.assign(c->open_record);
        rec = rec_copy.data();
        rec_len = rec_copy.size();
      } else {
        fetch_record();
      }
    } else {
      if (c->eof) fail(Error::StillAtEnd);
      begin_writing(*c);
      out.clear();
    }
  }

  void add(const Item& it) {
    if (at_end) return;
    try {
      switch (ctl) {
        case Ctl::List:
          if (op == Op::Read) list_read(it);
          else list_write(it);
          break;
        case Ctl::Unformatted:
          unformatted(it);
          break;
        default:
          if (op == Op::Read) format_read(it);
          else format_write(it);
          break;
      }
    } catch (const EndOfFile& e) {
      end_of_file(e);
    } catch (const RunTimeError& e) {
      note_write_failure(e);
      throw;
    }
  }

  bool finish() {
    if (at_end) {
      active = false;
      return false;
    }
    try {
      switch (ctl) {
        case Ctl::List:
          if (op == Op::Read) list_read_end();
          else write_record(*c, out.data(), out.size(), false);
          break;
        case Ctl::Unformatted:
          if (c->kind == Kind::UnformattedSeq) {
            if (op == Op::Read) bin_read_end(*c);
            else bin_write_end(*c);
          }
          break;
        default:
          walk->finish(*this);
          if (op == Op::Write) {
            write_record(*c, out.data(), out.size(), walk->left_open());
          } else if (walk->left_open()) {
            // the rest of the record after the last character read stays for the next READ,
            // whose column 1 is the character after it
            const auto kept = static_cast<std::size_t>(read_end - 1);
            c->open_record.assign(rec + kept, rec_len - kept);
            c->open_column = 1;
            c->record_open = true;
          }
          break;
      }
    } catch (const EndOfFile& e) {
      end_of_file(e);
      active = false;
      return false;
    } catch (const RunTimeError& e) {
      note_write_failure(e);
      active = false;
      throw;
    } catch (...) {
      active = false;
      throw;
    }
    active = false;
    return true;
  }

  void note_write_failure(const RunTimeError& e) {
    if (c && op == Op::Write && (e.is(Error::WriteDenied) || e.is(Error::DiskFull))) c->broken = true;
  }

  void end_of_file(const EndOfFile& e) {
    if (c) c->eof = true;
    if (!end_branch) {
      active = false;
      fail(e.again ? Error::StillAtEnd : Error::EndOfFile);
    }
    at_end = true;
  }

  void abandon() { active = false; }
};

namespace {
StatementState& state() {
  static StatementState s;
  return s;
}
}  // namespace

}  // namespace io::detail

namespace io {

using detail::StatementState;

Read::Read(int4 unit, Ctl ctl) : s_(&detail::state()) {
  s_->begin(StatementState::Op::Read, unit, ctl, false);
}
Read::Read(int4 unit, Ctl ctl, EndTag) : s_(&detail::state()) {
  s_->begin(StatementState::Op::Read, unit, ctl, true);
}
Read::~Read() noexcept(false) {
  if (done_) return;
  if (std::uncaught_exceptions() > 0) {
    s_->abandon();
    return;
  }
  done_ = true;
  s_->finish();
}
Read& Read::add(Item item) {
  s_->add(item);
  return *this;
}
bool Read::end() {
  if (done_) return !s_->at_end;
  done_ = true;
  return s_->finish();
}

Write::Write(int4 unit, Ctl ctl) : s_(&detail::state()) {
  s_->begin(StatementState::Op::Write, unit, ctl, false);
}
Write::~Write() noexcept(false) {
  if (done_) return;
  if (std::uncaught_exceptions() > 0) {
    s_->abandon();
    return;
  }
  done_ = true;
  s_->finish();
}
Write& Write::add(Item item) {
  s_->add(item);
  return *this;
}
void Write::end() {
  if (done_) return;
  done_ = true;
  s_->finish();
}

}  // namespace io
