// The C++ side of tools/bench.sh: makes the inputs of the side-by-side runs and performs the
// library's and the plain C++ contenders' workloads, printing the milliseconds of the timed
// part ("ms <value>") and a checksum where values are read.
//
//   bench_driver gen DIR             inputs in DIR: brevonix.dat, base.bas, base.hd (the
//                                    suite's framing), base.unf (the same records as a
//                                    gfortran sequential unformatted file), reals.txt
//   bench_driver table-to-chars DIR  the task-5 table of base.hd with std::to_chars (whole run)
//   bench_driver list-lib FILE       10M reals by list-directed READ through the library
//   bench_driver list-from-chars FILE  the same with std::from_chars
//   bench_driver f82-lib FILE        10M values under (10F8.2), one WRITE per record
//   bench_driver f82-lib-one FILE    the same in one WRITE statement
//   bench_driver f82-to-chars FILE   the same with std::to_chars
//   bench_driver binary-lib FILE     every record of a head file through the library
//   bench_driver binary-fread FILE   the same file by fread (64 KiB at a time, nothing kept)
//   bench_driver binary-fread-deframe FILE  the records de-framed by hand through stdio

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "io.hpp"

namespace {

constexpr int kSets = 12, kLayers = 10, kRows = 200, kCols = 200;
constexpr std::size_t kValues = 10'000'000;

using Clock = std::chrono::steady_clock;

void print_ms(Clock::time_point t0) {
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  std::printf("ms %.3f\n", ms);
}

// Sum of the bit patterns of the values: the same in every contender that read the same bits.
std::int64_t checksum(std::span<const float> v) {
  std::int64_t s = 0;
  for (float x : v) {
    std::int32_t b;
    std::memcpy(&b, &x, 4);
    s += b;
  }
  return s;
}

void put_file(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
  std::fclose(f);
}

void put_text(const std::string& path, const std::string& s) {
  put_file(path, std::vector<unsigned char>(s.begin(), s.end()));
}

// A record of a gfortran sequential unformatted file: 4-byte length before and after.
void marked(std::vector<unsigned char>& out, const unsigned char* data, std::size_t n) {
  std::uint32_t len = static_cast<std::uint32_t>(n);
  const auto* l = reinterpret_cast<const unsigned char*>(&len);
  out.insert(out.end(), l, l + 4);
  out.insert(out.end(), data, data + n);
  out.insert(out.end(), l, l + 4);
}

int gen(const std::string& dir) {
  put_text(dir + "/brevonix.dat", "5\r\nbase\r\n12\r\nbase.arc\r\n");
  put_text(dir + "/base.bas",
           "Generated model for the benchmarks\r\n10 x 200 x 200, 12 head sets\r\n"
           "        10       200       200         1         4\r\n");
  std::vector<unsigned char> hd{75}, unf;
  std::vector<float> array(static_cast<std::size_t>(kRows) * kCols);
  for (int s = 0; s < kSets; ++s) {
    for (int l = 0; l < kLayers; ++l) {
      std::int32_t ints[2] = {1, s + 1};
      float times[2] = {1.0f, static_cast<float>(s + 1)};
      std::int32_t dims[3] = {kCols, kRows, l + 1};
      unsigned char header[44];
      std::memcpy(header, ints, 8);
      std::memcpy(header + 8, times, 8);
      std::memcpy(header + 16, "            HEAD", 16);
      std::memcpy(header + 32, dims, 12);
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) array[static_cast<std::size_t>(r) * kCols + c] = bench::head(s, l, r, c);
      const auto* a = reinterpret_cast<const unsigned char*>(array.data());
      bench::append_record(hd, header, sizeof header);
      bench::append_record(hd, a, array.size() * 4);
      marked(unf, header, sizeof header);
      marked(unf, a, array.size() * 4);
    }
  }
  hd.push_back(130);
  put_file(dir + "/base.hd", hd);
  put_file(dir + "/base.unf", unf);
  // the list-input file: the values under (10F8.2), CR LF line ends
  bench::write_f82_to_chars((dir + "/reals.txt").c_str(), bench::values(kValues));
  std::printf("list checksum %lld\n", static_cast<long long>(checksum(bench::values(kValues))));
  return 0;
}

// De-framing by hand: the records of a head file in the suite's framing, read through a
// stdio stream with a 64 KiB buffer.
class Deframer {
 public:
  explicit Deframer(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
    if (f_) {
      std::setvbuf(f_, nullptr, _IOFBF, 64 * 1024);
      if (getc_unlocked(f_) != 75) close();
    }
  }
  ~Deframer() { close(); }
  // Copies the next record into out (at most cap bytes); its length, or -1 at the end.
  std::ptrdiff_t next(unsigned char* out, std::size_t cap) {
    if (!f_) return -1;
    std::size_t got = 0;
    for (;;) {
      int len = getc_unlocked(f_);
      if (len < 0 || len >= 130) return -1;
      std::size_t take = len == 129 ? 128 : static_cast<std::size_t>(len);
      if (got + take > cap || fread_unlocked(out + got, 1, take, f_) != take ||
          getc_unlocked(f_) != len)
        return -1;
      got += take;
      if (len != 129) return static_cast<std::ptrdiff_t>(got);
    }
  }

 private:
  void close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
  }
  std::FILE* f_;
};

// The task-5 table with plain C++: the head file de-framed by hand, the 12th head set
// written with std::to_chars.
int table_to_chars(const std::string& dir) {
  Deframer d(dir + "/base.hd");
  static float buf[kRows][kCols][kLayers];
  static float array[kRows * kCols];
  unsigned char header[44];
  auto* a = reinterpret_cast<unsigned char*>(array);
  for (int s = 0; s < kSets; ++s) {
    for (int l = 0; l < kLayers; ++l) {
      if (d.next(header, sizeof header) != 44 || d.next(a, sizeof array) != static_cast<std::ptrdiff_t>(sizeof array)) return 3;
      for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) buf[r][c][l] = array[r * kCols + c];
    }
  }
  bench::Out out((dir + "/table_to_chars.arc").c_str());
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      char* p = out.room(128);
      char* q = bench::put_i(p, 8, (r + 1) * 1000 + c + 1);
      for (int l = 0; l < kLayers; ++l) q = bench::put_f2(q, 10, buf[r][c][l]);
      *q++ = '\r';
      *q++ = '\n';
      out.advance(static_cast<std::size_t>(q - p));
    }
  return 0;
}

// ---- workloads under the library (run inside io::run) ----

std::string g_path;
std::vector<float> g_values;
Clock::time_point g_t0;

void open_unit(int unit, io::Status status, io::Form form = io::Form::Default) {
  io::OpenSpec open;
  open.file = g_path;
  open.status = status;
  open.form = form;
  io::OPEN(unit, open);
}

void list_lib() {
  g_values.assign(kValues, 0.0f);
  g_t0 = Clock::now();
  open_unit(10, io::Status::Old);
  io::Read r(10, io::LIST);
  r(std::span<float>(g_values));
  r.end();
  io::CLOSE(10);
  print_ms(g_t0);
  std::printf("checksum %lld\n", static_cast<long long>(checksum(g_values)));
}

void f82_lib() {
  g_t0 = Clock::now();
  open_unit(20, io::Status::Unknown);
  for (std::size_t i = 0; i < g_values.size(); i += 10)
    io::Write(20, "(10F8.2)")(std::span<const float>(g_values.data() + i, 10));
  io::CLOSE(20);
  print_ms(g_t0);
}

void f82_lib_one() {
  g_t0 = Clock::now();
  open_unit(20, io::Status::Unknown);
  io::Write(20, "(10F8.2)")(std::span<const float>(g_values));
  io::CLOSE(20);
  print_ms(g_t0);
}

void binary_lib() {
  std::vector<float> array(static_cast<std::size_t>(kRows) * kCols);
  g_t0 = Clock::now();
  open_unit(30, io::Status::Old, io::Form::Unformatted);
  int records = 0;
  for (;;) {
    io::int4 kstp, kper, ncol, nrow, ilay;
    io::real4 pertim, totim;
    io::Chars<16> text;
    io::Read h(30, io::UNFORMATTED, io::END);
    h(kstp)(kper)(pertim)(totim)(text)(ncol)(nrow)(ilay);
    if (!h.end()) break;
    io::Read a(30, io::UNFORMATTED);
    for (int r = 0; r < nrow; ++r)
      a(std::span<float>(array.data() + static_cast<std::size_t>(r) * ncol, static_cast<std::size_t>(ncol)));
    a.end();
    ++records;
  }
  io::CLOSE(30);
  print_ms(g_t0);
  std::printf("records %d checksum %lld\n", records, static_cast<long long>(checksum(array)));
}

// ---- plain C++ contenders ----

int list_from_chars(const std::string& path) {
  std::vector<float> v(kValues);
  auto t0 = Clock::now();
  std::string s = bench::slurp(path.c_str());
  const char* p = s.data();
  const char* end = p + s.size();
  std::size_t n = 0;
  while (n < v.size()) {
    while (p < end && (*p == ' ' || *p == '\r' || *p == '\n' || *p == ',')) ++p;
    if (p == end) break;
    auto r = std::from_chars(p, end, v[n]);
    if (r.ec != std::errc()) return 3;
    p = r.ptr;
    ++n;
  }
  print_ms(t0);
  std::printf("checksum %lld\n", static_cast<long long>(checksum(v)));
  return n == v.size() ? 0 : 3;
}

int f82_to_chars(const std::string& path) {
  std::vector<float> v = bench::values(kValues);
  auto t0 = Clock::now();
  bench::write_f82_to_chars(path.c_str(), v);
  print_ms(t0);
  return 0;
}

// The records de-framed by hand into the arrays (stdio, unlocked calls): what a plain C++
// reader of these files would do.
int binary_fread_deframe(const std::string& path) {
  std::vector<float> array(static_cast<std::size_t>(kRows) * kCols);
  auto t0 = Clock::now();
  Deframer d(path);
  unsigned char header[44];
  int records = 0;
  while (d.next(header, sizeof header) == 44) {
    if (d.next(reinterpret_cast<unsigned char*>(array.data()), array.size() * 4) < 0) return 3;
    ++records;
  }
  print_ms(t0);
  std::printf("records %d checksum %lld\n", records, static_cast<long long>(checksum(array)));
  return 0;
}

int binary_fread(const std::string& path) {
  std::vector<char> buf(64 * 1024);
  auto t0 = Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 3;
  std::size_t total = 0;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) total += n;
  std::fclose(f);
  print_ms(t0);
  std::printf("bytes %zu\n", total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_driver COMMAND PATH\n");
    return 2;
  }
  std::string cmd = argv[1];
  g_path = argv[2];
  char* run_argv[] = {argv[0], nullptr};
  if (cmd == "gen") return gen(g_path);
  if (cmd == "table-to-chars") return table_to_chars(g_path);
  if (cmd == "list-from-chars") return list_from_chars(g_path);
  if (cmd == "f82-to-chars") return f82_to_chars(g_path);
  if (cmd == "binary-fread") return binary_fread(g_path);
  if (cmd == "binary-fread-deframe") return binary_fread_deframe(g_path);
  if (cmd == "list-lib") return io::run(1, run_argv, list_lib);
  if (cmd == "binary-lib") return io::run(1, run_argv, binary_lib);
  if (cmd == "f82-lib" || cmd == "f82-lib-one") {
    g_values = bench::values(kValues);
    return io::run(1, run_argv, cmd == "f82-lib" ? f82_lib : f82_lib_one);
  }
  std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}
