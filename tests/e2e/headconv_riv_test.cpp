// headconv riv: MODFLOW river packages of every generation read into the suite's river list
// (periods repeated, parameters multiplied, reaches from an auxiliary variable, a map of
// boundnames or one number), the numbers written so that task 4's REAL*4 read gives back the
// single nearest to the package's number, the packages of the real models read against their
// text, and packages of another kind refused saying what they look like.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "headfile.hpp"
#include "io/io.hpp"
#include "riv_package.hpp"
#include "texts.hpp"

namespace {

using e2e::TempDir;
using headconv::InputError;
using headconv::ReachFrom;
using headconv::RiverCell;
using headconv::RiverList;
using headconv::RivOptions;

// Builds a path below the real-data directory; the tests that call it run REQUIRE_REALDATA first.
std::string rd(const std::string& rel) { return e2e::realdata_dir() + "/" + rel; }

// Copies the four bytes of the float into an integer, so that two values compare by
// representation. An ordinary == would take 0.0 and -0.0 as equal, and the sign of zero is one of
// the things these tests hold.
std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

// A cell as the test expects it: the reals compared bit for bit.
struct Cell {
  // The order of the members matters: the expected cells are written as brace lists such as {1, 2,
  // 1, 12.25f, 100.0f, 11.0f, 1}, which fill layer, row, column, stage, conductance, bottom and
  // reach by position.
  int lay, row, col;
  float stage, cond, rbot;
  int reach;
};

// Compares the lists position by position, so the order in which a reader delivers the cells is
// part of what is tested, not just the set of cells.
void expect_cells(const std::vector<RiverCell>& got, const std::vector<Cell>& want, const std::string& what) {
  SCOPED_TRACE(what);
  // A fatal check, because the loop below indexes want by the positions of got. It leaves this
  // helper and not the calling test, which goes on with its next period.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("cell " + std::to_string(i + 1));
    EXPECT_EQ(got[i].lay, want[i].lay);
    EXPECT_EQ(got[i].row, want[i].row);
    EXPECT_EQ(got[i].col, want[i].col);
    EXPECT_EQ(bits(got[i].stage), bits(want[i].stage)) << got[i].stage << " " << want[i].stage;
    EXPECT_EQ(bits(got[i].cond), bits(want[i].cond)) << got[i].cond << " " << want[i].cond;
    EXPECT_EQ(bits(got[i].rbot), bits(want[i].rbot)) << got[i].rbot << " " << want[i].rbot;
    EXPECT_EQ(got[i].reach, want[i].reach);
  }
}

// Options for reading the given number of stress periods. By default every cell gets reach 1,
// whatever auxiliary values its line holds; reach is the number used with ReachFrom::All.
RivOptions opts(int periods, ReachFrom from = ReachFrom::All, std::int64_t reach = 1) {
  RivOptions o;
  o.periods = periods;
  o.reach_from = from;
  o.reach = reach;
  return o;
}
// Options that take the reach from the auxiliary variable called name. The tests pass it in either
// case: "reach" finds a variable declared as REACH, and "REACH" one declared as reach.
RivOptions aux(int periods, const std::string& name) {
  RivOptions o = opts(periods, ReachFrom::Aux);
  o.reach_aux = name;
  return o;
}

// The error a read ends with ("" when it ends normally).
std::string error_of(const std::string& file, const RivOptions& o) {
  // The list itself is dropped, since just the way the read ends matters here. An exception of
  // another type than InputError is not caught and fails the test that called.
  try {
    headconv::read_river_package(file, o);
  } catch (const InputError& e) {
    // A line number counts from 1, so 0 or less means there is none. An offset counts from 0, so
    // byte 0 is a real place and the test has to be >= 0: the binary .hds file further down is
    // refused at byte 0. With neither, the message stands without a place.
    std::string where = e.line > 0 ? "line " + std::to_string(e.line) + ": "
                        : e.offset >= 0 ? "at byte " + std::to_string(e.offset) + ": "
                                        : "";
    // Cuts the directory off, as the temporary one differs from run to run. For a name without a
    // slash rfind gives npos, npos + 1 wraps to 0, and the whole name is kept.
    std::string f = e.file.substr(e.file.rfind('/') + 1);
    return f + ": " + where + e.what;
  }
  return "";
}

// ---- the numbers ---------------------------------------------------------------------------------

// Reads the texts back as task 4 does, list-directed into REAL*4, one record per value.
std::vector<float> read_back(const TempDir& dir, const std::vector<std::string>& texts) {
  // Three integers stand before the value, as in a river line, so the number is read in the middle
  // of a list-directed record and not at its start.
  std::string bytes;
  for (const auto& t : texts) bytes += "  1 2 3 " + t + "\r\n";
  dir.write("values.txt", bytes);
  io::OPEN(31, {.file = dir.file("values.txt"), .status = io::Status::Old});
  std::vector<float> got;
  // One read takes one record, so the value at index i comes from the text at index i. Were two
  // values put on one line, the second would be skipped and the rest shifted.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    io::int4 a = 0, b = 0, c = 0;
    io::real4 v = 0;
    io::read(31, io::LIST, a, b, c, v);
    got.push_back(v);
  }
  io::CLOSE(31);
  return got;
}

// Takes each value through real4_text, a file and the list-directed read, and holds the bits that
// come back. The hand-picked values cover the edges: both zeros, the largest singles, the smallest
// normal one and its neighbour below, subnormals, and 16777217, which no single holds and which
// becomes 16777216.
TEST(HeadconvRivNumbers, EveryTextReadsBackAsItsSingleThroughTheLibrary) {
  std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.05f, 19.06f, 1.2e-3f, 1000.0f * 1.2e-3f, 1e5f, 3.2e2f,
                               FLT_MAX, -FLT_MAX, std::nextafter(FLT_MAX, 0.0f), FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN,
                               std::nextafter(FLT_MIN, 0.0f), 16777216.0f, 16777217.0f, 1e30f, -1e30f, 0.1f, 1e-45f,
                               123456789.0f, 9.999999e-10f, 3.4028233e38f};
  // The fixed seed gives the same sequence in each run, since the standard defines the output of
  // mt19937, so a failing value can be met again.
  std::mt19937 gen(20270102);
  // Random bit patterns, not random numbers, spread the values over all exponents, the subnormals
  // included. The count of 200000 includes the hand-picked values above.
  while (values.size() < 200000) {
    std::uint32_t b = gen();
    float v;
    std::memcpy(&v, &b, 4);
    // A pattern whose exponent bits are all set is an infinity or a NaN, which is no number of a
    // river package, so it is passed over and another drawn.
    if (std::isfinite(v)) values.push_back(v);
  }
  std::vector<std::string> texts;
  for (float v : values) texts.push_back(headconv::real4_text(v));
  TempDir dir;
  std::vector<float> got = read_back(dir, texts);
  // Stops at the first value that differs; thousands of failures with the same cause would tell no
  // more.
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(bits(got[i]), bits(values[i])) << texts[i] << " read back as " << got[i];
  // the shortest text where it reads back, as real texts show
  EXPECT_EQ(headconv::real4_text(0.05f), "0.05");
  // A whole number in plain notation gets ".0" to mark it as a real, while a text with an
  // exponent, such as 1e+30 below, stands without a point.
  EXPECT_EQ(headconv::real4_text(1000.0f), "1000.0");
  EXPECT_EQ(headconv::real4_text(-0.0f), "-0.0");
  EXPECT_EQ(headconv::real4_text(1e30f), "1e+30");
  EXPECT_EQ(headconv::real4_text(1.2f), "1.2");
  // the shortest text of the largest single reads as a double beyond it, which the library
  // refuses: more digits, down to it
  EXPECT_EQ(headconv::real4_text(FLT_MAX).substr(0, 9), "3.4028234");
}

// ---- MODFLOW-2005 packages -------------------------------------------------------------------------

TEST(HeadconvRivMf2005, RepeatedListsParametersAndOptions) {
  TempDir dir;
  // After "PARAMETER 2 6" come the two definitions, then the periods. The line of a period gives
  // the count of its own cells and the count of parameter names that follow. "2 2" is thus two
  // cells and then "up" and "Season Wet", matched without regard to case. Values after Rbot follow
  // the order of declaration: IFACE first, REACH second.
  dir.write("m.riv", e2e::lf({
                         "# a river of two reaches",
                         "# and a parameter of two instances",
                         "PARAMETER 2 6",
                         " 5 0 AUX IFACE CBCALLOCATE AUXILIARY REACH NOPRINT   MXACTR IRIVCB",
                         "UP RIV 0.5 1",
                         "  1 1 1 10.0 3.0 9.0 0 7",
                         "SEASON riv 2.0e1 2 INSTANCES 2",
                         "wet",
                         "  2 1 2 11.0 0.1 10.0 0 -8",
                         "  2 1 3 11.5 0.3 10.5 0 -8",
                         "DRY",
                         "  2 1 2 10.0 0.1 9.5 0 8",
                         "  2 1 3 10.5 0.3 9.75, 0, 8",
                         "  2  2   period 1: two cells and both parameters",
                         "  1 2 1 12.25 100.0 11.0 6 1",
                         "  1 2 2 12.5 1.5D2 11.0 6 2",
                         "up",
                         "Season Wet",
                         " -1  1   period 2: the same two cells, one parameter",
                         "SEASON DRY",
                         "",
                         "  0 0 period 3: none",
                         " -1 0 period 4: none again",
                         "  1 0",
                         "  1 3 1 -1.5 2.5-1 -2.0 0 3",
                         "  2 0 period 6: a list in another file, its conductances times 3",
                         "  OPEN/CLOSE lists/p6.txt",
                         "STR data after the periods is not read",
                     }));
  std::filesystem::create_directory(dir.file("lists"));
  dir.write("lists/p6.txt", e2e::lf({"SFAC 3.0", "  1 4 1 1.0 0.1 0.5 0 4", "  1 4 2 1.0 2.0 0.5 0 5"}));
  // Asks for "reach" where the package declares REACH, and for six periods, after which the reader
  // stops: the line beginning STR would be no valid ITMP.
  RiverList l = headconv::read_river_package(dir.file("m.riv"), aux(6, "reach"));
  EXPECT_EQ(l.kind, "MODFLOW-2005");
  ASSERT_EQ(l.periods.size(), 6u);
  // The cells listed in period 1 itself. Conductance 1.5D2 is 150 with a Fortran double exponent,
  // and the reaches 1 and 2 are the second value after Rbot, not the IFACE value 6 before it.
  const Cell a{1, 2, 1, 12.25f, 100.0f, 11.0f, 1}, b{1, 2, 2, 12.5f, 150.0f, 11.0f, 2};
  // Condfact x Parval in single precision
  const Cell up{1, 1, 1, 10.0f, 3.0f * 0.5f, 9.0f, 7};
  // The Parval 2.0e1 of SEASON, kept as a float so that 0.1f * p is a single-precision product
  // like the one expected of the reader. A double here could round differently in the last bit.
  const float p = 20.0f;
  // The period's own cells come first, then those of the parameters in the order in which they are
  // named: UP with one cell, then the two cells of the instance WET.
  expect_cells(l.periods[0], {a, b, up, {2, 1, 2, 11.0f, 0.1f * p, 10.0f, -8}, {2, 1, 3, 11.5f, 0.3f * p, 10.5f, -8}},
               "period 1");
  // ITMP -1 repeats the two cells listed in period 1 but not its parameter cells. UP is not named
  // here and so drops out, and SEASON now gives the cells of its instance DRY.
  expect_cells(l.periods[1], {a, b, {2, 1, 2, 10.0f, 0.1f * p, 9.5f, 8}, {2, 1, 3, 10.5f, 0.3f * p, 9.75f, 8}},
               "period 2");
  expect_cells(l.periods[2], {}, "period 3");
  // ITMP -1 repeats the list of the period just before, which is empty, and not the last one that
  // held cells.
  expect_cells(l.periods[3], {}, "period 4");
  // The conductance is written 2.5-1, a Fortran real whose exponent has a sign but no letter: 2.5
  // x 10^-1 = 0.25.
  expect_cells(l.periods[4], {{1, 3, 1, -1.5f, 0.25f, -2.0f, 3}}, "period 5");
  // SFAC 3.0 at the head of the opened file multiplies the conductance and leaves stage and bottom
  // alone: 2.0 becomes 6.0, while stage 1.0 and bottom 0.5 stay.
  expect_cells(l.periods[5], {{1, 4, 1, 1.0f, 0.1f * 3.0f, 0.5f, 4}, {1, 4, 2, 1.0f, 6.0f, 0.5f, 5}}, "period 6");
  // The largest count of cells in one period, parameter cells included: period 1 has 2 + 1 + 2 =
  // 5, period 2 has 4.
  EXPECT_EQ(l.maxriv(), 5u);

  // the other auxiliary variable, and one reach for all
  l = headconv::read_river_package(dir.file("m.riv"), aux(1, "IFACE"));
  // Cell 1 2 1 has "6 1" after Rbot, so IFACE gives 6. The third cell, from UP, has "0 7" and
  // gives 0.
  EXPECT_EQ(l.periods[0][0].reach, 6);
  EXPECT_EQ(l.periods[0][2].reach, 0);
  // Two periods of a file that holds six: a read may ask for fewer than there are. The declared
  // auxiliary variables are passed over and the given reach 4 goes to all cells.
  l = headconv::read_river_package(dir.file("m.riv"), opts(2, ReachFrom::All, 4));
  for (const auto& per : l.periods)
    for (const RiverCell& c : per) EXPECT_EQ(c.reach, 4);
}

TEST(HeadconvRivMf2005, FixedFieldsWhoseNumbersTouch) {
  TempDir dir;
  // Each number sits in a field of ten columns, and a field may be full, so that -1.250E+03
  // follows 1234.5678 without a blank. The last cell begins with "     1   1": blanks inside a
  // field are ignored, which makes it layer 11.
  dir.write("f.riv", e2e::crlf({
                         "         3        30",
                         "         3",
                         "       123       456       789 1234.5678-1.250E+03     -5.00         9",
                         "         1         2         3        7.     1.5-2       -1.         1",
                         "     1   1         1         2        3.12345678.0        0.",
                         "        -1",
                     }));
  RivOptions o = opts(2);
  // Makes the reader cut the cell lines by column instead of at blanks. The same file is read free
  // further down, where the touching numbers must be refused.
  o.fixed = true;
  RiverList l = headconv::read_river_package(dir.file("f.riv"), o);
  // The value in the seventh field, 9 in the first cell, is not taken as the reach: no auxiliary
  // variable is declared and opts gives reach 1. The conductance 1.5-2 is 0.015, and 12345678 lies
  // below 2^24, so a single holds it exactly.
  std::vector<Cell> want = {{123, 456, 789, 1234.5678f, -1.25e3f, -5.0f, 1},
                            {1, 2, 3, 7.0f, 0.015f, -1.0f, 1},
                            {11, 1, 2, 3.0f, 12345678.0f, 0.0f, 1}};
  expect_cells(l.periods[0], want, "period 1");
  // The line "-1" of period 2 gives the same cells again.
  expect_cells(l.periods[1], want, "period 2");
  // read free, the touching numbers do not make a cell
  EXPECT_EQ(error_of(dir.file("f.riv"), opts(2)),
            "f.riv: line 3: a river cell is Layer Row Column Stage Cond Rbot; '1234.5678-1.250E+03' is not a number");
}

TEST(HeadconvRivMf2005, WhatDoesNotFitNamesTheLine) {
  // One faulty package for each case: a label, its lines, the options of the read and the whole
  // message expected. The messages are held in full, with the guess at the kind of package: a cell
  // line of four numbers has one value after layer, row and column and suggests a well, one of
  // five has two and suggests a general-head or drain cell.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    RivOptions o;
    // The text as error_of gives it: the file name without its directory, then the place if there
    // is one. A fault in a list file names that file and not the package, as for cells.txt.
    std::string expect;
  } cases[] = {
      {"ends before the period", {"2 0", "1", "1 1 1 1.0 2.0 0.5"}, opts(3),
       "m.riv: the file ends after line 3, before stress period 2 (its line ITMP)"},
      {"ends inside a list", {"2 0", "2", "1 1 1 1.0 2.0 0.5"}, opts(1),
       "m.riv: the file ends after line 3, with 1 of the 2 river cells of stress period 1"},
      {"a well file", {"2 0", "2", "1 1 1 -100.0", "1 1 2 -50."}, opts(1),
       "m.riv: line 3: a river cell is Layer Row Column Stage Cond Rbot; the line holds 4 numbers: it looks like a "
       "well (WEL) package, whose cells give one rate Q"},
      {"a general-head file", {"2 0", "1", "1 1 1 10.0 5.0"}, opts(1),
       "m.riv: line 3: a river cell is Layer Row Column Stage Cond Rbot; the line holds 5 numbers: it looks like a "
       "general-head (GHB) or drain (DRN) package, whose cells give two values"},
      {"a well parameter", {"PARAMETER 1 1", "1 0", "PUMP Q -100 1", "1 1 1 1.0"}, opts(1),
       "m.riv: line 3: the parameter PUMP is of type Q, a river parameter of type RIV: it looks like a well (WEL) "
       "package"},
      {"a parameter not defined", {"PARAMETER 1 1", "1 0", "A RIV 1 1", "1 1 1 1 1 1", "0 1", "B"}, opts(1),
       "m.riv: line 6: stress period 1: no river parameter is named B"},
      {"an instance not given", {"PARAMETER 1 1", "1 0", "A RIV 1 1 INSTANCES 1", "I1", "1 1 1 1 1 1", "0 1", "A"},
       opts(1), "m.riv: line 7: stress period 1: the parameter A varies in time and needs the name of one of its instances"},
      {"no such auxiliary variable", {"1 0 AUX IFACE", "1", "1 1 1 1 1 1 0"}, aux(1, "REACH"),
       "m.riv: the package has no auxiliary variable REACH (it declares IFACE)"},
      {"an auxiliary value missing", {"1 0 AUX IFACE", "1", "1 1 1 1 1 1"}, aux(1, "IFACE"),
       "m.riv: line 3: the cell has no value of the auxiliary variable IFACE (value 1 after Rbot)"},
      {"a reach that is not whole", {"1 0 AUX R", "1", "1 1 1 1 1 1 2.5"}, aux(1, "r"),
       "m.riv: line 3: the auxiliary variable R of this cell is 2.5, not a whole number that can be a reach"},
      {"a layer of 0", {"1 0", "1", "0 1 1 1 1 1"}, opts(1), "m.riv: line 3: the layer 0 is not a number from 1 up"},
      {"beyond single precision", {"1 0", "1", "1 1 1 1 1e39 1"}, opts(1),
       "m.riv: line 3: the conductance 1e39 is beyond the single-precision range"},
      {"a list on a unit of the name file", {"1 0", "1", "EXTERNAL 40"}, opts(1),
       "m.riv: line 3: an EXTERNAL list is read from a unit of the model's name file, which headconv does not read: "
       "name its file with OPEN/CLOSE instead"},
      {"a list in a file that is not there", {"1 0", "1", "OPEN/CLOSE cells.txt"}, opts(1),
       "cells.txt: cannot open: No such file or directory"},
      {"the periods end", {"1 0", "0", "", "PARAMETER 1 18"}, opts(2),
       "m.riv: line 4: stress period 2: ITMP, the count of river cells, is not an integer: PARAMETER (does the "
       "package hold fewer stress periods?)"},
      {"an empty file", {}, opts(1), "m.riv: the file ends before its first line MXACTR IRIVCB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that no file of an earlier case is found, above all by the
    // case whose list file must be missing.
    TempDir dir;
    dir.write("m.riv", e2e::lf(c.lines));
    EXPECT_EQ(error_of(dir.file("m.riv"), c.o), c.expect);
  }
  // a fixed-field well file ends before the fields of a river cell
  TempDir dir;
  // The cell line is 40 columns long, four fields of ten. A river cell needs six fields, 60
  // columns, so the read fails on the length of the line and not on a count of numbers as in the
  // free format.
  dir.write("w.riv", e2e::lf({"         1         0", "         1", "         1         2         3      -100"}));
  RivOptions o = opts(1);
  o.fixed = true;
  EXPECT_EQ(error_of(dir.file("w.riv"), o),
            "w.riv: line 3: a river cell needs Layer Row Column Stage Cond Rbot in fields of 10 columns; this line ends "
            "at column 40: it looks like a well (WEL) package, whose cells give one rate Q");
  // a head file
  dir.write("h.riv", e2e::head_file({{1, 1, 1, {1.0f, 2.0f}}}, 2, 1));
  // Binary data has no lines, so the refusal gives a byte offset, and it names the kind of head
  // file that the content was recognised as.
  EXPECT_EQ(error_of(dir.file("h.riv"), opts(1)),
            "h.riv: at byte 2: a binary file, not the text of a river package (it is a head file, suite)");
}

// ---- MODFLOW 6 packages ----------------------------------------------------------------------------

TEST(HeadconvRivMf6, PeriodBlocksHoldUntilTheNextAndOpenCloseLists) {
  TempDir dir;
  // The values after rbot are the auxiliary ones in the order of declaration, iface then reach,
  // and last the boundname, quoted when it holds a blank. The block of period 9 has text that is
  // no river cell; it does no harm because seven periods are asked for.
  dir.write("m.riv", e2e::lf({
                         "# MODFLOW 6 river",
                         "BEGIN OPTIONS",
                         "  AUXILIARY  iface  reach  ! the reach of each cell",
                         "  BOUNDNAMES",
                         "  PRINT_INPUT",
                         "END OPTIONS",
                         "",
                         "begin dimensions",
                         "  maxbound 3",
                         "end dimensions",
                         "",
                         "BEGIN PERIOD 2",
                         "  1 3 1  40.1  1001.0  35.9  0  1  upper",
                         "  2 4 2  40.2  1.0D3  35.8  0  2  'lower river'",
                         "END PERIOD",
                         "BEGIN PERIOD 4",
                         "END PERIOD",
                         "BEGIN PERIOD 5",
                         "  OPEN/CLOSE  lists/p5.txt",
                         "END PERIOD 5",
                         "BEGIN PERIOD 9",
                         "  not read",
                         "END PERIOD 9",
                     }));
  std::filesystem::create_directory(dir.file("lists"));
  // The list file may hold comment lines of its own. 0.30000001192092896 is the single 0.3f
  // written out in double precision, so the read must come back to exactly 0.3f.
  dir.write("lists/p5.txt", e2e::lf({"# period 5", "3 15 10 0.30000001192092896 2.5 -100. 4 3 lower"}));
  // Seven periods from four blocks: a period without a block of its own keeps the cells of the
  // last block before it.
  RiverList l = headconv::read_river_package(dir.file("m.riv"), aux(7, "REACH"));
  EXPECT_EQ(l.kind, "MODFLOW 6");
  ASSERT_EQ(l.periods.size(), 7u);
  std::vector<Cell> two = {{1, 3, 1, 40.1f, 1001.0f, 35.9f, 1}, {2, 4, 2, 40.2f, 1000.0f, 35.8f, 2}};
  std::vector<Cell> five = {{3, 15, 10, 0.3f, 2.5f, -100.0f, 3}};
  // Nothing precedes period 2 that could be held, so the first period is an empty list and not an
  // error.
  expect_cells(l.periods[0], {}, "period 1, before the first block");
  expect_cells(l.periods[1], two, "period 2");
  expect_cells(l.periods[2], two, "period 3, held");
  // An empty block ends the cells held so far. It differs from a missing block, which would have
  // carried the two cells of period 2 on.
  expect_cells(l.periods[3], {}, "period 4, an empty block");
  expect_cells(l.periods[4], five, "period 5, from its file");
  expect_cells(l.periods[5], five, "period 6, held");
  expect_cells(l.periods[6], five, "period 7, held past the last block read");

  // reaches by boundname
  dir.write("reaches.txt", e2e::lf({"# boundname reach", "UPPER 11", "'lower river' 12", "lower 13"}));
  RivOptions o = opts(5, ReachFrom::Map);
  // The map gives one boundname and its reach per line, with quotes around a name that holds a
  // blank. UPPER in the map matches upper in the package, so case does not count.
  o.reach_map = dir.file("reaches.txt");
  l = headconv::read_river_package(dir.file("m.riv"), o);
  EXPECT_EQ(l.periods[1][0].reach, 11);
  EXPECT_EQ(l.periods[1][1].reach, 12);
  // This cell comes from the list file of period 5, whose boundname lower is looked up like those
  // written in the package. It must not be taken for 'lower river', which has reach 12.
  EXPECT_EQ(l.periods[4][0].reach, 13);
}

TEST(HeadconvRivMf6, DisvCellidsAndConductanceMultiplier) {
  TempDir dir;
  // AUXMULTNAME names the auxiliary variable whose value multiplies the conductance. In the cell
  // line, 4 100 is the cellid, then come stage 10.0, conductance 0.1, bottom 9.0 and the
  // multiplier 3.0.
  dir.write("v.riv", e2e::lf({"BEGIN OPTIONS", "  AUX mult", "  AUXMULTNAME mult", "END OPTIONS", "BEGIN PERIOD 1",
                              "  4 100 10.0 0.1 9.0 3.0", "END PERIOD"}));
  RivOptions o = opts(1, ReachFrom::All, 5);
  // With disv a cellid is two integers, layer and cell. The cell is given back as a column of row
  // 1, so 4 100 becomes layer 4, row 1, column 100.
  o.disv = true;
  RiverList l = headconv::read_river_package(dir.file("v.riv"), o);
  // the product in double precision, as the model takes it, rounded to single
  expect_cells(l.periods[0], {{4, 1, 100, 10.0f, static_cast<float>(0.1 * 3.0), 9.0f, 5}}, "DISV");
  // taken as (layer, row, column), the line has a value too few
  EXPECT_EQ(error_of(dir.file("v.riv"), opts(1)),
            "v.riv: line 6: a river line begins with the cellid (layer, row, column); '10.0' is not an integer (on a "
            "DISV grid, name the grid with --grid)");
}

TEST(HeadconvRivMf6, WhatDoesNotFitNamesTheLine) {
  // Built like the table of the MODFLOW-2005 cases. Here too a message may rest on another part of
  // the file: the time series case names stages.ts, which the OPTIONS block declares and which
  // need not exist for the refusal.
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    RivOptions o;
    std::string expect;
  } cases[] = {
      {"a time series", {"BEGIN OPTIONS", " TS6 FILEIN stages.ts", "END OPTIONS", "BEGIN PERIOD 1", " 1 1 1 tide 1.0 0.5",
                         "END PERIOD"},
       opts(1),
       "m.riv: line 5: the stage of this cell is the time series tide (of stages.ts), which changes within a stress "
       "period: the suite's river list holds one value per period; give the stage as a number"},
      {"a well package", {"BEGIN DIMENSIONS", " MAXBOUND 1", "END DIMENSIONS", "BEGIN PERIOD 1", " 1 1 1 -100.0", "END PERIOD"},
       opts(1),
       "m.riv: line 5: a river line is cellid stage cond rbot; this one holds 1 value after the cellid: it looks "
       "like a well (WEL) package, whose cells give one rate Q"},
      {"a grid file", {"BEGIN DIMENSIONS", " NLAY 1", "END DIMENSIONS", "BEGIN GRIDDATA", " DELR", " CONSTANT 1.0",
                       "END GRIDDATA"},
       opts(1),
       "m.riv: the file has no PERIOD block, so no river cells (its blocks: DIMENSIONS, GRIDDATA): it looks like a grid "
       "(DIS or DISV) file"},
      {"no END", {"BEGIN PERIOD 1", " 1 1 1 1 1 1"}, opts(1), "m.riv: line 1: the block PERIOD has no END PERIOD"},
      {"periods out of order", {"BEGIN PERIOD 2", "END PERIOD", "BEGIN PERIOD 1", "END PERIOD"}, opts(2),
       "m.riv: line 3: PERIOD 1 after PERIOD 2: the blocks must come in the order of their periods"},
      {"a boundname without a reach", {"BEGIN OPTIONS", "BOUNDNAMES", "END OPTIONS", "BEGIN PERIOD 1", " 1 1 1 1 1 1 a",
                                       " 1 1 2 1 1 1 b", "END PERIOD"},
       [] {
         // A lambda called on the spot, since the table entry needs an options value with a field
         // that opts does not set.
         RivOptions o = opts(1, ReachFrom::Map);
         // A bare name, which the loop below turns into the path of the map inside the directory
         // of the case.
         o.reach_map = "MAP";
         return o;
       }(),
       "m.riv: line 6: the boundname b has no line in the reach map MAP"},
      {"a cell without boundname", {"BEGIN OPTIONS", "BOUNDNAMES", "END OPTIONS", "BEGIN PERIOD 1", " 1 1 1 1 1 1",
                                    "END PERIOD"},
       [] {
         RivOptions o = opts(1, ReachFrom::Map);
         o.reach_map = "MAP";
         return o;
       }(),
       "m.riv: line 5: the cell has no boundname, and --reach-map gives reaches by boundname"},
      {"no boundnames", {"BEGIN OPTIONS", "END OPTIONS", "BEGIN PERIOD 1", " 1 1 1 1 1 1", "END PERIOD"},
       [] {
         RivOptions o = opts(1, ReachFrom::Map);
         o.reach_map = "MAP";
         return o;
       }(),
       "m.riv: the package has no BOUNDNAMES option, so --reach-map finds no boundnames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("m.riv", e2e::lf(c.lines));
    dir.write("MAP", "a 1\n");
    RivOptions o = c.o;
    // An empty reach_map means that the case uses no map. It has to stay empty, or the read would
    // be given a path it was not meant to have.
    if (!o.reach_map.empty()) o.reach_map = dir.file(o.reach_map);
    std::string got = error_of(dir.file("m.riv"), o);
    std::string want = c.expect;
    // The message gives the path of the map, which is known only now. "reach map " is 10
    // characters long, so the 3 characters from there on are MAP, and they are replaced. The find
    // comes first because replace throws when its position is npos.
    if (!o.reach_map.empty() && want.find("reach map MAP") != std::string::npos)
      want.replace(want.find("reach map MAP") + 10, 3, o.reach_map);
    EXPECT_EQ(got, want);
  }
}

// A package cut at any byte, or with any byte turned into a separator, a quote, a sign or a
// letter, is read or refused with a message; never more than that.
TEST(HeadconvRivPackages, EveryCutAndSpoiledByteEndsInAListOrAMessage) {
  // Small texts that still pass through many branches of the readers: comments, parameters with
  // instances, ITMP -1 and auxiliary values here, blocks, a quoted boundname and an empty period
  // below. Their size counts, for each position is tried with seven characters and two sets of
  // options.
  const std::string mf2005 = e2e::lf({"# r", "PARAMETER 1 2", " 2 0 AUX R", "P RIV 2.0 1 INSTANCES 1", "I",
                                      " 1 1 1 1.5 2.5 0.5 3", " 1 0", " 1 2 3 4.0 5.0 6.0 7", "P I", "-1 1", "P I"});
  const std::string mf6 = e2e::lf({"BEGIN OPTIONS", " AUXILIARY R", " BOUNDNAMES", "END OPTIONS", "BEGIN PERIOD 1",
                                   " 1 2 3 4.0 5.0 6.0 7 'a b'", "END PERIOD", "BEGIN PERIOD 2", "END PERIOD 2"});
  TempDir dir;
  for (const std::string* text : {&mf2005, &mf6}) {
    // The bound is <=, so that the last cut leaves the text whole.
    for (std::size_t cut = 0; cut <= text->size(); ++cut)
      for (char c : {'\0', ',', ' ', '\'', '-', 'E', '\n'}) {
        // '\0' stands for the cut itself: the text ends before byte cut. The other characters are
        // written over that byte.
        std::string t = text->substr(0, cut);
        // Takes the whole text again and changes one byte of it. At cut equal to the size there is
        // no byte to change, and t remains the full text.
        if (c != '\0' && cut < text->size()) t = *text, t[cut] = c;
        dir.write("p.riv", t);
        // The two option sets go different ways: one has to find the auxiliary variable R and turn
        // its values into reaches, the other ignores it but asks for a period more.
        for (RivOptions o : {aux(2, "R"), opts(3)}) {
          try {
            RiverList l = headconv::read_river_package(dir.file("p.riv"), o);
            // A read that succeeds must give as many periods as were asked for, empty or held ones
            // included, since callers index the periods up to that number.
            EXPECT_EQ(l.periods.size(), static_cast<std::size_t>(o.periods));
          } catch (const InputError& e) {
            // The refusal must say something. An exception that is not an InputError goes past
            // this handler and fails the test.
            EXPECT_NE(e.what, "");
          }
        }
      }
  }
}

// ---- the list written ------------------------------------------------------------------------------

TEST(HeadconvRivList, WrittenInFieldsOfTenAndReadBackAsTask4ReadsIt) {
  // The values press on the layout: a column of ten digits, the largest single, whose text is
  // longer than a field, a negative reach, the largest 32-bit integer and a period without cells.
  RiverList l{"MODFLOW 6", {{{1, 13, 60, 110.3f, 1800.0f, 108.5f, 1}, {12, 1, 1234567890, -1.5e-7f, FLT_MAX, 0.0f, -3}},
                            {},
                            {{2, 1, 1, 0.1f, 1e5f, -5.0f, 2147483647}}}};
  std::string text = headconv::river_list_text(l);
  // First the largest count of cells in a period, then for each period its count and its cells.
  // Texts are set right in ten columns, and one that fills or exceeds them gets a blank in front:
  // 1234567890 takes eleven columns here and 3.402823466e+38 sixteen. Without the blank the
  // list-directed read would run two numbers together.
  EXPECT_EQ(text,
            "         2\r\n"
            "         2\r\n"
            "         1        13        60     110.3    1800.0     108.5         1\r\n"
            "        12         1 1234567890  -1.5e-07 3.402823466e+38       0.0        -3\r\n"
            "         0\r\n"
            "         1\r\n"
            "         2         1         1       0.1     1e+05      -5.0 2147483647\r\n");
  TempDir dir;
  dir.write("x.riv", text);
  io::OPEN(32, {.file = dir.file("x.riv"), .status = io::Status::Old});
  io::int4 maxriv = 0;
  io::read(32, io::LIST, maxriv);
  EXPECT_EQ(maxriv, 2);
  for (const auto& per : l.periods) {
    // Starts at -1, so that a read which sets nothing cannot pass for the count 0 of the empty
    // period.
    io::int4 nriv = -1;
    io::read(32, io::LIST, nriv);
    ASSERT_EQ(nriv, static_cast<io::int4>(per.size()));
    for (const RiverCell& c : per) {
      io::int4 lay, row, col, reach;
      io::real4 stage, cond, rbot;
      // Reads by separators and not by columns, so the cell with the widened fields comes back
      // like the others. One read takes one line.
      io::read(32, io::LIST, lay, row, col, stage, cond, rbot, reach);
      EXPECT_EQ(lay, c.lay);
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(col, c.col);
      EXPECT_EQ(bits(stage), bits(c.stage));
      EXPECT_EQ(bits(cond), bits(c.cond));
      EXPECT_EQ(bits(rbot), bits(c.rbot));
      EXPECT_EQ(reach, c.reach);
    }
  }
  io::CLOSE(32);
}

// ---- the real river packages, against their text read by hand --------------------------------------

TEST(HeadconvRivRealData, EveryRiverFileGivesTheCellsOfItsText) {
  REQUIRE_REALDATA();
  // freyberg: one period of 40 cells down column 15, IFACE 0
  const float frey_stage[40] = {20.10f, 19.87f, 19.65f, 19.42f, 19.19f, 18.97f, 18.74f, 18.51f, 18.28f, 19.06f,
                                17.83f, 17.60f, 17.38f, 17.15f, 16.92f, 16.70f, 16.47f, 16.24f, 16.02f, 15.79f,
                                15.56f, 15.33f, 15.11f, 14.88f, 14.65f, 14.43f, 14.20f, 13.97f, 13.75f, 13.52f,
                                13.29f, 13.07f, 12.84f, 12.61f, 12.38f, 12.16f, 11.93f, 11.70f, 11.48f, 11.25f};
  // The stages are a table because they follow no formula: row 10 has 19.06 between 18.28 and
  // 17.83. Each is compared bit for bit with the single nearest to its decimal text.
  std::vector<Cell> frey;
  // The bottom falls by 0.25 a row, from 20.0 in row 1 to 10.25 in row 40. Multiples of a quarter
  // are exact in single precision, so the formula gives the same bits as the text. The last 0 is
  // the IFACE value, taken as the reach.
  for (int r = 1; r <= 40; ++r) frey.push_back({1, r, 15, frey_stage[r - 1], 0.05f, 20.0f - 0.25f * (r - 1), 0});
  RiverList l = headconv::read_river_package(rd("mf2000-freyberg/freyberg.riv"), aux(1, "IFACE"));
  expect_cells(l.periods.at(0), frey, "freyberg");
  // One period more than the file has. Running out of text must be an error and not a silent
  // repeat of the period before, which in this format needs an ITMP of -1.
  EXPECT_EQ(error_of(rd("mf2000-freyberg/freyberg.riv"), aux(2, "IFACE")),
            "freyberg.riv: the file ends after line 44, before stress period 2 (its line ITMP)");

  // bcf2ss of MODFLOW-96 and MODFLOW-2005: 10 cells, then ITMP -1 (the same cells)
  std::vector<Cell> bcf;
  for (int r = 1; r <= 10; ++r) bcf.push_back({2, r, 15, 0.0f, 10000.0f, -5.0f, 1});
  for (const char* f : {"mf96-bcf2ss/bcf2ss.riv", "mf2005-bcf2ss/bcf2ss.riv"}) {
    // These files can be read either way, in fields of ten columns or free, and both must give the
    // same cells.
    for (bool fixed : {false, true}) {
      RivOptions o = opts(2);
      o.fixed = fixed;
      l = headconv::read_river_package(rd(f), o);
      expect_cells(l.periods.at(0), bcf, std::string(f) + " period 1");
      expect_cells(l.periods.at(1), bcf, std::string(f) + " period 2 (ITMP -1)");
    }
  }

  // tc1: the 18 cells of parameter RIVERS in each of 5 periods, conductance 1000.0 x 1.2E-3 in
  // single precision; the stream package that follows is not read
  std::vector<Cell> tc1;
  // The conductance is the product of two floats, as the reader forms it from Condfact and Parval.
  // The reach 3 comes from the options below and not from the file.
  for (int r = 1; r <= 18; ++r) tc1.push_back({1, r, 1, 100.0f, 1000.0f * 1.2e-3f, 90.0f, 3});
  l = headconv::read_river_package(rd("mf2005-tc1/tc1-true.riv"), opts(5, ReachFrom::All, 3));
  ASSERT_EQ(l.periods.size(), 5u);
  for (int p = 0; p < 5; ++p) expect_cells(l.periods[p], tc1, "tc1 period " + std::to_string(p + 1));
  // Asking for a sixth period makes the reader go on into the text after the river data, where the
  // PARAMETER line stands in the place of ITMP. The message therefore asks whether the package has
  // fewer periods.
  EXPECT_EQ(error_of(rd("mf2005-tc1/tc1-true.riv"), opts(6)),
            "tc1-true.riv: line 40: stress period 6: ITMP, the count of river cells, is not an integer: PARAMETER "
            "(does the package hold fewer stress periods?)");

  // the MODPATH 6 example: 25 cells down column 25 with IFACE 6, periods 2 and 3 ITMP -1
  std::vector<Cell> mp6;
  // The reach 6 is the IFACE value of the cells, read as an auxiliary variable.
  for (int r = 1; r <= 25; ++r) mp6.push_back({1, r, 25, 320.0f, 1e5f, 315.0f, 6});
  l = headconv::read_river_package(rd("mp6-example/EXAMPLE.RIV"), aux(3, "IFACE"));
  for (int p = 0; p < 3; ++p) expect_cells(l.periods.at(p), mp6, "EXAMPLE.RIV period " + std::to_string(p + 1));

  // the MODPATH 3.2 demos: 27 cells (their seventh column is no declared auxiliary variable),
  // the conductance narrowing to 320 in row 14
  const float demo_cond[27] = {3200, 3200, 3200, 3200, 3200, 3200, 3200, 3200, 2400, 1600, 1200, 800, 480, 320,
                               480,  800,  1200, 1600, 2400, 3200, 3200, 3200, 3200, 3200, 3200, 3200, 3200};
  std::vector<Cell> demo;
  // Row r takes entry r - 1 of the table, so row 14 gets 320, the lowest conductance. The reach 2
  // is the one given in the options, since the seventh column is not used.
  for (int r = 1; r <= 27; ++r) demo.push_back({1, r, 27, 280.0f, demo_cond[r - 1], 275.0f, 2});
  l = headconv::read_river_package(rd("modpath32-demo/demo-s.riv"), opts(1, ReachFrom::All, 2));
  expect_cells(l.periods.at(0), demo, "demo-s");
  l = headconv::read_river_package(rd("modpath32-demo/demo-t.riv"), opts(3, ReachFrom::All, 2));
  for (int p = 0; p < 3; ++p) expect_cells(l.periods.at(p), demo, "demo-t period " + std::to_string(p + 1));
  // The numbers in the seventh column do not make an auxiliary variable: without a declaration
  // there is no name to find them by, and the message says that none is declared.
  EXPECT_EQ(error_of(rd("modpath32-demo/demo-t.riv"), aux(1, "IFACE")),
            "demo-t.riv: the package has no auxiliary variable IFACE (it declares none)");

  // the MODFLOW 6 tidal model: its stages are time series
  EXPECT_EQ(error_of(rd("mf6-advgw-tidal/AdvGW_tidal.riv"), opts(4)),
            "AdvGW_tidal.riv: line 15: the stage of this cell is the time series river_stage_1 (of river_stages.ts), "
            "which changes within a stress period: the suite's river list holds one value per period; give the stage "
            "as a number");
  // and files of other kinds say what they look like
  EXPECT_EQ(error_of(rd("mf6-advgw-tidal/AdvGW_tidal.dis"), opts(1)),
            "AdvGW_tidal.dis: the file has no PERIOD block, so no river cells (its blocks: OPTIONS, DIMENSIONS, "
            "GRIDDATA): it looks like a grid (DIS or DISV) file");
  // Holds the guess at the kind of file and leaves open which blocks the message lists.
  EXPECT_EQ(error_of(rd("mf6-gwfs-disv/model.disv"), opts(1)).find("it looks like a grid (DIS or DISV) file") !=
                std::string::npos,
            true);
  EXPECT_EQ(error_of(rd("mf6-advgw-tidal/AdvGW_tidal.hds"), opts(1)),
            "AdvGW_tidal.hds: at byte 0: a binary file, not the text of a river package (it is a head file, "
            "stream-le-double)");
}

// ---- the command line -------------------------------------------------------------------------------

e2e::Result headconv(const TempDir& dir, const std::vector<std::string>& args) {
  // Runs the program with the temporary directory as its working directory, so the tests can pass
  // bare file names and find the same names in the messages. Although this function is called
  // headconv, headconv::x still means the namespace, because the lookup before :: passes over
  // functions.
  return e2e::run(e2e::program("headconv"), dir.path(), "", args);
}

TEST(HeadconvRivCommand, UsageErrorsExitTwoAndFailuresLeaveNoOutput) {
  TempDir dir;
  // A package of exactly two periods, one cell and its repeat. Asking for three is the failure
  // used further down.
  dir.write("m.riv", e2e::lf({"1 0", "1", "1 2 3 10.5 100 9.25", "-1"}));
  // Command lines that must be refused: the count of periods missing or 0, no source of the
  // reaches or two at once, a reach that is no number, and no package named. Exactly one of the
  // three reach options has to be given.
  std::vector<std::vector<std::string>> bad = {
      {"riv", "m.riv", "out.riv"},                                          // no --periods
      {"riv", "m.riv", "out.riv", "--periods", "1"},                        // no reach
      {"riv", "m.riv", "out.riv", "--periods", "0", "--reach", "1"},
      {"riv", "m.riv", "out.riv", "--periods", "1", "--reach", "1", "--reach-aux", "IFACE"},
      {"riv", "m.riv", "out.riv", "--periods", "1", "--reach-map", "f", "--reach-aux", "IFACE"},
      {"riv", "m.riv", "out.riv", "--periods", "1", "--reach", "x"},
      {"riv", "--periods", "1", "--reach", "1"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    e2e::Result r = headconv(dir, args);
    // Status 2 is for a wrong command line; a package that cannot be read or an output that cannot
    // be written gives 1, as checked below.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err, "");
    EXPECT_FALSE(dir.exists("out.riv"));
  }
  e2e::Result r = headconv(dir, {"riv", "m.riv", "out.riv", "--periods", "1"});
  EXPECT_NE(r.err.find("--reach-aux NAME, --reach-map FILE or --reach N"), std::string::npos) << r.err;
  r = headconv(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("riv"), std::string::npos);
  r = headconv(dir, {"riv", "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* opt : {"--periods", "--fixed", "--reach-aux", "--reach-map", "--reach", "--grid"})
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;

  // the list on standard output, or in the file with a line saying so
  r = headconv(dir, {"riv", "m.riv", "--periods", "2", "--reach", "-4"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The repeat is written out in full: the package says -1 for period 2, the list gives the count
  // 1 and the cell again. A whole conductance written 100 becomes 100.0, and the reach keeps its
  // minus sign.
  const std::string list = "         1\r\n         1\r\n         1         2         3      10.5     100.0      9.25        -4\r\n"
                           "         1\r\n         1         2         3      10.5     100.0      9.25        -4\r\n";
  EXPECT_EQ(r.out, list);
  r = headconv(dir, {"riv", "m.riv", "out.riv", "--periods", "2", "--reach", "-4"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The summary goes to standard output only because the list went to a file. In the run before,
  // standard output held the list and nothing else.
  EXPECT_EQ(r.out, "out.riv: 2 stress periods of m.riv (MODFLOW-2005), MAXRIV 1\n");
  EXPECT_EQ(dir.read("out.riv"), list);

  // a failure names the file and line, and leaves an older output as it was and no other file
  r = headconv(dir, {"riv", "m.riv", "out.riv", "--periods", "3", "--reach", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "headconv: m.riv: the file ends after line 4, before stress period 3 (its line ITMP)\n");
  // The failing run was given the name of an existing output. The old list must still be there
  // byte for byte, so the package has to be read to its end before the file is replaced.
  EXPECT_EQ(dir.read("out.riv"), list);
  r = headconv(dir, {"riv", "missing.riv", "new.riv", "--periods", "1", "--reach", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "headconv: missing.riv: cannot open: No such file or directory\n");
  r = headconv(dir, {"riv", "m.riv", "nodir/new.riv", "--periods", "1", "--reach", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("headconv: nodir/new.riv: cannot create"), std::string::npos) << r.err;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // A directory iterator gives its entries in no fixed order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  // Neither new.riv nor a temporary file may remain after the failed runs, just the package and
  // the list of the run that succeeded.
  EXPECT_EQ(names, (std::vector<std::string>{"m.riv", "out.riv"}));
}

TEST(HeadconvRivRealData, GridOfTheModelTellsDisvCellidsAndBoundsTheCells) {
  REQUIRE_REALDATA();
  TempDir dir;
  // the DISV grid of 4 layers of 100 cells: cellids (layer, cell), written as layer, 1, cell
  dir.write("v.riv", e2e::lf({"BEGIN PERIOD 1", "  4 100 10.0 0.1 9.0", "  1 1 10.0 0.1 9.0", "END PERIOD"}));
  e2e::Result r = headconv(dir, {"riv", "v.riv", "--periods", "1", "--reach", "2", "--grid", rd("mf6-gwfs-disv/model.disv")});
  ASSERT_EQ(r.status, 0) << r.err;
  // The cell number appears as the column, with row 1: cell 100 of layer 4 is 4 1 100. The grid
  // file alone tells the program to read two integers as the cellid; no other option says so.
  EXPECT_EQ(r.out, "         2\r\n         2\r\n         4         1       100      10.0       0.1       9.0         2\r\n"
                   "         1         1         1      10.0       0.1       9.0         2\r\n");
  // Cell 101 is one past the 100 cells of a layer, the smallest number that must be refused.
  dir.write("w.riv", e2e::lf({"BEGIN PERIOD 1", "  4 101 10.0 0.1 9.0", "END PERIOD"}));
  r = headconv(dir, {"riv", "w.riv", "--periods", "1", "--reach", "2", "--grid", rd("mf6-gwfs-disv/model.disv")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "headconv: w.riv: line 2: the cell 101 lies outside the grid of 100 cells\n");
  // a structured grid: (layer, row, column), checked against its rows
  dir.write("s.riv", e2e::lf({"BEGIN PERIOD 1", "  3 16 1 10.0 0.1 9.0", "END PERIOD"}));
  // Row 16 is one past the 15 rows of this grid. The message names the line of the package, where
  // the mistake would have to be mended, and not the grid file.
  r = headconv(dir, {"riv", "s.riv", "--periods", "1", "--reach", "2", "--grid", rd("mf6-advgw-tidal/AdvGW_tidal.dis")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "headconv: s.riv: line 2: the row 16 lies outside the grid of 15 rows\n");
  // a head file as the grid says what it is
  r = headconv(dir, {"riv", "s.riv", "--periods", "1", "--reach", "2", "--grid", rd("mf6-advgw-tidal/AdvGW_tidal.hds")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("AdvGW_tidal.hds"), std::string::npos) << r.err;
}

// ---- the whole path: heads and river package of a real model through task 4 ---------------------------

// The heads of a head file in any layout, in double precision, as task 4 looks them up: for
// stress period I and layer L the first record in file order with KPER I and ILAY L.
struct Heads {
  std::map<std::pair<int, int>, std::vector<double>> first;  // (KPER, ILAY) -> values
  int ncol = 0;
  // Row, column and layer count from 1, and the values lie row by row: with 100 columns, row 2
  // column 3 is entry (2 - 1) x 100 + 3 - 1 = 102. Both lookups use at(), so a record that is
  // missing or a cell beyond the array throws instead of giving a wrong head.
  double at(int kper, int lay, int row, int col) const {
    return first.at({kper, lay}).at(static_cast<std::size_t>((row - 1) * ncol + col - 1));
  }
};
Heads heads_of(const std::string& file) {
  headconv::InFile in(file);
  headconv::Summary s = headconv::detect(in, std::nullopt, {});
  headconv::RecordReader rdr(in, s.layout);
  headconv::Header h;
  Heads hs;
  std::vector<char> raw;
  while (rdr.next(h)) {
    // The buffer is sized anew for each record, since its length depends on the cells of that
    // record and on the bytes per real of the layout.
    raw.resize(static_cast<std::size_t>(h.cells()) * s.layout.real_bytes());
    // The array is read before the check for a repeated record, so the reader has passed it
    // whether or not the values are kept.
    rdr.read_array(raw.data());
    // Taken from each record in turn; at() uses one ncol for all layers and periods, so the file
    // must have the same number of columns throughout.
    hs.ncol = h.ncol;
    // A period with several saved time steps has several records for a layer. The first one stays,
    // which is the choice task 4 makes, and the later steps are passed over.
    if (hs.first.count({h.kper, h.ilay})) continue;
    std::vector<double>& v = hs.first[{h.kper, h.ilay}];
    for (std::int64_t i = 0; i < h.cells(); ++i) v.push_back(headconv::value_at(raw.data(), i, s.layout));
  }
  return hs;
}

// statchar.dat of one station over the reaches.
std::string one_station(const std::set<int>& reaches) {
  // The fifth line gives station number 1 and the count of its reaches, which must match the lines
  // added below, one for each reach with the flag 1. The set holds a reach once and in rising
  // order.
  std::vector<std::string> l = {"river stations", "", "", "", std::to_string(1) + " " + std::to_string(reaches.size()),
                                "  1all reaches", "reach flag"};
  for (int r : reaches) l.push_back(std::to_string(r) + " 1");
  return e2e::lf(l);
}

// Runs heads -> to-suite, package -> riv, and task 4 over `periods` with one station over every
// reach, and holds each period's flux against the leakage of the package's cells computed from
// the original heads in double precision by the task's rule: (head - stage) x cond when the head
// is above the bottom, else (bottom - stage) x cond.
void through_task4(const std::string& heads, const std::string& package, int periods,
                   const std::vector<std::string>& reach_args, const std::string& extra_file = "",
                   const std::string& extra_text = "", const std::string& grid = "") {
  // The directory in which both programs run. The files made here share the stem model, which
  // brevonix.dat names further down, so the outputs of the three conversions must keep these
  // names.
  TempDir dir;
  // A file that reach_args names by a bare name, such as the reach map, has to be in the directory
  // before headconv runs.
  if (!extra_file.empty()) dir.write(extra_file, extra_text);
  e2e::Result r = headconv(dir, {"to-suite", heads, "model.hd"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = headconv(dir, {"grid", heads, "model.bas"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> args = {"riv", package, "model.riv", "--periods", std::to_string(periods)};
  args.insert(args.end(), reach_args.begin(), reach_args.end());
  if (!grid.empty()) args.insert(args.end(), {"--grid", grid});
  r = headconv(dir, args);
  ASSERT_EQ(r.status, 0) << r.err;

  // the list as written, read back in the library's own reading of task 4
  RivOptions o = opts(periods);
  // Sets up for the library what reach_args told the program, so that both read alike. reach_args
  // must hold an option and its value, as both entries are used without a check.
  if (reach_args[0] == "--reach-aux") o = aux(periods, reach_args[1]);
  if (reach_args[0] == "--reach-map") {
    o.reach_from = ReachFrom::Map;
    o.reach_map = dir.file(reach_args[1]);
  }
  if (reach_args[0] == "--reach") o.reach = std::stoi(reach_args[1]);
  // A grid given to this helper is taken to be a DISV grid. A structured grid would set disv as
  // well, and the library would then read its cellids as two integers.
  o.disv = !grid.empty();
  RiverList list = headconv::read_river_package(package, o);
  // The program and a direct call of the library must give the same text, so the fluxes computed
  // from list below stand for the file that task 4 reads.
  EXPECT_EQ(dir.read("model.riv"), headconv::river_list_text(list));
  // Reaches without their sign, so 8 and -8 count as one reach of the station.
  std::set<int> reaches;
  for (const auto& p : list.periods)
    for (const RiverCell& c : p) reaches.insert(c.reach < 0 ? -c.reach : c.reach);
  dir.write("statchar.dat", one_station(reaches));
  dir.write("brevonix.dat", e2e::crlf({"4", "model", std::to_string(periods), "river.flx"}));
  e2e::Result b = e2e::run(e2e::program("brevonix"), dir.path());
  ASSERT_EQ(b.status, 0) << b.err;
  std::istringstream report(dir.read("river.flx"));
  std::string heading, row;
  std::getline(report, heading);
  std::getline(report, row);
  // The report row has 20 columns of text and then ten for each period. The length is checked
  // first because the substr below would throw or give a short piece on a shorter row.
  ASSERT_GE(row.size(), 20u + 10u * static_cast<std::size_t>(periods)) << row;

  Heads hs = heads_of(heads);
  for (int p = 1; p <= periods; ++p) {
    SCOPED_TRACE("stress period " + std::to_string(p));
    double sum = 0, size = 0;
    for (const RiverCell& c : list.periods[static_cast<std::size_t>(p - 1)]) {
      double head = hs.at(p, c.lay, c.row, c.col);
      double stage = c.stage, cond = c.cond, rbot = c.rbot;
      // With stage 0, bottom -5 and conductance 10000, a head of 2 gives 2 x 10000 = 20000. A head
      // of -7 is below the bottom, and the flux stays at (-5 - 0) x 10000 = -50000 however far the
      // head falls. At head equal to bottom both forms give the same.
      double flux = head > rbot ? (head - stage) * cond : (rbot - stage) * cond;
      sum += flux;
      // Adds up the magnitudes, not the signed fluxes, since fluxes of opposite sign cancel while
      // their rounding errors do not. The term head x cond covers the error in the head itself:
      // head 320 and conductance 1e5 carry 3.2e7 even if the head is close to the stage, which
      // allows 32 in the check below.
      size += std::fabs(flux) + std::fabs(head * cond);
    }
    // Period p starts at column 20 + 10 x (p - 1), counted from 0: period 2 is taken from columns
    // 30 to 39.
    double got = std::stod(row.substr(20 + 10 * static_cast<std::size_t>(p - 1), 10));
    // F10.0 rounds to a whole number (0.5); the task's single-precision heads, products and
    // sums add a few units of 2^-24 of the magnitudes they carry
    EXPECT_NEAR(got, sum, 0.5 + 1e-6 * size) << row;
    // A period without cells would have the sum 0 and could agree with a report of 0 without
    // testing anything.
    EXPECT_NE(list.periods[static_cast<std::size_t>(p - 1)].size(), 0u);
  }
}

TEST(HeadconvRivRealData, Mf2005RiverOfBcf2ssOnItsModflow6HeadsThroughTask4) {
  REQUIRE_REALDATA();
  // the BCF2SS problem: its MODFLOW-2005 river (period 2 repeats period 1 with ITMP -1), the
  // double-precision heads of its MODFLOW 6 run
  through_task4(rd("mf6-bcf2ss/bcf2ss.hds"), rd("mf2005-bcf2ss/bcf2ss.riv"), 2, {"--reach", "1"});
}

// The cells of this package have IFACE 6, so the station file made by the helper holds the single
// reach 6.
TEST(HeadconvRivRealData, Mf2005RiverOfTheModpath6ExampleThroughTask4) {
  REQUIRE_REALDATA();
  // AUXILIARY IFACE as the reach; periods 2 and 3 repeat period 1; period 2 saved 10 steps
  through_task4(rd("mp6-example/EXAMPLE.HED"), rd("mp6-example/EXAMPLE.RIV"), 3, {"--reach-aux", "IFACE"});
}

TEST(HeadconvRivRealData, Modflow6RiverOnADisvGridThroughTask4) {
  REQUIRE_REALDATA();
  // a river over every seventh cell of layer 2 of the DISV model (4 layers of 100 cells), the
  // reach an auxiliary variable; its heads hold NROW 1 and NCOL 100, as the list writes the cells
  std::vector<std::string> l = {"BEGIN OPTIONS", "  AUXILIARY reach", "END OPTIONS", "BEGIN PERIOD 1"};
  // Cells 3, 10, 17 and so on up to 94, which makes 14. The conductance is 10 + cell with .5 after
  // it, and the reach cell % 3 + 1 lies from 1 to 3: cell 10 gets 20.5 and reach 2.
  for (int cell = 3; cell <= 100; cell += 7)
    l.push_back("  2 " + std::to_string(cell) + "  9.0  " + std::to_string(10 + cell) + ".5  6.25  " +
                std::to_string(cell % 3 + 1));
  l.push_back("END PERIOD");
  // A directory apart from the one that through_task4 makes for itself. It has to live until that
  // call returns, as the package is read from here.
  TempDir pkg;
  pkg.write("disv.riv", e2e::lf(l));
  RivOptions o = aux(1, "reach");
  o.disv = true;
  // Reads the package directly before the long run, so that a mistake in the cellids shows here
  // and not as a flux that is off.
  RiverList list = headconv::read_river_package(pkg.file("disv.riv"), o);
  ASSERT_EQ(list.periods[0].size(), 14u);
  EXPECT_EQ(list.periods[0][1].lay, 2);
  EXPECT_EQ(list.periods[0][1].row, 1);
  // The second cell of the loop is cell 10, which must come back as column 10 of row 1, the place
  // where the head file with its single row has that cell.
  EXPECT_EQ(list.periods[0][1].col, 10);
  EXPECT_EQ(list.periods[0][1].reach, 2);
  through_task4(rd("mf6-gwfs-disv/model_adj.hds"), pkg.file("disv.riv"), 1, {"--reach-aux", "reach"}, "", "",
                rd("mf6-gwfs-disv/model.disv"));
}

TEST(HeadconvRivRealData, Modflow6RiverOfBcf2ssByBoundnamesThroughTask4) {
  REQUIRE_REALDATA();
  // the BCF2SS river written as a MODFLOW 6 package, its upper and lower five cells named
  std::vector<std::string> l = {"BEGIN OPTIONS", "  BOUNDNAMES", "END OPTIONS", "BEGIN DIMENSIONS", "  MAXBOUND 10",
                                "END DIMENSIONS", "BEGIN PERIOD 1"};
  // Rows 1 to 5 are named upper and rows 6 to 10 lower, which the map below turns into reaches 1
  // and 2. Stage, conductance and bottom are those of the MODFLOW-2005 package.
  for (int r = 1; r <= 10; ++r)
    l.push_back("  2 " + std::to_string(r) + " 15  0.0  10000.0  -5.0  " + (r <= 5 ? "upper" : "lower"));
  l.push_back("END PERIOD 1");
  TempDir pkg;
  pkg.write("bcf2ss.riv", e2e::lf(l));
  // The package has one PERIOD block and two periods are asked for, so period 2 runs on cells held
  // from period 1. The map is passed by its bare name and written by the helper into its own
  // directory.
  through_task4(rd("mf6-bcf2ss/bcf2ss.hds"), pkg.file("bcf2ss.riv"), 2, {"--reach-map", "reaches.txt"}, "reaches.txt",
                e2e::lf({"upper 1", "lower 2"}));
}

}  // namespace
