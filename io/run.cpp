// The run frame: connects the console, takes the command-line words, sets the floating-point
// traps, turns a run-time error (or a trapped floating-point error) into its report on
// standard error, and closes every unit at the end.

#include <setjmp.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <new>
#include <string>

#include "runtime.hpp"

namespace io {

using namespace io::detail;

namespace {

void write_report(const RunTimeError& e) {
  std::string text = report_text(e);
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(2, text.data() + done, text.size() - done);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
}

// The end-of-run closing; an error in it is reported and ends the closing.
int close_all() {
  try {
    close_all_units();
  } catch (const RunTimeError& e) {
    write_report(e);
    return 1;
  }
  return 0;
}

// Where a floating-point trap returns to: the run frame, which reports it there (nothing but
// the jump runs in the signal handler).
//
// The jump leaves the frames between run() and the instruction that trapped without running
// their destructors. Which frames those are: for SIGFPE, main_program and the program's own
// procedures under it, which trap in their arithmetic (the library's editors use integer
// arithmetic only and its value readers check a magnitude before they convert it, so no
// frame of the library traps); for SIGBUS, those and the frames of the one statement
// reading a binary record file in place (Read::add or Read::end, the statement, the
// unformatted transfer, the block reader and the file buffer), down to the copy from the
// mapped window, none of which holds an object with a destructor. No destructor there
// matters, as the run ends at the jump: what the library owns (the connections and their
// buffers, the statement in progress and its transfer, the compiled formats) lives in the
// Runtime of run()'s own frame, which the jump does not leave; the end-of-run closing below
// then writes out and closes every unit, and the Runtime is destroyed with the frame. A
// statement object of the program left in a crossed frame only leaves its statement marked
// in progress, which nothing reads after the jump (the closing begins no statement). What
// the program's crossed frames hold themselves (its arrays) is memory that the process
// gives back when it exits after the run.
sigjmp_buf g_frame;
volatile sig_atomic_t g_trap_number = 0;
constexpr int kFromMathTrap = 1, kFromFileCut = 2;

void on_fpe(int, siginfo_t* info, void*) {
  MathError number = MathError::Invalid;
  if (info) {
    if (info->si_code == FPE_FLTDIV || info->si_code == FPE_INTDIV) number = MathError::DivideByZero;
    if (info->si_code == FPE_FLTOVF) number = MathError::Overflow;
  }
  g_trap_number = static_cast<int>(number);
  siglongjmp(g_frame, kFromMathTrap);
}

// A binary record file is read in place through a mapping: when another program cuts the
// file while it is read, the bytes that were there are gone and touching them raises
// SIGBUS. The run frame reports it as a read failure of the statement's file.
void on_bus_error(int) { siglongjmp(g_frame, kFromFileCut); }

// The state of a new run: the command-line words for blank names and the console.
void start_run(int argc, char** argv) {
  Runtime& r = rt();
  r.words.clear();
  for (int i = 1; i < argc; ++i) r.words.emplace_back(argv[i]);
  r.cursor = 0;
  setup_console();
}

}  // namespace

int run(int argc, char** argv, void (*main_program)()) {
  Runtime runtime;
  RuntimeScope in_use(runtime);
  start_run(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);

  struct sigaction sa{};
  sa.sa_sigaction = on_fpe;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  // the handlers jump back into this frame: they are the caller's again when the run is over
  struct sigaction callers_fpe{}, callers_bus{};
  ::sigaction(SIGFPE, &sa, &callers_fpe);
  struct sigaction bus{};
  bus.sa_handler = on_bus_error;
  sigemptyset(&bus.sa_mask);
  ::sigaction(SIGBUS, &bus, &callers_bus);

  volatile int status = 0;
  const int from = sigsetjmp(g_frame, 1);
  if (from == 0) {
    std::feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    try {
      main_program();
    } catch (const RunTimeError& e) {
      fedisableexcept(FE_ALL_EXCEPT);
      write_report(e);
      status = 1;
    } catch (const std::bad_alloc&) {
      fedisableexcept(FE_ALL_EXCEPT);
      write_report(RunTimeError(static_cast<int>(Error::OutOfMemory), "WRITE", ""));
      status = 1;
    }
  } else if (from == kFromFileCut) {
    fedisableexcept(FE_ALL_EXCEPT);
    try {
      fail(Error::ReadFailure);
    } catch (const RunTimeError& e) {
      write_report(e);
    }
    status = 1;
  } else {
    // back from a floating-point trap in the program's arithmetic
    fedisableexcept(FE_ALL_EXCEPT);
    std::feclearexcept(FE_ALL_EXCEPT);
    write_report(RunTimeError(g_trap_number, true));
    status = 1;
  }
  fedisableexcept(FE_ALL_EXCEPT);
  if (close_all() != 0) status = 1;
  ::sigaction(SIGFPE, &callers_fpe, nullptr);
  ::sigaction(SIGBUS, &callers_bus, nullptr);
  return status;
}

int run(int argc, char** argv, void (*main_program)(), std::string_view help,
        std::string_view version) {
  if (argc == 2) {
    const std::string_view word = argv[1];
    if (word == "--help" || word == "--version") {
      const std::string_view text = word == "--help" ? help : version;
      return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0
                 ? 0
                 : 1;
    }
  }
  return run(argc, argv, main_program);
}

}  // namespace io
