// brevonix task 5: the head table. Each test runs the built program in a fresh directory on
// a small generated model and compares the table, standard error and the exit status.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace {

using e2e::TempDir;

// Layers, rows, columns is the order here, while records_of takes columns before rows, so a grid
// of 2 rows and 3 columns is bas(nlay, 2, 3) but records_of(layers, 3, 2).
std::string bas(int nlay, int nrow, int ncol) {
  return e2e::basic_package(nlay, nrow, ncol);
}

using e2e::LayerRecord;

// Gives two binary records per layer, a header and then its array of heads. They are not framed
// yet, so callers can append further records before e2e::framed turns the list into a file.
std::vector<std::string> records_of(const std::vector<LayerRecord>& layers, int ncol, int nrow) {
  return e2e::layer_records(layers, ncol, nrow);
}

// The second line is the stem of model.bas and model.hd, the third the number of the head set to
// export, the fourth the table to write. The tests must therefore use exactly these file names.
std::string control(int stress) {
  return e2e::crlf({"5", "model", std::to_string(stress), "heads.arc"});
}

// The report opens with an empty line and is compared as a whole, so extra output on standard
// error fails a test too.
std::string report(const std::string& what, const std::string& message) {
  return "\r\nrun-time error " + what + "\r\n- " + message + "\r\n";
}

// The table line of a cell whose heads of every layer are zero.
std::string zero_line(int key, int nlay) {
  // "%8d" pads the key to eight characters, and even the longest int fits in 16 bytes with its
  // terminator.
  char k[16];
  std::snprintf(k, sizeof k, "%8d", key);
  std::string s = k;
  for (int i = 0; i < nlay; ++i) s += "       .00";
  return s + "\r\n";
}

// The program gets no arguments here: it finds brevonix.dat and the model files by running in the
// test's directory, so they must be written before this call.
e2e::Result run_in(const TempDir& dir) { return e2e::run(e2e::program("brevonix"), dir.path()); }

TEST(task5, WritesOneLinePerCellWithEveryLayer) {
  TempDir dir;
  dir.write("brevonix.dat", control(1));
  dir.write("model.bas", bas(2, 2, 3));
  // Each array runs along the columns of row 1 and then of row 2, so 1234567.89f is layer 1 at row
  // 2, column 1. The values are chosen for the edges of a field ten characters wide with two
  // decimals.
  dir.write("model.hd", e2e::framed(records_of(
                            {{1, 1, 1, {1.5f, -2.25f, 0.125f, 1234567.89f, 0.0f, -0.5f}},
                             {1, 1, 2, {101.234f, 1.0e30f, -0.004f, 99.995f, 999999.9f, -12.345f}}},
                            3, 2)));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  // A zero before the point is dropped (.13, -.50), a half rounds away from zero (0.125 to .13),
  // and -0.004 loses its sign. 1.0e30 does not fit and becomes ten asterisks. 1234567.89f keeps
  // seven significant digits, giving 1234568.00, which fills its field and so touches the key
  // 2001.
  EXPECT_EQ(dir.read("heads.arc"), e2e::crlf({
                                       "    1001      1.50    101.23",
                                       "    1002     -2.25**********",
                                       "    1003       .13       .00",
                                       "    20011234568.00    100.00",
                                       "    2002       .00 999999.90",
                                       "    2003      -.50    -12.35",
                                   }));
}

TEST(task5, CellKeyIsRowTimesThousandPlusColumn) {
  // Two layers of 3 rows and 17 columns; only the cell of row 3, column 17 holds heads.
  TempDir dir;
  std::vector<float> l1(3 * 17, 0.0f), l2(3 * 17, 0.0f);
  // The index is (row - 1) * ncol + (col - 1) = 2 * 17 + 16 = 50, the last of the 51 cells. A
  // program that swapped rows and columns would put the head under another key.
  l1[2 * 17 + 16] = 101.234f;
  l2[2 * 17 + 16] = 99.5f;
  dir.write("brevonix.dat", control(1));
  dir.write("model.bas", bas(2, 3, 17));
  dir.write("model.hd", e2e::framed(records_of({{1, 1, 1, l1}, {1, 1, 2, l2}}, 17, 3)));
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (int row = 1; row <= 3; ++row)
    for (int col = 1; col <= 17; ++col)
      expected += row == 3 && col == 17 ? "    3017    101.23     99.50\r\n"
                                        : zero_line(row * 1000 + col, 2);
  EXPECT_EQ(dir.read("heads.arc"), expected);
}

TEST(task5, LargestGridGivesKey200200) {
  TempDir dir;
  std::vector<float> heads(200 * 200, 0.0f);
  // Besides the last cell, one inside the grid is set, at index 2206, so a shift of whole rows or
  // columns shows up as well.
  heads[11 * 200 + 6] = 3.5f;        // row 12, column 7
  heads[199 * 200 + 199] = 7.25f;    // row 200, column 200
  dir.write("brevonix.dat", control(1));
  dir.write("model.bas", bas(1, 200, 200));
  dir.write("model.hd", e2e::framed(records_of({{1, 1, 1, heads}}, 200, 200)));
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (int row = 1; row <= 200; ++row)
    for (int col = 1; col <= 200; ++col)
      expected += row == 12 && col == 7      ? "   12007      3.50\r\n"
                  : row == 200 && col == 200 ? "  200200      7.25\r\n"
                                             : zero_line(row * 1000 + col, 1);
  std::string table = dir.read("heads.arc");
  // A line is 8 characters of key, 10 for the single layer and 2 for CR LF. 40000 such lines make
  // 800000 bytes, and a wrong length is reported as a number as well as through the long text
  // comparison.
  EXPECT_EQ(table.size(), 40000u * 20u);
  EXPECT_EQ(table, expected);
}

// Which head set is exported: the STRESS-th group of NLAY records, whatever the headers say.
struct Selection {
  const char* name;
  int nlay;
  std::vector<LayerRecord> layers;  // grid of 1 row and 2 columns
  std::vector<std::string> extra;   // binary records after the layer records
  int stress;
  std::vector<std::string> table;
};

// GoogleTest finds this overload through the parameter's type and prints the case name in place of
// a dump of the struct's bytes.
void PrintTo(const Selection& c, std::ostream* os) { *os << c.name; }

class Task5Selection : public ::testing::TestWithParam<Selection> {};

// The exit status must be 0 even where damaged records follow the wanted set, which shows that
// reading stops at the end of that set.
TEST_P(Task5Selection, ExportsTheCountedHeadSet) {
  const Selection& c = GetParam();
  TempDir dir;
  std::vector<std::string> recs = records_of(c.layers, 2, 1);
  // The extra records go in before framing, so they continue the same record sequence directly
  // after the last layer.
  recs.insert(recs.end(), c.extra.begin(), c.extra.end());
  dir.write("brevonix.dat", control(c.stress));
  dir.write("model.bas", bas(c.nlay, 1, 2));
  dir.write("model.hd", e2e::framed(recs));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("heads.arc"), e2e::crlf(c.table));
}

// A header followed by an array record of one value where two are wanted: reading it would
// end the run, so it stands for head sets that must not be read.
const std::vector<std::string> kDamagedSet = {
    e2e::header(1, 9, 1.0f, 1.0f, "            HEAD", 2, 1, 1), e2e::reals({5.0f})};

// Set STRESS begins after (STRESS - 1) * NLAY header and array pairs. In TwoTimeStepsPerPeriod,
// STRESS 2 therefore picks the second step of period 1 (20.00), not period 2. HeadersNotConsulted
// stores layer 2 ahead of layer 1 and expects file order in the columns. With no layers a set has
// no records, so STRESS 3 never reaches the damaged one. TenLayers expects a single line of 8 +
// 100 characters, without wrapping.
INSTANTIATE_TEST_SUITE_P(
    task5, Task5Selection,
    ::testing::Values(
        Selection{"FirstSet", 2,
                  {{1, 1, 1, {1.0f, 1.25f}}, {1, 1, 2, {2.0f, 2.25f}},
                   {1, 2, 1, {3.0f, 3.25f}}, {1, 2, 2, {4.0f, 4.25f}}},
                  {}, 1,
                  {"    1001      1.00      2.00", "    1002      1.25      2.25"}},
        Selection{"LastSet", 2,
                  {{1, 1, 1, {1.0f, 1.25f}}, {1, 1, 2, {2.0f, 2.25f}},
                   {1, 2, 1, {3.0f, 3.25f}}, {1, 2, 2, {4.0f, 4.25f}}},
                  {}, 2,
                  {"    1001      3.00      4.00", "    1002      3.25      4.25"}},
        Selection{"LaterSetsAreNotRead", 1,
                  {{1, 1, 1, {1.0f, 1.5f}}, {1, 2, 1, {2.0f, 2.5f}}},
                  kDamagedSet, 2,
                  {"    1001      2.00", "    1002      2.50"}},
        Selection{"TwoTimeStepsPerPeriod", 1,
                  {{1, 1, 1, {10.0f, 10.5f}}, {2, 1, 1, {20.0f, 20.5f}},
                   {1, 2, 1, {30.0f, 30.5f}}, {2, 2, 1, {40.0f, 40.5f}}},
                  {}, 2,
                  {"    1001     20.00", "    1002     20.50"}},
        Selection{"HeadersNotConsulted", 2,
                  {{7, 3, 2, {-1.0f, -1.5f}}, {7, 3, 1, {-2.0f, -2.5f}}},
                  {}, 1,
                  {"    1001     -1.00     -2.00", "    1002     -1.50     -2.50"}},
        Selection{"NoLayersGiveKeysOnly", 0, {}, kDamagedSet, 3, {"    1001", "    1002"}},
        Selection{"TenLayers", 10,
                  {{1, 1, 1, {1.0f, 0.01f}}, {1, 1, 2, {2.0f, 0.02f}}, {1, 1, 3, {3.0f, 0.03f}},
                   {1, 1, 4, {4.0f, 0.04f}}, {1, 1, 5, {5.0f, 0.05f}}, {1, 1, 6, {6.0f, 0.06f}},
                   {1, 1, 7, {7.0f, 0.07f}}, {1, 1, 8, {8.0f, 0.08f}}, {1, 1, 9, {9.0f, 0.09f}},
                   {1, 1, 10, {10.0f, 0.1f}}},
                  kDamagedSet, 1,
                  {"    1001      1.00      2.00      3.00      4.00      5.00      6.00      7.00"
                   "      8.00      9.00     10.00",
                   "    1002       .01       .02       .03       .04       .05       .06       .07"
                   "       .08       .09       .10"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs where nothing is written: the table is left as it was (created empty when new).
struct NoTable {
  const char* name;
  std::string grid;                  // basic-package file
  std::vector<std::string> records;  // head file records
  int stress;
};

void PrintTo(const NoTable& c, std::ostream* os) { *os << c.name; }

// The bool tells whether a table from an earlier run is already there, so each case runs both
// ways.
class Task5NoTable : public ::testing::TestWithParam<std::tuple<NoTable, bool>> {};

// Having nothing to write counts as success: the exit status is 0 and standard error stays empty.
TEST_P(Task5NoTable, LeavesTheTableAsItWas) {
  const auto& [c, old_table] = GetParam();
  TempDir dir;
  const std::string old = e2e::crlf({"old contents of the table", "second old line"});
  if (old_table) dir.write("heads.arc", old);
  dir.write("brevonix.dat", control(c.stress));
  dir.write("model.bas", c.grid);
  // A head file of foreign bytes unless records are given: any READ of it would fail.
  dir.write("model.hd", c.records.empty() ? std::string("not a head file") : e2e::framed(c.records));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("heads.arc"), old_table ? old : "");
}

// A STRESS of zero or below reads no head records, so the foreign bytes do no harm. An empty grid
// does not stop the reading: NoRows asks for set 2 and supplies two headers, each with an empty
// array record. Negative row or column counts act as zero and also go with an empty array.
INSTANTIATE_TEST_SUITE_P(
    task5, Task5NoTable,
    ::testing::Combine(
        ::testing::Values(
            NoTable{"StressZero", bas(1, 1, 2), {}, 0},
            NoTable{"StressNegative", bas(1, 1, 2), {}, -3},
            NoTable{"NoRows", bas(1, 0, 5),
                    {e2e::header(1, 1, 1, 1, "", 5, 0, 1), "", e2e::header(1, 2, 1, 1, "", 5, 0, 1), ""},
                    2},
            NoTable{"NegativeColumns", bas(1, 2, -3),
                    {e2e::header(1, 1, 1, 1, "", 0, 2, 1), ""}, 1},
            NoTable{"NegativeRows", bas(1, -1, 2), {e2e::header(1, 1, 1, 1, "", 2, 0, 1), ""}, 1}),
        ::testing::Bool()),
    [](const auto& info) {
      // The suffix keeps the two runs of a case apart, since GoogleTest requires unique names
      // within a suite.
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_OldTable" : "_NewTable");
    });

TEST(task5, ReplacesTheOldContentsOfTheTable) {
  TempDir dir;
  // The old table is 502 bytes and the new one 20, so any old text left behind the new line would
  // make the comparison fail.
  dir.write("heads.arc", std::string(500, 'x') + "\r\n");
  dir.write("brevonix.dat", control(1));
  dir.write("model.bas", bas(1, 1, 1));
  dir.write("model.hd", e2e::framed(records_of({{1, 1, 1, {42.0f}}}, 1, 1)));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("heads.arc"), "    1001     42.00\r\n");
}

// Failures: the report on standard error, exit status 1, and the table as it is left.
struct Failure {
  const char* name;
  // Called after the control file is written and before the run. A case can leave out a file here
  // to provoke a failure on opening it.
  std::function<void(const TempDir&)> files;  // writes the model files
  int stress;
  std::string err;
  // Matters only without an old table: true expects a new empty file, false expects none at all.
  bool table_connected;  // the run got as far as connecting the table
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class Task5Failure : public ::testing::TestWithParam<std::tuple<Failure, bool>> {};

// An old table must survive a failure unchanged even when the run had already connected it, so
// connecting must not empty the file.
TEST_P(Task5Failure, ReportsAndLeavesTheTableUnwritten) {
  const auto& [c, old_table] = GetParam();
  TempDir dir;
  const std::string old = e2e::crlf({"old contents"});
  if (old_table) dir.write("heads.arc", old);
  dir.write("brevonix.dat", control(c.stress));
  c.files(dir);
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
  if (old_table) EXPECT_EQ(dir.read("heads.arc"), old);
  else if (c.table_connected) EXPECT_EQ(dir.read("heads.arc"), "");
  else EXPECT_FALSE(dir.exists("heads.arc"));
}

// The heads lie in one row of n columns. Cases choose n apart from the grid in model.bas to make
// the array record too long or too short.
std::string one_set(int nlay, int n) {  // nlay layer records of n heads of 1.0
  std::vector<std::string> recs;
  for (int i = 1; i <= nlay; ++i) {
    recs.push_back(e2e::header(1, 1, 1, 1, "", n, 1, i));
    recs.push_back(e2e::reals(std::vector<float>(static_cast<std::size_t>(n), 1.0f)));
  }
  return e2e::framed(recs);
}

// The first two cases fix the order of opening: a missing head file leaves no table behind,
// whereas a missing basic package does. The head file thus comes first, then the table, then the
// basic package.
INSTANTIATE_TEST_SUITE_P(
    task5, Task5Failure,
    ::testing::Combine(
        ::testing::Values(
            Failure{"HeadFileMissing",
                    [](const TempDir& d) { d.write("model.bas", bas(1, 1, 2)); }, 1,
                    report("F6416: OPEN(model.hd)", "the file does not exist"), false},
            Failure{"BasicPackageMissing",
                    [](const TempDir& d) { d.write("model.hd", one_set(1, 2)); }, 1,
                    report("F6416: OPEN(model.bas)", "the file does not exist"), true},
            Failure{"FewerHeadSetsThanStress",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(2, 1, 2));
                      // One set of two layers is four records, so looking for set 2 runs out of
                      // file at its first header.
                      d.write("model.hd", one_set(2, 2));
                    },
                    2, report("F6501: READ(model.hd)", "end of file"), true},
            Failure{"HeaderWithoutArray",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(1, 1, 2));
                      d.write("model.hd", e2e::framed({e2e::header(1, 1, 1, 1, "", 2, 1, 1)}));
                    },
                    1, report("F6501: READ(model.hd)", "end of file"), true},
            Failure{"FileCutInsideArray",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(1, 1, 2));
                      std::string f = one_set(1, 2);
                      // Dropping the last five bytes ends the file within its final record. That
                      // is reported as end of file, not as a record that is too short.
                      d.write("model.hd", f.substr(0, f.size() - 5));
                    },
                    1, report("F6501: READ(model.hd)", "end of file"), true},
            Failure{"ZeroRowsStillReadRecords",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(1, 0, 2));
                      // Unlike NoRows above, this holds one set where STRESS asks for two. The run
                      // fails although an empty grid would have given no lines.
                      d.write("model.hd", e2e::framed({e2e::header(1, 1, 1, 1, "", 2, 0, 1), ""}));
                    },
                    2, report("F6501: READ(model.hd)", "end of file"), true},
            Failure{"NoRowsInTheGridForARecordOfHeads",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(1, 0, 2));
                      // The file has one set while STRESS is 2, yet the expected error is the
                      // length of the array and not end of file, so the length is checked on sets
                      // that are merely passed over.
                      d.write("model.hd", one_set(1, 2));
                    },
                    2, e2e::report(6633, "READ", "model.hd", "2 values, 0 cells (NROW 0 x NCOL 2)"), true},
            Failure{"ArrayRecordLonger",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(1, 1, 2));
                      d.write("model.hd", one_set(1, 3));
                    },
                    1, e2e::report(6633, "READ", "model.hd", "3 values, 2 cells (NROW 1 x NCOL 2)"), true},
            Failure{"LaterSetLonger",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(1, 1, 2));
                      // Set 1 fits the two cells exactly and set 2 carries four values, so the
                      // error must come from the wanted set.
                      d.write("model.hd", e2e::framed({e2e::header(1, 1, 1, 1, "", 2, 1, 1), e2e::reals({6.0f, 7.0f}),
                                                       e2e::header(1, 2, 1, 1, "", 4, 1, 1),
                                                       e2e::reals({6.0f, 7.0f, 8.0f, 9.0f})}));
                    },
                    2, e2e::report(6633, "READ", "model.hd", "4 values, 2 cells (NROW 1 x NCOL 2)"), true},
            Failure{"ArrayRecordLongerByTwoBytes",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(1, 1, 2));
                      d.write("model.hd", e2e::framed({e2e::header(1, 1, 1, 1, "", 2, 1, 1),
                                                       e2e::reals({6.0f, 7.0f}) + std::string("\x01\x02", 2)}));
                    },
                    1, e2e::report(6633, "READ", "model.hd", "2 values and 2 bytes, 2 cells (NROW 1 x NCOL 2)"), true},
            Failure{"ArrayRecordTooShort",
                    [](const TempDir& d) {
                      d.write("model.bas", bas(1, 2, 2));
                      // Three values are 12 bytes, but a grid of 2 by 2 wants 16. A short record
                      // gets its own error, 6508, with no count of values and cells.
                      d.write("model.hd", one_set(1, 3));
                    },
                    1,
                    report("F6508: READ(model.hd)", "the record holds fewer bytes than the READ wants"),
                    true}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_OldTable" : "_NewTable");
    });

// ---- real model files ----------------------------------------------------------------

using e2e::unframe;

using e2e::real_at;

struct RealModel {
  const char* name;
  const char* dir;
  const char* heads;  // the framed copy of the head file
  const char* basic;  // nullptr: the folder has none, one is written with the counts below
  // These counts must match the basic package even where the folder supplies one, because the test
  // works out line width, table size and record positions from them.
  int nlay, nrow, ncol, stress;
};

void PrintTo(const RealModel& c, std::ostream* os) { *os << c.name; }

class Task5RealModel : public ::testing::TestWithParam<RealModel> {};

TEST_P(Task5RealModel, TableHoldsTheHeadsOfTheCountedSet) {
  REQUIRE_REALDATA();
  const RealModel& c = GetParam();
  const std::string src = std::string(REALDATA_DIR) + "/" + c.dir + "/";
  TempDir dir;
  const std::string hd = e2e::slurp(src + c.heads);
  dir.write("model.hd", hd);
  dir.write("model.bas", c.basic ? e2e::slurp(src + c.basic) : bas(c.nlay, c.nrow, c.ncol));
  dir.write("brevonix.dat", control(c.stress));
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string table = dir.read("heads.arc");
  // The expected heads come from the same bytes the program was given, split here into records
  // whose even positions are headers and odd ones arrays.
  const std::vector<std::string> recs = unframe(hd);
  const std::size_t width = 8 + 10 * static_cast<std::size_t>(c.nlay) + 2;
  // This has to stop the test on failure, as the loop below cuts lines at fixed offsets. For 27
  // layers and 50 cells the width is 8 + 270 + 2 = 280 and the table 14000 bytes.
  ASSERT_EQ(table.size(), width * static_cast<std::size_t>(c.nrow * c.ncol));
  std::size_t at = 0;
  for (int row = 1; row <= c.nrow; ++row)
    for (int col = 1; col <= c.ncol; ++col, at += width) {
      const std::string line = table.substr(at, width);
      char key[16];
      std::snprintf(key, sizeof key, "%8d", row * 1000 + col);
      ASSERT_EQ(line.substr(0, 8), key);
      ASSERT_EQ(line.substr(width - 2), "\r\n");
      // Layer records are found by counting. With 5 layers and STRESS 2, layer 1 is at 2 * (1 * 5
      // + 0) + 1 = 11, just after its header at 10.
      for (int lay = 1; lay <= c.nlay; ++lay) {
        // the array record of layer lay of head set STRESS
        const std::string& arr = recs[2 * ((c.stress - 1) * c.nlay + lay - 1) + 1];
        const float head = real_at(arr, static_cast<std::size_t>((row - 1) * c.ncol + col - 1));
        // Fields have no separators and are cut by position: layer 1 starts at character 8, layer
        // 2 at 18.
        const std::string field = line.substr(8 + 10 * static_cast<std::size_t>(lay - 1), 10);
        // The point at index 7 proves two decimals. It also stops the test on a field of
        // asterisks, which std::stod would answer with an exception.
        ASSERT_EQ(field[7], '.') << field;
        // Rounding to two decimals moves a value by at most 0.005, and the small excess allows for
        // floating-point error in the comparison.
        EXPECT_NEAR(std::stod(field), head, 0.00501) << "row " << row << " col " << col;
      }
    }
}

// Mp6Example has no basic package, so one is written for 5 layers of 25 by 25. The cases range
// from a single layer to 27 and take in grids that are not square, where swapped rows and columns
// would show.
INSTANTIATE_TEST_SUITE_P(
    task5, Task5RealModel,
    ::testing::Values(RealModel{"FhbStep3", "mf96-fhb", "fhb.hd.k", "fhb.bas", 1, 3, 10, 3},
                      RealModel{"FhbLastStep", "mf96-fhb", "fhb.hd.k", "fhb.bas", 1, 3, 10, 20},
                      RealModel{"DemoPeriod2Step1", "modpath32-demo", "demo-t.hed.k", "demo-t.bas",
                                5, 27, 27, 2},
                      RealModel{"DemoPeriod3", "modpath32-demo", "demo-t.hed.k", "demo-t.bas", 5,
                                27, 27, 10},
                      RealModel{"Mp6Example", "mp6-example", "EXAMPLE.HED.k", nullptr, 5,
                                25, 25, 12},
                      RealModel{"P8TwentySevenLayers", "mt3dms-p08", "p8.ufh.k", "p8.bas", 27, 1,
                                50, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
