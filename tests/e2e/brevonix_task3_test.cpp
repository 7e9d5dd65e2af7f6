// brevonix task 3: hydrographs. Each test runs the built program in a fresh directory on a
// small generated model and compares the hydrograph files byte for byte, standard error
// and the exit status.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "brevonix.hpp"
#include "e2e.hpp"
#include "io/errors.hpp"

namespace {

using e2e::TempDir;

std::string bas(int nlay, int nrow, int ncol) {
  return e2e::basic_package(nlay, nrow, ncol, "Generated model", "for hydrographs");
}

using HeadOf = std::function<float(int set, int lay, int row, int col)>;

// `sets` head sets of `nlay` layer records; the headers all say KSTP 1, KPER 1, ILAY 1,
// since the task counts records and does not look at them.
std::string heads_file(int sets, int nlay, int nrow, int ncol, const HeadOf& head) {
  std::vector<std::string> recs;
  for (int s = 1; s <= sets; ++s)
    for (int l = 1; l <= nlay; ++l) {
      recs.push_back(e2e::header(1, 1, 1.0f, 1.0f, "            HEAD", ncol, nrow, 1));
      std::vector<float> v;
      for (int r = 1; r <= nrow; ++r)
        for (int c = 1; c <= ncol; ++c) v.push_back(head(s, l, r, c));
      recs.push_back(e2e::reals(v));
    }
  return e2e::framed(recs);
}

// Distinct heads: set + layer x 10 + row / 10 + column / 100.
float distinct(int s, int l, int r, int c) {
  return static_cast<float>(s) + 10.0f * static_cast<float>(l) + 0.1f * static_cast<float>(r) +
         0.01f * static_cast<float>(c);
}

std::string control(int stress) { return e2e::crlf({"3", "model", std::to_string(stress), "cells"}); }

using e2e::report;

// The 26 counting records of a hydrograph file, each an integer written list-directed.
std::string counting() {
  std::string s;
  for (int k = 1; k <= 26; ++k) {
    char line[16];
    std::snprintf(line, sizeof line, "%12d", k);
    s += std::string(line) + "\r\n";
  }
  return s;
}

// A record under (I2,10F8.2) from texts worked out by hand.
std::string record(const std::string& period, const std::vector<std::string>& heads) {
  std::string s = std::string(2 - period.size(), ' ') + period;
  for (const auto& h : heads) s += std::string(8 - h.size(), ' ') + h;
  return s + "\r\n";
}

e2e::Result run_in(const TempDir& dir) { return e2e::run(e2e::program("brevonix"), dir.path()); }

TEST(Task3, RecordOfTwoCells) {
  TempDir dir;
  dir.write("brevonix.dat", control(1));
  dir.write("model.bas", bas(2, 1, 2));
  dir.write("model.hd", heads_file(1, 2, 1, 2, [](int, int l, int, int c) {
              return l == 2 && c == 1 ? 123.456f : (l == 1 && c == 2 ? 98.7f : -1.0f);
            }));
  dir.write("cells.whp", e2e::lf({"2 1 1", "1 1 2"}));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("cells.wp1"), counting() + " 1  123.46   98.70\r\n");
  EXPECT_FALSE(dir.exists("cells.wp2"));
}

// The cells go to files of ten; the heads of each period follow the head sets in the file.
TEST(Task3, CellsSplitIntoFilesOfTen) {
  for (int cells : {0, 1, 10, 11, 45, 50}) {
    SCOPED_TRACE(cells);
    TempDir dir;
    dir.write("brevonix.dat", control(2));
    dir.write("model.bas", bas(3, 4, 5));
    dir.write("model.hd", heads_file(2, 3, 4, 5, distinct));
    std::vector<std::string> list;
    for (int n = 0; n < cells; ++n)
      list.push_back(std::to_string(n % 3 + 1) + " " + std::to_string(n % 4 + 1) + " " +
                     std::to_string(n % 5 + 1));
    dir.write("cells.whp", e2e::lf(list));
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (int f = 1; f <= 5; ++f) {
      const std::string name = "cells.wp" + std::to_string(f);
      const int first = 10 * f - 9, last = std::min(10 * f, cells);
      ASSERT_EQ(dir.exists(name), first <= cells) << name;
      if (first > cells) continue;
      std::string expected = counting();
      for (int s = 1; s <= 2; ++s) {
        std::vector<std::string> heads;
        for (int n = first - 1; n < last; ++n) {
          char h[16];
          // set + 10 x layer + row / 10 + column / 100, two decimals
          std::snprintf(h, sizeof h, "%d.%d%d", s + 10 * (n % 3 + 1), n % 4 + 1, n % 5 + 1);
          heads.push_back(h);
        }
        expected += record(std::to_string(s), heads);
      }
      EXPECT_EQ(dir.read(name), expected) << name;
    }
  }
}

TEST(Task3, StressZeroWritesTheCountingRecordsOnly) {
  TempDir dir;
  dir.write("brevonix.dat", control(0));
  dir.write("model.bas", bas(1, 1, 1));
  dir.write("model.hd", e2e::framed({}));
  dir.write("cells.whp", "1 1 1\n");
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("cells.wp1"), counting());
}

// Head sets are counted by position: period 100 and later do not fit I2, heads too wide
// for F8.2 are asterisks; an older file is replaced.
TEST(Task3, WideFieldsAreAsterisksAndOldFilesReplaced) {
  TempDir dir;
  dir.write("brevonix.dat", control(101));
  dir.write("model.bas", bas(1, 1, 2));
  dir.write("model.hd", heads_file(101, 1, 1, 2, [](int s, int, int, int c) {
              return c == 1 ? static_cast<float>(s) * 0.5f : (s == 2 ? 100000.0f : -99.999f);
            }));
  dir.write("cells.whp", "1 1 1\n1,1,2\n");
  dir.write("cells.wp1", std::string(20000, 'x'));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string expected = counting();
  for (int s = 1; s <= 101; ++s) {
    char h[16];
    std::snprintf(h, sizeof h, "%.2f", s * 0.5);
    std::string half = h[0] == '0' ? std::string(h + 1) : std::string(h);  // no zero before the point
    expected += record(s < 100 ? std::to_string(s) : "**", {half, s == 2 ? "********" : "-100.00"});
  }
  EXPECT_EQ(dir.read("cells.wp1"), expected);
}

// Cells may run over records; a cell cut off by the end of the file is not counted.
TEST(Task3, CellListReadListDirected) {
  TempDir dir;
  dir.write("brevonix.dat", control(1));
  dir.write("model.bas", bas(2, 2, 2));
  dir.write("model.hd", heads_file(1, 2, 2, 2, distinct));
  dir.write("cells.whp", "2 2\n1\n\n1 1 2 extra words\n2 1");
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("cells.wp1"), counting() + record("1", {"21.21", "11.12"}));
}

// MKHYD called twice in one process, each time in a run of its own, as the tests that link
// brevonix_lib do: the second call reads its own cell list, none of the first one's cells.
TEST(Task3, SecondCallInOneProcessReadsOnlyItsOwnCells) {
  TempDir dir;
  dir.write("model.bas", bas(2, 2, 2));
  dir.write("model.hd", heads_file(1, 2, 2, 2, distinct));
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  char program[] = "brevonix";
  char* argv[] = {program, nullptr};
  auto task3 = [] { brevonix::MKHYD(brevonix::Name("model"), brevonix::Name("cells"), 1); };
  dir.write("cells.whp", e2e::lf({"2 1 1", "1 2 2", "2 2 1"}));
  const int first = io::run(1, argv, task3);
  const std::string first_file = dir.read("cells.wp1");
  dir.write("cells.whp", e2e::lf({"1 1 2"}));
  const int second = io::run(1, argv, task3);
  std::filesystem::current_path(old);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(first_file, counting() + record("1", {"21.11", "11.22", "21.21"}));
  EXPECT_EQ(second, 0);
  EXPECT_EQ(dir.read("cells.wp1"), counting() + record("1", {"11.12"}));
}

TEST(Task3, FailuresAndWhatIsLeft) {
  struct Case {
    const char* what;
    std::string drop, hd, whp, err;
    std::string wp1;  // contents of cells.wp1 afterwards; "-" when it does not exist
  };
  const std::string good_hd = heads_file(2, 2, 2, 2, distinct);
  const Case cases[] = {
      {"head file missing", "model.hd", good_hd, "1 1 1\n", report(io::Error::FileMissing, "OPEN", "model.hd"), "-"},
      {"basic-package file missing", "model.bas", good_hd, "1 1 1\n", report(io::Error::FileMissing, "OPEN", "model.bas"), "-"},
      {"cell list missing", "cells.whp", good_hd, "", report(io::Error::FileMissing, "OPEN", "cells.whp"), "-"},
      {"bad value in the cell list", "", good_hd, "1 1 1\n1 1.5 1\n", report(io::Error::NotADigit, "READ", "cells.whp"), "-"},
      {"head file with one set of two", "", heads_file(1, 2, 2, 2, distinct), "1 2 1\n",
       report(io::Error::EndOfFile, "READ", "model.hd"), counting() + record("1", {"11.21"})},
      {"empty list, head file short", "", heads_file(1, 2, 2, 2, distinct), "",
       report(io::Error::EndOfFile, "READ", "model.hd"), "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", control(2));
    dir.write("model.bas", bas(2, 2, 2));
    dir.write("model.hd", c.hd);
    dir.write("cells.whp", c.whp);
    if (!c.drop.empty()) std::remove(dir.file(c.drop).c_str());
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    if (c.wp1 == "-") {
      EXPECT_FALSE(dir.exists("cells.wp1"));
    } else {
      EXPECT_EQ(dir.read("cells.wp1"), c.wp1);
    }
  }
}

// A listed cell outside the grid ends the run once the first head set has been read.
TEST(Task3, CellsOutsideTheGrid) {
  struct Case {
    const char* what;
    int nlay, nrow, ncol;
    std::string whp, err;
  };
  const Case cases[] = {
      {"layer 0", 1, 2, 2, "0 1 1\n", report(6609, "READ", "cells.whp")},
      {"layer 2 of 1", 1, 2, 2, "2 1 1\n", report(6609, "READ", "cells.whp")},
      {"row 3 of 2", 1, 2, 2, "1 3 1\n", report(6609, "READ", "cells.whp")},
      {"column 3 of 2", 1, 2, 2, "1 1 3\n", report(6609, "READ", "cells.whp")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", control(1));
    dir.write("model.bas", bas(c.nlay, c.nrow, c.ncol));
    dir.write("model.hd", heads_file(1, c.nlay, c.nrow, c.ncol, distinct));
    dir.write("cells.whp", c.whp);
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
