// Running a command and the one place that reports its failure; the progress line.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "commands.hpp"
#include "io/errors.hpp"
#include "model_grid.hpp"
#include "output.hpp"

namespace headconv {
namespace {

// The input file, named when it shrinks under the mapping that reads it.
char g_input[4096];

// Runs inside a signal handler, where stdio must not be used, so the message goes out in three
// bare write calls from text that already stands in static storage.
extern "C" void on_bus_error(int) {
  static const char a[] = "headconv: ";
  static const char b[] = ": the file became shorter while it was read\n";
  (void)!::write(2, a, sizeof a - 1);
  (void)!::write(2, g_input, std::strlen(g_input));
  (void)!::write(2, b, sizeof b - 1);
  // Comes before _exit, which runs no destructors and no atexit handlers, so nothing later would
  // do it.
  remove_pending_output();
  ::_exit(1);
}

void name_input(const std::string& file) {
  // The handler should not have to reach into a std::string, so a copy is made beforehand; a name
  // longer than 4095 bytes is cut.
  std::snprintf(g_input, sizeof g_input, "%s", file.c_str());
  ::signal(SIGBUS, on_bus_error);
}

}  // namespace

[[noreturn]] void fail_data(const std::string& file, const DataError& e) { throw Failure{file, e.offset, e.what}; }

[[noreturn]] void fail_model(const ModelFileError& e) {
  // A negative line number means that none is known, and the byte offset is passed on instead.
  if (e.line >= 0) throw Failure{e.file, -1, "line " + num(e.line) + ": " + e.what};
  throw Failure{e.file, e.offset, e.what};
}

void write_text_output(const std::string& out, const std::vector<std::string>& inputs, const std::string& text) {
  if (out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);  // run_command checks that it arrived
    return;
  }
  // Stands outside the try, so what its constructor throws goes to the caller as it is and is not
  // turned into a Failure here.
  Output file(out, inputs);
  try {
    // The x makes fopen fail when the temporary name exists already, so no other file is
    // overwritten.
    FILE* fp = std::fopen(file.temp().c_str(), "wbx");
    if (!fp) {
      int err = errno;
      throw FileError{std::string("cannot create: ") + std::strerror(err)};
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    // fclose comes first in the test so that the file is closed even after a short write, and
    // because buffered bytes may fail only then.
    if (std::fclose(fp) != 0 || !ok) {
      int err = errno;
      throw FileError{std::string("cannot write: ") + std::strerror(err)};
    }
    file.commit();
  } catch (const FileError& e) {
    throw Failure{out, -1, e.what};
  }
}

std::string io_failure_text(const io::RunTimeError& e) {
  std::string msg = e.message().empty() ? std::string(io::message_text(e.number(), e.math())) : e.message();
  char n[16];
  // Number 29 becomes F0029, or M0029 when math() holds.
  std::snprintf(n, sizeof n, "%c%04d", e.math() ? 'M' : 'F', e.number());
  return "run-time error " + std::string(n) + ": " + e.operation() + "(" + e.file() + ") - " + msg;
}

int run_command(const Command& c) {
  const std::string file = c.input();
  try {
    name_input(file);
    int status = c.run();
    // what went to standard output must have arrived there, or the run has failed
    errno = 0;
    // ferror also remembers a write that failed earlier, for which errno is 0 by now; the message
    // then ends without a reason.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      int err = errno;
      std::fprintf(stderr, "headconv: standard output: cannot write%s%s\n", err ? ": " : "",
                   err ? std::strerror(err) : "");
      return 1;
    }
    return status;
  } catch (const InputAsOutput& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "headconv: %s: %s\n", e.output.c_str(), e.what.c_str());
    return 2;  // what the command line asks cannot be done, and nothing was written
  } catch (const Failure& f) {
    std::fflush(stdout);
    if (f.offset >= 0)
      std::fprintf(stderr, "headconv: %s: at byte %lld: %s\n", f.file.c_str(), static_cast<long long>(f.offset),
                   f.what.c_str());
    else
      std::fprintf(stderr, "headconv: %s: %s\n", f.file.c_str(), f.what.c_str());
  } catch (const FileError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "headconv: %s: cannot read: %s\n", file.c_str(), e.what.c_str());
  } catch (const io::RunTimeError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "headconv: %s\n", io_failure_text(e).c_str());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "headconv: %s: not enough memory for one record\n", file.c_str());
  }
  // Reached from the handlers that do not return, thus not for InputAsOutput.
  tell_left_behind();
  return 1;
}

Progress::Progress(const std::string& what, std::int64_t total)
    : what_(what), total_(total), on_(total > 100'000'000 && ::isatty(2)) {}

void Progress::at(std::int64_t pos) {
  if (!on_) return;
  // on_ implies a total above 100,000,000, so this cannot divide by zero: 150,000,000 of
  // 200,000,000 gives 75.
  int pct = static_cast<int>(pos * 100 / total_);
  if (pct == last_) return;
  last_ = pct;
  std::fprintf(stderr, "\rheadconv: %s: %3d%%", what_.c_str(), pct);
  std::fflush(stderr);
}

void Progress::done() {
  if (!on_) return;
  on_ = false;
  std::fprintf(stderr, "\rheadconv: %s: 100%%\n", what_.c_str());
}

}  // namespace headconv
