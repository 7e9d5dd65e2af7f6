// The record I/O library as the programs see it: units connected to files, READ and WRITE
// statements under list-directed, formatted and unformatted control, and the run frame that
// turns every failure into a run-time error report and closes all units at the end.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace io {

using int4 = std::int32_t;
using real4 = float;
using real8 = double;

// The console unit `*`.
inline constexpr int4 STAR = INT32_MIN;

// CHARACTER*N: a text of exactly N characters, blank-filled.
template <std::size_t N>
struct Chars {
  char c[N];
  Chars() { std::memset(c, ' ', N); }
  Chars(std::string_view s) { set(s); }  // NOLINT: texts convert like Fortran assignment
  void set(std::string_view s) {
    std::size_t n = std::min(N, s.size());
    std::memcpy(c, s.data(), n);
    std::memset(c + n, ' ', N - n);
  }
  std::string_view view() const { return {c, N}; }
  char& operator[](std::size_t i) { return c[i]; }
  const char& operator[](std::size_t i) const { return c[i]; }
  static constexpr std::size_t size() { return N; }
  bool operator==(const Chars&) const = default;
};

// LOGICAL*4.
struct Logical {
  int4 value = 0;
  explicit operator bool() const { return value != 0; }
};

// ---- OPEN / CLOSE / REWIND / BACKSPACE -------------------------------------------------

enum class Status : std::uint8_t { Default, Old, New, Scratch, Unknown };
enum class Access : std::uint8_t { Sequential, Direct, Append };
enum class Form : std::uint8_t { Default, Formatted, Unformatted, Binary };
enum class Action : std::uint8_t { Default, Read, Write, ReadWrite };
enum class Blank : std::uint8_t { Null, Zero };
enum class Share : std::uint8_t { Compat, DenyRW, DenyWR, DenyRD, DenyNone };
enum class Disposition : std::uint8_t { Default, Keep, Delete };

struct OpenSpec {
  std::optional<std::string_view> file;  // FILE=; absent when not given
  Status status = Status::Default;
  Access access = Access::Sequential;
  Form form = Form::Default;
  Action action = Action::Default;
  Blank blank = Blank::Null;
  Share share = Share::Compat;
  int4 blocksize = 0;  // 0: the default buffer
  int4 recl = 0;       // record length for direct access
};

void OPEN(int4 unit, const OpenSpec& specifiers);

// Whether OPEN connects the name to a device (the console, standard error, the null device,
// or a device this system does not have) rather than to a file; blanks around the name do not
// count.
bool is_device_name(std::string_view name);
// A close that the system fails (a delayed write error of a network file system) is the
// write error F6422 (disk full) or F6421 of the CLOSE, naming the file.
void CLOSE(int4 unit, Disposition status = Disposition::Default);
void REWIND(int4 unit);
void BACKSPACE(int4 unit);
// Writes out what the unit holds of the records written so far and has the system put it
// on disk (fsync), so that it survives the end of the run, however the run ends; a file that
// OPEN created has its directory entry put on disk too (once), so that it is found. The
// connection stays as it is: a record left open stays open, and a binary record file being
// written gets its end-of-file byte only when it is closed. Nothing happens on a unit that
// is not connected, on the console, or on a unit that has not been written. A failure is
// reported as the WRITE that failed (F6422 disk full, F6421 otherwise); the unit then
// writes nothing more.
void FLUSH(int4 unit);

// ---- statements --------------------------------------------------------------------------

class Format;  // a parsed format (formats.hpp)

inline constexpr struct ListTag {
} LIST;  // list-directed control: READ(u,*) / WRITE(u,*)
inline constexpr struct UnformattedTag {
} UNFORMATTED;  // unformatted control: READ(u) / WRITE(u)
inline constexpr struct EndTag {
} END;  // the statement handles the end of file (END=)

// The control of a statement.
struct Ctl {
  enum Kind : std::uint8_t { List, Unformatted, Text, Parsed };
  Kind kind;
  std::string_view text;             // Text: the format text
  const Format* parsed = nullptr;    // Parsed: a compiled format
  std::int64_t record_length = -1;   // Unformatted WRITE: total length when known

  Ctl(ListTag) : kind(List) {}                                   // NOLINT
  Ctl(UnformattedTag) : kind(Unformatted) {}                     // NOLINT
  Ctl(const char* fmt) : kind(Text), text(fmt) {}                // NOLINT
  Ctl(std::string_view fmt) : kind(Text), text(fmt) {}           // NOLINT
  Ctl(const Format& f) : kind(Parsed), parsed(&f) {}             // NOLINT
};

// Unformatted control for a WRITE whose record length is known before its first byte.
inline Ctl unformatted_length(std::int64_t length) {
  Ctl c(UNFORMATTED);
  c.record_length = length;
  return c;
}

// One item of a statement: a variable or a run of consecutive array elements.
struct Item {
  enum Type : std::uint8_t { I1, I2, I4, L1, L2, L4, R4, R8, C8, C16, CH };
  Type type;
  void* p;
  std::uint32_t count;  // elements; for CH the character length of the one item
};
// The most elements one item of an array carries: a longer array goes in as several items.
inline constexpr std::size_t kArrayItem = std::size_t{1} << 30;

namespace detail {
struct StatementState;
}

// READ statement. Items are added in list order by calls; the statement ends with end(),
// the one way to finish it. An object that goes out of scope without end() (as when an
// exception leaves its scope) abandons the statement: nothing more is read, and the next
// statement begins afresh. With END, end() returns false when the end of the file was met
// (items after that point are left unchanged); without it, the end of the file is run-time
// error F6501.
class Read {
 public:
  Read(int4 unit, const Ctl& ctl);
  Read(int4 unit, const Ctl& ctl, EndTag);
  Read(const Read&) = delete;
  Read& operator=(const Read&) = delete;
  ~Read();

  Read& operator()(int4& v) { return add({Item::I4, &v, 1}); }
  Read& operator()(real4& v) { return add({Item::R4, &v, 1}); }
  Read& operator()(real8& v) { return add({Item::R8, &v, 1}); }
  Read& operator()(Logical& v) { return add({Item::L4, &v, 1}); }
  template <std::size_t N>
  Read& operator()(Chars<N>& v) {
    return add({Item::CH, v.c, static_cast<std::uint32_t>(N)});
  }
  Read& operator()(std::span<int4> a) { return array(Item::I4, a.data(), a.size(), sizeof(int4)); }
  Read& operator()(std::span<real4> a) { return array(Item::R4, a.data(), a.size(), sizeof(real4)); }
  // A CHARACTER item of `len` characters at `p`.
  Read& chars(char* p, std::uint32_t len) { return add({Item::CH, p, len}); }
  // An item of `bytes` bytes (characters) whose value is dropped: the READ takes them as
  // such an item would, with the same errors when the record holds fewer. From a binary
  // record file they are not even copied, so an array that is passed over costs no copy;
  // a long stretch of a file (a megabyte and more) has its blocks looked at on the threads
  // the run may use.
  Read& pass(std::size_t bytes);
  Read& add(const Item& item);

  // Ends the statement. Returns false when the end of the file was met (END given).
  bool end();

  // Right after end() of an unformatted READ of a binary record file: the number of bytes
  // of its record that the items did not take and the READ passed over (0 when they took
  // the whole record, and for every other READ). Tells a record longer than its items at no
  // cost: the READ learns the record's length when it passes over the rest.
  std::uint64_t passed_over() const { return passed_; }

 private:
  // An array of n elements of `size` bytes: items of at most kArrayItem elements each.
  Read& array(Item::Type type, void* p, std::size_t n, std::size_t size) {
    for (; n > kArrayItem; n -= kArrayItem, p = static_cast<char*>(p) + kArrayItem * size)
      add({type, p, static_cast<std::uint32_t>(kArrayItem)});
    return add({type, p, static_cast<std::uint32_t>(n)});
  }
  detail::StatementState* s_;
  bool done_ = false;
  std::uint64_t passed_ = 0;
};

// WRITE statement; items are values. It ends with end(), which writes its last record out;
// an object that goes out of scope without end() abandons the statement, and the record it
// was building is not written.
class Write {
 public:
  Write(int4 unit, const Ctl& ctl);
  Write(const Write&) = delete;
  Write& operator=(const Write&) = delete;
  ~Write();

  Write& operator()(int4 v) { return add({Item::I4, &v, 1}); }
  Write& operator()(real4 v) { return add({Item::R4, &v, 1}); }
  Write& operator()(real8 v) { return add({Item::R8, &v, 1}); }
  Write& operator()(Logical v) { return add({Item::L4, &v, 1}); }
  Write& operator()(std::string_view s) {
    return add({Item::CH, const_cast<char*>(s.data()), static_cast<std::uint32_t>(s.size())});
  }
  Write& operator()(const char* s) { return (*this)(std::string_view(s)); }
  template <std::size_t N>
  Write& operator()(const Chars<N>& v) {
    return add({Item::CH, const_cast<char*>(v.c), static_cast<std::uint32_t>(N)});
  }
  Write& operator()(std::span<const int4> a) {
    return array(Item::I4, const_cast<int4*>(a.data()), a.size(), sizeof(int4));
  }
  Write& operator()(std::span<const real4> a) {
    return array(Item::R4, const_cast<real4*>(a.data()), a.size(), sizeof(real4));
  }
  Write& operator()(std::span<int4> a) { return (*this)(std::span<const int4>(a)); }
  Write& operator()(std::span<real4> a) { return (*this)(std::span<const real4>(a)); }
  Write& add(const Item& item);

  void end();

 private:
  // An array of n elements of `size` bytes: items of at most kArrayItem elements each.
  Write& array(Item::Type type, void* p, std::size_t n, std::size_t size) {
    for (; n > kArrayItem; n -= kArrayItem, p = static_cast<char*>(p) + kArrayItem * size)
      add({type, p, static_cast<std::uint32_t>(kArrayItem)});
    return add({type, p, static_cast<std::uint32_t>(n)});
  }
  detail::StatementState* s_;
  bool done_ = false;
};

// One-line forms: READ / WRITE a list of items in one statement.
template <class... Items>
void read(int4 unit, Ctl ctl, Items&&... items) {
  Read r(unit, ctl);
  (r(items), ...);
  r.end();
}
// READ with END=: returns false when the end of the file was met.
template <class... Items>
[[nodiscard]] bool read_end(int4 unit, Ctl ctl, Items&&... items) {
  Read r(unit, ctl, END);
  (r(items), ...);
  return r.end();
}
template <class... Items>
void write(int4 unit, Ctl ctl, const Items&... items) {
  Write w(unit, ctl);
  (w(items), ...);
  w.end();
}

// A run of `count` formatted records under one format: record k (from 0) holds the
// INTEGER*4 keys[k] and then the n REAL*4 values values[k * record_step + j * value_step],
// j = 0 .. n-1. The same bytes and the same failures as `count` statements
// write(unit, format, keys[k], those n values) one after the other. On a file, where the
// format makes of these items plain fields (an I field, then F fields, nothing else), the
// records after the first are formatted in chunks on the threads the run may use and
// written in order.
void write_rows(int4 unit, std::string_view format, const int4* keys, const real4* values,
                std::size_t n, std::ptrdiff_t record_step, std::ptrdiff_t value_step,
                std::size_t count);

// A run of `count` list-directed records: record k (from 0) holds the ni INTEGER*4 values
// ints[k * ni .. k * ni + ni) and then the nr REAL*4 values reals[k * nr .. k * nr + nr).
// The same bytes and the same failures as `count` statements write(unit, LIST, those
// values); on a file, where the numbers of a record go on one record, the records after the
// first are formatted in chunks on the threads the run may use and written in order.
void write_list_rows(int4 unit, const int4* ints, std::size_t ni, const real4* reals,
                     std::size_t nr, std::size_t count);

// A run of `count` list-directed READs: record k (from 0) gives the ni INTEGER*4 items
// ints[k * ni .. k * ni + ni) and then the nr REAL*4 items reals[k * nr .. k * nr + nr).
// The same values, the same position after it and the same failures as `count` statements
// read(unit, LIST, those items) one after the other; `done` counts the records read in
// full, kept up to date, so that after a failure it tells how many were read before the
// failing one (whose items filled before the failure keep their new values). On a file,
// the plain records (each one line of plain integers and reals separated by blanks or a
// comma) are read in chunks on the threads the run may use; every other record is read by
// a statement.
void read_list_rows(int4 unit, int4* ints, std::size_t ni, real4* reals, std::size_t nr,
                    std::size_t count, std::size_t& done);

// What a run of records read and written through (transform_list_rows) writes for the
// records it reads: make(first, n, ints, reals, out_ints, out_reals) gives, for the n records
// read as records first .. first + n - 1 of the run (from 0), the k-th of which holds the
// values ints[k * ni .. k * ni + ni) and reals[k * nr .. k * nr + nr), the values of the
// records written for them: out_ints[k * mi ..] and out_reals[k * mr ..]. It is called on the
// threads the run may use, several calls at once for different records: it may read only
// what stays unchanged during the run, and write only its outputs.
class ListMaker {
 public:
  virtual void make(std::size_t first, std::size_t n, const int4* ints, const real4* reals,
                    int4* out_ints, real4* out_reals) const = 0;

 protected:
  ~ListMaker() = default;
};

// A run of `count` list-directed READs from unit `in` of the ni INTEGER*4 items
// ints[0 .. ni) and then the nr REAL*4 items reals[0 .. nr), each followed by a
// list-directed WRITE on unit `out` of the mi INTEGER*4 and then mr REAL*4 values `maker`
// makes from what the READ left in the items. The same bytes, values and failures as those
// statements one after the other: a null value leaves its item as the record before left
// it, a failed READ leaves the records before it written, and after the run the items hold
// what the last READ left there. On files, the plain records read (as read_list_rows takes
// them) whose numbers go on one record written are read, made and formatted in chunks on
// the threads the run may use and written in order; every other record goes through the
// statements.
void transform_list_rows(int4 in, int4* ints, std::size_t ni, real4* reals, std::size_t nr,
                         int4 out, std::size_t mi, std::size_t mr, std::size_t count,
                         const ListMaker& maker);

// Has the system give the pages of a large array of the program's (`bytes` bytes at p) before
// the array is first written, a few megabytes at a time on the threads the run may use,
// rather than one page fault after another for every 4 KiB as it is filled. Only advice:
// where the system refuses or does not know it, the pages come as the array is filled.
void take_in(void* p, std::size_t bytes);
// Gives the whole pages of a large array of the program's that it no longer needs back to
// the system, a few megabytes at a time on the threads the run may use, so that freeing it
// (or the end of the run) has nothing left to give back. What the array held there is lost:
// those pages read as zeros afterwards.
void give_back(void* p, std::size_t bytes);

// ---- the run --------------------------------------------------------------------------

// Runs a program's main procedure under the library: connects the console, takes the
// command-line words for blank file names, sets the floating-point traps, reports a
// run-time error on standard error, and closes every unit at the end. Returns the exit
// status: 0 for a normal end, 1 after a run-time error.
int run(int argc, char** argv, void (*main_program)());

// An error of a program rather than of the library (a limit of its data, a naming rule):
// its number and its message text, kept beside the rule in the program.
struct ProgramError {
  int number;
  const char* message;
};

// Ends the run with a program's error reported in the library's layout, naming `operation`
// and `file`.
[[noreturn]] inline void fail_program(const ProgramError& error, std::string_view operation,
                                      std::string_view file) {
  throw RunTimeError(error.number, operation, file, error.message);
}

// The same, naming the file connected to `unit` ("CON" for the console).
[[noreturn]] void fail_on_unit(const ProgramError& error, std::string_view operation, int4 unit);

// ---- a program's help and version; numbers read from texts held in memory ---------------

// The run of a program that answers --help and --version: when that is the only word on the
// command line, `help` or `version` goes to standard output as it is and the exit status is 0
// (1 when standard output cannot take it); no unit is touched and `main_program` is not called.
// Any other command line is the run's, as for the run above (its words serve as file names).
int run(int argc, char** argv, void (*main_program)(), std::string_view help,
        std::string_view version);

// Numbers read from texts a program holds in memory (the lines of a model's input file), by
// the rules of the library's READ statements; a failure is a RunTimeError with the library's
// number, as the statement would raise it.

// The error number of the first fault of `format` (Error as int), 0 when it has none: the
// error a READ or WRITE under it raises when its walk reaches the fault.
int format_fault(std::string_view format);

// `text` as one real value of list-directed input: a real constant such as 1.5, 5., 1E3,
// 1.0D0 or 2, blanks before it skipped; the whole text is the one number (no separators,
// repeat counts or null values). Errors: F6103 not a number, F6102 beyond the range of a
// double.
double read_real_text(std::string_view text);

// The number in the characters `field` of one field under the data edit descriptor
// `descriptor` ("I10", "F10.0", ...), read as a formatted READ reads a field it has taken from
// its record, in blank mode BN and scale factor 0: an I field gives an integer of INTEGER*4,
// an F, E, D or G field a real (in double precision). The characters are the whole field: a
// comma in them is not a field's end here but a character the readers refuse. Errors: those
// of the field readers (F6100, F6101, F6102, F6103), F6206 for a descriptor that reads no
// number, and the fault of a descriptor text that is not one (F6980 to F6991).
double read_number(std::string_view descriptor, std::string_view field);

// A formatted READ of numbers over text records held in memory: the walk of `format` as a
// READ statement performs it (repeat counts, groups, reversion to further records, slashes,
// X, T, TL and TR, scale factor, BN and BZ), over the records that `next_record` gives, one
// at each call: the first when the first field is taken, then one for each slash or
// reversion. It returns false when there is none (run-time error F6501).
class TextRead {
 public:
  // One field taken from the record.
  struct Field {
    char descriptor;          // the data edit descriptor: 'I', 'F', 'E', 'D', 'G', 'A', 'L' or 'Z'
    std::int64_t column;      // its first column (1-based)
    std::int64_t width;       // w of the descriptor, -1 when it gives none
    std::string_view text;    // its characters, valid until the next call of next_field()
  };

  TextRead(std::string_view format, std::function<bool(std::string& record)> next_record);
  ~TextRead();
  TextRead(const TextRead&) = delete;
  TextRead& operator=(const TextRead&) = delete;

  // Performs the format's items up to its next data edit descriptor and takes that
  // descriptor's field: for I, F, E, D and G up to w characters from the column, ended early
  // at the record's end or at a comma, which is consumed (a field at or beyond the record's
  // end is empty); for A, L and Z nothing is taken (they read no number) and the text is
  // empty. Returns nullptr when the format has no reversion point and no descriptor is left.
  // Errors: the fault of the format when the walk reaches it, F6509 a literal, F6501 no
  // record left.
  const Field* next_field();
  // The number in the field next_field() gave last, read as read_number() reads it under the
  // scale factor and blank mode of the walk at that field; F6206 for A, L and Z.
  double value() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace io
