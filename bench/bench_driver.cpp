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
//   bench_driver binary-records FILE the records of a file with 4-byte length markers
//                                    (base.unf), one fread per record
//   bench_driver binary-lib-50 FILE, binary-records-50 FILE  the same, fifty passes over the
//                                    file (REWIND, or rewind of the stream, between passes)
//   bench_driver table-hand DIR      the task-5 table with the hand-tuned writer (whole run)
//   bench_driver f82-hand FILE       10M values under (10F8.2) with the hand-tuned writer
//   bench_driver f10-lib FILE, f10-lib-one FILE, f10-hand FILE  the same under (10F10.2)
//                                    for values up to 10^5
//   bench_driver xyzgrid-to-chars DIR  the grid xyzgrid makes of points.xyz, read with
//                                    std::from_chars and written with std::to_chars
//   bench_driver compare-grid A B    same layout, digits within one unit of the last place

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "hand_writer.hpp"
#include "io/io.hpp"

namespace {

constexpr int kSets = 12, kLayers = 10, kRows = 200, kCols = 200;
constexpr std::size_t kValues = 10'000'000;
constexpr int kGridX = 200, kGridY = 200;  // the xyzgrid workload: 40,000 points

// The values of the (10F10.2) workload: those of (10F8.2) times 100 in REAL*4, so |value|
// from 100 to about 10^5.
std::vector<float> wide_values(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = bench::value(static_cast<std::int64_t>(i)) * 100.0f;
  return v;
}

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
  // the xyzgrid points: x, y and a head per line, 200 blocks of 200 points
  std::string pts;
  char num[64];
  for (int r = 0; r < kGridY; ++r)
    for (int c = 0; c < kGridX; ++c) {
      float xyz[3] = {1000.0f + 25.0f * static_cast<float>(c), 5000.0f - 25.0f * static_cast<float>(r),
                      bench::head(0, 0, r, c)};
      for (float v : xyz) {
        auto res = std::to_chars(num, num + sizeof num, v);
        pts.append(num, res.ptr);
        pts += ' ';
      }
      pts += "\r\n";
    }
  put_text(dir + "/points.xyz", pts);
  put_text(dir + "/xyzgrid.in", "points.xyz\ngrid.grd\n200 200 1 2 3\nn\nn\n");
  std::printf("list checksum %lld\n", static_cast<long long>(checksum(bench::values(kValues))));
  return 0;
}

// Reads the records of a head file in the suite's framing through one 64 KiB buffer,
// copying the blocks' data with memcpy.
class BlockReader {
 public:
  explicit BlockReader(const std::string& path) : f_(std::fopen(path.c_str(), "rb")), buf_(64 * 1024) {
    if (!f_ || byte() != 75) ok_ = false;
  }
  ~BlockReader() {
    if (f_) std::fclose(f_);
  }
  // Copies the next record into out (at most cap bytes); its length, or -1.
  std::ptrdiff_t next(unsigned char* out, std::size_t cap) {
    std::size_t got = 0;
    for (;;) {
      if (!ok_ || !want(1)) return -1;
      int len = static_cast<unsigned char>(buf_[pos_]);
      if (len >= 130) return -1;
      std::size_t take = len == 129 ? 128 : static_cast<std::size_t>(len);
      if (got + take > cap || !want(take + 2) || static_cast<unsigned char>(buf_[pos_ + 1 + take]) != len)
        return -1;
      std::memcpy(out + got, buf_.data() + pos_ + 1, take);
      pos_ += take + 2;
      got += take;
      if (len != 129) return static_cast<std::ptrdiff_t>(got);
    }
  }

 private:
  int byte() {
    if (!want(1)) return -1;
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  // At least n bytes in the buffer from pos_ on.
  bool want(std::size_t n) {
    if (end_ - pos_ >= n) return true;
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    end_ += std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_);
    return end_ >= n;
  }
  std::FILE* f_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool ok_ = true;
};

// The task-5 table with the hand-tuned writer: every array record read into the arrays of
// its layer, the 12th head set written line by line from them.
int table_hand(const std::string& dir) {
  BlockReader rd(dir + "/base.hd");
  static float heads[kLayers][kRows * kCols];
  unsigned char header[44];
  for (int s = 0; s < kSets; ++s)
    for (int l = 0; l < kLayers; ++l)
      if (rd.next(header, sizeof header) != 44 ||
          rd.next(reinterpret_cast<unsigned char*>(heads[l]), sizeof heads[l]) != static_cast<std::ptrdiff_t>(sizeof heads[l]))
        return 3;
  bench::Out out((dir + "/table_hand.arc").c_str());
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      char* p = out.room(128);
      char* q = bench::hand::put_I<8>(p, (r + 1) * 1000 + c + 1);
      for (int l = 0; l < kLayers; ++l) q = bench::hand::put_F<10, 2>(q, heads[l][r * kCols + c]);
      *q++ = '\r';
      *q++ = '\n';
      out.advance(static_cast<std::size_t>(q - p));
    }
  return 0;
}

// Records of (10Fw.2) with the hand-tuned writer, CR LF after each.
template <int W>
int fields_hand(const std::string& path, const std::vector<float>& v) {
  auto t0 = Clock::now();
  {
    bench::Out out(path.c_str());
    for (std::size_t i = 0; i < v.size(); i += 10) {
      char* p = out.room(10 * W + 2);
      char* q = p;
      for (std::size_t k = i; k < i + 10 && k < v.size(); ++k) q = bench::hand::put_F<W, 2>(q, v[k]);
      *q++ = '\r';
      *q++ = '\n';
      out.advance(static_cast<std::size_t>(q - p));
    }
  }
  print_ms(t0);
  return 0;
}

// The records of a file with 4-byte length markers before and after each record, one
// fread per record: the record's data, its trailing marker and the next leading marker.
int binary_records(const std::string& path, int passes = 1) {
  std::vector<float> array(static_cast<std::size_t>(kRows) * kCols + 2);
  unsigned char header[44 + 8];
  auto t0 = Clock::now();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 3;
  std::setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  std::uint32_t lead;
  int records = 0;
  bool more = false;
  auto record = [&](void* dst, std::size_t cap) {
    if (lead > cap) return false;
    std::size_t n = lead;
    auto* d = static_cast<unsigned char*>(dst);
    std::size_t got = std::fread(d, 1, n + 8, f);
    std::uint32_t trail;
    if (got < n + 4) return false;
    std::memcpy(&trail, d + n, 4);
    if (trail != lead) return false;
    more = got == n + 8;
    if (more) std::memcpy(&lead, d + n + 4, 4);
    return true;
  };
  for (int pass = 0; pass < passes; ++pass) {
    std::rewind(f);
    records = 0;
    more = std::fread(&lead, 4, 1, f) == 1;
    while (more) {
      if (!record(header, 44) || !more || !record(array.data(), (array.size() - 2) * 4)) return 3;
      ++records;
    }
  }
  std::fclose(f);
  print_ms(t0);
  array.resize(array.size() - 2);
  std::printf("records %d checksum %lld\n", records, static_cast<long long>(checksum(array)));
  return 0;
}

// ---- the xyzgrid workload with std::from_chars and std::to_chars ----

// A list-directed record in the making: the leading blank, 79 free columns, numeric slots
// of 11 (integers) or 15 (REAL*4) columns and a separating blank after the first.
class ListRecord {
 public:
  explicit ListRecord(bench::Out& out) : out_(out) { start(); }
  void slot(const char* text, int len, int width) {
    int slot = width + (numeric_ ? 1 : 0);
    if (slot >= free_) {
      end();
      line_ = out_.room(256);
      n_ = 0;
      if (!numeric_) line_[n_++] = ' ';
      free_ = 79 - slot;
    } else {
      free_ -= slot;
    }
    std::memset(line_ + n_, ' ', static_cast<std::size_t>(slot - len));
    std::memcpy(line_ + n_ + slot - len, text, static_cast<std::size_t>(len));
    n_ += slot;
    numeric_ = true;
  }
  void end() {
    line_[n_++] = '\r';
    line_[n_++] = '\n';
    out_.advance(static_cast<std::size_t>(n_));
  }
  void start() {
    line_ = out_.room(256);
    line_[0] = ' ';
    n_ = 1;
    free_ = 79;
    numeric_ = false;
  }

 private:
  bench::Out& out_;
  char* line_ = nullptr;
  int n_ = 0, free_ = 79;
  bool numeric_ = false;
};

// The REAL*4 list-directed text from std::to_chars's 7 significant digits: F with 6
// decimals for 1 <= |v| < 10^7, else one digit, the point, 6 digits and a 2-digit exponent.
int real_text(char* out, float v) {
  if (v == 0) v = 0;  // no minus sign for zero
  char sci[32];
  auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 6);
  const char* p = sci;
  char* o = out;
  if (*p == '-') *o++ = *p++;
  char digits[7] = {p[0], p[2], p[3], p[4], p[5], p[6], p[7]};
  int expo = 0;
  std::from_chars(p + 9 + (p[9] == '+'), r.ptr, expo);
  float a = std::fabs(v);
  if (a >= 1.0f && a < 1e7f) {
    int ints = expo + 1;
    for (int i = 0; i < ints; ++i) *o++ = i < 7 ? digits[i] : '0';
    *o++ = '.';
    for (int i = ints; i < ints + 6; ++i) *o++ = i < 7 ? digits[i] : '0';
  } else {
    *o++ = digits[0];
    *o++ = '.';
    std::memcpy(o, digits + 1, 6);
    o += 6;
    *o++ = 'E';
    *o++ = expo < 0 ? '-' : '+';
    int m = expo < 0 ? -expo : expo;
    *o++ = static_cast<char>('0' + m / 10);
    *o++ = static_cast<char>('0' + m % 10);
  }
  return static_cast<int>(o - out);
}

int xyzgrid_to_chars(const std::string& dir) {
  static float X[kGridX * kGridY], Y[kGridX * kGridY], Z[kGridX * kGridY];
  std::string s = bench::slurp((dir + "/points.xyz").c_str());
  const char* p = s.data();
  const char* end = p + s.size();
  int n = 0;
  while (n < kGridX * kGridY) {
    float v[3];
    for (float& x : v) {
      while (p < end && (*p == ' ' || *p == '\r' || *p == '\n' || *p == ',')) ++p;
      auto r = std::from_chars(p, end, x);
      if (r.ec != std::errc()) return 3;
      p = r.ptr;
    }
    X[n] = v[0];
    Y[n] = v[1];
    Z[n] = v[2];
    ++n;
  }
  float lo[3] = {X[0], Y[0], Z[0]}, hi[3] = {X[0], Y[0], Z[0]};
  for (int i = 0; i < n; ++i) {
    float c[3] = {X[i], Y[i], Z[i]};
    for (int k = 0; k < 3; ++k) {
      if (c[k] < lo[k]) lo[k] = c[k];
      if (c[k] > hi[k]) hi[k] = c[k];
    }
  }
  bench::Out out((dir + "/grid_to_chars.grd").c_str());
  char* q = out.room(8);
  std::memcpy(q, "DSAA\r\n", 6);
  out.advance(6);
  char text[32];
  {
    ListRecord rec(out);
    for (int k : {kGridX, kGridY}) {
      auto r = std::to_chars(text, text + sizeof text, k);
      rec.slot(text, static_cast<int>(r.ptr - text), 11);
    }
    rec.end();
  }
  for (int k = 0; k < 3; ++k) {
    ListRecord rec(out);
    rec.slot(text, real_text(text, lo[k]), 15);
    rec.slot(text, real_text(text, hi[k]), 15);
    rec.end();
  }
  for (int r = 1; r <= kGridY; ++r) {
    ListRecord rec(out);
    const float* row = Z + static_cast<std::size_t>(kGridY - r) * kGridX;
    for (int c = 0; c < kGridX; ++c) rec.slot(text, real_text(text, row[c]), 15);
    rec.end();
  }
  return 0;
}

// Two grids with the same layout (the same lines, the same fields in the same columns) and
// values within one unit of their 7th significant digit.
int compare_grid(const std::string& a_path, const std::string& b_path) {
  std::string a = bench::slurp(a_path.c_str()), b = bench::slurp(b_path.c_str());
  if (a.size() != b.size() || a.empty()) {
    std::printf("DIFFERENT sizes %zu and %zu\n", a.size(), b.size());
    return 1;
  }
  std::size_t last_place = 0;
  for (std::size_t i = 0; i < a.size();) {
    bool fa = a[i] != ' ' && a[i] != '\r' && a[i] != '\n';
    bool fb = b[i] != ' ' && b[i] != '\r' && b[i] != '\n';
    if (fa != fb || (!fa && a[i] != b[i])) {
      std::printf("DIFFERENT layout at byte %zu\n", i);
      return 1;
    }
    if (!fa) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < a.size() && a[j] != ' ' && a[j] != '\r' && a[j] != '\n') ++j;
    if (b[j] != a[j] && j < a.size()) {
      std::printf("DIFFERENT field end at byte %zu\n", j);
      return 1;
    }
    std::string ta = a.substr(i, j - i), tb = b.substr(i, j - i);
    if (ta != tb) {
      double va = std::strtod(ta.c_str(), nullptr), vb = std::strtod(tb.c_str(), nullptr);
      double mag = std::max(std::fabs(va), std::fabs(vb));
      double unit = mag > 0 ? std::pow(10.0, std::floor(std::log10(mag)) - 6) : 0;
      if (std::fabs(va - vb) > unit * 1.000001 || ta.find('E') != tb.find('E')) {
        std::printf("DIFFERENT digits at byte %zu: %s and %s\n", i, ta.c_str(), tb.c_str());
        return 1;
      }
      ++last_place;
    }
    i = j;
  }
  std::printf("same layout, %zu fields differ in the last place\n", last_place);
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
    io::Write(20, "(10F8.2)")(std::span<const float>(g_values.data() + i, 10)).end();
  io::CLOSE(20);
  print_ms(g_t0);
}

void f82_lib_one() {
  g_t0 = Clock::now();
  open_unit(20, io::Status::Unknown);
  io::Write(20, "(10F8.2)")(std::span<const float>(g_values)).end();
  io::CLOSE(20);
  print_ms(g_t0);
}

void f10_lib() {
  g_t0 = Clock::now();
  open_unit(20, io::Status::Unknown);
  for (std::size_t i = 0; i < g_values.size(); i += 10)
    io::Write(20, "(10F10.2)")(std::span<const float>(g_values.data() + i, 10)).end();
  io::CLOSE(20);
  print_ms(g_t0);
}

void f10_lib_one() {
  g_t0 = Clock::now();
  open_unit(20, io::Status::Unknown);
  io::Write(20, "(10F10.2)")(std::span<const float>(g_values)).end();
  io::CLOSE(20);
  print_ms(g_t0);
}

int g_passes = 1;

void binary_lib() {
  std::vector<float> array(static_cast<std::size_t>(kRows) * kCols);
  g_t0 = Clock::now();
  open_unit(30, io::Status::Old, io::Form::Unformatted);
  int records = 0;
  // REWIND between passes: the file is read again from its first record
  for (int pass = 0; pass < g_passes; ++pass) {
    if (pass > 0) io::REWIND(30);
    records = bench::read_head_records(30, array);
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
  if (argc == 4 && std::string(argv[1]) == "compare-grid") return compare_grid(argv[2], argv[3]);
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
  if (cmd == "binary-records") return binary_records(g_path);
  if (cmd == "binary-records-50") return binary_records(g_path, 50);
  if (cmd == "binary-lib-50") {
    g_passes = 50;
    return io::run(1, run_argv, binary_lib);
  }
  if (cmd == "table-hand") return table_hand(g_path);
  if (cmd == "xyzgrid-to-chars") return xyzgrid_to_chars(g_path);
  if (cmd == "f82-hand") return fields_hand<8>(g_path, bench::values(kValues));
  if (cmd == "f10-hand") return fields_hand<10>(g_path, wide_values(kValues));
  if (cmd == "f10-lib" || cmd == "f10-lib-one") {
    g_values = wide_values(kValues);
    return io::run(1, run_argv, cmd == "f10-lib" ? f10_lib : f10_lib_one);
  }
  if (cmd == "list-lib") return io::run(1, run_argv, list_lib);
  if (cmd == "binary-lib") return io::run(1, run_argv, binary_lib);
  if (cmd == "f82-lib" || cmd == "f82-lib-one") {
    g_values = bench::values(kValues);
    return io::run(1, run_argv, cmd == "f82-lib" ? f82_lib : f82_lib_one);
  }
  std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
  return 2;
}
