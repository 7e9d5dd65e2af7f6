// Damaged input files for every program: each input of a small valid run is cut at every
// record boundary (a small binary file at every byte) and has bytes replaced one at a time.
// Every run must end normally or with one run-time error report and exit status 1 — never a
// crash, a hang, or status 0 after a report — and leave its outputs as the end of a run
// leaves them: text outputs end with CR LF, binary outputs parse as framing and end with the
// end-of-file byte, and input files are not changed.

#include <gtest/gtest.h>
#include <dirent.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace {

using e2e::crlf;
using e2e::framed;
using e2e::header;
using e2e::lf;
using e2e::reals;

// ---- the valid runs ----------------------------------------------------------------------

struct Fixture {
  std::string name;
  std::string program;
  std::map<std::string, std::string> files;  // inputs in the directory
  std::string input;                         // standard input
  std::set<std::string> binary;              // files written in the framing
  std::set<std::string> written;             // inputs the run writes (others stay unchanged)
  std::set<std::string> damage;              // the inputs damaged ("-" for standard input)
  std::set<std::string> every_byte = {};     // binary inputs also cut at every byte
};

std::string grid_line(int nlay, int nrow, int ncol) {
  char line[64];
  std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d", nlay, nrow, ncol, 1, 4);
  return line;
}

std::string bas(int nlay, int nrow, int ncol) {
  return lf({"Generated model", "for damaged runs", grid_line(nlay, nrow, ncol)});
}

// Head sets of a model with `nlay` layers of 2 rows and 2 columns, `sets` of them.
std::string heads(int nlay, int sets) {
  std::vector<std::string> recs;
  for (int s = 1; s <= sets; ++s)
    for (int l = 1; l <= nlay; ++l) {
      recs.push_back(header(1, s, 1.0f, static_cast<float>(s), "            HEAD", 2, 2, l));
      const float b = static_cast<float>(10 * s + l);
      recs.push_back(reals({b, b + 0.5f, b + 1.25f, b - 2.0f}));
    }
  return framed(recs);
}

std::vector<Fixture> fixtures() {
  std::vector<Fixture> f;
  f.push_back({"brevonix_task1",
               "brevonix",
               {{"brevonix.dat", crlf({"1", "model", "2", "ghb.out"})},
                {"model.bas", bas(1, 2, 2)},
                {"model.hd", heads(1, 2)},
                {"ghbchar.dat", lf({"1 1 1 10.0 5.0 0 0", "1 2 2 0.0 3.0 1 7"})},
                {"ghbdchar.dat", lf({"7 1 1 0.5", "7 2 2 1.5"})}},
               "",
               {},
               {},
               {"brevonix.dat", "model.bas", "model.hd", "ghbchar.dat", "ghbdchar.dat"}});
  f.push_back({"brevonix_task2",
               "brevonix",
               {{"brevonix.dat", crlf({"2", "model", "1", "layer.xyz", "2"})},
                {"model.bas", bas(2, 2, 2)},
                {"model.hd", heads(2, 1)},
                {"grd3char.dat", lf({"1 1 1 100.0 900.0", "2 1 2 200.0 900.0", "3 2 1 100.0 800.0",
                                     "4 2 2 200.0 800.0"})}},
               "",
               {},
               {},
               {"brevonix.dat", "model.bas", "model.hd", "grd3char.dat"}});
  f.push_back({"brevonix_task3",
               "brevonix",
               {{"brevonix.dat", crlf({"3", "model", "2", "wells"})},
                {"model.bas", bas(2, 2, 2)},
                {"model.hd", heads(2, 2)},
                {"wells.whp", lf({"1 1 1", "2 2 1", "1 2 2"})}},
               "",
               {},
               {},
               {"brevonix.dat", "model.bas", "model.hd", "wells.whp"}});
  f.push_back({"brevonix_task4",
               "brevonix",
               {{"brevonix.dat", crlf({"4", "model", "2", "flux.txt"})},
                {"model.bas", bas(1, 2, 2)},
                {"model.hd", heads(1, 2)},
                {"statchar.dat", lf({"Stations", "two", "three", "four", "2 2", "  1Upper", "  2Lower",
                                     "reach flags", "1 1 0", "2 1 1"})},
                {"model.riv", lf({"        10         0", "2", "1 1 1 9.0 2.0 8.0 1", "1 2 2 12.0 1.0 5.0 -2",
                                  "1", "1 2 1 10.0 4.0 1.0 2"})}},
               "",
               {},
               {},
               {"brevonix.dat", "model.bas", "model.hd", "statchar.dat", "model.riv"}});
  f.push_back({"brevonix_task5",
               "brevonix",
               {{"brevonix.dat", crlf({"5", "model", "2", "heads.arc"})},
                {"model.bas", bas(1, 2, 2)},
                {"model.hd", heads(1, 2)}},
               "",
               {},
               {},
               {"brevonix.dat", "model.bas", "model.hd"},
               {"model.hd"}});
  {
    // tarsolen: layer 1 constant, layer 2 read on unit 22 under (2F10.2); an archive of
    // week 1, extended with week 2.
    const std::string ctl_const = "         0      10.0                             3";
    const std::string ctl_ext = "        22        1.(2F10.2)                   3";
    const std::string ictl = "         0         1                             3";
    std::string modbas =
        lf({"Weekly model", "  heading two", grid_line(2, 2, 2), " 11  0  0  0  0  0  0  0  0  0  0 22",
            "         0         1", ictl, ictl, "    999.99", ctl_const, ctl_ext,
            "        7.         1        1."});
    f.push_back({"tarsolen",
                 "tarsolen",
                 {{"modbas.inp", modbas},
                  {"modohd.dat", heads(2, 1)},
                  {"modhd.dat", heads(2, 1)},
                  {"run.mod", crlf({"weekly run control", "  GARB GARB WEEK", "  7.0 168.5 2"})}},
                 "",
                 {"modhd.dat"},
                 {"modhd.dat"},
                 {"modbas.inp", "modohd.dat", "modhd.dat", "run.mod"},
                 {"modohd.dat"}});
  }
  f.push_back({"xyzgrid",
               "xyzgrid",
               {{"pts.xyz", lf({"10 100 1", "20 100 2", "10 200 3", "20 200 4.5"})},
                {"grd3char.dat", lf({"1 1 1 500.5 -20.25", "2 1 2 510.5 -20.25", "3 2 1 500.5 -30.75",
                                     "4 2 2 510.5 -30.75"})}},
               lf({"pts.xyz", "out.grd", "2 2 1 2 3", "y", "n"}),
               {},
               {},
               {"pts.xyz", "grd3char.dat", "-"}});
  return f;
}

// ---- damage ------------------------------------------------------------------------------

struct Damaged {
  std::string what;   // for messages
  std::string bytes;
};

// Record ends of a file in the framing: the offsets after each record's last length byte
// (and after the marker), as far as the file parses.
std::vector<std::size_t> record_ends(const std::string& b) {
  std::vector<std::size_t> ends;
  if (b.empty() || b[0] != 'K') return ends;
  std::size_t at = 1;
  ends.push_back(at);
  while (at < b.size()) {
    const auto len = static_cast<unsigned char>(b[at]);
    if (len > 129) break;
    const std::size_t n = len == 129 ? 128 : len;
    at += n + 2;
    if (at > b.size()) break;
    if (len != 129) ends.push_back(at);
  }
  return ends;
}

// Positions of the length bytes of a file in the framing, as far as it parses.
std::vector<std::size_t> length_bytes(const std::string& b) {
  std::vector<std::size_t> at;
  std::size_t p = 1;
  while (p < b.size()) {
    at.push_back(p);
    const auto len = static_cast<unsigned char>(b[p]);
    if (len > 129) break;
    const std::size_t n = len == 129 ? 128 : len;
    if (p + n + 1 < b.size()) at.push_back(p + n + 1);
    p += n + 2;
  }
  return at;
}

// The damaged versions of a file: cut at every record boundary (a small binary file at
// every byte), and one byte replaced at a spread of positions (in a binary file also every
// marker and length byte). The replacement values are the characters and bytes that change
// the meaning of a record.
std::vector<Damaged> damaged_versions(const std::string& bytes, bool binary, bool every_byte) {
  constexpr std::size_t kSpread = 16;
  std::vector<Damaged> out;
  std::set<std::size_t> cuts = {0};
  std::set<std::size_t> spots;
  if (binary) {
    if (every_byte) {
      for (std::size_t n = 1; n < bytes.size(); ++n) cuts.insert(n);
    } else {
      for (std::size_t n : record_ends(bytes)) cuts.insert(n);
    }
    spots.insert(0);
    for (std::size_t p : length_bytes(bytes)) spots.insert(p);
  } else {
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      if (bytes[n] != '\n') continue;
      cuts.insert(n > 0 && bytes[n - 1] == '\r' ? n - 1 : n);  // the last record without its end
      cuts.insert(n + 1);
    }
  }
  for (std::size_t k = 0; k < kSpread && !bytes.empty(); ++k)
    spots.insert((2 * k + 1) * bytes.size() / (2 * kSpread));
  for (std::size_t n : cuts)
    if (n < bytes.size()) out.push_back({"cut to " + std::to_string(n) + " bytes", bytes.substr(0, n)});

  static const unsigned char kText[] = {'9', '-', ' ', '\n', '\'', '/', ',', '*', '.', 'E',
                                        'x', 0,   0xFF, '(', '"',  '\r', '0', '+', 'T', '#'};
  static const unsigned char kBinary[] = {0x00, 0xFF, 129, 130, 131, 128, 'K', 0x7F, 0x01, 0x80};
  const unsigned char* table = binary ? kBinary : kText;
  const std::size_t n = binary ? sizeof kBinary : sizeof kText;
  for (std::size_t p : spots) {
    if (p >= bytes.size()) continue;
    unsigned char v = table[p % n];
    if (v == static_cast<unsigned char>(bytes[p])) v = table[(p + 1) % n];
    std::string d = bytes;
    d[p] = static_cast<char>(v);
    char what[64];
    std::snprintf(what, sizeof what, "byte %zu set to 0x%02X", p, v);
    out.push_back({what, d});
  }
  return out;
}

// ---- checks ------------------------------------------------------------------------------

std::vector<std::string> files_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  return names;
}

// Empty when `b` is a whole file in the framing, else what is wrong.
std::string framing_fault(const std::string& b) {
  if (b.empty() || b[0] != 'K') return "does not start with K";
  std::size_t at = 1;
  for (;;) {
    if (at >= b.size()) return "ends without the end-of-file byte";
    const auto len = static_cast<unsigned char>(b[at]);
    if (len == 130) return at + 1 == b.size() ? "" : "bytes after the end-of-file byte";
    if (len > 130) return "length byte " + std::to_string(len) + " at " + std::to_string(at);
    const std::size_t n = len == 129 ? 128 : len;
    if (at + n + 1 >= b.size()) return "a block cut short at " + std::to_string(at);
    if (static_cast<unsigned char>(b[at + n + 1]) != len)
      return "trailing length byte differs at " + std::to_string(at + n + 1);
    at += n + 2;
  }
}

const std::regex kReport(
    "\r\nrun-time error (F[0-9]{4}: (OPEN|CLOSE|READ|WRITE|REWIND|BACKSPACE)\\([^\r\n]*\\)|"
    "M610[134]: MATH)\r\n- [^\r\n]+\r\n");

// Runs the fixture with `name` replaced by `bytes` and checks how the run ended.
void run_damaged(const Fixture& fx, const std::string& name, const Damaged& dmg) {
  SCOPED_TRACE(name + ": " + dmg.what);
  e2e::TempDir dir;
  std::string input = fx.input;
  for (const auto& [n, b] : fx.files) dir.write(n, n == name ? dmg.bytes : b);
  if (name == "-") input = dmg.bytes;
  const e2e::Result r = e2e::run(e2e::program(fx.program), dir.path(), input, {}, 10);

  ASSERT_TRUE(r.status == 0 || r.status == 1)
      << "exit status " << r.status << (r.status == 137 ? " (hang: killed)" : "") << "\n"
      << r.err;
  if (r.status == 0) {
    EXPECT_EQ(r.err, "") << "a report, yet exit status 0";
  } else {
    EXPECT_TRUE(std::regex_match(r.err, kReport)) << "not one run-time error report:\n" << r.err;
  }
  for (const std::string& f : files_in(dir.path())) {
    const std::string bytes = dir.read(f);
    const auto in = fx.files.find(f);
    const bool is_input = in != fx.files.end();
    const std::string& given = !is_input ? bytes : f == name ? dmg.bytes : in->second;
    if (is_input && !fx.written.count(f)) {
      EXPECT_TRUE(bytes == given) << "input " << f << " changed";
    } else if (fx.binary.count(f)) {
      if (bytes != given) {
        EXPECT_EQ(framing_fault(bytes), "") << "binary output " << f;
      }
    } else if (!bytes.empty()) {
      EXPECT_EQ(bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 2)), "\r\n")
          << "text output " << f << " does not end with CR LF";
    }
  }
}

// ---- the tests ---------------------------------------------------------------------------

struct Target {
  std::size_t fixture;
  std::string file;
};

std::vector<Target> targets() {
  std::vector<Target> t;
  const auto all = fixtures();
  for (std::size_t i = 0; i < all.size(); ++i)
    for (const std::string& f : all[i].damage) t.push_back({i, f});
  return t;
}

std::string test_name(const Target& t) {
  std::string s = fixtures()[t.fixture].name + "_" + (t.file == "-" ? "stdin" : t.file);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

void PrintTo(const Target& t, std::ostream* os) { *os << test_name(t); }

class DamagedInput : public ::testing::TestWithParam<Target> {};

TEST_P(DamagedInput, EndsCleanlyWithOutputsIntact) {
  const Fixture fx = fixtures()[GetParam().fixture];
  const std::string& name = GetParam().file;
  // the undamaged run works, so that damage is what the runs below meet
  {
    e2e::TempDir dir;
    for (const auto& [n, b] : fx.files) dir.write(n, b);
    const e2e::Result r = e2e::run(e2e::program(fx.program), dir.path(), fx.input, {}, 10);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const std::string& original = name == "-" ? fx.input : fx.files.at(name);
  const bool binary = framing_fault(original).empty();
  const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (const Damaged& d : damaged_versions(original, binary, fx.every_byte.count(name) > 0)) {
    run_damaged(fx, name, d);
    if (result->total_part_count() >= 8) break;  // a few findings per file are enough to read
  }
}

INSTANTIATE_TEST_SUITE_P(Robustness, DamagedInput, ::testing::ValuesIn(targets()),
                         [](const auto& info) { return test_name(info.param); });

}  // namespace
