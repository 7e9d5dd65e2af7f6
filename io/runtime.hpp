// Inside the library: connections, their buffered files, the unit table and the console.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/io.hpp"

namespace io::detail {

enum class Kind : std::uint8_t {
  Console,            // the console (standard input and output) or the CON device
  FormattedSeq,       // text records
  UnformattedSeq,     // binary record files
  BinarySeq,          // raw bytes
  FormattedDirect,
  UnformattedDirect,
  BinaryDirect,
};

// The end of a file met by a READ. Thrown by the record layers and caught by the statement,
// which takes the END branch or reports F6501 (F6405 when `again`).
struct EndOfFile {
  bool again = false;
};

// The write error of a system error number: F6422 for a full disk or quota, else F6421.
Error write_error(int err);

// A file descriptor with one buffer, used either for reading or for writing. Positions are
// byte offsets in the file. Read failures raise F6500; write failures F6422 (disk full) or
// F6421 (write refused). A regular file attached with `map_reads` is read in place through
// a window of the file mapped into memory, which saves copying each byte through the
// buffer; where the system refuses the mapping, reading goes on through the buffer.
class FileBuf {
 public:
  FileBuf() = default;
  FileBuf(const FileBuf&) = delete;
  FileBuf& operator=(const FileBuf&) = delete;
  ~FileBuf();

  void attach(int fd, std::size_t capacity, bool map_reads = false);
  int fd() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Closes the descriptor (after flush() if writing). Does not report errors.
  void release();
  // Closes the descriptor as release() does (the pending bytes must have been written out)
  // and returns the system's error of the close, 0 when there was none: a delayed write
  // error of a network file system may arrive only there.
  int close_file();

  // Logical position: where the next byte is read or written.
  std::int64_t tell() const { return base_ + static_cast<std::int64_t>(idx_); }
  // Moves to `pos` (writes out pending bytes first).
  void seek(std::int64_t pos);

  // --- reading ---
  // Copies up to n bytes; returns the number copied (fewer only at the end of the file).
  std::size_t read(void* dst, std::size_t n);
  // Next byte, or -1 at the end of the file.
  int getc() {
    if (mode_ == Mode::Read && idx_ < len_) return static_cast<unsigned char>(rd_[idx_++]);
    return getc_slow();
  }
  // Bytes available in the buffer from the position on, refilling when it is empty.
  // Returns 0 only at the end of the file.
  std::size_t available(const char*& p);
  void consume(std::size_t n) { idx_ += n; }
  // Bytes available from the position on, at least `want` of them unless the file ends
  // first: the buffer is refilled (and made as large as `want`) while it holds fewer.
  // Returns 0 only at the end of the file. The bytes stay valid until the next call.
  std::size_t ahead(const char*& p, std::size_t want);
  // Whether reads go through a mapping of the file (a regular file, read in place): its bytes
  // can also be read by position (pread) without the buffer.
  bool reads_in_place() const { return map_reads_; }
  // The next text record: its data (bytes up to the first CR or LF) and the position moved
  // past its LF (or to the end of the file). Returns false at the end of the file (no bytes
  // left). The data stay valid until the next call on this FileBuf.
  bool next_line(const char*& data, std::size_t& len);
  // Byte at an absolute position (for walking backwards), -1 beyond the end.
  int byte_at(std::int64_t pos);

  // --- writing ---
  void write(const void* src, std::size_t n);
  void put(char c) {
    if (mode_ == Mode::Write && len_ < cap_) {
      buf_[len_++] = c;
      idx_ = len_;
      return;
    }
    write(&c, 1);
  }
  // Room at the end of the pending bytes for writing in place (the buffer is written out
  // first when it is full). Returns the free bytes from `p` on; commit(n) then takes n of
  // them as written.
  std::size_t room(char*& p) {
    if (mode_ != Mode::Write || len_ == cap_) make_room();
    p = buf_.get() + len_;
    return cap_ - len_;
  }
  void commit(std::size_t n) {
    len_ += n;
    idx_ = len_;
  }
  // Overwrites one byte already written at `pos` (in the buffer, or on disk when the buffer
  // has been written out), leaving the position where it is.
  void patch(std::int64_t pos, unsigned char byte);
  // Writes out pending bytes.
  void flush();
  // Writes out pending bytes and has the system put the file on disk (fsync; a device that
  // cannot be synchronised is taken as it is).
  void sync();
  // Cuts the file at the current position.
  void truncate_here();
  // Size of the file on disk plus pending bytes.
  std::int64_t size();

 private:
  enum class Mode : std::uint8_t { Idle, Read, Write };
  int getc_slow();
  bool refill();  // read mode: keeps bytes from idx_ on, reads more; false when none came
  int map_window();  // refill by mapping: 1 bytes came, 0 none left, -1 mapping refused
  // The buffer made at least `need` bytes (doubling its size), its first `keep` bytes kept.
  void grow_buffer(std::size_t need, std::size_t keep);
  void unmap();
  void to_read();
  void to_write();
  void make_room();

  int fd_ = -1;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_ = 0;
  Mode mode_ = Mode::Idle;
  // Read mode: the bytes read stand at rd_ (the buffer, or within the mapped window).
  const char* rd_ = nullptr;
  std::int64_t base_ = 0;  // file offset of rd_[0] (of buf_[0] when writing)
  std::size_t idx_ = 0;    // position in the buffer
  std::size_t len_ = 0;    // read: valid bytes; write: pending bytes
  bool map_reads_ = false;  // reads may go through a mapping
  void* map_ = nullptr;     // the mapped window, map_len_ bytes from file offset map_off_
  std::size_t map_len_ = 0;
  std::int64_t map_off_ = 0;
  bool again_ = false;       // read again from before the window: map the file whole
  std::int64_t os_pos_ = 0;  // where the descriptor's own offset stands
};

// A connection of a unit (or of the console).
struct Connection {
  int4 unit = 0;
  Kind kind = Kind::FormattedSeq;
  std::string name;       // file name as resolved, for messages ("CON" for the console)
  std::string key;        // full path, lower case, for one-file-one-unit ("" for devices)
  bool device = false;    // connected to a device (console, standard error, null device)
  FileBuf fb;

  Action action = Action::ReadWrite;
  Blank blank = Blank::Null;
  bool scratch = false;
  bool eof = false;       // the last READ met the end of the file
  bool writing = false;   // the last operation was a WRITE (or OPEN created the file)
  bool at_start = false;  // binary record file before its leading marker
  bool broken = false;    // a write failed: closing does not write again
  bool created = false;   // OPEN created the file; its directory entry is not yet synced

  // What a statement leaves open for the next one on the unit, by \ or $ at the end of its
  // format.
  struct LeftOpen {
    bool written = false;         // a written record: the next WRITE continues the line
    bool read = false;            // a read record: the next READ continues in it
    std::string read_data;        // that record's data from where the READ stopped
    std::int64_t read_column = 1; // where in read_data the next READ continues
  } left_open;
};

// The console: one connection for input and one for output, or one for both when standard
// input and standard output are both terminals.
struct Console {
  Connection in;
  Connection out;
  bool shared = false;      // standard input and output are both terminals
  bool in_terminal = false; // standard input is a terminal (130-character lines)
  bool owed = false;        // a line end is owed on the output
  bool open_line = false;   // the last record was left open by \ or $
};

Console& console();

struct StatementState;  // statement.hpp
class FormatCache;      // formatted.cpp

// The state of a run, in one object: the unit table (at most 63 connected units besides the
// console), the console, the command-line words that serve blank file names with the cursor
// of the next unused one, the error context, the statement in progress and the compiled
// formats. run() makes one for its run; outside a run (the library's tests, a program that
// calls the library without run()) the library uses one for the process.
inline constexpr int kMaxUnits = 63;
struct Runtime {
  std::unique_ptr<Connection> slots[kMaxUnits];
  std::size_t last_slot = 0;  // where the last unit looked up was found: looked at first
  Console con;
  std::vector<std::string> words;
  std::size_t cursor = 0;
  bool console_ready = false;
  unsigned scratch_counter = 0;
  ErrorContext error;
  // made on first use by their owners, who alone know their types
  std::unique_ptr<StatementState, void (*)(StatementState*)> statement{nullptr, nullptr};
  std::unique_ptr<FormatCache, void (*)(FormatCache*)> formats{nullptr, nullptr};

  Runtime() = default;
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();
  // Forgets every connection (descriptors are closed without writing anything; scratch files
  // are deleted), the console state, the statement in progress, the compiled formats and the
  // error context, and starts over with the given command-line words.
  void reset(std::vector<std::string> words = {});
};
// The runtime in use.
extern Runtime* runtime_in_use;  // runtime.cpp
inline Runtime& rt() { return *runtime_in_use; }
// Puts `r` in use until the scope ends, and the runtime in use before it back then.
class RuntimeScope {
 public:
  explicit RuntimeScope(Runtime& r);
  ~RuntimeScope();
  RuntimeScope(const RuntimeScope&) = delete;
  RuntimeScope& operator=(const RuntimeScope&) = delete;

 private:
  Runtime* previous_;
};
// Connects the console (once per run): standard input and output, shared when both are
// terminals.
void setup_console();

// File-name rules (names.cpp).
// What a name connects to instead of a file.
enum class Device : std::uint8_t {
  None,     // a file
  Console,  // CON, USER: the console
  Error,    // ERR: standard error
  Null,     // NUL: the null device, which any number of units may share
  Absent,   // printers and serial lines, which this system does not have
};
Device device_of(std::string_view name);
// The name without its leading and trailing blanks.
std::string_view trim_blanks(std::string_view s);
// Name rules 2 and 3 for a blank name: the next command-line word, else the console question.
std::string blank_name(int4 unit);

// The end-of-run closing: every connected unit in table order as by CLOSE without STATUS,
// then the console's owed line end. Raises the first error met.
void close_all_units();

// Writes one output record to the console with its carriage control; `left_open` when the
// record ends with \ or $.
void console_write_record(const char* data, std::size_t len, bool left_open);
// Writes raw bytes to standard output.
void console_raw(const char* data, std::size_t len);
// Reads the next console record (writing an owed line end first when the connection is
// shared). Returns false at the end of the file.
bool console_next_line(const char*& data, std::size_t& len);
// Writes the owed line end, if any.
void console_settle();

// The unit's connection for a statement; connects the unit implicitly when it is neither
// connected nor preconnected (status OLD for a READ, UNKNOWN for a WRITE). Preconnected
// console units give the console's input or output connection.
Connection& unit_for(int4 unit, bool for_write, bool unformatted);

// Names the statement in progress for error reports: the connection's name, referred to
// (the unit table copies it into the context before it frees the connection).
inline void set_context(const char* operation, const Connection& c) {
  refer_error_context(operation, c.name);
}

// Text records of a formatted sequential file or the console.
// Next record of the connection; false at the end of the file.
bool next_record(Connection& c, const char*& data, std::size_t& len);
// Writes one formatted record (CR LF after it unless left open).
void write_record(Connection& c, const char* data, std::size_t len, bool left_open);
// Applies the first-write rule before a WRITE: cuts the file at the position.
void begin_writing(Connection& c);
// Completes what was being written before a READ, REWIND, BACKSPACE or CLOSE.
void end_writing(Connection& c);

// Binary record files (binary_records.cpp). An unformatted statement keeps where it stands
// in the blocks of its record in a RecordBlocks of its own.
struct RecordBlocks {
  int len = -1;                  // length byte L of the current block, -1: none
  std::size_t left = 0;          // data bytes still to come (read) or room left (write)
  std::int64_t lead = -1;        // file position of the provisional leading byte (write)
  std::int64_t bytes_left = -1;  // known record length still to write, -1: unknown
  std::size_t fill = 0;          // data bytes in the current written block
  std::uint64_t passed = 0;      // data bytes of its record the READ passed over at its end
};
void bin_read_begin(Connection& c, RecordBlocks& b);
void bin_read_item(Connection& c, RecordBlocks& b, void* p, std::size_t n);
// Passes over the rest of the record; the bytes passed over are counted in b.passed.
void bin_read_end(Connection& c, RecordBlocks& b);
void bin_write_begin(Connection& c, RecordBlocks& b, std::int64_t known_length);
void bin_write_item(Connection& c, RecordBlocks& b, const void* p, std::size_t n);
void bin_write_end(Connection& c, RecordBlocks& b);
// Finishes a written file: marker when still at the start, end-of-file byte, write out.
void bin_finish(Connection& c);
void bin_rewind(Connection& c);
void bin_backspace(Connection& c);

}  // namespace io::detail
