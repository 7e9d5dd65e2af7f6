// Formatted READ and WRITE: the record side of the format walk. Each item takes the next
// data edit descriptor of the walk; output fields are placed at the column of the record
// being written, input fields taken from the column of the record being read.

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "editing.hpp"
#include "formats.hpp"
#include "statement.hpp"
#include "values.hpp"

namespace io::detail {

// Parsed formats of the texts used so far, so that a statement repeated many times under
// one fixed format does not compile it every time. Each unit's last format is kept beside
// its text, so that the next statement on the unit under the same text finds it by one
// comparison, without hashing the text again.
class FormatCache {
 public:
  const Format& get(int4 unit, std::string_view text) {
    Last& last = last_[static_cast<std::uint32_t>(unit) % std::size(last_)];
    if (last.format && last.unit == unit && same_text(last.text, text)) return *last.format;
    return find(last, unit, text);
  }

 private:
  struct Last {
    int4 unit = 0;
    std::string text;
    std::shared_ptr<const Format> format;
  };
  std::string key_;
  std::unordered_map<std::string, std::shared_ptr<const Format>> map_;
  Last last_[64];

  // The format of a text other than the unit's last one, which it becomes.
  [[gnu::noinline]] const Format& find(Last& last, int4 unit, std::string_view text) {
    key_.assign(text.data(), text.size());
    auto it = map_.find(key_);
    if (it == map_.end()) {
      if (map_.size() >= 256) map_.clear();
      it = map_.emplace(key_, std::make_shared<const Format>(text)).first;
    }
    last.unit = unit;
    last.text = key_;
    last.format = it->second;  // shared: stays valid when the map is cleared
    return *last.format;
  }

  // Equal texts, compared eight bytes at a time (format texts are short): some 19 instructions
  // a statement fewer than std::string's comparison, 1 per cent of a WRITE per record.
  static bool same_text(const std::string& a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n < 8) return std::memcmp(p, q, n) == 0;
    // words from the start, then the last word (which may overlap the one before)
    for (std::size_t i = 8; i < n; i += 8)
      if (load8(p + i - 8) != load8(q + i - 8)) return false;
    return load8(p + n - 8) == load8(q + n - 8);
  }
  static std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
};

namespace {

// The compiled formats of the runtime in use.
[[gnu::noinline]] FormatCache& first_format_cache(Runtime& r) {
  r.formats = {new FormatCache, [](FormatCache* f) { delete f; }};
  return *r.formats;
}
inline FormatCache& format_cache() {
  Runtime& r = rt();
  return r.formats ? *r.formats : first_format_cache(r);
}

}  // namespace

void Formatted::begin(Connection& c, const Ctl& control) {
  c_ = &c;
  const Format& f =
      control.kind == Ctl::Parsed ? *control.parsed : format_cache().get(c.unit, control.text);
  walk_.emplace(f, c.blank == Blank::Zero);
  if (op_ == Op::Read) begin_reading(c);
  else begin_text_write(c);
}

void Formatted::add(const Item& it) {
  if (op_ == Op::Write && it.count > 1 && (it.type == Item::R4 || it.type == Item::I4)) {
    write_runs(it.type, static_cast<const char*>(it.p), it.count);
    return;
  }
  add_each(it);
}

// The items that are not written as runs, element by element. This, the first making of
// the compiled formats, the lookup of a new format text and the READ's paths are kept out of
// line (gnu::noinline here, in statements.cpp and units.cpp), so that the WRITE per record
// stays small: inlined, they cost it 1 to 2 per cent more instructions.
[[gnu::noinline]] void Formatted::add_each(const Item& it) {
  char* p = static_cast<char*>(it.p);
  if (it.type == Item::CH) {
    one(Item::CH, p, it.count);
    return;
  }
  std::size_t step = item_bytes(it.type);
  for (std::uint32_t i = 0; i < it.count; ++i, p += step) {
    if (it.type == Item::C8) {
      one(Item::R4, p, 0);
      one(Item::R4, p + 4, 0);
    } else if (it.type == Item::C16) {
      one(Item::R8, p, 0);
      one(Item::R8, p + 8, 0);
    } else {
      one(it.type, p, 0);
    }
  }
}

void Formatted::finish() {
  walk_->finish(*this);
  if (op_ == Op::Write) write_record(*c_, out_.data(), out_len_, walk_->left_open());
  else if (walk_->left_open()) keep_open_record();
}

void Formatted::abandon() {
  if (op_ == Op::Write && out_len_ > 0) write_record(*c_, out_.data(), out_len_, false);
}

// ---- RecordSide ----

void Formatted::literal(const char* s, std::size_t n) {
  if (op_ == Op::Read) fail(Error::LiteralInRead);
  if (n == 0) return;  // writes nothing, so the record does not grow
  std::memcpy(field(static_cast<std::int64_t>(n)), s, n);
  column += static_cast<std::int64_t>(n);
}
void Formatted::next_record() {
  if (op_ == Op::Write) {
    write_record(*c_, out_.data(), out_len_, false);
    out_len_ = 0;
  } else {
    fetch_record();
    read_end_ = 1;
  }
  column = 1;
}

inline void Formatted::one(Item::Type t, char* p, std::uint32_t chars) {
  if (op_ == Op::Write) write_one(t, p, chars);
  else read_one(t, p, chars);
}

// The rest of the record after the last character read stays for the next READ, whose
// column 1 is the character after it.
[[gnu::noinline]] void Formatted::keep_open_record() {
  const auto kept = static_cast<std::size_t>(read_end_ - 1);
  c_->left_open.read_data.assign(rec_ + kept, rec_len_ - kept);
  c_->left_open.read_column = 1;
  c_->left_open.read = true;
}

[[gnu::noinline]] void Formatted::begin_reading(Connection& c) {
  begin_text_read(c);
  if (!take_open_record(c, copy_, rec_, rec_len_)) fetch_record();
}

inline void Formatted::fetch_record() {
  if (!io::detail::next_record(*c_, rec_, rec_len_)) throw EndOfFile{};
}

// The next data edit descriptor, which must fit an item of type t.
inline const FItem& Formatted::descriptor(Item::Type t) {
  const FItem* d = walk_->next(*this);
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

// Room for a field of w characters at the column of the output record. A field of no
// columns writes nothing, so the record does not grow, wherever the column is.
[[gnu::always_inline]] inline char* Formatted::field(std::int64_t w) {
  if (w <= 0) return out_.data();
  std::int64_t start = column - 1;
  if (start + w > kMaxColumn) fail(Error::ColumnOverflow);
  std::size_t need = static_cast<std::size_t>(start + w);
  if (need > out_len_) extend(static_cast<std::size_t>(start), need);
  return out_.data() + start;
}
// The record grows to `need` characters for a field from `start` on.
inline void Formatted::extend(std::size_t start, std::size_t need) {
  if (out_.size() < need) out_.resize(need);
  // blanks up to the field; the field itself is filled whole by its renderer
  if (start > out_len_) std::memset(out_.data() + out_len_, ' ', start - out_len_);
  out_len_ = need;
}

// The modes the walk has set.
inline EditModes Formatted::modes() const { return {walk_->scale(), walk_->sign_plus(), walk_->blank_zero()}; }

template <class Real>
inline void Formatted::edit_real(const FItem& d, const Field& f, const char* p) {
  Real v;
  std::memcpy(&v, p, sizeof v);
  switch (d.kind) {
    case FKind::F: edit_F(field(f.w), f, modes(), v); break;
    case FKind::G: edit_G(field(f.w), f, modes(), v); break;
    default: edit_E(field(f.w), f, modes(), v); break;
  }
}

inline void Formatted::write_one(Item::Type t, const char* p, std::uint32_t chars) {
  write_field(descriptor(t), t, p, chars);
}

// The field of one item under the descriptor d, which fits its type.
inline void Formatted::write_field(const FItem& d, Item::Type t, const char* p, std::uint32_t chars) {
  std::int64_t w = d.w;
  if (d.kind == FKind::A) {
    if (w < 0) w = chars;
    edit_A(field(w), w, p, chars);
  } else if (d.kind == FKind::Z) {
    std::size_t nb = t == Item::CH ? chars : item_bytes(t);
    if (w < 0) w = static_cast<std::int64_t>(2 * nb);
    edit_Z(field(w), w, p, nb, t == Item::CH);
  } else if (d.kind == FKind::I) {
    edit_I(field(w), {w, d.d}, modes(), load_integer(p, t));
  } else if (d.kind == FKind::L) {
    edit_L(field(w), w, load_logical(p, t));
  } else {
    const Field f{w, d.d, d.e, d.kind == FKind::D ? 'D' : 'E'};
    if (t == Item::R4 || t == Item::C8) edit_real<float>(d, f, p);
    else edit_real<double>(d, f, p);
  }
  column += w;
}

// The elements of a REAL*4 or INTEGER*4 array item: where the walk repeats one F or I
// descriptor (10F8.2), a whole run of elements is formatted in one loop into fields
// placed side by side, with one step of the record buffer; every other element goes
// through write_one.
inline void Formatted::write_runs(Item::Type t, const char* p, std::uint32_t count) {
  const FKind wanted = t == Item::R4 ? FKind::F : FKind::I;
  for (std::uint32_t i = 0; i < count;) {
    const FItem& d = descriptor(t);
    const std::int64_t w = d.w;
    const std::uint32_t more = std::min<std::uint32_t>(
        static_cast<std::uint32_t>(walk_->repeats_left()), count - i - 1);
    if (d.kind != wanted || w <= 0 || more == 0 || !run_fits(w, more + 1)) {
      write_field(d, t, p, 0);
      p += 4;
      ++i;
      continue;
    }
    walk_->take_repeats(static_cast<std::int32_t>(more));
    const std::uint32_t run = more + 1;
    char* f = field(w * run);
    const Field fd{w, d.d};
    const EditModes m = modes();
    if (t == Item::R4) {
      edit_F_run(f, fd, m, p, run);
      p += 4 * static_cast<std::size_t>(run);
    } else {
      for (std::uint32_t j = 0; j < run; ++j, p += 4, f += w) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        edit_I(f, fd, m, v);
      }
    }
    column += w * run;
    i += run;
  }
}

// Whether `run` fields of w > 0 columns from the column on end within the largest record
// (w * run <= kMaxColumn - (column - 1), the product taken exactly, without a division). A
// width of a compiled format is at most 2147483647 (F6991 beyond) and run below 2^32, so
// the product stays below 2^63 and is exact in 64 bits.
inline bool Formatted::run_fits(std::int64_t w, std::uint32_t run) const {
  const std::int64_t room = kMaxColumn - (column - 1);
  return room >= 0 && static_cast<std::uint64_t>(w) * run <= static_cast<std::uint64_t>(room);
}

inline void Formatted::read_one(Item::Type t, char* p, std::uint32_t chars) {
  const FItem& d = descriptor(t);
  std::int64_t w = d.w;
  std::int64_t start = column - 1;
  std::size_t avail = start < static_cast<std::int64_t>(rec_len_) ? rec_len_ - static_cast<std::size_t>(start) : 0;
  const char* f = rec_ + (avail ? start : 0);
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
  switch (d.kind) {
    case FKind::I:
      store_integer(p, t, read_I(f, n, modes(), integer_bytes(t)));
      break;
    case FKind::L:
      store_logical(p, t, read_L(f, n));
      break;
    case FKind::Z:
      read_Z(f, n, p, t == Item::CH ? chars : item_bytes(t));
      break;
    default: {
      double v = read_real_field(f, n, {w, d.d}, modes());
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
inline void Formatted::note_read_end() {
  const auto end = static_cast<std::int64_t>(rec_len_) + 1;
  read_end_ = column < end ? column : end;
}

}  // namespace io::detail
