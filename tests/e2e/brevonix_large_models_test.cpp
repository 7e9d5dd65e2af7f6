// brevonix on models one step past the sizes its tasks once held: 201 x 201 cells in tasks
// 1, 2, 3 and 5, 13 and 27 layers in tasks 5 and 3, 51 hydrograph cells, 51 stations, 13
// stress periods, reach numbers past 50 and a layer of 40,001 cells in task 4. The expected
// results are worked out from the fixtures, not from the program: the generated heads are
// whole numbers or quarters, which every field shows exactly, and the heads of the real
// 27-layer model are read from its file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace {

using e2e::TempDir;

e2e::Result run_in(const TempDir& dir) { return e2e::run(e2e::program("brevonix"), dir.path()); }

// The generated heads: row x 256 + column, plus a quarter per layer after the first and a
// half per head set after the first (at most 2 sets of 2 layers). Each is a whole number or
// quarter below 2^16, exact in single precision and in two decimals.
float head(int set, int lay, int row, int col) {
  return static_cast<float>(row * 256 + col) + 0.25f * static_cast<float>(lay - 1) +
         0.5f * static_cast<float>(set - 1);
}

// A head file of `sets` head sets of `nlay` layer records of the generated heads.
std::string heads_file(int sets, int nlay, int nrow, int ncol) {
  std::vector<e2e::LayerRecord> layers;
  for (int s = 1; s <= sets; ++s)
    for (int l = 1; l <= nlay; ++l) {
      std::vector<float> v;
      v.reserve(static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol));
      for (int r = 1; r <= nrow; ++r)
        for (int c = 1; c <= ncol; ++c) v.push_back(head(s, l, r, c));
      layers.push_back({1, s, l, std::move(v)});
    }
  return e2e::head_file(layers, ncol, nrow);
}

std::string fixed(const char* fmt, double v) {
  char s[64];
  std::snprintf(s, sizeof s, fmt, v);
  return s;
}

std::string integer(const char* fmt, long v) {
  char s[64];
  std::snprintf(s, sizeof s, fmt, v);
  return s;
}

// ---- task 5 ------------------------------------------------------------------------------

TEST(LargeModels, Task5On201By201Cells) {
  TempDir dir;
  dir.write("brevonix.dat", e2e::crlf({"5", "model", "2", "heads.arc"}));
  dir.write("model.bas", e2e::basic_package(2, 201, 201));
  dir.write("model.hd", heads_file(2, 2, 201, 201));
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string expected;
  for (int row = 1; row <= 201; ++row)
    for (int col = 1; col <= 201; ++col)
      expected += integer("%8ld", row * 1000L + col) + fixed("%10.2f", head(2, 1, row, col)) +
                  fixed("%10.2f", head(2, 2, row, col)) + "\r\n";
  EXPECT_TRUE(dir.read("heads.arc") == expected) << "the table differs";
}

// Beyond twelve layers every head still goes on the cell's one line, ten columns each.
TEST(LargeModels, Task5With13LayersWritesOneLinePerCell) {
  TempDir dir;
  dir.write("brevonix.dat", e2e::crlf({"5", "model", "1", "heads.arc"}));
  dir.write("model.bas", e2e::basic_package(13, 1, 2));
  std::vector<e2e::LayerRecord> layers;
  for (int l = 1; l <= 13; ++l)
    layers.push_back({1, 1, l, {static_cast<float>(10 * l + 1), static_cast<float>(-10 * l - 2)}});
  dir.write("model.hd", e2e::head_file(layers, 2, 1));
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("heads.arc"),
            "    1001     11.00     21.00     31.00     41.00     51.00     61.00     71.00"
            "     81.00     91.00    101.00    111.00    121.00    131.00\r\n"
            "    1002    -12.00    -22.00    -32.00    -42.00    -52.00    -62.00    -72.00"
            "    -82.00    -92.00   -102.00   -112.00   -122.00   -132.00\r\n");
}

// ---- task 2 ------------------------------------------------------------------------------

// The fields of the list-directed records are read back as numbers: row, column, x, y and
// head of every cell, in cell order.
TEST(LargeModels, Task2On201By201Cells) {
  TempDir dir;
  dir.write("brevonix.dat", e2e::crlf({"2", "model", "2", "layer.xyz", "2"}));
  dir.write("model.bas", e2e::basic_package(2, 201, 201));
  dir.write("model.hd", heads_file(2, 2, 201, 201));
  std::string grid;
  for (int row = 1; row <= 201; ++row)
    for (int col = 1; col <= 201; ++col)
      grid += std::to_string((row - 1) * 201 + col) + " " + std::to_string(row) + " " +
              std::to_string(col) + " " + std::to_string(10 * col) + ".0 " +
              std::to_string(5000 - 10 * row) + ".0\n";
  dir.write("grd3char.dat", grid);
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string list = dir.read("layer.xyz");
  std::size_t at = 0;
  for (int row = 1; row <= 201; ++row)
    for (int col = 1; col <= 201; ++col) {
      std::size_t end = list.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << "the list ends before row " << row << " column " << col;
      const std::string line = list.substr(at, end - at);
      at = end + 2;
      ASSERT_EQ(line.size(), 72u) << line;
      long ir = 0, ic = 0;
      double x = 0, y = 0, h = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%ld %ld %lf %lf %lf", &ir, &ic, &x, &y, &h), 5) << line;
      ASSERT_EQ(ir, row);
      ASSERT_EQ(ic, col);
      ASSERT_EQ(x, 10.0 * col);
      ASSERT_EQ(y, 5000.0 - 10.0 * row);
      ASSERT_EQ(h, head(2, 2, row, col)) << line;
    }
  EXPECT_EQ(at, list.size());
}

// A grid description file that ends after 35,000 of the 40,401 cells: the run ends with the
// end of file of the next read, and the list holds the records of the cells read before it,
// as the whole list's first 35,000 records.
TEST(LargeModels, Task2GridFileCutShortKeepsTheRecordsBeforeIt) {
  TempDir whole, cut;
  std::string grid, lines_before;
  int cells = 0;
  for (int row = 1; row <= 201; ++row)
    for (int col = 1; col <= 201; ++col) {
      grid += std::to_string(++cells) + " " + std::to_string(row) + " " + std::to_string(col) + " " +
              std::to_string(7 * col) + ".5 " + std::to_string(9000 - 3 * row) + ".25\n";
      if (cells == 35000) lines_before = grid;
    }
  for (const TempDir* d : {&whole, &cut}) {
    d->write("brevonix.dat", e2e::crlf({"2", "model", "1", "layer.xyz", "1"}));
    d->write("model.bas", e2e::basic_package(1, 201, 201));
    d->write("model.hd", heads_file(1, 1, 201, 201));
  }
  whole.write("grd3char.dat", grid);
  cut.write("grd3char.dat", lines_before);
  e2e::Result all = run_in(whole);
  ASSERT_EQ(all.status, 0) << all.err;
  e2e::Result r = run_in(cut);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, e2e::report(6501, "READ", "grd3char.dat"));
  const std::string list = whole.read("layer.xyz");
  ASSERT_EQ(list.size(), 40401u * 74u);
  EXPECT_TRUE(cut.read("layer.xyz") == list.substr(0, 35000u * 74u));
}

// ---- task 3 ------------------------------------------------------------------------------

std::string counting() {
  std::string s;
  for (int k = 1; k <= 26; ++k) s += integer("%12ld", k) + "\r\n";
  return s;
}

TEST(LargeModels, Task3On201By201Cells) {
  TempDir dir;
  dir.write("brevonix.dat", e2e::crlf({"3", "model", "2", "cells"}));
  dir.write("model.bas", e2e::basic_package(2, 201, 201));
  dir.write("model.hd", heads_file(2, 2, 201, 201));
  struct Cell {
    int lay, row, col;
  };
  const std::vector<Cell> cells = {{1, 1, 1}, {2, 201, 201}, {1, 201, 1}, {2, 1, 201}, {2, 100, 150}};
  std::string whp;
  for (const Cell& c : cells)
    whp += std::to_string(c.lay) + " " + std::to_string(c.row) + " " + std::to_string(c.col) + "\n";
  dir.write("cells.whp", whp);
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected = counting();
  for (int st = 1; st <= 2; ++st) {
    expected += integer("%2ld", st);
    for (const Cell& c : cells) expected += fixed("%8.2f", head(st, c.lay, c.row, c.col));
    expected += "\r\n";
  }
  EXPECT_EQ(dir.read("cells.wp1"), expected);
  EXPECT_FALSE(dir.exists("cells.wp2"));
}

// 51 cells: the 51st goes to a sixth file, ".wp6", alone.
TEST(LargeModels, Task3With51CellsWritesASixthFile) {
  TempDir dir;
  dir.write("brevonix.dat", e2e::crlf({"3", "model", "1", "cells"}));
  dir.write("model.bas", e2e::basic_package(1, 1, 51));
  dir.write("model.hd", heads_file(1, 1, 1, 51));
  std::string whp;
  for (int n = 1; n <= 51; ++n) whp += "1 1 " + std::to_string(n) + "\n";
  dir.write("cells.whp", whp);
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  for (int file = 1; file <= 6; ++file) {
    SCOPED_TRACE(file);
    std::string expected = counting() + " 1";
    for (int n = 10 * file - 9; n <= std::min(10 * file, 51); ++n) expected += fixed("%8.2f", 256 + n);
    EXPECT_EQ(dir.read("cells.wp" + std::to_string(file)), expected + "\r\n");
  }
  EXPECT_FALSE(dir.exists("cells.wp7"));
}

// The real 27-layer model: the heads of cells in its first, middle and last layer.
TEST(LargeModels, Task3On27LayersOfARealModel) {
  REQUIRE_REALDATA();
  const std::string src = std::string(REALDATA_DIR) + "/mt3dms-p08/";
  TempDir dir;
  const std::string hd = e2e::slurp(src + "p8.ufh.k");
  dir.write("p8.hd", hd);
  dir.write("p8.bas", e2e::slurp(src + "p8.bas"));
  dir.write("brevonix.dat", e2e::crlf({"3", "p8", "1", "wells"}));
  struct Cell {
    int lay, col;
  };
  const std::vector<Cell> cells = {{27, 50}, {1, 1}, {14, 25}, {27, 1}, {6, 40}};
  std::string whp;
  for (const Cell& c : cells) whp += std::to_string(c.lay) + " 1 " + std::to_string(c.col) + "\n";
  dir.write("wells.whp", whp);
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string wp1 = dir.read("wells.wp1");
  const std::string first = counting();
  ASSERT_EQ(wp1.size(), first.size() + 2 + 8 * cells.size() + 2);
  EXPECT_EQ(wp1.substr(0, first.size()), first);
  const std::string line = wp1.substr(first.size());
  EXPECT_EQ(line.substr(0, 2), " 1");
  const std::vector<std::string> recs = e2e::unframe(hd);
  ASSERT_EQ(recs.size(), 54u);
  for (std::size_t n = 0; n < cells.size(); ++n) {
    // the array record of the cell's layer, 50 heads of one row
    const float h = e2e::real_at(recs[2 * static_cast<std::size_t>(cells[n].lay - 1) + 1],
                                 static_cast<std::size_t>(cells[n].col - 1));
    const std::string field = line.substr(2 + 8 * n, 8);
    ASSERT_EQ(field[5], '.') << field;
    EXPECT_NEAR(std::stod(field), h, 0.00501) << "cell " << n + 1;
  }
}

// ---- task 1 ------------------------------------------------------------------------------

// An averaged cell in layer 2 linked to the corner cells (201, 201) and (1, 1) with weights
// 1 and 3, and a fixed cell in the last row and column. Period 1: (51657.25 + 3 x 257.25) / 4
// = 13107.25; period 2, half a unit higher: (51657.75 + 3 x 257.75) / 4 = 13107.75.
TEST(LargeModels, Task1On201By201Cells) {
  TempDir dir;
  dir.write("brevonix.dat", e2e::crlf({"1", "model", "2", "out.ghb"}));
  dir.write("model.bas", e2e::basic_package(2, 201, 201));
  dir.write("model.hd", heads_file(2, 2, 201, 201));
  dir.write("ghbchar.dat", e2e::lf({"2 5 5 0. 100. 1 7", "1 201 201 12.5 1. 0 0"}));
  dir.write("ghbdchar.dat", e2e::lf({"7 201 201 1.0", "7 1 1 3.0"}));
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("out.ghb"),
            e2e::crlf({"         2         0", "         2",
                       "         2         5         5  13107.25      100.",
                       "         1       201       201     12.50        1.", "         2",
                       "         2         5         5  13107.75      100.",
                       "         1       201       201     12.50        1."}));
}

// ---- task 4 ------------------------------------------------------------------------------

// 51 stations, 13 stress periods, reach numbers 51, 1000 and 0, a layer of 40,001 cells.
// Every head of period p is 10 + p, every STAGE 10 and RBOT 0, so a cell of conductance k
// carries k x p in period p: reach -51 (k 1) feeds station 51, reach 1000 (k 2) stations 1
// and 2, reach 0 (k 3) station 3; reach 77 has no reach record and feeds none.
TEST(LargeModels, Task4With51StationsAnd13Periods) {
  TempDir dir;
  dir.write("brevonix.dat", e2e::crlf({"4", "model", "13", "flux.txt"}));
  dir.write("model.bas", e2e::basic_package(1, 1, 40001));
  std::vector<e2e::LayerRecord> layers;
  for (int p = 1; p <= 13; ++p)
    layers.push_back({1, p, 1, std::vector<float>(40001, static_cast<float>(10 + p))});
  dir.write("model.hd", e2e::head_file(layers, 40001, 1));
  std::vector<std::string> stat = {"a", "b", "c", "d", "51 3"};
  for (int k = 1; k <= 51; ++k) stat.push_back(integer("%3ld", k) + "Station " + std::to_string(k));
  stat.push_back("reach  flags");
  std::string r51 = "51", r1000 = "1000", r0 = "0";
  for (int k = 1; k <= 51; ++k) {
    r51 += k == 51 ? " 1" : " 0";
    r1000 += k <= 2 ? " 1" : " 0";
    r0 += k == 3 ? " 1" : " 0";
  }
  stat.push_back(r51);
  stat.push_back(r1000);
  stat.push_back(r0);
  dir.write("statchar.dat", e2e::lf(stat));
  std::vector<std::string> riv = {"4 0"};
  for (int p = 1; p <= 13; ++p) {
    riv.push_back("4");
    riv.push_back("1 1 40001 10.0 1.0 0.0 -51");
    riv.push_back("1 1 1 10.0 2.0 0.0 1000");
    riv.push_back("1 1 20000 10.0 3.0 0.0 0");
    riv.push_back("1 1 2 10.0 5.0 0.0 77");
  }
  dir.write("model.riv", e2e::lf(riv));
  e2e::Result r = run_in(dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string heading = "       River station";
  for (int p = 1; p <= 13; ++p) heading += integer("%10ld", p);
  std::vector<std::string> lines = {heading};
  for (int k = 1; k <= 51; ++k) {
    std::string name = "Station " + std::to_string(k);
    name.resize(20, ' ');
    const int conductance = k <= 2 ? 2 : k == 3 ? 3 : k == 51 ? 1 : 0;
    for (int p = 1; p <= 13; ++p) name += integer("%9ld", conductance * p) + ".";
    lines.push_back(name);
  }
  EXPECT_EQ(dir.read("flux.txt"), e2e::crlf(lines));
}

}  // namespace
