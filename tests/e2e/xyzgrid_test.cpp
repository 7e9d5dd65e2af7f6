// End-to-end tests of xyzgrid: the console dialogue through a pipe and on a terminal, the
// exact bytes of the DSAA grids it writes, its failures and what they leave on disk, its
// limits, and a grid opened by GDAL.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e.hpp"
#include "io/errors.hpp"

namespace {

using e2e::crlf;
using e2e::lf;

const std::string P1 = "Enter the name of the xyz file";
const std::string P2 = "Enter the name of file to create";
const std::string P3 = "Enter nx, ny, x column, ycolumn, z column";
const std::string P4 = "Would you like to use a grd3char.dat file?";
const std::string P5 = "Would you like to grid another file?";

// Standard output when standard input is a pipe: every console record after the first
// begins with CR LF, and the owed CR LF of the last one is written when the run ends.
std::string piped_out(const std::vector<std::string>& prompts) { return crlf(prompts); }

// The prompts of `n` whole conversions.
std::vector<std::string> dialogue(int n) {
  std::vector<std::string> p;
  for (int i = 0; i < n; ++i) p.insert(p.end(), {P1, P2, P3, P4, P5});
  return p;
}

// One list-directed record of REAL*4 items: each item a separating blank (the leading blank
// for the first) and its text right-justified in 15 columns. The texts are written out by
// hand from the rendering rules: F with 6 decimals for 1 <= |v| < 1E7, else 1PE15.6.
std::string reals(std::initializer_list<std::string_view> texts) {
  std::string s;
  for (std::string_view t : texts) {
    s += ' ';
    s += std::string(15 - t.size(), ' ');
    s += t;
  }
  return s;
}

constexpr std::string_view ZERO = "0.000000E+00";

using e2e::report;

e2e::Result xyzgrid(const e2e::TempDir& dir, const std::string& input,
                    const std::vector<std::string>& args = {}) {
  return e2e::run(e2e::program("xyzgrid"), dir.path(), input, args);
}

// ---- grids written by one conversion --------------------------------------------------

struct GridCase {
  const char* name;
  std::string points;                  // the point file
  std::string numbers;                 // answer to the numbers prompt
  std::string answer;                  // answer to the grd3char.dat question
  std::optional<std::string> grd3;     // "grd3char.dat", when present
  std::vector<std::string> grid;       // the grid's records
};

// Five values per point (x column 1, y column 2, z column 5); the points run over several
// lines, separated by blanks or commas, with extra values after the fifth.
const std::string SPREAD_POINTS = lf({"1 2 3 4 5 99 99", "1 2", "3 4 6 77", "1,2,3,4,7", "1 2 3", "4",
                                      "8"});
const std::string GRD3 = lf({"1 1 1 500.5 -20.25", "2 1 2 510.5 -20.25", "3 2 1 500.5 -30.75",
                             "4 2 2 510.5 -30.75 extra"});

const GridCase kGrids[] = {
    {"rows_are_blocks_last_first",
     lf({"10 100 1", "20 100 2", "30 100 3", "10 200 4", "20 200 5", "30 200 6"}), "3 2 1 2 3", "n",
     std::nullopt,
     {"DSAA", "           3           2", reals({"10.000000", "30.000000"}),
      reals({"100.000000", "200.000000"}), reals({"1.000000", "6.000000"}),
      reals({"4.000000", "5.000000", "6.000000"}), reals({"1.000000", "2.000000", "3.000000"})}},
    {"empty_point_file", "", "3 2 1 2 3", "n", std::nullopt,
     {"DSAA", "           3           2", reals({ZERO, ZERO}), reals({ZERO, ZERO}), reals({ZERO, ZERO}),
      reals({ZERO, ZERO, ZERO}), reals({ZERO, ZERO, ZERO})}},
    // four whole points and one cut short by the end of the file, which is not counted
    {"fewer_points_than_nodes",
     lf({"1.5 -2 1", "2.5 -2 2", "3.5 -2 3", "1.5 -1 4", "99 999"}), "3,2,1,2,3", "no", std::nullopt,
     {"DSAA", "           3           2", reals({"1.500000", "3.500000"}),
      reals({"-2.000000", "-1.000000"}), reals({"1.000000", "4.000000"}),
      reals({"4.000000", ZERO, ZERO}), reals({"1.000000", "2.000000", "3.000000"})}},
    // points 5 and 6 lie beyond the 2 x 2 nodes: they widen the ranges but are not written
    {"more_points_than_nodes",
     lf({"0 0 1", "1 0 2", "0 1 3", "1 1 4", "-7 0 -9", "0 2.5E7 0.5"}), "2 2 1 2 3", "", std::nullopt,
     {"DSAA", "           2           2", reals({"-7.000000", "1.000000"}),
      reals({ZERO, "2.500000E+07"}), reals({"-9.000000", "4.000000"}),
      reals({"3.000000", "4.000000"}), reals({"1.000000", "2.000000"})}},
    // a row of five values is one record of four and one of one
    {"long_row_continues_on_a_new_record",
     lf({"1 0 0.5", "2 0 1", "3 0 1234567", "4 0 -0.25", "5 0 12345678"}), "5 1 1 2 3", "n",
     std::nullopt,
     {"DSAA", "           5           1", reals({"1.000000", "5.000000"}), reals({ZERO, ZERO}),
      reals({"-2.500000E-01", "1.234568E+07"}),
      reals({"5.000000E-01", "1.000000", "1234567.000000", "-2.500000E-01"}),
      reals({"1.234568E+07"})}},
    {"five_values_per_point_over_several_lines", SPREAD_POINTS, "2 2 1 2 5", "n", std::nullopt,
     {"DSAA", "           2           2", reals({"1.000000", "1.000000"}),
      reals({"2.000000", "2.000000"}), reals({"5.000000", "8.000000"}), reals({"7.000000", "8.000000"}),
      reals({"5.000000", "6.000000"})}},
    // a null value leaves its column as the point before left it
    {"null_value_keeps_the_value_of_the_point_before", lf({"1 2 3", "4,,6"}), "2 1 1 2 3", "n",
     std::nullopt,
     {"DSAA", "           2           1", reals({"1.000000", "4.000000"}),
      reals({"2.000000", "2.000000"}), reals({"3.000000", "6.000000"}),
      reals({"3.000000", "6.000000"})}},
    // the same points with x and y from grd3char.dat, record by record
    // a grid of no columns has NY rows of no values, each a record of one blank; one of no
    // rows has none; every point then lies beyond the nodes and counts in the ranges only
    {"no_columns", lf({"1 2 3", "4 5 6"}), "0 2 1 2 3", "n", std::nullopt,
     {"DSAA", "           0           2", reals({"1.000000", "4.000000"}),
      reals({"2.000000", "5.000000"}), reals({"3.000000", "6.000000"}), " ", " "}},
    {"negative_columns", lf({"1 2 3", "4 5 6"}), "-3 2 1 2 3", "n", std::nullopt,
     {"DSAA", "          -3           2", reals({"1.000000", "4.000000"}),
      reals({"2.000000", "5.000000"}), reals({"3.000000", "6.000000"}), " ", " "}},
    {"no_rows", lf({"1 2 3", "4 5 6"}), "3 0 1 2 3", "n", std::nullopt,
     {"DSAA", "           3           0", reals({"1.000000", "4.000000"}),
      reals({"2.000000", "5.000000"}), reals({"3.000000", "6.000000"})}},
    {"coordinates_from_grd3char", SPREAD_POINTS, "2 2 1 2 5", "y", GRD3,
     {"DSAA", "           2           2", reals({"500.500000", "510.500000"}),
      reals({"-30.750000", "-20.250000"}), reals({"5.000000", "8.000000"}),
      reals({"7.000000", "8.000000"}), reals({"5.000000", "6.000000"})}},
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class Grids : public ::testing::TestWithParam<GridCase> {};

TEST_P(Grids, OneConversionThroughAPipe) {
  const GridCase& c = GetParam();
  e2e::TempDir dir;
  dir.write("pts.xyz", c.points);
  if (c.grd3) dir.write("grd3char.dat", *c.grd3);
  dir.write("out.grd", std::string(5000, 'x'));  // an existing grid is replaced
  e2e::Result r = xyzgrid(dir, lf({"pts.xyz", "out.grd", c.numbers, c.answer, "n"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, piped_out(dialogue(1)));
  EXPECT_EQ(dir.read("out.grd"), crlf(c.grid));
  EXPECT_EQ(dir.read("pts.xyz"), c.points);
}

INSTANTIATE_TEST_SUITE_P(xyzgrid, Grids, ::testing::ValuesIn(kGrids),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- answers to the grd3char.dat question ----------------------------------------------

struct AnswerCase {
  const char* name;
  std::string line;
  bool yes;
};

const AnswerCase kAnswers[] = {
    {"y", "y", true},      {"Y", "Y", true},          {"yes", "yes", true},
    {"Yes", "Yes", true},  {"blank_line", "", false}, {"blank_then_y", " y", false},
    {"no", "no", false},   {"N", "N", false},
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, FirstCharacterYOrLowerYUsesGrd3char) {
  const AnswerCase& c = GetParam();
  e2e::TempDir dir;
  dir.write("pts.xyz", SPREAD_POINTS);
  dir.write("grd3char.dat", GRD3);
  e2e::Result r = xyzgrid(dir, crlf({"pts.xyz", "out.grd", "2 2 1 2 5", c.line, "n"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, piped_out(dialogue(1)));
  std::string xs = c.yes ? reals({"500.500000", "510.500000"}) : reals({"1.000000", "1.000000"});
  std::string ys = c.yes ? reals({"-30.750000", "-20.250000"}) : reals({"2.000000", "2.000000"});
  EXPECT_EQ(dir.read("out.grd"),
            crlf({"DSAA", "           2           2", xs, ys, reals({"5.000000", "8.000000"}),
                  reals({"7.000000", "8.000000"}), reals({"5.000000", "6.000000"})}));
}

INSTANTIATE_TEST_SUITE_P(xyzgrid, Answers, ::testing::ValuesIn(kAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- several conversions in one run ------------------------------------------------------

class Again : public ::testing::TestWithParam<AnswerCase> {};

// The second conversion has two points only: its other nodes are 0, not the first file's.
TEST_P(Again, AnotherConversionStartsAfresh) {
  const AnswerCase& c = GetParam();
  e2e::TempDir dir;
  dir.write("a.xyz", lf({"10 100 1", "20 100 2", "30 100 3", "10 200 4", "20 200 5", "30 200 6"}));
  dir.write("b.xyz", lf({"7 1 0 0 0", "8 2 0 0 0"}));
  dir.write("grd3char.dat", lf({"1 1 1 -5 -6", "2 1 2 5 6"}));
  e2e::Result r = xyzgrid(dir, lf({"a.xyz", "a.grd", "3 2 1 2 3", "n", c.line, "b.xyz", "b.grd",
                                   "3 2 5 4 1", "Y", "n"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("a.grd"),
            crlf({"DSAA", "           3           2", reals({"10.000000", "30.000000"}),
                  reals({"100.000000", "200.000000"}), reals({"1.000000", "6.000000"}),
                  reals({"4.000000", "5.000000", "6.000000"}),
                  reals({"1.000000", "2.000000", "3.000000"})}));
  if (c.yes) {
    EXPECT_EQ(r.out, piped_out(dialogue(2)));
    EXPECT_EQ(dir.read("b.grd"),
              crlf({"DSAA", "           3           2", reals({"-5.000000", "5.000000"}),
                    reals({"-6.000000", "6.000000"}), reals({"7.000000", "8.000000"}),
                    reals({ZERO, ZERO, ZERO}), reals({"7.000000", "8.000000", ZERO})}));
  } else {
    EXPECT_EQ(r.out, piped_out(dialogue(1)));
    EXPECT_FALSE(dir.exists("b.grd"));
  }
}

const AnswerCase kAgain[] = {
    {"y", "y", true},      {"Yes", "Yes", true},      {"blank_line", "", false},
    {"blank_then_y", " y", false}, {"n", "n", false},
};

INSTANTIATE_TEST_SUITE_P(xyzgrid, Again, ::testing::ValuesIn(kAgain),
                         [](const auto& info) { return std::string(info.param.name); });

// The values of a point record and the answers to the numbers prompt live for the whole run:
// a null value keeps what the last point left in its column, also the point of an earlier
// conversion that the end of its file cut short, and an answer of a slash keeps the numbers
// of the conversion before. Only the points themselves start afresh.
TEST(xyzgridRun, NullValuesAndASlashKeepWhatTheConversionBeforeLeft) {
  e2e::TempDir dir;
  dir.write("a.xyz", lf({"1 2 3", "4 5"}));  // the second point is cut short after two values
  dir.write("b.xyz", lf({"2* 7"}));          // two null values, then z
  e2e::Result r = xyzgrid(dir, lf({"a.xyz", "a.grd", "2 1 1 2 3", "n", "y", "b.xyz", "b.grd",
                                   "/", "n", "n"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, piped_out(dialogue(2)));
  EXPECT_EQ(dir.read("a.grd"),
            crlf({"DSAA", "           2           1", reals({"1.000000", "1.000000"}),
                  reals({"2.000000", "2.000000"}), reals({"3.000000", "3.000000"}),
                  reals({"3.000000", ZERO})}));
  EXPECT_EQ(dir.read("b.grd"),
            crlf({"DSAA", "           2           1", reals({"4.000000", "4.000000"}),
                  reals({"5.000000", "5.000000"}), reals({"7.000000", "7.000000"}),
                  reals({"7.000000", ZERO})}));
}

// ---- failures and what they leave on disk ----------------------------------------------

const std::string OLD_GRID = crlf({"old grid", "kept"});
const std::string SIX_POINTS = lf({"1 1 1", "2 1 2", "3 1 3", "1 2 4", "2 2 5", "3 2 6"});

struct FailureCase {
  const char* name;
  std::map<std::string, std::string> files;  // present before the run (and unchanged by it)
  std::string input;
  int prompts;                                // prompts shown before the failure
  std::string report;
  std::map<std::string, std::optional<std::string>> after;  // files after the run; nullopt: absent
};

const FailureCase kFailures[] = {
    {"missing_point_file", {}, lf({"missing.xyz", "out.grd", "3 2 1 2 3", "n", "n"}), 1,
     report(io::Error::FileMissing, "OPEN", "missing.xyz"), {{"out.grd", std::nullopt}}},
    {"missing_grd3char_when_asked", {{"pts.xyz", SIX_POINTS}},
     lf({"pts.xyz", "new.grd", "3 2 1 2 3", "yes", "n"}), 4, report(io::Error::FileMissing, "OPEN", "grd3char.dat"),
     {{"new.grd", ""}, {"grd3char.dat", std::nullopt}}},
    {"grd3char_shorter_than_point_file",
     {{"pts.xyz", SIX_POINTS}, {"grd3char.dat", lf({"1 1 1 0 0", "2 1 2 1 0"})}, {"out.grd", OLD_GRID}},
     lf({"pts.xyz", "out.grd", "3 2 1 2 3", "Y", "n"}), 4, report(io::Error::EndOfFile, "READ", "grd3char.dat"), {}},
    {"letter_in_point_file", {{"pts.xyz", lf({"1 1 1", "2 x 2"})}, {"out.grd", OLD_GRID}},
     lf({"pts.xyz", "out.grd", "3 2 1 2 3", "n", "n"}), 4, report(io::Error::RealNotANumber, "READ", "pts.xyz"), {}},
    {"letter_in_numbers", {{"pts.xyz", SIX_POINTS}, {"out.grd", OLD_GRID}},
     lf({"pts.xyz", "out.grd", "3 two 1 2 3", "n", "n"}), 3, report(io::Error::NotADigit, "READ", "CON"), {}},
    {"input_ends_before_the_numbers", {{"pts.xyz", SIX_POINTS}},
     lf({"pts.xyz", "out.grd", "3 2"}), 3, report(io::Error::EndOfFile, "READ", "CON"), {{"out.grd", ""}}},
    // column numbers count from 1, checked before anything is written to the grid
    {"x_column_0", {{"pts.xyz", SIX_POINTS}, {"out.grd", OLD_GRID}},
     lf({"pts.xyz", "out.grd", "3 2 0 2 3", "n", "n"}), 3, report(6622, "READ", "CON"), {}},
    {"y_column_negative", {{"pts.xyz", SIX_POINTS}, {"out.grd", OLD_GRID}},
     lf({"pts.xyz", "out.grd", "3 2 1 -2 3", "n", "n"}), 3, report(6622, "READ", "CON"), {}},
    {"z_column_0", {{"pts.xyz", SIX_POINTS}, {"out.grd", OLD_GRID}},
     lf({"pts.xyz", "out.grd", "3 2 1 2 0", "n", "n"}), 3, report(6622, "READ", "CON"), {}},
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, ReportAndFilesLeft) {
  const FailureCase& c = GetParam();
  e2e::TempDir dir;
  for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
  e2e::Result r = xyzgrid(dir, c.input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.report);
  std::vector<std::string> shown = dialogue(1);
  shown.resize(static_cast<std::size_t>(c.prompts));
  EXPECT_EQ(r.out, piped_out(shown));
  for (const auto& [name, bytes] : c.files) EXPECT_EQ(dir.read(name), bytes) << name;
  for (const auto& [name, bytes] : c.after) {
    if (bytes) {
      ASSERT_TRUE(dir.exists(name)) << name;
      EXPECT_EQ(dir.read(name), *bytes) << name;
    } else {
      EXPECT_FALSE(dir.exists(name)) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(xyzgrid, Failures, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the limits themselves are accepted ---------------------------------------------------

// 40,000 points on 200 x 200 nodes, ten values per point (column 10 is x): point k of row
// block j (1 to 200) and column i has x = i, y = j, z = k.
TEST(xyzgridLimits, FortyThousandPointsAndNodesAndColumnTen) {
  e2e::TempDir dir;
  std::ostringstream pts;
  for (int j = 1; j <= 200; ++j)
    for (int i = 1; i <= 200; ++i)
      pts << j << ' ' << (j - 1) * 200 + i << " 0 0 0 0 0 0 0\n" << i << '\n';
  dir.write("pts.xyz", pts.str());
  e2e::Result r = xyzgrid(dir, lf({"pts.xyz", "out.grd", "200 200 10 1 2", "n", "n"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, piped_out(dialogue(1)));
  std::string grid = dir.read("out.grd");
  std::string header = crlf({"DSAA", "         200         200", reals({"1.000000", "200.000000"}),
                             reals({"1.000000", "200.000000"}), reals({"1.000000", "40000.000000"})});
  ASSERT_EQ(grid.substr(0, header.size()), header);
  // each row is 50 records of 4 values; the first row is block 200, the last block 1
  std::string first = crlf({reals({"39801.000000", "39802.000000", "39803.000000", "39804.000000"})});
  std::string last = crlf({reals({"197.000000", "198.000000", "199.000000", "200.000000"})});
  EXPECT_EQ(grid.substr(header.size(), first.size()), first);
  EXPECT_EQ(grid.substr(grid.size() - last.size()), last);
  EXPECT_EQ(grid.size(), header.size() + 200u * 50u * (4u * 16u + 2u));
}

// ---- beyond the old limits of 40,000 points and nodes and column 10 --------------------

// Point k (from 1) of a grid NX wide has x = its column (k - 1) mod NX + 1, y = its block
// (k - 1) div NX + 1 and z = k, in column ZCOL of its record; the other columns hold 0.
struct BeyondCase {
  const char* name;
  int NX, NY, points, ZCOL;
};

void PrintTo(const BeyondCase& c, std::ostream* os) { *os << c.name; }

class BeyondOldLimits : public ::testing::TestWithParam<BeyondCase> {};

TEST_P(BeyondOldLimits, GridOfTheWholeFile) {
  const BeyondCase& c = GetParam();
  std::string points;
  for (int k = 1; k <= c.points; ++k) {
    std::vector<std::string> v(static_cast<std::size_t>(std::max(c.ZCOL, 2)), "0");
    v[0] = std::to_string((k - 1) % c.NX + 1);
    v[1] = std::to_string((k - 1) / c.NX + 1);
    v[static_cast<std::size_t>(c.ZCOL - 1)] = std::to_string(k);
    for (const std::string& t : v) points += t + ' ';
    points += '\n';
  }
  e2e::TempDir dir;
  dir.write("pts.xyz", points);
  const std::string numbers = std::to_string(c.NX) + " " + std::to_string(c.NY) + " 1 2 " +
                              std::to_string(c.ZCOL);
  e2e::Result r = xyzgrid(dir, lf({"pts.xyz", "out.grd", numbers, "n", "n"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, piped_out(dialogue(1)));

  // An integer of a list-directed record takes 12 columns; whole numbers from 1 to 10^7
  // show with six decimals, 0 as 0.000000E+00.
  auto i12 = [](int v) {
    std::string t = std::to_string(v);
    return std::string(12 - t.size(), ' ') + t;
  };
  auto text = [](long v) { return v == 0 ? std::string(ZERO) : std::to_string(v) + ".000000"; };
  const long last_x = c.points < c.NX ? c.points : c.NX;
  const long last_y = (c.points - 1) / c.NX + 1;
  std::vector<std::string> expected = {
      "DSAA", i12(c.NX) + i12(c.NY), reals({text(1), text(last_x)}),
      reals({text(1), text(last_y)}), reals({text(1), text(c.points)})};
  // row r is block NY + 1 - r; four values to a line
  for (int r = 1; r <= c.NY; ++r) {
    std::vector<std::string> row;
    for (long i = 1; i <= c.NX; ++i) {
      const long k = static_cast<long>(c.NY - r) * c.NX + i;
      row.push_back(text(k <= c.points ? k : 0));
    }
    for (std::size_t at = 0; at < row.size(); at += 4) {
      std::string line;
      for (std::size_t n = at; n < at + 4 && n < row.size(); ++n) line += reals({row[n]});
      expected.push_back(line);
    }
  }
  EXPECT_TRUE(dir.read("out.grd") == crlf(expected)) << "the grid differs";
}

const BeyondCase kBeyond[] = {
    // nodes beyond the last point are 0; z from column 11
    {"points_40001_on_201_by_200_nodes_z_in_column_11", 201, 200, 40001, 11},
    // the last point lies beyond the nodes: it counts in the ranges only
    {"points_40001_on_200_by_200_nodes", 200, 200, 40001, 3},
    {"one_row_of_40001_nodes", 40001, 1, 40001, 3},
    {"one_row_of_40001_nodes_and_3000_points", 40001, 1, 3000, 3},
};

INSTANTIATE_TEST_SUITE_P(xyzgrid, BeyondOldLimits, ::testing::ValuesIn(kBeyond),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- on a terminal --------------------------------------------------------------------

// What the terminal showed, as lines: CR LF and the terminal's own CR before LF removed.
std::vector<std::string> screen_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::string line;
  for (char ch : out) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(xyzgridTerminal, EachPromptOnItsLineAndTheAnswerBelow) {
  e2e::TempDir dir;
  dir.write("pts.xyz", lf({"10 100 1", "20 100 2", "30 100 3", "10 200 4", "20 200 5", "30 200 6"}));
  e2e::Result r = e2e::run_pty(e2e::program("xyzgrid"), dir.path(),
                               {"pts.xyz", "out.grd", "3 2 1 2 3", "n", "n"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(screen_lines(r.out),
            (std::vector<std::string>{P1, "pts.xyz", P2, "out.grd", P3, "3 2 1 2 3", P4, "n", P5, "n"}));
  EXPECT_EQ(dir.read("out.grd"),
            crlf({"DSAA", "           3           2", reals({"10.000000", "30.000000"}),
                  reals({"100.000000", "200.000000"}), reals({"1.000000", "6.000000"}),
                  reals({"4.000000", "5.000000", "6.000000"}),
                  reals({"1.000000", "2.000000", "3.000000"})}));
}

// ---- a real reader: GDAL -------------------------------------------------------------------

// Full path of a program on PATH, "" when there is none.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    std::string p = (d.empty() ? "." : d) + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Points listed from the north row down: block 1 is y = 300, block 3 is y = 100. The last
// block is written first, which GDAL takes as the lowest y, so each node keeps its point's
// place.
TEST(xyzgridGdal, GdalReadsTheGrid) {
  std::string gdalinfo = on_path("gdalinfo");
  std::string locinfo = on_path("gdallocationinfo");
  if (gdalinfo.empty() || locinfo.empty())
    GTEST_SKIP() << "gdalinfo or gdallocationinfo not found on PATH (Debian package gdal-bin)";
  e2e::TempDir dir;
  dir.write("pts.xyz", lf({"1000 300 1.5", "1010 300 2.5", "1020 300 3.5", "1030 300 4.5",
                           "1000 200 -1", "1010 200 -2", "1020 200 -3", "1030 200 -4",
                           "1000 100 10", "1010 100 20", "1020 100 30", "1030 100 40"}));
  e2e::Result r = xyzgrid(dir, lf({"pts.xyz", "out.grd", "4 3 1 2 3", "n", "n"}));
  ASSERT_EQ(r.status, 0) << r.err;

  e2e::Result info = e2e::run(gdalinfo, dir.path(), "", {"-mm", "out.grd"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("GSAG"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Size is 4, 3"), std::string::npos) << info.out;
  // node centres from 1000 to 1030 and 100 to 300: cells of 10 by 100 around them
  EXPECT_NE(info.out.find("Origin = (995.000000000000000,350.000000000000000)"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Pixel Size = (10.000000000000000,-100.000000000000000)"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Computed Min/Max=-4.000,40.000"), std::string::npos) << info.out;

  struct Node {
    const char* x;
    const char* y;
    const char* z;
  };
  for (const Node& n : {Node{"1000", "300", "1.5"}, Node{"1030", "300", "4.5"},
                        Node{"1020", "200", "-3"}, Node{"1000", "100", "10"},
                        Node{"1030", "100", "40"}}) {
    e2e::Result v = e2e::run(locinfo, dir.path(), "", {"-valonly", "-geoloc", "out.grd", n.x, n.y});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, std::string(n.z) + "\n") << "node at " << n.x << ", " << n.y;
  }
}

}  // namespace
