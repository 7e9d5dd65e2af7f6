// Helpers of the end-to-end tests: a fresh temporary directory per test, files in it, and
// running a built program there with given standard input (through a pipe or a
// pseudo-terminal), capturing standard output, standard error and the exit status.
#pragma once

#include <string>
#include <vector>

#include "io/errors.hpp"
#include "test_support.hpp"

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

// Whether the tests run under AddressSanitizer, whose shadow memory needs more address space
// than a limited process has.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

std::string realdata_dir();
bool realdata_available();
// The build named the directory of the real model files: they must be there.
bool realdata_required();

// The shared test support (test_support.hpp) under the names the end-to-end tests use.
using support::TempDir;
using support::slurp;
using support::spit;
using support::crlf;
using support::lf;
using support::framed;
using support::unframe;
using support::real_at;
using support::i4;
using support::r4;
using support::header;
using support::reals;
using support::LayerRecord;
using support::layer_records;
using support::head_file;
using support::basic_package;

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

// Runs `argv` (a program and its arguments) in `dir` under strace, standard input from
// `input`: the system calls named in `calls` are logged with the files of their descriptors
// to `log` ("" for none), and each rule of `inject` is given as "-e inject=RULE". The
// sanitizers' leak checker, which cannot run in a traced process, is turned off.
Result run_traced(const std::string& dir, const std::string& input, const std::vector<std::string>& argv,
                  const std::vector<std::string>& calls, const std::vector<std::string>& inject,
                  const std::string& log = "");

// Runs `exe` in `dir` on a pseudo-terminal (standard input, output and error all the
// terminal), typing `input` line by line as each is asked for. `out` gets everything the
// terminal showed, with the echo of the typed input.
Result run_pty(const std::string& exe, const std::string& dir, const std::vector<std::string>& lines,
               const std::vector<std::string>& args = {}, int timeout_s = 60);

// The report of run-time error F<number> on standard error, naming `operation` and `file`:
// the library's message for its own numbers, the programs' texts (as the README lists them)
// for theirs (66xx).
std::string report(int number, const std::string& operation, const std::string& file);
// The same for an error of the library, named.
inline std::string report(io::Error error, const std::string& operation, const std::string& file) {
  return report(static_cast<int>(error), operation, file);
}
// The same for an error whose message the program completes with the figures of the case:
// the message, ": ", then `detail`.
std::string report(int number, const std::string& operation, const std::string& file,
                   const std::string& detail);

// The text of v under Fw.d as the programs write it (no leading zero before the point, w
// asterisks when too wide), for a value whose digits are not at a tie of the last decimal
// (there the C library's rounding may differ from the programs').
std::string fixed_field(float v, int w, int d);

// The names in a directory (without . and ..), sorted.
std::vector<std::string> names_in(const std::string& dir);

}  // namespace e2e
