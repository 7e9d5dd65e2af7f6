// List-directed output: the layout of values in records of 79 columns after the leading
// blank, numbers in slots of fixed width, texts cut at the record's end.

#include <cstring>
#include <string>

#include "editing.hpp"
#include "statement.hpp"

namespace io::detail {

void ListOutput::begin(Connection& c, const Ctl&) {
  c_ = &c;
  begin_text_write(c);
  // The leading blank is not counted in `free_`, which holds the columns left after it.
  out_.assign(1, ' ');
}

// For CH `count` is the length of one text; for other types it is the number of elements.
void ListOutput::add(const Item& it) {
  char text[40];
  const char* p = static_cast<const char*>(it.p);
  if (it.type == Item::CH) {
    put_chars(p, it.count);
    return;
  }
  std::size_t step = item_bytes(it.type);
  for (std::uint32_t i = 0; i < it.count; ++i, p += step) {
    if (is_integer(it.type)) {
      std::size_t n = list_text_integer(text, load_integer(p, it.type));
      put_numeric(text, n, 11);
    } else if (is_logical(it.type)) {
      text[0] = load_logical(p, it.type) ? 'T' : 'F';
      put_numeric(text, 1, 1);
    } else if (it.type == Item::R4 || it.type == Item::C8) {
      // A complex value goes out as two separate numbers, so a record can end between its parts.
      int parts = it.type == Item::C8 ? 2 : 1;
      for (int k = 0; k < parts; ++k) {
        float v;
        std::memcpy(&v, p + 4 * k, 4);
        put_numeric(text, list_text_real(text, v), 15);
      }
    } else {
      int parts = it.type == Item::C16 ? 2 : 1;
      for (int k = 0; k < parts; ++k) {
        double v;
        std::memcpy(&v, p + 8 * k, 8);
        put_numeric(text, list_text_real(text, v), 24);
      }
    }
  }
}

// Writes the pending record, even if it holds only the leading blank.
void ListOutput::finish() { write_record(*c_, out_.data(), out_.size(), false); }

inline void ListOutput::put_numeric(const char* text, std::size_t len, std::int64_t width) {
  std::int64_t slot = width + (numeric_since_ ? 1 : 0);
  // Strictly less, so `free_` stays above zero: REAL*4 slots of 15, 16, 16 and 16 leave 16 of 79,
  // and a fifth starts a new record.
  if (slot < free_) {
    free_ -= slot;
  } else {
    write_record(*c_, out_.data(), out_.size(), false);
    out_.clear();
    // After a number, the slot's own separating blank serves as the leading blank.
    if (!numeric_since_) out_.push_back(' ');
    free_ = 79 - slot;
  }
  // `len` must not exceed `slot`, since the subtraction is unsigned.
  out_.append(static_cast<std::size_t>(slot) - len, ' ');
  out_.append(text, len);
  numeric_since_ = true;
}

inline void ListOutput::put_chars(const char* text, std::size_t len) {
  // A text that exactly fills the record is written at once, leaving a new one with just its
  // blank.
  while (static_cast<std::int64_t>(len) >= free_) {
    std::size_t take = static_cast<std::size_t>(free_);
    out_.append(text, take);
    text += take;
    len -= take;
    write_record(*c_, out_.data(), out_.size(), false);
    out_.assign(1, ' ');
    free_ = 79;
  }
  out_.append(text, len);
  free_ -= static_cast<std::int64_t>(len);
  // Even an empty text clears this, so the next number gets no separating blank.
  numeric_since_ = false;
}

}  // namespace io::detail
