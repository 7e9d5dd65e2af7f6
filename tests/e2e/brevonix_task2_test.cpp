// brevonix task 2: the x-y-z list of one layer record. Each test runs the built program in a
// fresh directory on a small generated model and compares the list, the grid description
// file, standard error and the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "brevonix.hpp"
#include "e2e.hpp"

namespace {

using e2e::TempDir;

std::string bas(int nlay, int nrow, int ncol) {
  return e2e::basic_package(nlay, nrow, ncol);
}

using e2e::LayerRecord;

// Takes the columns before the rows, the reverse of bas above. The two calls in one test must
// agree on the grid although their arguments are swapped, as in bas(2, 1, 2) beside
// records_of(..., 2, 1) for 1 row and 2 columns.
std::vector<std::string> records_of(const std::vector<LayerRecord>& layers, int ncol, int nrow) {
  return e2e::layer_records(layers, ncol, nrow);
}

// The second line is the stem shared by the head file model.hd and the basic package model.bas, so
// those names in the tests follow from it. Both numbers are passed on unchecked, which lets the
// tests ask for zero, negative and too large values.
std::string control(int stress, int layer) {
  return e2e::crlf({"2", "model", std::to_string(stress), "layer.xyz", std::to_string(layer)});
}

// Builds the whole of standard error for a failed run, including the empty line in front, since
// the tests compare it for equality and not for a part of it.
std::string report(const std::string& what, const std::string& message) {
  return "\r\nrun-time error " + what + "\r\n- " + message + "\r\n";
}

// One record of the list, from the texts of its three reals: a blank, the row and the column
// right-justified in 11 columns, then each real after a blank, right-justified in 15.
std::string xyz(int row, int col, const std::string& x, const std::string& y,
                const std::string& head) {
  // A record is 1+11+1+11 columns for the integers and 3 x (1+15) for the reals, 72 in all, plus
  // CR LF: 74 bytes, well inside the buffer. The real-model test cuts the list at this same
  // length.
  char s[128];
  std::snprintf(s, sizeof s, " %11d %11d %15s %15s %15s\r\n", row, col, x.c_str(), y.c_str(),
                head.c_str());
  return s;
}

e2e::Result run_in(const TempDir& dir) { return e2e::run(e2e::program("brevonix"), dir.path()); }

TEST(task2, DocumentExampleRecord) {
  // One layer of 12 rows and 34 columns; only the last cell has coordinates and a head.
  TempDir dir;
  // Heads are stored row by row, so the last element belongs to row 12, column 34, which is cell
  // 12 x 34 = 408.
  std::vector<float> heads(12 * 34, 0.0f);
  heads.back() = 12.75f;
  std::string grid;
  // All grid records but the last give 0 for row and column, yet the list is expected to number
  // the cells 1 1, 1 2 and so on. The printed row and column therefore come from counting cells,
  // not from the grid file.
  for (int k = 1; k <= 12 * 34; ++k)
    grid += k < 12 * 34 ? std::to_string(k) + " 0 0 0.0 0.0\r\n" : "408 12 34 1000.0 5000.0\r\n";
  dir.write("brevonix.dat", control(1, 1));
  dir.write("model.bas", bas(1, 12, 34));
  dir.write("model.hd", e2e::framed(records_of({{1, 1, 1, heads}}, 34, 12)));
  dir.write("grd3char.dat", grid);
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string expected;
  // The last record is spelled out in full here, so the column layout is checked once without
  // relying on xyz.
  for (int row = 1; row <= 12; ++row)
    for (int col = 1; col <= 34; ++col)
      expected += row == 12 && col == 34
                      ? "          12          34     1000.000000     5000.000000       12.750000\r\n"
                      : xyz(row, col, "0.000000E+00", "0.000000E+00", "0.000000E+00");
  EXPECT_EQ(dir.read("layer.xyz"), expected);
  EXPECT_EQ(dir.read("grd3char.dat"), grid);  // read only
}

TEST(task2, CoordinatesInRecordOrderAndHeadsOfTheSelectedRecord) {
  // Layer 2 of head set 2 of a model of 2 layers, 2 rows and 2 columns. The grid records
  // list the cells column by column, carry a sixth value, and are followed by a record that
  // could not be read.
  TempDir dir;
  // Coordinates go to cells by position in the file: the second record says row 2, column 1, but
  // its 123.456 is expected at row 1, column 2. The records also mix line ends and separators, LF
  // beside CR LF and commas beside blanks, which the program has to accept. Four cells need four
  // records, so the fifth line must stay unread.
  const std::string grid = "11 1 1 1000.0 5000.0 99\r\n"
                           "12 2 1 123.456 0.0\n"
                           "13 1 2, -1.0E-5, 9999999.0\r\n"
                           "14 2 2 1.0E7 2.5\r\n"
                           "not a grid record\r\n";
  // Set 2, layer 2 of 2 layers is layer record (2 - 1) x 2 + 2 = 4, the one that starts with 0.5.
  // The record after it opens a third set that is incomplete, so reading on past set 2 would meet
  // the end of the file.
  dir.write("brevonix.dat", control(2, 2));
  dir.write("model.bas", bas(2, 2, 2));
  dir.write("model.hd",
            e2e::framed(records_of({{1, 1, 1, {1, 2, 3, 4}},
                                    {1, 1, 2, {5, 6, 7, 8}},
                                    {1, 2, 1, {9, 10, 11, 12}},
                                    {1, 2, 2, {0.5f, -999.99f, 1.0e30f, 2.5e7f}},
                                    {1, 3, 1, {-1, -2, -3, -4}}},
                                   2, 2)));
  dir.write("grd3char.dat", grid);
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // These texts pin the number format: 0, 0.5 and 1.0E7 take an exponent, while 2.5 and 9999999.0
  // are printed with six decimals. The head -999.99f is held as about -999.98999, which plain %.6f
  // would print as -999.989990. The expected -999.990000 shows that digits beyond the precision of
  // a float are filled with zeros.
  EXPECT_EQ(dir.read("layer.xyz"),
            "           1           1     1000.000000     5000.000000    5.000000E-01\r\n"
            "           1           2      123.456000    0.000000E+00     -999.990000\r\n"
            "           2           1   -1.000000E-05  9999999.000000    1.000000E+30\r\n"
            "           2           2    1.000000E+07        2.500000    2.500000E+07\r\n");
  EXPECT_EQ(dir.read("grd3char.dat"), grid);
}

// MKXYZ called twice in one process, each time in a run of its own, as the tests that link
// brevonix_lib do: the null x of the first grid record is 0 in both runs, not the x of the
// first run's last record.
TEST(task2, SecondCallInOneProcessStartsFromZero) {
  TempDir dir;
  dir.write("model.bas", bas(1, 1, 2));
  dir.write("model.hd", e2e::framed(records_of({{1, 1, 1, {1.5f, 2.5f}}}, 2, 1)));
  dir.write("grd3char.dat", "1 1 1,,20.0\r\n2 1 2 11.0 21.0\r\n");
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  char program[] = "brevonix";
  char* argv[] = {program, nullptr};
  auto task2 = [] { brevonix::MKXYZ(brevonix::Name("model"), brevonix::Name("layer.xyz"), 1, 1); };
  const int first = io::run(1, argv, task2);
  const std::string first_list = dir.read("layer.xyz");
  const int second = io::run(1, argv, task2);
  std::filesystem::current_path(old);
  const std::string expected =
      xyz(1, 1, "0.000000E+00", "20.000000", "1.500000") + xyz(1, 2, "11.000000", "21.000000", "2.500000");
  EXPECT_EQ(first, 0);
  EXPECT_EQ(first_list, expected);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(dir.read("layer.xyz"), expected);
}

// A null value, or a slash before the last value, leaves x or y of a grid record as the record
// before it left them, however the records are read: in the middle of a run of plain records,
// at the first record of a run (the 32,769th), in the last: the list is the one of the grid
// file with those values written out.
TEST(task2, NullCoordinatesAreTheRecordBefores) {
  const int nrow = 200, ncol = 200;
  struct Odd {
    int record;            // from 1
    const char* text;      // the record's values after GRIDUID, ROW and COL
    bool keep_x, keep_y;   // which of x and y the record before gives
  };
  const Odd odd[] = {{5, ",,7.5", true, false},       {6, " 8.25 /", false, true},
                     {7, " 3*", true, true},           {100, " 1.5,/", false, true},
                     {32768, ",,/", true, true},        {32769, ",, /", true, true},
                     {32770, " 2*,", true, true},      {32771, " 12.5 , , 99", false, true},
                     {nrow * ncol, ",, 4.0", true, false}};
  std::string grid, spelled;
  float x = 0, y = 0;
  const Odd* next = odd;
  std::vector<float> heads(static_cast<std::size_t>(nrow * ncol));
  for (int k = 1; k <= nrow * ncol; ++k) {
    heads[static_cast<std::size_t>(k - 1)] = static_cast<float>(k % 977) * 0.25f;
    const std::string ids = std::to_string(k) + " " + std::to_string((k - 1) / ncol + 1) + " " +
                            std::to_string((k - 1) % ncol + 1);
    float nx = static_cast<float>(k) * 1.5f, ny = 100000.0f - static_cast<float>(k);
    std::string text = " " + std::to_string(nx) + " " + std::to_string(ny);
    if (next != std::end(odd) && next->record == k) {
      text = next->text;
      // the values the record gives where it has them, read from its text as the READ would
      if (!next->keep_x) nx = std::strtof(text.c_str() + text.find_first_not_of(" ,"), nullptr);
      if (!next->keep_y) ny = std::strtof(text.c_str() + text.find_last_of(", ") + 1, nullptr);
      if (next->keep_x) nx = x;
      if (next->keep_y) ny = y;
      ++next;
    }
    x = nx;
    y = ny;
    grid += ids + text + "\r\n";
    char plain[96];
    std::snprintf(plain, sizeof plain, " %.9g %.9g", static_cast<double>(x), static_cast<double>(y));
    spelled += ids + plain + "\r\n";
  }
  auto list_of = [&](const std::string& grid_file) {
    TempDir dir;
    dir.write("brevonix.dat", control(1, 1));
    dir.write("model.bas", bas(1, nrow, ncol));
    dir.write("model.hd", e2e::framed(records_of({{1, 1, 1, heads}}, ncol, nrow)));
    dir.write("grd3char.dat", grid_file);
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.read("layer.xyz");
  };
  const std::string want = list_of(spelled);
  ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), nrow * ncol);
  const std::string got = list_of(grid);
  if (got != want) {  // the first record that differs
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    at = want.rfind('\n', at) + 1;
    ADD_FAILURE() << "at record " << std::count(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1
                  << ":\n" << got.substr(at, 74) << "\nfor\n" << want.substr(at, 74);
  }
}

// Which layer record is listed: the LAYER-th of the STRESS-th group of NLAY records.
struct Selection {
  // Becomes part of the test name, so it has to be unique within the suite and made of characters
  // that googletest allows.
  const char* name;
  int nlay;
  std::vector<LayerRecord> layers;  // grid of 1 row and 2 columns
  std::vector<std::string> extra;   // binary records after the layer records
  int stress, layer;
  // Written by hand and not formatted from the floats in layers, so the expected text does not
  // depend on a second copy of the formatting rule.
  const char* head1;  // list texts of the two heads
  const char* head2;
};

// googletest finds this by argument-dependent lookup and shows the case name in its messages in
// place of a dump of the object's bytes.
void PrintTo(const Selection& c, std::ostream* os) { *os << c.name; }

class Task2Selection : public ::testing::TestWithParam<Selection> {};

TEST_P(Task2Selection, ListsTheCountedRecord) {
  const Selection& c = GetParam();
  TempDir dir;
  std::vector<std::string> recs = records_of(c.layers, 2, 1);
  // The extra records follow directly after the last layer record, so a program that reads one
  // record too many runs into them.
  recs.insert(recs.end(), c.extra.begin(), c.extra.end());
  dir.write("brevonix.dat", control(c.stress, c.layer));
  dir.write("model.bas", bas(c.nlay, 1, 2));
  dir.write("model.hd", e2e::framed(recs));
  dir.write("grd3char.dat", "1 1 1 10.0 20.0\r\n2 1 2 11.0 21.0\r\n");
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("layer.xyz"), xyz(1, 1, "10.000000", "20.000000", c.head1) +
                                       xyz(1, 2, "11.000000", "21.000000", c.head2));
}

// A header and an array record of one value where two are wanted: reading it would end the
// run, so it stands for records that must not be read.
const std::vector<std::string> kDamaged = {
    e2e::header(1, 9, 1.0f, 1.0f, "            HEAD", 2, 1, 1), e2e::reals({5.0f})};

// Layers vary fastest, the order in which the program counts records. The heads name their origin:
// set 2, layer 2 gives 22 and 22.5, so a wrong selection shows up as a recognisable wrong number.
std::vector<LayerRecord> sets(int nsets, int nlay) {  // heads 10 x set + layer, and + 0.5
  std::vector<LayerRecord> out;
  for (int s = 1; s <= nsets; ++s)
    for (int l = 1; l <= nlay; ++l) {
      const float h = static_cast<float>(10 * s + l);
      out.push_back({1, s, l, {h, h + 0.5f}});
    }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    task2, Task2Selection,
    ::testing::Values(
        Selection{"FirstLayerOfFirstSet", 2, sets(2, 2), {}, 1, 1, "11.000000", "11.500000"},
        Selection{"MiddleLayerOfSecondSet", 3, sets(3, 3), {}, 2, 2, "22.000000", "22.500000"},
        Selection{"LastLayerThenNothingMoreRead", 2, sets(2, 2), kDamaged, 2, 2, "22.000000",
                  "22.500000"},
        Selection{"TwoTimeStepsPerPeriod", 1,
                  {{1, 1, 1, {1.0f, 1.5f}}, {2, 1, 1, {2.0f, 2.5f}},
                   {1, 2, 1, {3.0f, 3.5f}}, {2, 2, 1, {4.0f, 4.5f}}},
                  {}, 2, 1, "2.000000", "2.500000"},
        Selection{"HeadersNotConsulted", 2,
                  {{5, 4, 2, {-7.0f, -7.5f}}, {5, 4, 1, {-8.0f, -8.5f}}},
                  {}, 1, 1, "-7.000000", "-7.500000"},
        Selection{"TwelveLayersNoLayerLimit", 12, sets(1, 12), kDamaged, 1, 12, "22.000000",
                  "22.500000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs that write nothing: the list is left as it was (created empty when new), the grid
// description file is not read (a missing one is left behind empty).
struct NoList {
  const char* name;
  std::vector<std::string> records;  // head file records; none: a file of foreign bytes
  int stress, layer;
};

void PrintTo(const NoList& c, std::ostream* os) { *os << c.name; }

// The two flags tell whether an old list and a grid file exist before the run. Each case is run
// with all four combinations.
class Task2NoList : public ::testing::TestWithParam<std::tuple<NoList, bool, bool>> {};

TEST_P(Task2NoList, LeavesListAndGridFileAsTheyWere) {
  const auto& [c, old_list, grid_present] = GetParam();
  TempDir dir;
  const std::string old = e2e::crlf({"old contents of the list"});
  // No integer can be read from this text, so exit status 0 also shows that the grid file was left
  // unread.
  const std::string grid = "not a grid record\r\n";
  if (old_list) dir.write("layer.xyz", old);
  if (grid_present) dir.write("grd3char.dat", grid);
  dir.write("brevonix.dat", control(c.stress, c.layer));
  dir.write("model.bas", bas(2, 1, 2));
  // The cases with a STRESS of zero or below use the foreign bytes: with no set to read, the
  // content of the head file must not matter.
  dir.write("model.hd", c.records.empty() ? std::string("not a head file") : e2e::framed(c.records));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("layer.xyz"), old_list ? old : "");
  EXPECT_EQ(dir.read("grd3char.dat"), grid_present ? grid : "");
}

// The cases with a bad LAYER supply as many complete sets as STRESS asks for, because the sets are
// read even when no layer matches. With fewer sets the run would fail, as
// LayerOutOfRangeStillReadsSets below expects.
INSTANTIATE_TEST_SUITE_P(
    task2, Task2NoList,
    ::testing::Combine(
        ::testing::Values(NoList{"LayerZero", records_of(sets(1, 2), 2, 1), 1, 0},
                          NoList{"LayerNegative", records_of(sets(2, 2), 2, 1), 2, -1},
                          NoList{"LayerAboveNlay", records_of(sets(2, 2), 2, 1), 2, 3},
                          NoList{"StressZero", {}, 0, 1},
                          NoList{"StressNegative", {}, -2, 1}),
        ::testing::Bool(), ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_OldList" : "_NewList") +
             (std::get<2>(info.param) ? "_GridFile" : "_NoGridFile");
    });

// Failures: the report, exit status 1, and the list and grid description file as left.
struct Failure {
  const char* name;
  // An absent value means that the file is not created at all, which differs from an empty file:
  // the program answers the first with an OPEN error in model.bas or model.hd.
  std::optional<std::string> basic;   // basic-package file; none: missing
  std::optional<std::string> heads;   // head file; none: missing
  std::optional<std::string> grid;    // grid description file; none: missing
  int stress, layer;
  std::string err;
  // Empty when the run stops before the first record. An old list is then expected to survive,
  // whereas one written record is enough to replace all of it.
  std::string written;  // list records written before the failure
};

void PrintTo(const Failure& c, std::ostream* os) { *os << c.name; }

class Task2Failure : public ::testing::TestWithParam<std::tuple<Failure, bool>> {};

TEST_P(Task2Failure, ReportsAndKeepsWhatWasWritten) {
  const auto& [c, old_list] = GetParam();
  TempDir dir;
  const std::string old = e2e::crlf({"old contents of the list", "and more", "and more"});
  if (old_list) dir.write("layer.xyz", old);
  dir.write("brevonix.dat", control(c.stress, c.layer));
  if (c.basic) dir.write("model.bas", *c.basic);
  if (c.heads) dir.write("model.hd", *c.heads);
  if (c.grid) dir.write("grd3char.dat", *c.grid);
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, "");
  const bool connected = c.heads.has_value();  // the list and grid file follow the head file
  // Without a head file the run stops before it touches the list or the grid file, so neither may
  // be created. The check on grd3char.dat holds only if the case has no grid text, so a new case
  // with a missing head file must leave grid unset too.
  if (!connected) {
    if (old_list) EXPECT_EQ(dir.read("layer.xyz"), old);
    else EXPECT_FALSE(dir.exists("layer.xyz"));
    EXPECT_FALSE(dir.exists("grd3char.dat"));
    return;
  }
  // With an old list, GridFileMissing expects the old text back, while GridFileShort expects just
  // its one new record. The grid file must be unchanged, or exist and be empty if it was missing.
  EXPECT_EQ(dir.read("layer.xyz"), old_list && c.written.empty() ? old : c.written);
  EXPECT_EQ(dir.read("grd3char.dat"), c.grid ? *c.grid : "");
}

const std::string kGrid = "1 1 1 10.0 20.0\r\n2 1 2 11.0 21.0\r\n";
// The head 11.000000 is the first value of sets(1, 1), 10 x 1 + 1. This constant has to stand
// before kTwoRecords, which is built from it at start-up in order of definition.
const std::string kFirstRecord = xyz(1, 1, "10.000000", "20.000000", "11.000000");
const std::string kTwoRecords =
    kFirstRecord + xyz(1, 2, "11.000000", "21.000000", "11.500000");

INSTANTIATE_TEST_SUITE_P(
    task2, Task2Failure,
    ::testing::Combine(
        ::testing::Values(
            Failure{"HeadFileMissing", bas(1, 1, 2), std::nullopt, std::nullopt, 1, 1,
                    report("F6416: OPEN(model.hd)", "the file does not exist"), ""},
            Failure{"BasicPackageMissing", std::nullopt, e2e::framed(records_of(sets(1, 1), 2, 1)),
                    std::nullopt, 1, 1,
                    report("F6416: OPEN(model.bas)", "the file does not exist"), ""},
            Failure{"GridFileMissing", bas(1, 1, 2), e2e::framed(records_of(sets(1, 1), 2, 1)),
                    std::nullopt, 1, 1, report("F6501: READ(grd3char.dat)", "end of file"), ""},
            Failure{"GridFileShort", bas(1, 1, 2), e2e::framed(records_of(sets(1, 1), 2, 1)),
                    "1 1 1 10.0 20.0\r\n", 1, 1,
                    report("F6501: READ(grd3char.dat)", "end of file"), kFirstRecord},
            Failure{"GridFileLetterForInteger", bas(1, 1, 2),
                    e2e::framed(records_of(sets(1, 1), 2, 1)),
                    "1 1 1 10.0 20.0\r\nA2 1 2 11.0 21.0\r\n", 1, 1,
                    report("F6101: READ(grd3char.dat)",
                           "integer value with a character that is not a digit of its base"),
                    kFirstRecord},
            Failure{"FewerHeadSetsThanStress", bas(2, 1, 2),
                    e2e::framed(records_of(sets(1, 2), 2, 1)), kGrid, 2, 1,
                    report("F6501: READ(model.hd)", "end of file"), ""},
            Failure{"LayerOutOfRangeStillReadsSets", bas(1, 1, 2),
                    e2e::framed(records_of(sets(1, 1), 2, 1)), kGrid, 2, 5,
                    report("F6501: READ(model.hd)", "end of file"), ""},
            Failure{"SetEndsAfterTheSelectedRecord", bas(2, 1, 2),
                    e2e::framed(records_of(sets(1, 1), 2, 1)), kGrid, 1, 1,
                    report("F6501: READ(model.hd)", "end of file"), kTwoRecords},
            Failure{"ArrayRecordLonger", bas(1, 1, 2),
                    e2e::framed(records_of({{1, 1, 1, {6.0f, 7.0f, 8.0f}}}, 3, 1)), kGrid, 1, 1,
                    e2e::report(6633, "READ", "model.hd", "3 values, 2 cells (NROW 1 x NCOL 2)"), ""},
            Failure{"ArrayRecordTooShort", bas(1, 2, 2), e2e::framed(records_of(sets(1, 1), 2, 1)),
                    kGrid, 1, 1,
                    report("F6508: READ(model.hd)", "the record holds fewer bytes than the READ wants"),
                    ""}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) +
             (std::get<1>(info.param) ? "_OldList" : "_NewList");
    });

TEST(task2, MissingGridFileReportIsExact) {
  TempDir dir;
  dir.write("brevonix.dat", control(1, 1));
  dir.write("model.bas", bas(1, 1, 1));
  dir.write("model.hd", e2e::framed(records_of({{1, 1, 1, {3.0f}}}, 1, 1)));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 1);
  // Written out literally where the other failure tests use report(), so a mistake in that helper
  // cannot hide a wrong message.
  EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(grd3char.dat)\r\n- end of file\r\n");
  EXPECT_EQ(dir.read("grd3char.dat"), "");
  EXPECT_EQ(dir.read("layer.xyz"), "");
}

TEST(task2, LargestGridListsEveryCell) {
  TempDir dir;
  std::vector<float> heads(200 * 200, 0.0f);
  // Row 200, column 200 in row order, the last of 40000 values. A head in the final cell shows
  // that the program gets through the whole array.
  heads[199 * 200 + 199] = 7.25f;
  std::string grid;
  // The coordinates here are integers without a decimal point, and the program has to read them as
  // reals: -3 and 4 are expected as -3.000000 and 4.000000.
  for (int k = 1; k <= 200 * 200; ++k) grid += k < 200 * 200 ? "0 0 0 0 0\n" : "0 0 0 -3 4\n";
  dir.write("brevonix.dat", control(1, 1));
  dir.write("model.bas", bas(1, 200, 200));
  dir.write("model.hd", e2e::framed(records_of({{1, 1, 1, heads}}, 200, 200)));
  dir.write("grd3char.dat", grid);
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  for (int row = 1; row <= 200; ++row)
    for (int col = 1; col <= 200; ++col)
      expected += row == 200 && col == 200
                      ? xyz(200, 200, "-3.000000", "4.000000", "7.250000")
                      : xyz(row, col, "0.000000E+00", "0.000000E+00", "0.000000E+00");
  const std::string list = dir.read("layer.xyz");
  // Checked ahead of the contents, so a missing or surplus record shows as a plain difference in
  // size: 40000 records of 74 bytes are 2960000.
  EXPECT_EQ(list.size(), 40000u * 74u);
  EXPECT_EQ(list, expected);
}

// ---- real model files ----------------------------------------------------------------

using e2e::unframe;

struct RealModel {
  const char* name;
  const char* dir;
  const char* heads;
  const char* basic;
  // These must match the model files: the test computes the position of the array record and the
  // size of the list from them, while the program takes its grid from the basic package.
  int nlay, nrow, ncol, stress, layer;
};

void PrintTo(const RealModel& c, std::ostream* os) { *os << c.name; }

class Task2RealModel : public ::testing::TestWithParam<RealModel> {};

TEST_P(Task2RealModel, ListHoldsTheHeadsOfTheCountedRecord) {
  REQUIRE_REALDATA();
  const RealModel& c = GetParam();
  const std::string src = std::string(REALDATA_DIR) + "/" + c.dir + "/";
  TempDir dir;
  const std::string hd = e2e::slurp(src + c.heads);
  // cell centres of a grid of 100-unit cells, row 1 at the top
  std::string grid;
  // With 3 rows, row 1 gets y = 100 x 2 + 50 = 250 and row 3 gets 50; column 1 gets x = 50. Each
  // cell has its own pair, so swapped or shifted cells are noticed.
  for (int row = 1; row <= c.nrow; ++row)
    for (int col = 1; col <= c.ncol; ++col)
      grid += std::to_string((row - 1) * c.ncol + col) + " " + std::to_string(row) + " " +
              std::to_string(col) + " " + std::to_string(100 * col - 50) + " " +
              std::to_string(100 * (c.nrow - row) + 50) + "\n";
  dir.write("model.hd", hd);
  dir.write("model.bas", e2e::slurp(src + c.basic));
  dir.write("grd3char.dat", grid);
  dir.write("brevonix.dat", control(c.stress, c.layer));
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string list = dir.read("layer.xyz");
  const std::vector<std::string> recs = unframe(hd);
  // Each layer takes two records, a header and then its array, hence the factor 2 and the final +
  // 1. For set 2, layer 5 of 5 layers this is 2 x (5 + 5 - 1) + 1 = 19, counted from 0. The
  // expected heads thus come straight from the head file and not from the program.
  const std::string& arr = recs[2 * ((c.stress - 1) * c.nlay + c.layer - 1) + 1];
  // Has to stop the test on a mismatch, since substr below throws when its start lies beyond the
  // end of a short list.
  ASSERT_EQ(list.size(), 74u * static_cast<std::size_t>(c.nrow * c.ncol));
  for (int row = 1, k = 0; row <= c.nrow; ++row)
    for (int col = 1; col <= c.ncol; ++col, ++k) {
      const std::string rec = list.substr(74 * static_cast<std::size_t>(k), 74);
      ASSERT_EQ(rec.substr(72), "\r\n");
      // slots: a blank and 11 columns for each integer, a blank and 15 for each real
      for (std::size_t at : {0u, 12u, 24u, 40u, 56u}) ASSERT_EQ(rec[at], ' ') << rec;
      EXPECT_EQ(std::atoi(rec.substr(0, 12).c_str()), row);
      EXPECT_EQ(std::atoi(rec.substr(12, 12).c_str()), col);
      // Exact comparison works here because the coordinates are whole numbers, which six decimals
      // reproduce without rounding.
      EXPECT_EQ(std::atof(rec.substr(24, 16).c_str()), 100 * col - 50);
      EXPECT_EQ(std::atof(rec.substr(40, 16).c_str()), 100 * (c.nrow - row) + 50);
      float head;
      // Copies the bytes because the string data need not be aligned for a float. This relies on
      // the host having the byte order and the 4-byte real of the head file.
      std::memcpy(&head, arr.data() + 4 * k, 4);
      // The list holds rounded decimals, so the tolerance grows with the head: 0.004 for a head of
      // 800. Below 1 it stays at 5e-6, so a head of zero does not demand a tolerance of zero.
      EXPECT_NEAR(std::atof(rec.substr(56, 16).c_str()), head, 5e-6 * std::fmax(1.0, std::fabs(head)))
          << rec;
    }
}

// The models cover different shapes: many sets of a single layer, several layers on a square grid,
// and 27 layers of one row. FhbStep12 selects the array at index 2 x 11 + 1 = 23, and
// TwentySevenLayers the one at 2 x 26 + 1 = 53.
INSTANTIATE_TEST_SUITE_P(
    task2, Task2RealModel,
    ::testing::Values(
        RealModel{"FhbStep12", "mf96-fhb", "fhb.hd.k", "fhb.bas", 1, 3, 10, 12, 1},
        RealModel{"DemoPeriod2Step1Layer5", "modpath32-demo", "demo-t.hed.k", "demo-t.bas", 5,
                  27, 27, 2, 5},
        RealModel{"DemoPeriod1Layer1", "modpath32-demo", "demo-t.hed.k", "demo-t.bas", 5, 27,
                  27, 1, 1},
        RealModel{"TwentySevenLayers", "mt3dms-p08", "p8.ufh.k", "p8.bas", 27, 1, 50, 1, 27}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
