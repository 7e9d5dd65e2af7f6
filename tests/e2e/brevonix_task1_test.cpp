// brevonix task 1: general-head-boundary input. Each test runs the built program in a fresh
// directory on a small generated model and compares the GHB file and "temp.dat" byte for
// byte, standard error and the exit status.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "brevonix.hpp"
#include "e2e.hpp"
#include "io/errors.hpp"

namespace {

using e2e::TempDir;

std::string bas(int nlay, int nrow, int ncol) {
  return e2e::basic_package(nlay, nrow, ncol, "Generated model", "for boundary heads");
}

// Head sets given as one array per layer record, in file order.
std::string heads_file(const std::vector<std::vector<float>>& layers, int ncol, int nrow) {
  std::vector<std::string> recs;
  int n = 0;
  for (const auto& l : layers) {
    ++n;
    recs.push_back(e2e::header(1, n, 1.0f, 1.0f, "            HEAD", ncol, nrow, 1));
    recs.push_back(e2e::reals(l));
  }
  return e2e::framed(recs);
}

std::string control(int stress) { return e2e::crlf({"1", "model", std::to_string(stress), "out.ghb"}); }

using e2e::report;

const std::string kDivideByZero = "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n";
const std::string kInvalid = "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n";

// A record under (3I10,F10.2,F10.0) with the two real fields worked out by hand.
std::string cell(int l, int r, int c, const char* head, const char* cond) {
  char line[80];
  std::snprintf(line, sizeof line, "%10d%10d%10d%10s%10s", l, r, c, head, cond);
  return line;
}

e2e::Result run_in(const TempDir& dir) { return e2e::run(e2e::program("brevonix"), dir.path()); }

// A 2-layer 2 x 3 model whose heads tell the set, the layer and the cell apart.
void model(const TempDir& dir, int stress, int sets) {
  dir.write("brevonix.dat", control(stress));
  dir.write("model.bas", bas(2, 2, 3));
  std::vector<std::vector<float>> layers;
  for (int s = 0; s < sets; ++s) {
    layers.push_back({10 + 100.0f * s, 20 + 100.0f * s, 30 + 100.0f * s, 40 + 100.0f * s,
                      50 + 100.0f * s, 60 + 100.0f * s});
    layers.push_back({1 + 100.0f * s, 2 + 100.0f * s, 3 + 100.0f * s, 4 + 100.0f * s,
                      5 + 100.0f * s, 6 + 100.0f * s});
  }
  dir.write("model.hd", heads_file(layers, 3, 2));
}

TEST(Task1, FirstLinesOfTheFile) {
  TempDir dir;
  model(dir, 1, 1);
  dir.write("ghbchar.dat", e2e::lf({"1 5 7 102.35 250. 0 0", "1 1 1 -3 12.5 -1 4", "2 2 2 7.777 1E3 0 1"}));
  dir.write("ghbdchar.dat", "");
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> cells = {cell(1, 5, 7, "102.35", "250."), cell(1, 1, 1, "-3.00", "13."),
                                          cell(2, 2, 2, "7.78", "1000.")};
  EXPECT_EQ(dir.read("out.ghb"), e2e::crlf({"         3         0", "         3", cells[0], cells[1], cells[2]}));
  EXPECT_EQ(dir.read("temp.dat"), e2e::crlf(cells));
}

// Averaged cells take their groups from "ghbdchar.dat" in order (a fixed cell takes none,
// the last group ends at the end of the file) in the cell's own layer; the head file of two
// sets read for three periods repeats the second set; heads and conductances reach the
// file as "temp.dat" holds them (2 decimals, whole numbers).
TEST(Task1, GroupsAveragedPerPeriod) {
  TempDir dir;
  model(dir, 3, 2);
  dir.write("ghbchar.dat", e2e::lf({"1 1 1 0.0 100. 1 7", "2 2 2 55.5 0.4 0 7", "2 1 3 0.0 2.5 2 9",
                                    "1 2 1 0.0 -0.4 1 4"}));
  dir.write("ghbdchar.dat", e2e::lf({"7 1 1 1.0", "7 1 2 3.0", "9 2 3 0.5", "4 2 1 1.0", "4 2 2 1.0"}));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> first = {
      cell(1, 1, 1, "17.50", "100."),  // (10 x 1 + 20 x 3) / 4
      cell(2, 2, 2, "55.50", "0."), cell(2, 1, 3, "6.00", "3."),
      cell(1, 2, 1, "45.00", "0.")};   // (40 + 50) / 2
  const std::vector<std::string> later = {cell(1, 1, 1, "117.50", "100."), cell(2, 2, 2, "55.50", "0."),
                                          cell(2, 1, 3, "106.00", "3."), cell(1, 2, 1, "145.00", "0.")};
  std::vector<std::string> lines = {"         4         0", "         4"};
  lines.insert(lines.end(), first.begin(), first.end());
  for (int p = 2; p <= 3; ++p) {
    lines.push_back("         4");
    lines.insert(lines.end(), later.begin(), later.end());
  }
  EXPECT_EQ(dir.read("out.ghb"), e2e::crlf(lines));
  EXPECT_EQ(dir.read("temp.dat"), e2e::crlf(later));
}

// No head set at all: every head is 0.0, so an average is 0.
TEST(Task1, EmptyHeadFileAveragesZeros) {
  TempDir dir;
  model(dir, 2, 0);
  dir.write("ghbchar.dat", "1 1 1 9.0 10. 1 3\n");
  dir.write("ghbdchar.dat", "3 2 2 0.25\n");
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string c = cell(1, 1, 1, ".00", "10.");
  EXPECT_EQ(dir.read("out.ghb"), e2e::crlf({"         1         0", "         1", c, "         1", c}));
}

// The read that meets the end of "ghbchar.dat" keeps what it filled before the end, and the
// copy through "temp.dat" at the end of a period fills L, R, C, HEAD and COND again with the
// last cell copied. A null value in the next period's first record shows which value each
// item holds: THEAD, filled only by the reads of "ghbchar.dat", keeps 7.5 from the cut-off
// last record; R, filled by that record with 7 and then by the copy with the 2 of the last
// cell, is 2.
TEST(Task1, NullValuesTakeTheValuesReadLast) {
  struct Case {
    const char* what;
    std::vector<std::string> cells;
    std::vector<std::string> period1, period2;
  } cases[] = {
      {"THEAD from the read that met the end",
       {"1 1 1,,1.0 0 0", "1 2 1 5.0 1.0 0 0", "1 1 1 7.5"},
       {cell(1, 1, 1, ".00", "1."), cell(1, 2, 1, "5.00", "1.")},
       {cell(1, 1, 1, "7.50", "1."), cell(1, 2, 1, "5.00", "1.")}},
      {"R from the copy of the last cell",
       {"1,,8 6.0 1.0 0 0", "1 2 3 5.0 1.0 0 0", "1 7"},
       {cell(1, 0, 8, "6.00", "1."), cell(1, 2, 3, "5.00", "1.")},
       {cell(1, 2, 8, "6.00", "1."), cell(1, 2, 3, "5.00", "1.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", control(2));
    dir.write("model.bas", bas(1, 3, 8));
    dir.write("model.hd", heads_file({std::vector<float>(24, 1.0f)}, 8, 3));
    dir.write("ghbchar.dat", e2e::lf(c.cells));
    dir.write("ghbdchar.dat", "");
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = {"         2         0", "         2"};
    lines.insert(lines.end(), c.period1.begin(), c.period1.end());
    lines.push_back("         2");
    lines.insert(lines.end(), c.period2.begin(), c.period2.end());
    EXPECT_EQ(dir.read("out.ghb"), e2e::crlf(lines));
    EXPECT_EQ(dir.read("temp.dat"), e2e::crlf(c.period2));
  }
}

// MKGHB called twice in one process, each time in a run of its own, as the tests that link
// brevonix_lib do: the null THEAD of the first record is 0 in both runs, not the 7.5 the
// first run's last read left.
TEST(Task1, SecondCallInOneProcessStartsFromZero) {
  TempDir dir;
  dir.write("model.bas", bas(1, 3, 8));
  dir.write("model.hd", heads_file({std::vector<float>(24, 1.0f)}, 8, 3));
  dir.write("ghbchar.dat", e2e::lf({"1 1 1,,1.0 0 0", "1 2 1 5.0 1.0 0 0", "1 1 1 7.5"}));
  dir.write("ghbdchar.dat", "");
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  char program[] = "brevonix";
  char* argv[] = {program, nullptr};
  auto task1 = [] { brevonix::MKGHB(brevonix::Name("model"), brevonix::Name("out.ghb"), 1); };
  const int first = io::run(1, argv, task1);
  const std::string first_file = dir.read("out.ghb");
  const int second = io::run(1, argv, task1);
  std::filesystem::current_path(old);
  const std::string expected = e2e::crlf({"         2         0", "         2", cell(1, 1, 1, ".00", "1."),
                                          cell(1, 2, 1, "5.00", "1.")});
  EXPECT_EQ(first, 0);
  EXPECT_EQ(first_file, expected);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(dir.read("out.ghb"), expected);
}

TEST(Task1, StressZeroAndEmptyCellFile) {
  struct Case {
    int stress;
    std::string cells, before, after;
  } cases[] = {
      {0, "1 1 1 5.0 1. 0 0\n", "old contents\r\n", "old contents\r\n"},
      {2, "", "old contents that are replaced\r\n", e2e::crlf({"         0         0", "         0", "         0"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stress);
    TempDir dir;
    model(dir, c.stress, 1);
    dir.write("ghbchar.dat", c.cells);
    dir.write("ghbdchar.dat", "");
    dir.write("out.ghb", c.before);
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("out.ghb"), c.after);
    EXPECT_TRUE(dir.exists("temp.dat"));
  }
}

// An average over weights that sum to zero ends the run with the floating-point report;
// what was written before stays.
TEST(Task1, WeightsSummingToZero) {
  struct Case {
    const char* what;
    std::string cells, links, err;
  } cases[] = {
      {"heads differ: divide by zero", "1 1 1 5.0 1. 0 0\n1 2 2 0.0 1. 1 3\n", "3 1 1 1.0\n3 1 2 -1.0\n",
       kDivideByZero},
      {"heads equal: invalid", "1 1 1 5.0 1. 0 0\n1 2 2 0.0 1. 1 3\n", "3 1 1 1.0\n3 2 1 -0.5\n3 2 1 -0.5\n",
       kInvalid},
      {"no group at the position", "1 1 1 5.0 1. 0 0\n1 2 2 0.0 1. 1 3\n", "8 1 1 1.0\n3 1 1 1.0\n", kInvalid},
      {"second cell of the same group", "1 1 1 5.0 1. 0 0\n1 2 2 0.0 1. 1 3\n1 2 3 0.0 1. 1 3\n",
       "3 1 1 1.0\n3 2 2 1.0\n", kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", control(2));
    dir.write("model.bas", bas(1, 2, 2));
    dir.write("model.hd", heads_file({{10, -10, 10, 20}}, 2, 2));
    dir.write("ghbchar.dat", c.cells);
    dir.write("ghbdchar.dat", c.links);
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("out.ghb"), "");
    std::vector<std::string> temp = {cell(1, 1, 1, "5.00", "1.")};
    if (std::string(c.what) == "second cell of the same group") temp.push_back(cell(1, 2, 2, "15.00", "1."));
    EXPECT_EQ(dir.read("temp.dat"), e2e::crlf(temp));
  }
}

TEST(Task1, FailuresAndWhatIsLeft) {
  struct Case {
    const char* what;
    std::string drop, cells, hd, err;
    bool created;  // temp.dat and out.ghb exist afterwards
  };
  const std::string hd = heads_file({{1, 2, 3, 4}}, 2, 2);
  const std::string cut = hd.substr(0, 1 + 46) + "\x82";
  const Case cases[] = {
      {"ghbdchar.dat missing", "ghbdchar.dat", "1 1 1 1. 1. 0 0\n", hd, report(io::Error::FileMissing, "OPEN", "ghbdchar.dat"), false},
      {"ghbchar.dat missing", "ghbchar.dat", "", hd, report(io::Error::FileMissing, "OPEN", "ghbchar.dat"), false},
      {"head file missing", "model.hd", "1 1 1 1. 1. 0 0\n", hd, report(io::Error::FileMissing, "OPEN", "model.hd"), true},
      {"basic-package file missing", "model.bas", "1 1 1 1. 1. 0 0\n", hd, report(io::Error::FileMissing, "OPEN", "model.bas"), true},
      {"header without its array", "", "1 1 1 1. 1. 0 0\n", cut, report(io::Error::EndOfFile, "READ", "model.hd"), true},
      {"bad value in ghbchar.dat", "", "1 1 1 1. x 0 0\n", hd, report(io::Error::RealNotANumber, "READ", "ghbchar.dat"), true},
      // the column "1" runs into the asterisks: "1*" is a repeat count, "*" a second one
      {"head too wide for temp.dat", "", "1 1 1 12345678. 1. 0 0\n", hd, report(io::Error::SecondRepeatCount, "READ", "temp.dat"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", control(1));
    dir.write("model.bas", bas(1, 2, 2));
    dir.write("model.hd", c.hd);
    dir.write("ghbchar.dat", c.cells);
    dir.write("ghbdchar.dat", "");
    if (!c.drop.empty()) std::remove(dir.file(c.drop).c_str());
    if (c.created) dir.write("out.ghb", "kept\r\n");
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.exists("temp.dat"), c.created);
    if (c.created) {
      const bool copying = std::string(c.what) == "head too wide for temp.dat";
      EXPECT_EQ(dir.read("out.ghb"), copying ? e2e::crlf({"         1         0", "         1"}) : "kept\r\n");
    } else {
      EXPECT_FALSE(dir.exists("out.ghb"));
    }
  }
}

// A boundary cell outside the layers, or a linked cell outside the rows and columns.
TEST(Task1, CellsOutsideTheGrid) {
  struct Case {
    const char* what;
    int nlay, nrow, ncol;
    std::string cells, links, err;
  } cases[] = {
      {"boundary cell in layer 2 of 1", 1, 2, 2, "2 1 1 0. 1. 1 3\n", "3 1 1 1.0\n",
       report(6609, "READ", "ghbchar.dat")},
      {"boundary cell in layer 0", 1, 2, 2, "0 1 1 0. 1. 1 3\n", "3 1 1 1.0\n", report(6609, "READ", "ghbchar.dat")},
      {"linked row 3 of 2", 1, 2, 2, "1 1 1 0. 1. 1 3\n", "3 3 1 1.0\n", report(6609, "READ", "ghbdchar.dat")},
      {"linked column 0", 1, 2, 2, "1 1 1 0. 1. 1 3\n", "3 1 0 1.0\n", report(6609, "READ", "ghbdchar.dat")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", control(1));
    dir.write("model.bas", bas(c.nlay, c.nrow, c.ncol));
    dir.write("model.hd", heads_file({{1, 2, 3, 4}}, 2, 2));
    dir.write("ghbchar.dat", c.cells);
    dir.write("ghbdchar.dat", c.links);
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

// Every call by which the run moves in, reads, writes or measures one of its files may fail.
// Failed at each such call in turn (with EIO, the writes also with ENOSPC, the moves also as on
// a descriptor that cannot be moved), the run ends with a report in the library's layout, or
// it ends normally with the files of an undisturbed run: never with exit status 0 and other
// files. The period's rewinds of "ghbchar.dat" and "temp.dat" and the steps back over the
// groups of "ghbdchar.dat" are moves in the files; the first write on the older "out.ghb" and
// "temp.dat" cuts them where it starts.
TEST(Task1, EachFailedFileCallIsReportedOrChangesNothing) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  const char* calls[] = {"lseek", "read", "write", "ftruncate", "newfstatat", "fstat"};
  auto inputs = [](const TempDir& dir) {
    model(dir, 2, 2);
    dir.write("ghbchar.dat", e2e::lf({"1 1 1 0.0 100. 1 7", "2 2 2 55.5 0.4 0 7", "1 2 1 0.0 -0.4 1 4"}));
    dir.write("ghbdchar.dat", e2e::lf({"7 1 1 1.0", "7 1 2 3.0", "4 2 1 1.0", "4 2 2 1.0"}));
    // older and longer files of an earlier run, which the first writes cut
    dir.write("out.ghb", std::string(2000, 'o'));
    dir.write("temp.dat", std::string(2000, 't'));
  };
  auto traced = [&](const TempDir& dir, const std::string& inject, const std::string& log) {
    return e2e::run_traced(dir.path(), "", {e2e::program("brevonix")}, {std::begin(calls), std::end(calls)},
                           inject.empty() ? std::vector<std::string>{} : std::vector<std::string>{inject}, log);
  };
  const char* outputs[] = {"out.ghb", "temp.dat"};

  // The undisturbed run, its calls on the run's files listed: each is the n-th call of its
  // kind (calls on other descriptors are counted, not disturbed).
  TempDir logs, undisturbed;
  inputs(undisturbed);
  e2e::Result want = traced(undisturbed, "", logs.file("calls"));
  if (want.status != 0 && want.err.rfind("strace:", 0) == 0) GTEST_SKIP() << want.err;
  ASSERT_EQ(want.status, 0) << want.err;
  ASSERT_EQ(undisturbed.read("out.ghb").size(), 22u + 2 * (12 + 3 * 52));  // two periods of three cells
  std::vector<std::pair<std::string, int>> file_calls;
  std::map<std::string, int> count;
  std::istringstream log(logs.read("calls"));
  for (std::string line; std::getline(log, line);) {
    for (const char* c : calls) {
      const std::string call = std::string(c) + "(";
      if (line.rfind(call, 0) != 0) continue;
      const int n = ++count[c];
      const std::string fd = line.substr(0, line.find('>') + 1);
      // of the measures, those of the files written, which decide where the first write cuts
      if (fd.find("<" + undisturbed.path() + "/") != std::string::npos &&
          (std::string(c).find("stat") == std::string::npos || fd.ends_with("/out.ghb>") ||
           fd.ends_with("/temp.dat>")))
        file_calls.emplace_back(c, n);
    }
  }
  ASSERT_GT(count["lseek"], 0) << "the rewinds and steps back move in the files";

  for (const auto& [call, n] : file_calls) {
    for (const std::string err : {"EIO", "ENOSPC", "ESPIPE"}) {
      if (err == "ENOSPC" && call != "write") continue;
      if (err == "ESPIPE" && call != "lseek") continue;  // as if the file could not be moved in
      SCOPED_TRACE(call + " number " + std::to_string(n) + " fails with " + err);
      TempDir dir;
      inputs(dir);
      e2e::Result r = traced(dir, call + ":error=" + err + ":when=" + std::to_string(n), "");
      if (r.status == 0) {
        for (const char* f : outputs) EXPECT_EQ(dir.read(f), undisturbed.read(f)) << f;
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("\r\nrun-time error F", 0), 0u) << r.err;
      }
      EXPECT_EQ(r.out, "");
    }
  }
}

}  // namespace
