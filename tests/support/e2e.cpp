/*
 * Runs programs as child processes for end-to-end tests and builds the texts their results are
 * compared with. One runner feeds input through pipes, another types lines on a pseudo-terminal,
 * and a third wraps the command in strace before handing it to the pipe runner. Each gathers the
 * output into a Result while the child runs, then reaps the child under a time limit to get its
 * status. The remaining helpers locate the programs and the real data, list directories, and
 * compose expected error reports and number fields.
 */
#include "e2e.hpp"

#include "io/errors.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef BIN_DIR
#define BIN_DIR "."
#endif

namespace e2e {

#ifndef REALDATA_DIR
#define REALDATA_DIR "../shared/realdata"
#endif
#ifndef REALDATA_REQUIRED
#define REALDATA_REQUIRED 0
#endif

std::string realdata_dir() { return REALDATA_DIR; }
bool realdata_required() { return REALDATA_REQUIRED != 0; }
bool realdata_available() {
  struct stat st;
  return ::stat((realdata_dir() + "/README.md").c_str(), &st) == 0;
}

std::string program(const std::string& name) { return std::string(BIN_DIR) + "/" + name; }

namespace {

// The pointers returned point into the strings of store, so store must stay alive and unchanged
// until execv. It is filled completely before any address is taken, because a later push_back
// could move the strings.
std::vector<char*> argv_of(const std::string& exe, const std::vector<std::string>& args,
                           std::vector<std::string>& store) {
  store.clear();
  store.push_back(exe);
  for (const auto& a : args) store.push_back(a);
  std::vector<char*> v;
  for (auto& s : store) v.push_back(s.data());
  v.push_back(nullptr);
  return v;
}

// Polls about every millisecond so that a hanging child cannot block the test. Past the deadline
// the child is killed and still reaped, leaving no zombie. Death by a signal gives 128 plus its
// number, as in a shell: SIGKILL gives 128 + 9 = 137.
int wait_status(pid_t pid, int timeout_s, bool& killed) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int st = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &st, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      killed = true;
      break;
    }
    ::usleep(1000);
  }
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

// The call names are joined with commas, so read and write become trace=read,write, while each
// injection rule gets its own -e option. argv starts with the program to trace, since strace takes
// the first word after its options as the command.
Result run_traced(const std::string& dir, const std::string& input, const std::vector<std::string>& argv,
                  const std::vector<std::string>& calls, const std::vector<std::string>& inject,
                  const std::string& log) {
  std::string trace;
  for (const std::string& c : calls) trace += (trace.empty() ? "" : ",") + c;
  // LeakSanitizer does not work under ptrace, so leak detection is turned off. The setting goes
  // last because a later ASAN option overrides an earlier one; the caller's other options are
  // kept.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> args = {"-qq", "-y", "-o", log.empty() ? "/dev/null" : log, "-e", "trace=" + trace,
                                   "-E", std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0"};
  for (const std::string& rule : inject) args.insert(args.end(), {"-e", "inject=" + rule});
  args.insert(args.end(), argv.begin(), argv.end());
  return run("/usr/bin/strace", dir, input, args);
}

Result run(const std::string& exe, const std::string& dir, const std::string& input,
           const std::vector<std::string>& args, int timeout_s) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe failed");
  std::vector<std::string> store;
  auto argv = argv_of(exe, args, store);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The child must drop its copy of the write end in[1], or its standard input would never reach
    // end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    // The directory changes before execv, so a relative exe is looked up from dir. Status 126
    // means the directory could not be entered, 127 that the program could not be started.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);
  Result r;
  std::size_t sent = 0;
  bool in_open = true;
  if (input.empty()) {
    ::close(in[1]);
    in_open = false;
  }
  bool out_open = true, err_open = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  // Both outputs are drained in one loop, because a child blocked on a full error pipe would never
  // finish its standard output. The loop ends when both are closed, even if input is left unsent.
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_open) fds[n++] = {in[1], POLLOUT, 0};
    ::poll(fds, n, 100);
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      char buf[65536];
      if (fds[i].fd == in[1]) {
        ssize_t w = ::write(in[1], input.data() + sent, input.size() - sent);
        if (w > 0) sent += static_cast<std::size_t>(w);
        // SIGPIPE is ignored, so a child that no longer reads its input shows up as a failed
        // write; sending stops, but its output is still collected.
        if (w < 0 || sent == input.size()) {
          ::close(in[1]);
          in_open = false;
        }
        continue;
      }
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        if (fds[i].fd == out[0]) out_open = false;
        else err_open = false;
        continue;
      }
      (fds[i].fd == out[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  if (in_open) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  bool killed = false;
  // After a timeout the child gets up to five more seconds to end before it is killed.
  r.status = wait_status(pid, 5, killed);
  return r;
}

// The terminal serves as the child's input, output and error stream, so everything, echoed input
// included, lands in r.out and r.err stays empty.
Result run_pty(const std::string& exe, const std::string& dir, const std::vector<std::string>& lines,
               const std::vector<std::string>& args, int timeout_s) {
  std::vector<std::string> store;
  auto argv = argv_of(exe, args, store);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  Result r;
  std::size_t next = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  auto quiet_since = std::chrono::steady_clock::now();
  for (;;) {
    pollfd p{master, POLLIN, 0};
    int k = ::poll(&p, 1, 20);
    if (k > 0) {
      char buf[4096];
      ssize_t got = ::read(master, buf, sizeof buf);
      // On Linux, reading the master fails with EIO once no process holds the terminal open, so an
      // error counts as the end too.
      if (got <= 0) break;  // the program ended
      r.out.append(buf, static_cast<std::size_t>(got));
      quiet_since = std::chrono::steady_clock::now();
      continue;
    }
    // the program waits: type the next line once the terminal has been quiet a moment
    if (next < lines.size() &&
        std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(150)) {
      // The Enter key sends a carriage return, which the terminal's default input mode turns into
      // a newline.
      std::string l = lines[next++] + "\r";
      if (::write(master, l.data(), l.size()) < 0) break;
      quiet_since = std::chrono::steady_clock::now();
    }
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  ::close(master);
  bool killed = false;
  r.status = wait_status(pid, 5, killed);
  return r;
}

}  // namespace e2e

namespace e2e {

namespace {
// The messages of the programs' own errors, as the README's table gives them (built on first
// use: tables of test cases call report() while they are initialised).
const std::map<int, std::string>& program_messages() {
  static const std::map<int, std::string> messages = {
    {6609, "a cell lies outside the model grid"},
    {6622, "column number less than 1"},
    {6630, "base name too long: it needs a blank within 80 characters and room for the extension"},
    {6631, "the cell key ROW x 1000 + COLUMN of task 5 needs NCOL at most 999 and NROW at most 99999"},
    {6632, "more cells in the cell list than task 3 has hydrograph files for (at most 600)"},
    {6633, "the array record holds more values than the grid of the .bas file has cells"},
    {6634, "a layer record of the heads of the last run is of another grid than modbas.inp"},
  };
  return messages;
}
}  // namespace

// The programs' own messages take precedence; other numbers get the library's text.
std::string report(int number, const std::string& operation, const std::string& file) {
  auto program = program_messages().find(number);
  return support::report(number, operation, file,
                         program != program_messages().end() ? program->second
                                                             : std::string(io::message_text(number)));
}

std::string report(int number, const std::string& operation, const std::string& file,
                   const std::string& detail) {
  std::string r = report(number, operation, file);
  // The detail goes before the report's last two characters, which stay at the end.
  r.insert(r.size() - 2, ": " + detail);
  return r;
}

std::string fixed_field(float v, int w, int d) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", d, static_cast<double>(v));
  std::string s = b;
  if (s.rfind("0.", 0) == 0) s.erase(0, 1);
  if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> v;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) v.emplace_back(e->d_name);
    ::closedir(d);
  }
  // readdir gives no fixed order, so sorting makes the list comparable. A directory that cannot be
  // opened gives an empty list.
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace e2e
