// Helpers of the end-to-end tests: a fresh temporary directory per test, files in it, and
// running a built program there with given standard input (through a pipe or a
// pseudo-terminal), capturing standard output, standard error and the exit status.
#pragma once

#include <string>
#include <vector>

// The real model files: a test on them skips when they are not beside the repository, and
// fails when the build names their directory (REALDATA_DIR) and they are not there.
#define REQUIRE_REALDATA()                                                                 \
  do {                                                                                     \
    if (!e2e::realdata_available()) {                                                      \
      if (e2e::realdata_required())                                                        \
        FAIL() << "the real model files are not at " << e2e::realdata_dir();               \
      GTEST_SKIP() << "the real model files are not at " << e2e::realdata_dir();           \
    }                                                                                      \
  } while (0)

namespace e2e {

std::string realdata_dir();
bool realdata_available();
// The build named the directory of the real model files: they must be there.
bool realdata_required();

// A fresh temporary directory, removed with its contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

struct Result {
  int status = -1;       // exit status, or 128 + signal number
  std::string out;       // standard output
  std::string err;       // standard error
};

// Path of a built program ("brevonix", "tarsolen", "xyzgrid").
std::string program(const std::string& name);

// Runs `exe` with `args` in directory `dir`, standard input from `input` through a pipe.
// Kills the program after `timeout_s` seconds (status then 128 + 9).
Result run(const std::string& exe, const std::string& dir, const std::string& input = "",
           const std::vector<std::string>& args = {}, int timeout_s = 60);

// Runs `exe` in `dir` on a pseudo-terminal (standard input, output and error all the
// terminal), typing `input` line by line as each is asked for. `out` gets everything the
// terminal showed, with the echo of the typed input.
Result run_pty(const std::string& exe, const std::string& dir, const std::vector<std::string>& lines,
               const std::vector<std::string>& args = {}, int timeout_s = 60);

// Bytes of a file anywhere.
std::string slurp(const std::string& path);
void spit(const std::string& path, const std::string& bytes);

// Text records with CR LF endings: joins the lines, each followed by "\r\n".
std::string crlf(const std::vector<std::string>& lines);
// A text file with LF endings.
std::string lf(const std::vector<std::string>& lines);

// Binary record framing: a file of the given records ("K", blocks, end byte 130).
std::string framed(const std::vector<std::string>& records);
// The logical records of a file in the binary record framing (the inverse of framed()).
std::vector<std::string> unframe(const std::string& file);
// The i-th REAL*4 of a record.
float real_at(const std::string& record, std::size_t i);
// The bytes of a little-endian int32 / float.
std::string i4(int v);
std::string r4(float v);
// A head-file header record: KSTP, KPER, PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY.
std::string header(int kstp, int kper, float pertim, float totim, const std::string& text,
                   int ncol, int nrow, int ilay);
// An array record of reals.
std::string reals(const std::vector<float>& values);

// One layer record of a head file: KSTP, KPER, ILAY and the heads row by row (PERTIM and
// TOTIM 1.0, TEXT "            HEAD").
struct LayerRecord {
  int kstp, kper, ilay;
  std::vector<float> heads;
};
// The header and array records of the layers, for a grid of ncol columns and nrow rows.
std::vector<std::string> layer_records(const std::vector<LayerRecord>& layers, int ncol, int nrow);
// A head file of those layer records in the binary framing.
std::string head_file(const std::vector<LayerRecord>& layers, int ncol, int nrow);
// A basic-package file's first three lines: two titles, then NLAY NROW NCOL (and 1 4) in I10.
// The report of run-time error F<number> on standard error, naming `operation` and `file`:
// the library's message for its own numbers, the programs' texts (as the README lists them)
// for 6601 to 6630.
std::string report(int number, const std::string& operation, const std::string& file);

std::string basic_package(int nlay, int nrow, int ncol, const std::string& title = "Generated model");

}  // namespace e2e
