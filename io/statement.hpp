// Inside the library: what the READ and WRITE statements share. The statement
// (statements.cpp) keeps the operation, the unit, END= and the lifetime; it chooses one
// transfer when it begins, by control and direction: list-directed input (list_input.cpp,
// with the value scanner), list-directed output (list_output.cpp), formatted input and
// output (formatted.cpp, the record side of the format walk) or unformatted transfer
// (unformatted.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime.hpp"

namespace io::detail {

enum class Op : std::uint8_t { Read, Write };

// Moves the items of one statement between the program and the unit. begin(), add() and
// finish() raise run-time errors, and throw EndOfFile when a READ meets the end of the file;
// the statement handles both.
class Transfer {
 public:
  virtual void begin(Connection& c, const Ctl& control) = 0;
  virtual void add(const Item& item) = 0;
  virtual void finish() = 0;
  // A run-time error has stopped the statement part of the way through: what it had built of
  // its current record is a record still being written, completed and written out now, as
  // the closing at the end of the run would.
  virtual void abandon() {}

 protected:
  ~Transfer() = default;
};

// The transfers, one object each for the run.
Transfer& list_input();
Transfer& list_output();
Transfer& formatted(Op op);
Transfer& unformatted(Op op);

// Before the first record of a READ on a text or raw unit: a unit still at the end of the
// file meets it again; what was being written is completed.
void begin_text_read(Connection& c);
// Before the first record of a WRITE: a unit at the end of the file is F6405; the first-write
// rule cuts the file. A unit already being written, with no record left open by a READ, has
// nothing to do.
inline void begin_text_write(Connection& c) {
  if (c.eof) fail(Error::StillAtEnd);
  if (!c.writing || c.record_open) begin_writing(c);
}
// The number of exceptions being thrown in this thread (std::uncaught_exceptions()): a
// statement object whose scope one of them leaves is abandoned instead of finished.
int exceptions_in_flight();

// Takes the record a READ left open with \ or $ into `copy` (false when there is none).
bool take_open_record(Connection& c, std::string& copy, const char*& rec, std::size_t& len);

// ---- items ----

inline std::size_t item_bytes(Item::Type t) {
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

inline bool is_integer(Item::Type t) { return t == Item::I1 || t == Item::I2 || t == Item::I4; }
inline bool is_logical(Item::Type t) { return t == Item::L1 || t == Item::L2 || t == Item::L4; }
inline int integer_bytes(Item::Type t) { return t == Item::I1 ? 1 : t == Item::I2 ? 2 : 4; }

inline std::int64_t load_integer(const void* p, Item::Type t) {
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

inline void store_integer(void* p, Item::Type t, std::int64_t v) {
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

inline Item::Type logical_as_integer(Item::Type t) {
  return t == Item::L1 ? Item::I1 : t == Item::L2 ? Item::I2 : Item::I4;
}
inline bool load_logical(const void* p, Item::Type t) { return load_integer(p, logical_as_integer(t)) != 0; }
inline void store_logical(void* p, Item::Type t, bool v) { store_integer(p, logical_as_integer(t), v ? 1 : 0); }

// The error of an item whose type the edit descriptor does not fit.
[[noreturn]] inline void mismatch(Item::Type t) {
  if (t == Item::CH) fail(Error::CharacterNeedsA);
  if (is_integer(t)) fail(Error::IntegerNeedsI);
  if (is_logical(t)) fail(Error::LogicalNeedsL);
  fail(Error::RealNeedsDEFG);
}

}  // namespace io::detail
