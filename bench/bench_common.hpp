// Shared by the benchmarks: the generated values and the plain writers (std::to_chars and
// snprintf) that the library is measured against.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <span>
#include <vector>

#include "io/io.hpp"
#include "test_support.hpp"

namespace bench {

// The framing, files and header records of the shared test support.
using support::append_record;
using support::slurp;
using support::spit;

// The 44-byte header record of a layer record, TEXT "            HEAD".
inline std::string head_header(std::int32_t kstp, std::int32_t kper, float pertim, float totim,
                               std::int32_t ncol, std::int32_t nrow, std::int32_t ilay) {
  return support::header(kstp, kper, pertim, totim, "            HEAD", ncol, nrow, ilay);
}

// Reads the layer records of the head file connected to `unit` to its end, as brevonix reads
// them: the header record, then the array in one item, into `array` (which holds a layer).
// Returns the layer records read.
inline int read_head_records(io::int4 unit, std::span<float> array) {
  int records = 0;
  for (;;) {
    io::int4 kstp, kper, ncol, nrow, ilay;
    io::real4 pertim, totim;
    io::Chars<16> text;
    io::Read h(unit, io::UNFORMATTED, io::END);
    h(kstp)(kper)(pertim)(totim)(text)(ncol)(nrow)(ilay);
    if (!h.end()) return records;
    io::Read a(unit, io::UNFORMATTED);
    a(array.first(static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol)));
    a.end();
    ++records;
  }
}

// The brevonix built beside the benchmark.
inline std::string brevonix_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brevonix").string();
}

// Runs brevonix in `dir`; returns its exit status (-1 when it did not exit normally).
inline int run_brevonix(const std::string& exe, const std::filesystem::path& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execv(exe.c_str(), argv);
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The i-th value of the formatted-output and list-input workloads: m / 997 with |value| in
// [1, 999]. Computed in REAL*4 arithmetic, so the Fortran programs compute the same bits.
// A quotient m / 997 is never within a rounding unit of a tie at two decimals, and its
// magnitude is at least 1, so every writer has the same text for it (a magnitude below 1
// would be written without the zero in front of the point by the library).
inline float value(std::int64_t i) {
  std::int64_t m = (i * 7919) % 1990001 - 995000;
  m += m >= 0 ? 997 : -997;
  return static_cast<float>(m) / 997.0f;
}

inline std::vector<float> values(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = value(static_cast<std::int64_t>(i));
  return v;
}

// A head of the task-5 model: set s, layer l (0-based), row r, column c (0-based); in
// [10, 913].
inline float head(int s, int l, int r, int c) {
  std::int64_t h = ((static_cast<std::int64_t>(s) * 10 + l) * 200 + r) * 200 + c;
  std::int64_t m = (h * 7919 + 12345) % 900001;
  return static_cast<float>(m + 9970) / 997.0f;
}

// Output into a file through a large buffer, written out with fwrite.
class Out {
 public:
  explicit Out(const char* path) : f_(std::fopen(path, "wb")), buf_(1 << 20) {}
  ~Out() { close(); }
  bool ok() const { return f_ != nullptr; }
  // Room for n more characters.
  char* room(std::size_t n) {
    if (len_ + n > buf_.size()) flush();
    return buf_.data() + len_;
  }
  void advance(std::size_t n) { len_ += n; }
  void flush() {
    if (len_ && f_) std::fwrite(buf_.data(), 1, len_, f_);
    len_ = 0;
  }
  void close() {
    flush();
    if (f_) std::fclose(f_);
    f_ = nullptr;
  }

 private:
  std::FILE* f_;
  std::vector<char> buf_;
  std::size_t len_ = 0;
};

// Fw.2 of v with std::to_chars, right-justified in w columns (asterisks when too long).
inline char* put_f2(char* p, int w, float v) {
  char tmp[64];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed, 2);
  int len = static_cast<int>(r.ptr - tmp);
  if (len > w) {
    std::memset(p, '*', static_cast<std::size_t>(w));
  } else {
    std::memset(p, ' ', static_cast<std::size_t>(w - len));
    std::memcpy(p + (w - len), tmp, static_cast<std::size_t>(len));
  }
  return p + w;
}

// Iw of k with std::to_chars.
inline char* put_i(char* p, int w, int k) {
  char tmp[16];
  auto r = std::to_chars(tmp, tmp + sizeof tmp, k);
  int len = static_cast<int>(r.ptr - tmp);
  if (len > w) {
    std::memset(p, '*', static_cast<std::size_t>(w));
  } else {
    std::memset(p, ' ', static_cast<std::size_t>(w - len));
    std::memcpy(p + (w - len), tmp, static_cast<std::size_t>(len));
  }
  return p + w;
}

// Records of (10F8.2) with std::to_chars, CR LF after each.
inline void write_f82_to_chars(const char* path, const std::vector<float>& v) {
  Out out(path);
  for (std::size_t i = 0; i < v.size(); i += 10) {
    char* p = out.room(96);
    char* q = p;
    for (std::size_t k = i; k < i + 10 && k < v.size(); ++k) q = put_f2(q, 8, v[k]);
    *q++ = '\r';
    *q++ = '\n';
    out.advance(static_cast<std::size_t>(q - p));
  }
}

// The same with snprintf("%8.2f").
inline void write_f82_snprintf(const char* path, const std::vector<float>& v) {
  Out out(path);
  for (std::size_t i = 0; i < v.size(); i += 10) {
    char* p = out.room(256);
    char* q = p;
    for (std::size_t k = i; k < i + 10 && k < v.size(); ++k)
      q += std::snprintf(q, 32, "%8.2f", static_cast<double>(v[k]));
    *q++ = '\r';
    *q++ = '\n';
    out.advance(static_cast<std::size_t>(q - p));
  }
}

}  // namespace bench
