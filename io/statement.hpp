// Inside the library: the READ or WRITE statement in progress, in one place. The statement
// (statements.cpp) keeps the operation, the unit and END=; when it begins it emplaces the
// transfer of its control and direction, which holds everything the statement needs until it
// ends: list-directed input (list_input.cpp, with the value scanner), list-directed output
// (list_output.cpp), formatted input or output (formatted.cpp, the record side of the format
// walk) or unformatted input or output (unformatted.cpp, with the block framing of a binary
// record file). Nothing of a transfer outlives its statement: what a unit keeps for the next
// statement (a record left open, the end-of-file and writing flags) is in its Connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <variant>

#include "editing.hpp"
#include "formats.hpp"
#include "runtime.hpp"

namespace io::detail {

enum class Op : std::uint8_t { Read, Write };

// Before the first record of a READ on a text or raw unit: a unit still at the end of the
// file meets it again; what was being written is completed.
void begin_text_read(Connection& c);
// Before the first record of a WRITE: a unit at the end of the file is F6405; the first-write
// rule cuts the file. A unit already being written, with no record left open by a READ, has
// nothing to do.
inline void begin_text_write(Connection& c) {
  if (c.eof) fail(Error::StillAtEnd);
  if (!c.writing || c.left_open.read) begin_writing(c);
}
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

// ---- the transfers ----------------------------------------------------------------------
//
// One state object per control and direction, emplaced when a statement begins, its fields
// at their defaults. begin(), add() and finish() raise run-time errors, and throw EndOfFile
// when a READ meets the end of the file; the statement handles both.

// Buffers that statements in a row reuse, so that a record costs no allocation: they keep
// their capacity from one statement to the next, never a meaning.
struct ReusedBuffers {
  std::string record;     // the record a WRITE builds
  std::string token;      // list-directed input: the value being scanned
  std::string continued;  // a READ: its copy of the record an earlier READ left open
};

// List-directed input (list_input.cpp).
class ListInput {
 public:
  explicit ListInput(ReusedBuffers& buffers) : token_(buffers.token), copy_(buffers.continued) {}
  void begin(Connection& c, const Ctl& control);
  void add(const Item& item);
  void finish();
  std::uint64_t passed_over() const { return 0; }
  void abandon() {}

 private:
  enum class VKind : std::uint8_t { Null, Plain, Quoted, Paren };

  Connection* c_ = nullptr;
  const char* rec_ = nullptr;  // the current record
  std::size_t rec_len_ = 0;
  bool need_record_ = true;    // the next character needs the next record
  std::size_t pos_ = 0;        // position in the record
  bool fetched_ = false;       // a record was read by this statement
  int prev_sep_ = ',';         // what ended the last value
  std::int64_t repeat_ = 0;    // repetitions left of the last value (r*c)
  bool stopped_ = false;       // a slash ended the input
  VKind last_kind_ = VKind::Null;
  std::string& token_;         // the value being scanned
  std::string& copy_;          // a record continued from an earlier READ

  void fetch_record();
  int getch();
  bool scan_plain(const char*& s, std::size_t& n);
  VKind scan_value();
  int scan_quoted();
  void scan_paren();
  void store_value(VKind kind, Item::Type t, void* p, std::uint32_t len);
};

// List-directed output (list_output.cpp).
class ListOutput {
 public:
  explicit ListOutput(ReusedBuffers& buffers) : out_(buffers.record) {}
  void begin(Connection& c, const Ctl& control);
  void add(const Item& item);
  void finish();
  std::uint64_t passed_over() const { return 0; }
  void abandon() {}

 private:
  Connection* c_ = nullptr;
  std::string& out_;            // the record being written
  std::int64_t free_ = 79;      // columns left in it
  bool numeric_since_ = false;  // a number was written since the last text

  void put_numeric(const char* text, std::size_t len, std::int64_t width);
  void put_chars(const char* text, std::size_t len);
};

// Formatted input and output: the record side of the format walk (formatted.cpp).
class Formatted final : public RecordSide {
 public:
  Formatted(Op op, ReusedBuffers& buffers) : op_(op), copy_(buffers.continued), out_(buffers.record) {}
  void begin(Connection& c, const Ctl& control);
  void add(const Item& item);
  void finish();
  std::uint64_t passed_over() const { return 0; }
  // A run-time error has stopped a WRITE part of the way through: what it had built of its
  // current record is a record still being written, completed and written out now, as the
  // closing at the end of the run would.
  void abandon();

  // ---- RecordSide ----
  void literal(const char* s, std::size_t n) override;
  void next_record() override;

 private:
  const Op op_;
  Connection* c_ = nullptr;
  std::optional<Walk> walk_;
  // input: the current record
  const char* rec_ = nullptr;
  std::size_t rec_len_ = 0;
  std::string& copy_;           // a record continued from an earlier READ
  std::int64_t read_end_ = 1;   // column after the last character a field read (1: none)
  // output: the record being written, the first out_len_ characters of out_ (which keeps its
  // size from record to record, so that a record costs no allocation and no blank fill)
  std::string& out_;
  std::size_t out_len_ = 0;

  void add_each(const Item& it);
  void one(Item::Type t, char* p, std::uint32_t chars);
  void keep_open_record();
  void begin_reading(Connection& c);
  void fetch_record();
  const FItem& descriptor(Item::Type t);
  char* field(std::int64_t w);
  void extend(std::size_t start, std::size_t need);
  EditModes modes() const;
  template <class Real>
  void edit_real(const FItem& d, const Field& f, const char* p);
  void write_one(Item::Type t, const char* p, std::uint32_t chars);
  void write_field(const FItem& d, Item::Type t, const char* p, std::uint32_t chars);
  void write_runs(Item::Type t, const char* p, std::uint32_t count);
  bool run_fits(std::int64_t w, std::uint32_t run) const;
  void read_one(Item::Type t, char* p, std::uint32_t chars);
  void note_read_end();
};

// Unformatted input and output: the items' bytes to and from a binary record file, through
// its block framing, or a raw binary file (unformatted.cpp).
class Unformatted {
 public:
  explicit Unformatted(Op op) : op_(op) {}
  void begin(Connection& c, const Ctl& control);
  void add(const Item& item);
  void finish();
  // After finish() of a READ of a binary record file: the bytes of its record that the items
  // did not take and the READ passed over; 0 for every other statement.
  std::uint64_t passed_over() const { return blocks_.passed; }
  void abandon() {}

 private:
  const Op op_;
  Connection* c_ = nullptr;
  RecordBlocks blocks_;  // where the statement stands in the record's blocks
};

// The one statement in progress (statements.cpp), held by the Runtime.
struct StatementState {
  bool active = false;
  Op op = Op::Read;
  Connection* c = nullptr;
  bool end_branch = false;  // END= given
  bool at_end = false;      // the END branch was taken: the rest of the statement does nothing
  std::variant<std::monostate, ListInput, ListOutput, Formatted, Unformatted> transfer;
  // Left by the statement that finished last, for Read::end after its transfer has gone: the
  // bytes of its record that an unformatted READ passed over (0 for every other statement).
  std::uint64_t last_passed_over = 0;
  ReusedBuffers buffers;

  void begin(Op o, int4 unit, const Ctl& control, bool end);
  void add(const Item& it);
  bool finish();
  // A statement object goes without end() (an exception leaves its scope): the statement is
  // no longer in progress and its transfer goes. Nothing more is read or written: a WRITE's
  // record not yet written out is dropped, and the unit stays where the items taken so far
  // left it.
  void abandon();

 private:
  void start_transfer(const Ctl& control);
  void check_kind(Ctl::Kind ctl) const;
  void after_error(const RunTimeError& e);
  void end_of_file(const EndOfFile& e);
  // The statement is over: its transfer goes.
  void close() {
    active = false;
    transfer.emplace<std::monostate>();
  }
};

}  // namespace io::detail
