// Writing head files: the suite's framing through the record I/O library, markers and
// streams on their own. Every output goes to a temporary name beside the final one and is
// renamed only when complete and on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "headfile.hpp"

namespace headconv {

// Removes the temporary file of the output under construction, if any; safe in a signal
// handler.
void remove_pending_output() noexcept;

// Writes to standard error the unfinished outputs a failure could not remove (the system
// refused to), one line each; after the failure's own message.
void tell_left_behind() noexcept;

// An output named as one of the command's inputs: what the command line asks cannot be done
// (exit status 2), since writing it would destroy the input.
struct InputAsOutput {
  std::string output;  // the output as named
  std::string what;    // which input it is, and how
};

// Refuses (InputAsOutput) an output that is one of `inputs`: the same file on the same device,
// whatever the path (the same name, through ./ or another directory, a hard link, a symbolic
// link either way), or a name that resolves to an input's. Inputs that cannot be found are
// left to the reading to report. Touches nothing.
void refuse_input_as_output(const std::string& output, const std::vector<std::string>& inputs);

// An output file under construction. The destructor removes the temporary file unless
// commit() renamed it; an interrupt (SIGINT, SIGTERM, SIGHUP) removes it too.
class Output {
 public:
  // `inputs`: every file the command reads. An output that is one of them is refused with
  // InputAsOutput here, before any file is created: every command that writes a file makes it
  // through this constructor, and so gets the refusal.
  Output(std::string final_name, const std::vector<std::string>& inputs);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  const std::string& temp() const { return temp_; }
  const std::string& final_name() const { return final_; }
  // Flushes the temporary file to disk, renames it to the final name and flushes the
  // directory. FileError on failure (the temporary file is then removed).
  void commit();

 private:
  std::string final_;
  std::string temp_;
  bool done_ = false;
};

// The suite's framing, single precision, written on a unit of the record I/O library.
class SuiteWriter {
 public:
  explicit SuiteWriter(const std::string& name);
  ~SuiteWriter();  // discards the file when close() was not reached
  SuiteWriter(const SuiteWriter&) = delete;
  SuiteWriter& operator=(const SuiteWriter&) = delete;

  // One layer record: the header (PERTIM and TOTIM as pertim4, totim4) and cells values,
  // REAL*4 little-endian (at any alignment).
  void record(const Header& h, const void* values);
  // Finishes the file (end-of-file byte) and writes it out.
  void close();

 private:
  bool open_ = false;
};

// Fortran records with 4-byte markers or plain streams, in either byte order and precision.
class RawWriter {
 public:
  RawWriter(const std::string& name, Layout layout,
            std::int64_t max_subrecord = RecordReader::kMaxSubrecord);
  ~RawWriter();
  RawWriter(const RawWriter&) = delete;
  RawWriter& operator=(const RawWriter&) = delete;

  // One layer record from single-precision values.
  void record(const Header& h, const float* values);
  // One layer record whose values the caller puts in place, with no copy between: writes the
  // header and returns where the h.cells() single-precision little-endian values go, in the
  // writer's buffer; end_values() then completes the record. nullptr when the layout takes
  // the values otherwise (double precision, a record of subrecords): then record().
  char* begin_values(const Header& h);
  void end_values();
  void close();

 private:
  void header(const Header& h);
  char* room(std::size_t n);
  void put(const void* p, std::size_t n);
  void flush();
  void marked(const char* p, std::int64_t n);
  void marker(std::int32_t v);

  std::string name_;
  Layout layout_;
  std::int64_t max_sub_;
  int fd_ = -1;
  std::vector<char> buf_;
  std::size_t len_ = 0;
  std::vector<char> conv_;
  std::int64_t pending_ = -1;  // the bytes of the values begin_values() gave room for
};

}  // namespace headconv
