// Limits of the data model not covered by the tests of the single tasks: the 80-character
// base names of brevonix (F6630), in every task, at the limit and beyond it by one. A breach
// ends the run with its report and exit status 1 before anything is written. And the one
// bound of tarsolen's and xyzgrid's arrays, memory: a run that cannot get the memory its
// data ask for ends with F6700 naming the file.

#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "io/errors.hpp"

namespace {

using e2e::crlf;
using e2e::lf;
using e2e::TempDir;

using e2e::report;

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// The files of a one-layer model of 2 x 2 cells named `base`, for the task `task`, with
// `hydbase` as the second base name of task 3.
std::map<std::string, std::string> task_files(int task, const std::string& base,
                                              const std::string& hydbase) {
  char grid[64];
  std::snprintf(grid, sizeof grid, "%10d%10d%10d%10d%10d", 1, 2, 2, 1, 4);
  const std::string hd = e2e::framed({e2e::header(1, 1, 1.0f, 1.0f, "            HEAD", 2, 2, 1),
                                      e2e::reals({1.0f, 2.0f, 3.0f, 4.0f})});
  const std::string output = task == 3 ? hydbase : "out.txt";
  std::vector<std::string> control = {std::to_string(task), base, "1", output};
  if (task == 2) control.push_back("1");
  std::map<std::string, std::string> f = {{"brevonix.dat", crlf(control)},
                                          {base + ".hd", hd},
                                          {base + ".bas", lf({"model", "grid", grid})}};
  switch (task) {
    case 1:
      f["ghbchar.dat"] = lf({"1 1 1 10.0 5.0 0 0"});
      f["ghbdchar.dat"] = lf({"7 1 1 0.5"});
      break;
    case 2:
      f["grd3char.dat"] = lf({"1 1 1 0 0", "2 1 2 1 0", "3 2 1 0 1", "4 2 2 1 1"});
      break;
    case 3:
      f[hydbase + ".whp"] = lf({"1 1 1"});
      break;
    case 4:
      f["statchar.dat"] = lf({"a", "b", "c", "d", "1 1", "  1Gauge", "reach", "1 1"});
      f[base + ".riv"] = lf({"        10         0", "1", "1 1 1 9.0 2.0 8.0 1"});
      break;
    default:
      break;
  }
  return f;
}

struct BaseNameCase {
  int task;
  std::string base, hydbase;
  std::string named;  // the base name in the report; "" for a run that ends normally
};

// Runs each case; a breach must end the run with its report before anything is written.
void run_cases(const std::vector<BaseNameCase>& cases) {
  for (const BaseNameCase& c : cases) {
    SCOPED_TRACE("task " + std::to_string(c.task) + ", base names of " +
                 std::to_string(c.base.size()) + " and " + std::to_string(c.hydbase.size()) +
                 " characters");
    TempDir dir;
    // files whose names would not fit are not written: the run must not get to them
    for (const auto& [name, bytes] : task_files(c.task, c.base, c.hydbase))
      if (name.size() <= 80) dir.write(name, bytes);
    const std::set<std::string> before = files_in(dir.path());
    e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
    if (c.named.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(6630, "OPEN", c.named));
    // files the task opened before it formed the names hold nothing
    for (const std::string& f : files_in(dir.path())) {
      if (!before.count(f)) {
        EXPECT_EQ(dir.read(f), "") << f << " was written";
      }
    }
  }
}

// A base name needs a blank after it within the 80 characters of its line and room for its
// longest extension (".bas", ".riv", ".whp", ".wp1": 4 characters) in front of that blank.
const std::string kFits(76, 'm');      // 76 + 4 = 80
const std::string kTooLong(77, 'm');   // 77 + 4 = 81: one over
const std::string kNoBlank(80, 'm');   // no blank within the 80 characters

TEST(BaseNameLimit, WithoutABlankWithinEightyCharactersGivesF6630) {
  std::vector<BaseNameCase> cases;
  for (int task = 1; task <= 5; ++task) {
    cases.push_back({task, kFits, "wells", ""});
    cases.push_back({task, kNoBlank, "wells", kNoBlank});
  }
  cases.push_back({3, "model", kFits, ""});
  cases.push_back({3, "model", kNoBlank, kNoBlank});
  run_cases(cases);
}

TEST(BaseNameLimit, WithoutRoomForTheExtensionGivesF6630) {
  std::vector<BaseNameCase> cases;
  for (int task = 1; task <= 5; ++task) cases.push_back({task, kTooLong, "wells", kTooLong});
  cases.push_back({3, "model", kTooLong, kTooLong});
  run_cases(cases);
}

// ---- memory ------------------------------------------------------------------------------

using e2e::kSanitized;

// Runs `program` in `dir` with its address space limited to 1 GB.
e2e::Result run_in_1gb(const std::string& program, const TempDir& dir,
                       const std::string& input = "") {
  return e2e::run("/bin/sh", dir.path(), input,
                  {"-c", "ulimit -v 1048576 && exec \"$0\"", e2e::program(program)});
}

std::string i10(long v) {
  char s[16];
  std::snprintf(s, sizeof s, "%10ld", v);
  return s;
}

struct MemoryCase {
  const char* name;
  const char* program;
  std::map<std::string, std::string> files;
  std::string input;
  std::string report;
  std::map<std::string, std::string> after;  // files after the run ("" included); others absent
};

TEST(Memory, DataBeyondMemoryEndWithF6700NamingTheFile) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
  const std::string constant_int = i10(0) + i10(1) + std::string(20, ' ') + i10(3);
  const std::string constant_real = i10(0) + "        1." + std::string(20, ' ') + i10(3);
  const std::string run_mod = crlf({"weekly run control", "  GARB GARB WEEK", "  7.0 168.5 1"});
  const std::string modbas_1x1 = lf({"Weekly model", "  heading two", i10(1) + i10(1) + i10(1),
                                     "skipped", "skipped", constant_int, "    999.99", constant_real});
  const std::string banner = "\r\n" + std::string(20, '*') +
                             " Archiving MOFLOW Aquifer Heads V3.0 " + std::string(21, '*') + "\r\n";
  const MemoryCase cases[] = {
      // a grid and a header of 60,000 x 60,000 heads (14.4 GB), its array record one value
      {"tarsolen: a layer of the last run",
       "tarsolen",
       {{"modbas.inp", lf({"Weekly model", "  heading two", i10(1) + i10(60000) + i10(60000), "skipped",
                           "skipped", constant_int, "    999.99", constant_real})},
        {"modohd.dat",
         e2e::framed({e2e::header(1, 1, 1.f, 1.f, "            HEAD", 60000, 60000, 1),
                      e2e::reals({1.f})})},
        {"run.mod", run_mod}},
       "",
       banner + "|" + e2e::report(io::Error::OutOfMemory, "READ", "modohd.dat"),
       {{"modihd.inp", ""}, {"modhd.dat", e2e::framed({})}}},
      // 2,000,000,000 columns of inline integers: one row is 8 GB
      {"tarsolen: a row of the basic-package file",
       "tarsolen",
       {{"modbas.inp", lf({"Weekly model", "  heading two", "1 1 2000000000",
                           "skipped", "skipped",
                           i10(20) + i10(1) + "(40I1)" + std::string(14, ' ') + i10(3),
                           std::string(40, '1')})},
        {"run.mod", run_mod}},
       "",
       banner + "|" + e2e::report(io::Error::OutOfMemory, "READ", "modbas.inp"),
       {}},
      // z in column 1,000,000,000: a point record of 4 GB
      {"xyzgrid: a point record",
       "xyzgrid",
       {{"pts.xyz", lf({"1 2 3"})}, {"out.grd", "old grid\r\n"}},
       lf({"pts.xyz", "out.grd", "1 1 1 2 1000000000", "n", "n"}),
       crlf({"Enter the name of the xyz file", "Enter the name of file to create",
             "Enter nx, ny, x column, ycolumn, z column",
             "Would you like to use a grd3char.dat file?"}) +
           "|" + e2e::report(io::Error::OutOfMemory, "READ", "pts.xyz"),
       {{"out.grd", "old grid\r\n"}}},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    const std::set<std::string> before = files_in(dir.path());
    e2e::Result r = run_in_1gb(c.program, dir, c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + "|" + r.err, c.report);
    for (const std::string& f : files_in(dir.path())) {
      if (before.count(f)) continue;
      ASSERT_TRUE(c.after.count(f)) << f << " was created";
    }
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(dir.read(name), bytes) << name;
    for (const auto& [name, bytes] : c.files) {
      if (!c.after.count(name)) {
        EXPECT_EQ(dir.read(name), bytes) << name;
      }
    }
  }
}

}  // namespace

// ---- limits that brevonix's output layouts set -------------------------------------------

namespace {

std::string keys_of_last_line(const std::string& table) {
  if (table.size() < 2) return "";
  std::size_t start = table.rfind("\r\n", table.size() - 3);
  start = start == std::string::npos ? 0 : start + 2;
  return table.substr(start, 8);
}

// Task 5's key ROW x 1000 + COLUMN: NCOL 999 and NROW 99999 still give one key per cell, in
// eight columns; one more column or row ends the run before the table is written, and an
// existing table keeps its contents.
TEST(OutputLayoutLimit, Task5CellKey) {
  struct Case {
    int nrow, ncol;
    const char* last_key;  // nullptr: F6631
  } cases[] = {{1, 999, "    1999"}, {99999, 1, "99999001"}, {1, 1000, nullptr}, {100000, 1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.nrow) + " x " + std::to_string(c.ncol));
    TempDir dir;
    dir.write("brevonix.dat", crlf({"5", "model", "1", "heads.arc"}));
    dir.write("model.bas", e2e::basic_package(1, c.nrow, c.ncol));
    dir.write("model.hd", e2e::head_file({{1, 1, 1, std::vector<float>(
                                                        static_cast<std::size_t>(c.nrow) * c.ncol, 2.5f)}},
                                         c.ncol, c.nrow));
    dir.write("heads.arc", "kept\r\n");
    e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
    if (c.last_key) {
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string table = dir.read("heads.arc");
      EXPECT_EQ(table.size(), static_cast<std::size_t>(c.nrow) * c.ncol * 20);
      EXPECT_EQ(keys_of_last_line(table), c.last_key);
      EXPECT_EQ(table.substr(table.size() - 12), "      2.50\r\n");
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, report(6631, "READ", "model.bas"));
      EXPECT_EQ(dir.read("heads.arc"), "kept\r\n");
    }
  }
}

// Task 3's hydrograph files on units 51, 52, ...: 600 cells fill 60 files, ".wp1" to
// ".wp60"; a 601st cell ends the run before any hydrograph file is opened.
TEST(OutputLayoutLimit, Task3HydrographFiles) {
  for (int cells : {600, 601}) {
    SCOPED_TRACE(cells);
    TempDir dir;
    dir.write("brevonix.dat", crlf({"3", "model", "1", "wells"}));
    dir.write("model.bas", e2e::basic_package(1, 1, 600));
    std::vector<float> heads;
    for (int c = 1; c <= 600; ++c) heads.push_back(static_cast<float>(c));
    dir.write("model.hd", e2e::head_file({{1, 1, 1, heads}}, 600, 1));
    std::string whp;
    for (int n = 1; n <= cells; ++n) whp += "1 1 " + std::to_string(n > 600 ? 1 : n) + "\n";
    dir.write("wells.whp", whp);
    e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
    if (cells == 600) {
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string wp60 = dir.read("wells.wp60");
      EXPECT_EQ(wp60.substr(wp60.size() - 84),
                " 1  591.00  592.00  593.00  594.00  595.00  596.00  597.00  598.00  599.00  600.00\r\n");
      EXPECT_FALSE(dir.exists("wells.wp61"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, report(6632, "READ", "wells.whp"));
      EXPECT_EQ(files_in(dir.path()),
                (std::set<std::string>{"brevonix.dat", "model.bas", "model.hd", "wells.whp"}));
    }
  }
}

// ".wp10" needs one character more than ".wp1": a base name of 76 characters leaves room for
// nine hydrograph files, not for a tenth, and then no hydrograph file is opened.
TEST(OutputLayoutLimit, Task3TenthFileNeedsRoomInTheBaseName) {
  for (int cells : {90, 91}) {
    SCOPED_TRACE(cells);
    TempDir dir;
    dir.write("brevonix.dat", crlf({"3", "model", "1", kFits}));
    dir.write("model.bas", e2e::basic_package(1, 1, 1));
    dir.write("model.hd", e2e::head_file({{1, 1, 1, {7.0f}}}, 1, 1));
    std::string whp;
    for (int n = 1; n <= cells; ++n) whp += "1 1 1\n";
    dir.write(kFits + ".whp", whp);
    e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
    if (cells == 90) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(dir.exists(kFits + ".wp9"));
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, report(6630, "OPEN", kFits));
      EXPECT_FALSE(dir.exists(kFits + ".wp1"));
    }
  }
}

// A model whose arrays the memory cannot hold ends with F6700 naming the head file, before
// anything is written: task 5's head set of 2^31 - 1 layers of 99999 x 999 cells (800
// petabytes) is more than any machine's memory, the others' arrays do not even have a size
// that fits the address space.
TEST(MemoryLimit, ArraysTooLargeForMemoryGiveF6700NamingTheHeadFile) {
  struct Case {
    int task;
    int nlay, nrow, ncol;
    const char* output;  // the file the task writes, which stays empty
  } cases[] = {
      {5, 2147483647, 99999, 999, "out.txt"},
      {1, 2147483647, 2147483647, 2147483647, "out.txt"},
      {2, 1, 2147483647, 2147483647, "out.txt"},
      {3, 1, 2147483647, 2147483647, "wells.wp1"},
      {4, 1, 2147483647, 2147483647, "out.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("task " + std::to_string(c.task));
    TempDir dir;
    for (const auto& [name, bytes] : task_files(c.task, "model", "wells"))
      if (name != "model.bas") dir.write(name, bytes);
    dir.write("model.bas", lf({"model", "grid", std::to_string(c.nlay) + " " + std::to_string(c.nrow) +
                                                    " " + std::to_string(c.ncol)}));
    e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::OutOfMemory, "READ", "model.hd"));
    if (dir.exists(c.output)) {
      EXPECT_EQ(dir.read(c.output), "") << c.output;
    }
  }
}

}  // namespace
