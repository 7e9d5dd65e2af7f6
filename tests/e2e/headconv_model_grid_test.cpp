// headconv grid and coords on the files that define a model's grid: the real DIS, DISV and
// binary grid files with their counts and cell centres worked out by hand, the array forms of
// both generations of input, origins and rotations, the refusals that name the file and the
// line or byte; and the user's path from a real model's heads and grid through task 2 of
// brevonix and xyzgrid.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "io/io.hpp"
#include "model_grid.hpp"
#include "texts.hpp"

namespace {

using e2e::TempDir;

e2e::Result headconv(const TempDir& dir, const std::vector<std::string>& args) {
  return e2e::run(e2e::program("headconv"), dir.path(), "", args);
}

std::string rd(const std::string& rel) { return e2e::realdata_dir() + "/" + rel; }

struct Cell {
  int id, row, col;
  float x, y;
};

// grd3char.dat as task 2 and xyzgrid read it: list-directed records through the record I/O
// library, five values each, to the end of the file.
std::vector<Cell> read_back(const std::string& path) {
  std::vector<Cell> cells;
  const io::int4 unit = 26;
  io::OPEN(unit, {.file = path, .status = io::Status::Old});
  for (;;) {
    Cell c{};
    io::int4 id = 0, row = 0, col = 0;
    io::real4 x = 0, y = 0;
    if (!io::read_end(unit, io::LIST, id, row, col, x, y)) break;
    c = {id, row, col, x, y};
    cells.push_back(c);
  }
  io::CLOSE(unit);
  return cells;
}

// The expected centres of a structured grid: x and y of the cell of row i and column j as
// exact doubles, rounded to the nearest single.
using Place = std::function<double(int, int)>;
void expect_cells(const std::vector<Cell>& cells, int nrow, int ncol, const Place& x, const Place& y) {
  ASSERT_EQ(cells.size(), static_cast<std::size_t>(nrow) * ncol);
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const Cell& c = cells[static_cast<std::size_t>((i - 1) * ncol + j - 1)];
      SCOPED_TRACE(testing::Message() << "row " << i << ", column " << j);
      EXPECT_EQ(c.id, (i - 1) * ncol + j);
      EXPECT_EQ(c.row, i);
      EXPECT_EQ(c.col, j);
      EXPECT_EQ(c.x, static_cast<float>(x(i, j)));
      EXPECT_EQ(c.y, static_cast<float>(y(i, j)));
    }
}
// The same for a grid that is not turned: x by column, y by row.
void expect_structured(const std::vector<Cell>& cells, int nrow, int ncol, const std::function<double(int)>& x,
                       const std::function<double(int)>& y) {
  expect_cells(cells, nrow, ncol, [&](int, int j) { return x(j); }, [&](int i, int) { return y(i); });
}

std::string third_line(const std::string& text) {
  std::istringstream in(text);
  std::string l;
  for (int i = 0; i < 3; ++i) std::getline(in, l);
  if (!l.empty() && l.back() == '\r') l.pop_back();
  return l;
}

std::string counts(int nlay, int nrow, int ncol) {
  char b[64];
  std::snprintf(b, sizeof b, "%10d%10d%10d", nlay, nrow, ncol);
  return b;
}

// ---- the real grid files ---------------------------------------------------------------------

// Every grid file of the real models gives the counts of its head records; where the model's
// head file is there too, grid on the head file gives the same three counts.
TEST(HeadconvModelGrid, RealGridFilesGiveTheCountsOfTheirHeadRecords) {
  REQUIRE_REALDATA();
  struct Case {
    std::string file;
    int nlay, nrow, ncol;
    std::string heads;  // the model's head file, when there is one
  };
  const std::vector<Case> cases = {
      {"mf2000-freyberg/freyberg.dis", 1, 40, 20, "mf2000-freyberg/freyberg.githds"},
      {"mf2005-bcf2ss/bcf2ss.dis", 2, 10, 15, "mf6-bcf2ss/bcf2ss.hds"},
      {"mf2005-tc1/tc1-true.dis", 2, 18, 18, ""},
      {"mp6-example/EXAMPLE.DIS", 5, 25, 25, "mp6-example/EXAMPLE.HED"},
      {"mf2005-testsfr2/testsfr2_tab.dis", 1, 7, 100, "mf2005-testsfr2/testsfr2.hds"},
      {"mf6-advgw-tidal/AdvGW_tidal.dis", 3, 15, 10, "mf6-advgw-tidal/AdvGW_tidal.hds"},
      {"mf6-advgw-tidal/advgw_tidal.dis.grb", 3, 15, 10, "mf6-advgw-tidal/AdvGW_tidal.hds"},
      {"mf6-gwfs-disv/model.disv", 4, 1, 100, "mf6-gwfs-disv/model_adj.hds"},
      {"mf6-grb/nwtp3.dis.grb", 1, 80, 80, ""},
      {"mf6-grb/flow.disv.grb", 1, 1, 218, ""},
      {"mf6-grb/flow.disu.grb", 1, 1, 121, ""},
  };
  TempDir dir("hcgrid");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::Result r = headconv(dir, {"grid", rd(c.file), "g.bas"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string bas = dir.read("g.bas");
    EXPECT_EQ(third_line(bas), counts(c.nlay, c.nrow, c.ncol));
    EXPECT_EQ(bas.substr(0, bas.find("\r\n")), "Grid of " + c.file.substr(c.file.find('/') + 1) + " written by headconv");
    if (!c.heads.empty()) {
      e2e::Result h = headconv(dir, {"grid", rd(c.heads)});
      ASSERT_EQ(h.status, 0) << h.err;
      EXPECT_EQ(third_line(h.out), counts(c.nlay, c.nrow, c.ncol)) << c.heads;
    }
  }
}

// The centres of every structured real grid, from DELR and DELC worked out by hand, read back
// the way task 2 reads grd3char.dat.
TEST(HeadconvModelGrid, CentresOfTheRealStructuredGridsAsWorkedOutByHand) {
  REQUIRE_REALDATA();
  struct Case {
    std::string file;
    int nrow, ncol;
    std::function<double(int)> x, y;
  };
  auto even = [](double d, int n) {
    return std::pair<std::function<double(int)>, std::function<double(int)>>{
        [d](int j) { return d * (j - 0.5); }, [d, n](int i) { return d * (n - i + 0.5); }};
  };
  // testsfr2_tab.dis: DELR 200, DELC (FREE) 90 90 90 60 90 90 90 from row 1 down
  const double sfr_y[] = {0, 555, 465, 375, 300, 225, 135, 45};
  const std::vector<Case> cases = {
      {"mf2000-freyberg/freyberg.dis", 40, 20, even(250, 40).first, even(250, 40).second},
      {"mf2005-bcf2ss/bcf2ss.dis", 10, 15, even(500, 10).first, even(500, 10).second},
      {"mf2005-tc1/tc1-true.dis", 18, 18, even(1000, 18).first, even(1000, 18).second},
      {"mp6-example/EXAMPLE.DIS", 25, 25, even(400, 25).first, even(400, 25).second},
      {"mf2005-testsfr2/testsfr2_tab.dis", 7, 100, [](int j) { return 200 * (j - 0.5); },
       [&](int i) { return sfr_y[i]; }},
      {"mf6-advgw-tidal/AdvGW_tidal.dis", 15, 10, even(500, 15).first, even(500, 15).second},
      {"mf6-advgw-tidal/advgw_tidal.dis.grb", 15, 10, even(500, 15).first, even(500, 15).second},
      {"mf6-grb/nwtp3.dis.grb", 80, 80, even(100, 80).first, even(100, 80).second},
  };
  TempDir dir("hccoords");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    e2e::Result r = headconv(dir, {"coords", rd(c.file)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("grd3char.dat: " + std::to_string(c.nrow * c.ncol) + " cells of one layer"), std::string::npos)
        << r.out;
    expect_structured(read_back(dir.file("grd3char.dat")), c.nrow, c.ncol, c.x, c.y);
  }
}

// The DIS input of a model and the binary grid file its run wrote give the same grd3char.dat.
TEST(HeadconvModelGrid, DisInputAndItsBinaryGridFileGiveTheSameFile) {
  REQUIRE_REALDATA();
  TempDir dir("hcsame");
  ASSERT_EQ(headconv(dir, {"coords", rd("mf6-advgw-tidal/AdvGW_tidal.dis"), "dis.dat"}).status, 0);
  ASSERT_EQ(headconv(dir, {"coords", rd("mf6-advgw-tidal/advgw_tidal.dis.grb"), "grb.dat"}).status, 0);
  EXPECT_EQ(dir.read("dis.dat"), dir.read("grb.dat"));
  EXPECT_EQ(dir.read("dis.dat").substr(0, 60),
            "         1      1      1            250.0           7250.0\r\n");
}

// Vertex grids: row 1, column = cell number, the centres the file gives.
TEST(HeadconvModelGrid, VertexGridsGiveTheCentresOfTheirCells) {
  REQUIRE_REALDATA();
  TempDir dir("hcdisv");
  // model.disv: 100 unit squares, 10 to a row from the top (vertex 1 at 0,10)
  ASSERT_EQ(headconv(dir, {"coords", rd("mf6-gwfs-disv/model.disv")}).status, 0);
  std::vector<Cell> cells = read_back(dir.file("grd3char.dat"));
  ASSERT_EQ(cells.size(), 100u);
  for (int k = 1; k <= 100; ++k) {
    const Cell& c = cells[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(c.id, k);
    EXPECT_EQ(c.row, 1);
    EXPECT_EQ(c.col, k);
    EXPECT_EQ(c.x, 0.5f + static_cast<float>((k - 1) % 10)) << k;
    EXPECT_EQ(c.y, 9.5f - static_cast<float>((k - 1) / 10)) << k;
  }
  // flow.disv.grb: CELLX and CELLY as the file stores them. Their places, from the header
  // (20 definitions of 100 bytes after 200 header bytes): 6 INTEGER scalars and 3 DOUBLE
  // ones, TOP and BOTM of 218 doubles each, VERTICES of 2 x 156 doubles, so CELLX at 8232 and
  // CELLY at 8232 + 218 x 8.
  ASSERT_EQ(headconv(dir, {"coords", rd("mf6-grb/flow.disv.grb"), "v.dat"}).status, 0);
  cells = read_back(dir.file("v.dat"));
  ASSERT_EQ(cells.size(), 218u);
  const std::string grb = e2e::slurp(rd("mf6-grb/flow.disv.grb"));
  ASSERT_EQ(grb.size(), 8232u + 2 * 218 * 8 + (219 + 936 + 219 + 908 + 218 + 218) * 4);
  for (std::size_t k = 0; k < 218; ++k) {
    double x, y;
    std::memcpy(&x, grb.data() + 8232 + 8 * k, 8);
    std::memcpy(&y, grb.data() + 8232 + 218 * 8 + 8 * k, 8);
    EXPECT_EQ(cells[k].col, static_cast<int>(k + 1));
    EXPECT_EQ(cells[k].x, static_cast<float>(x)) << k;
    EXPECT_EQ(cells[k].y, static_cast<float>(y)) << k;
  }
  EXPECT_EQ(cells[0].x, 50.0f);
  EXPECT_EQ(cells[0].y, 650.0f);
}

// ---- made files: array forms, origins, refusals -------------------------------------------------

// The same grid, DELR 10 20 30 and DELC 5 15, in every form of array both generations read;
// arrays after DELR and DELC are never read, whatever their form.
TEST(HeadconvModelGrid, EveryArrayFormGivesTheSameCentres) {
  TempDir dir("hcforms");
  dir.write("delr.txt", "10 20\n30\n");
  dir.write("delc.txt", "5 15\n");
  dir.write("delr.fmt", "     10.00     20.00\n     30.00\n");
  ::mkdir(dir.file("sub").c_str(), 0777);
  dir.write("sub/half.txt", "2.5 7.5\n");
  dir.write("model.nam", e2e::lf({"# name file", "LIST 7 m.lst", "DIS 29 own.dis", "DATA 40 delr.txt",
                                   "DATA 41 delc.txt", "DATA 42 both.txt"}));
  dir.write("both.txt", "10 20 30\n5 15\n");
  struct Case {
    std::string name, text;
    std::vector<std::string> extra;
  };
  const std::string mf6_head = "BEGIN OPTIONS\nEND OPTIONS\nBEGIN DIMENSIONS\n  NLAY 1\n  NROW 2\n  NCOL 3\nEND DIMENSIONS\n";
  const std::string mf5_head = "# made DIS\n    1    2    3    1    4    2\n 0\n";
  const std::vector<Case> cases = {
      {"mf6 internal", mf6_head + "BEGIN GRIDDATA\n  DELR\n    INTERNAL\n 10 20 30\n  DELC\n    INTERNAL FACTOR 1.0\n 5\n 15\n"
                                  "  TOP\n OPEN/CLOSE missing.txt\nEND GRIDDATA\n", {}},
      {"mf6 factor, comments, lower case", "# a comment\nbegin options\n  xorigin 0.0 ! none\nend options\n"
                                           "begin dimensions\n nlay 1\n nrow 2\n ncol 3\nend dimensions\n"
                                           "begin griddata\n delc\n  internal factor 2 iprn 1\n 2.5, 7.5\n"
                                           " delr # widths\n  internal factor 10\n 1 2 3\nend griddata\n", {}},
      {"mf6 top before delr, open/close", mf6_head + "BEGIN GRIDDATA\n TOP\n  INTERNAL\n 1 2 3\n 4 5 6\n"
                                                     " DELR\n  OPEN/CLOSE delr.txt\n DELC\n  OPEN/CLOSE 'sub/half.txt' FACTOR 2\n"
                                                     " BOTM LAYERED\n  CONSTANT 0\nEND GRIDDATA\n", {}},
      {"mf6 repeat counts", mf6_head + "BEGIN GRIDDATA\n DELR\n  INTERNAL\n 10 2*999\n DELC\n  CONSTANT 10\nEND GRIDDATA\n", {}},
      {"mf2005 free", mf5_head + "INTERNAL 1.0 (FREE) 1   DELR\n10 20\n30\nINTERNAL 0.5 (FREE) 1\n10 30\n"
                                 "EXTERNAL 99 1.0 (FREE) 1\n", {}},
      {"mf2005 formatted", mf5_head + "INTERNAL 2.0 (2F10.0) 1\n      5.00     10.00\n     15.00\n"
                                      "INTERNAL 5.0 (2F5.0) 1\n   1.   3.\n", {}},
      {"mf2005 row labels skipped by the format", mf5_head + "        29        1.(3X,3F5.0,BZ)                1\nR-1  10.  20.  30.\n"
                                                             "        29        1.(1X,E9.2)                    1\nx 0.50E+01\nx 1.50e1\n",
       {"--nam", "model.nam"}},
      {"mf2005 open/close", mf5_head + "OPEN/CLOSE delr.fmt 1.0 (2F10.2) 1\nOPEN/CLOSE sub/half.txt 2.0 (FREE) 1\n"
                                       "        -1        1.                    -1\n", {}},
      {"mf2005 fixed", mf5_head + "        29        1.(3F5.0)                      1    DELR\n 10.  20.  30.\n"
                                  "        41        1.(FREE)                       1\n", {"--nam", "model.nam"}},
      {"mf2005 fixed free", mf5_head + "        29        0.(FREE)                       1\n10 20 30\n"
                                       "        41        1.(FREE)                       1\n", {"--nam", "model.nam"}},
      {"mf2005 external", "    1    2    3    1    4    2\n 0\nEXTERNAL 40 1.0 (FREE) 1\nEXTERNAL 41 1.0 (FREE) 1\n",
       {"--nam", "model.nam"}},
      {"mf2005 external, one unit for both", "    1    2    3    1    4    2\n 0\nEXTERNAL 42 1.0 (FREE) 1\n"
                                             "EXTERNAL 42 1.0 (FREE) 1\n", {"--nam", "model.nam"}},
      {"mf2005 no laycbd, 3 layers over lines", "    3    2    3    1    4    2\n 0 0\n 0\nCONSTANT 0.1\n"
                                                 "INTERNAL 1. (FREE) 1\n5 15\n", {}},
  };
  // DELR 10 20 30: x 5, 20, 45; DELC 5 15 (row 1 on top): y 17.5, 7.5
  auto x = [](int j) { return j == 1 ? 5.0 : j == 2 ? 20.0 : 45.0; };
  auto y = [](int i) { return i == 1 ? 17.5 : 7.5; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("own.dis", c.text);
    std::vector<std::string> args = {"coords", "own.dis", "out.dat"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    e2e::Result r = headconv(dir, args);
    if (c.name == "mf6 repeat counts") {  // DELR 10 999 999, DELC 10 10
      ASSERT_EQ(r.status, 0) << r.err;
      expect_structured(read_back(dir.file("out.dat")), 2, 3,
                        [](int j) { return j == 1 ? 5.0 : j == 2 ? 509.5 : 1508.5; },
                        [](int i) { return i == 1 ? 15.0 : 5.0; });
      continue;
    }
    if (c.name == "mf2005 no laycbd, 3 layers over lines") {  // DELR 0.1 each, DELC 5 15
      ASSERT_EQ(r.status, 0) << r.err;
      expect_structured(read_back(dir.file("out.dat")), 2, 3, [](int j) { return 0.1 * (j - 0.5); }, y);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    expect_structured(read_back(dir.file("out.dat")), 2, 3, x, y);
  }
  // the LAYCBD line left out: the DELR control record follows the counts
  dir.write("own.dis", "    1    2    3    1    4    2\nCONSTANT 10\nCONSTANT 5\n");
  ASSERT_EQ(headconv(dir, {"coords", "own.dis", "out.dat"}).status, 0);
  expect_structured(read_back(dir.file("out.dat")), 2, 3, [](int j) { return 10 * (j - 0.5); },
                    [](int i) { return i == 1 ? 7.5 : 2.5; });
  // grid reads the counts only: DELR on a unit no name file names does not matter there
  dir.write("own.dis", mf5_head + "EXTERNAL 77 1.0 (FREE) 1\n");
  e2e::Result r = headconv(dir, {"grid", "own.dis"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(third_line(r.out), counts(1, 2, 3));
}

// Origins and rotations: the file's (MODFLOW 6 options, the binary grid file's header), the
// options', none with --local. Quarter turns are exact.
TEST(HeadconvModelGrid, OriginAndRotationPlaceTheCentres) {
  TempDir dir("hcorigin");
  const std::string grid = "BEGIN DIMENSIONS\n NLAY 1\n NROW 2\n NCOL 3\nEND DIMENSIONS\nBEGIN GRIDDATA\n DELR\n  CONSTANT 10\n"
                           " DELC\n  CONSTANT 4\nEND GRIDDATA\n";
  dir.write("turned.dis", "BEGIN OPTIONS\n XORIGIN 1000.5\n YORIGIN -200\n ANGROT 90\nEND OPTIONS\n" + grid);
  dir.write("plain.dis", "    1    2    3    1    4    2\n 0\nCONSTANT 10\nCONSTANT 4\n");
  // local centres: x 5, 15, 25; y 6 (row 1), 2 (row 2)
  auto lx = [](int j) { return 10.0 * j - 5; };
  auto ly = [](int i) { return i == 1 ? 6.0 : 2.0; };
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::function<double(int, int)> x, y;  // of row i, column j
  };
  const std::vector<Case> cases = {
      // 90 degrees counterclockwise: (x, y) -> (-y, x)
      {"the file's", {"turned.dis"}, [&](int i, int) { return 1000.5 - ly(i); }, [&](int, int j) { return -200 + lx(j); }},
      {"--local", {"turned.dis", "--local"}, [&](int, int j) { return lx(j); }, [&](int i, int) { return ly(i); }},
      {"--angle replaces the file's", {"turned.dis", "--angle", "180"}, [&](int, int j) { return 1000.5 - lx(j); },
       [&](int i, int) { return -200 - ly(i); }},
      {"--origin replaces the file's", {"turned.dis", "--origin", "0", "0"}, [&](int i, int) { return -ly(i); },
       [&](int, int j) { return lx(j); }},
      {"none in the file", {"plain.dis"}, [&](int, int j) { return lx(j); }, [&](int i, int) { return ly(i); }},
      {"--origin and --angle", {"plain.dis", "--origin", "20000", "50000", "--angle", "-90"},
       [&](int i, int) { return 20000 + ly(i); }, [&](int, int j) { return 50000 - lx(j); }},
      // 30 degrees: cos 30 = sqrt(3)/2, sin 30 = 1/2
      {"30 degrees", {"plain.dis", "--angle", "30"},
       [&](int i, int j) { return lx(j) * std::sqrt(3.0) / 2 - ly(i) / 2; },
       [&](int i, int j) { return lx(j) / 2 + ly(i) * std::sqrt(3.0) / 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"coords"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    e2e::Result r = headconv(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Cell> cells = read_back(dir.file("grd3char.dat"));
    ASSERT_EQ(cells.size(), 6u);
    for (const Cell& cell : cells) {
      double ex = c.x(cell.row, cell.col), ey = c.y(cell.row, cell.col);
      if (c.name == "30 degrees") {  // not exact in binary: within one single-precision step
        EXPECT_NEAR(cell.x, ex, 1e-5 * std::max(1.0, std::fabs(ex)));
        EXPECT_NEAR(cell.y, ey, 1e-5 * std::max(1.0, std::fabs(ey)));
      } else {
        EXPECT_EQ(cell.x, static_cast<float>(ex)) << cell.row << " " << cell.col;
        EXPECT_EQ(cell.y, static_cast<float>(ey)) << cell.row << " " << cell.col;
      }
    }
  }
}

// ---- binary grid files made byte by byte --------------------------------------------------------

std::string padded(const std::string& s, std::size_t n) {
  std::string t = s;
  t.resize(n - 1, ' ');
  return t + "\n";
}
std::string i4b(std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string r8b(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

struct GrbVar {
  std::string def;     // NAME TYPE NDIM ...
  std::string bytes;   // its values
};

std::string grb(const std::string& type, const std::vector<GrbVar>& vars) {
  std::string s = padded("GRID " + type, 50) + padded("VERSION 1", 50) + padded("NTXT " + std::to_string(vars.size()), 50) +
                  padded("LENTXT 100", 50);
  for (const auto& v : vars) s += padded(v.def, 100);
  for (const auto& v : vars) s += v.bytes;
  return s;
}

TEST(HeadconvModelGrid, BinaryGridFilesWithOriginCentresAndFaults) {
  TempDir dir("hcgrb");
  // a DIS grid of 2 rows, 3 columns, turned 90 degrees about (100, 200)
  const std::vector<GrbVar> dis = {
      {"NCELLS INTEGER NDIM 0 # 6", i4b(6)},
      {"NLAY INTEGER NDIM 0 # 1", i4b(1)},
      {"NROW INTEGER NDIM 0 # 2", i4b(2)},
      {"NCOL INTEGER NDIM 0 # 3", i4b(3)},
      {"XORIGIN DOUBLE NDIM 0 # 100", r8b(100)},
      {"YORIGIN DOUBLE NDIM 0 # 200", r8b(200)},
      {"ANGROT DOUBLE NDIM 0 # 90", r8b(90)},
      {"DELR DOUBLE NDIM 1 3", r8b(10) + r8b(20) + r8b(30)},
      {"DELC DOUBLE NDIM 1 2", r8b(5) + r8b(15)},
      {"TOP DOUBLE NDIM 1 6", std::string(48, '\0')},
  };
  dir.write("m.dis.grb", grb("DIS", dis));
  ASSERT_EQ(headconv(dir, {"coords", "m.dis.grb"}).status, 0);
  // local x 5, 20, 45 by column; y 17.5, 7.5 by row; turned a quarter: (100 - y, 200 + x)
  auto lx = [](int j) { return j == 1 ? 5.0 : j == 2 ? 20.0 : 45.0; };
  auto ly = [](int i) { return i == 1 ? 17.5 : 7.5; };
  expect_cells(read_back(dir.file("grd3char.dat")), 2, 3, [&](int i, int) { return 100 - ly(i); },
               [&](int, int j) { return 200 + lx(j); });
  e2e::Result g = headconv(dir, {"grid", "m.dis.grb"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(third_line(g.out), counts(1, 2, 3));

  // a DISU grid: the counts always; the centres when the file has them
  std::vector<GrbVar> disu = {
      {"NODES INTEGER NDIM 0 # 3", i4b(3)},
      {"NJA INTEGER NDIM 0 # 3", i4b(3)},
      {"XORIGIN DOUBLE NDIM 0 # 0", r8b(0)},
      {"YORIGIN DOUBLE NDIM 0 # 0", r8b(0)},
      {"ANGROT DOUBLE NDIM 0 # 0", r8b(0)},
      {"TOP DOUBLE NDIM 1 3", std::string(24, '\0')},
  };
  dir.write("u.disu.grb", grb("DISU", disu));
  g = headconv(dir, {"grid", "u.disu.grb"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(third_line(g.out), counts(1, 1, 3));
  e2e::Result r = headconv(dir, {"coords", "u.disu.grb", "u.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "headconv: u.disu.grb: the MODFLOW 6 binary grid file (DISU) holds no cell centres (a DISU binary "
                   "grid file of this version has none), so there are no coordinates to write\n");
  EXPECT_FALSE(dir.exists("u.dat"));
  disu.push_back({"CELLX DOUBLE NDIM 1 3", r8b(1.5) + r8b(-2.25) + r8b(1e7 + 0.5)});
  disu.push_back({"CELLY DOUBLE NDIM 1 3", r8b(0.1) + r8b(3) + r8b(-4)});
  dir.write("c.disu.grb", grb("DISU", disu));
  r = headconv(dir, {"coords", "c.disu.grb", "c.dat"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Cell> cells = read_back(dir.file("c.dat"));
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[2].id, 3);
  EXPECT_EQ(cells[2].row, 1);
  EXPECT_EQ(cells[2].col, 3);
  EXPECT_EQ(cells[0].x, 1.5f);
  EXPECT_EQ(cells[0].y, 0.1f);
  EXPECT_EQ(cells[1].x, -2.25f);
  EXPECT_EQ(cells[2].x, static_cast<float>(1e7 + 0.5));
  EXPECT_EQ(cells[2].y, -4.0f);

  // faults: the byte offset and what did not fit; no output
  const std::string whole = grb("DIS", dis);
  const std::size_t delr_at = 200 + 10 * 100 + 4 * 4 + 3 * 8;
  struct Fault {
    std::string name, bytes, err;
  };
  std::vector<GrbVar> wrong = dis;
  wrong[0] = {"NCELLS INTEGER NDIM 0 # 7", i4b(7)};
  std::vector<GrbVar> short_delr = dis;
  short_delr[7] = {"DELR DOUBLE NDIM 1 2", r8b(10) + r8b(20)};
  std::vector<GrbVar> huge = dis;
  huge.insert(huge.begin() + 4, {"BIG DOUBLE NDIM 4 1048576 1048576 1048576 1048576", ""});
  const std::vector<Fault> faults = {
      {"dimensions beyond any file", grb("DIS", huge),
       "at byte 600: definition line 5 'BIG DOUBLE NDIM 4 1048576 1048576 1048576 1048576': more values than a file "
       "holds"},
      {"cut in DELR", whole.substr(0, delr_at + 12),
       "at byte " + std::to_string(delr_at + 12) + ": the file ends inside the values of DELR (3 from byte " +
           std::to_string(delr_at) + ")"},
      {"cut in the header", whole.substr(0, 120), "at byte 120: the file ends inside its four 50-byte header lines"},
      {"NCELLS", grb("DIS", wrong), "at byte 1200: NCELLS is 7, not the 6 cells of the grid's counts"},
      {"DELR of 2", grb("DIS", short_delr), "at byte " + std::to_string(delr_at) + ": DELR holds 2 values where 3 belong"},
      {"type", "GRID DISX" + whole.substr(9), "at byte 0: the grid type is 'DISX', not DIS, DISV or DISU"},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    dir.write("bad.grb", f.bytes);
    r = headconv(dir, {"coords", "bad.grb", "bad.dat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "headconv: bad.grb: " + f.err + "\n");
    EXPECT_FALSE(dir.exists("bad.dat"));
  }
}

// What does not fit ends the run with exit status 1 and a message naming the file and the line
// (or, for a file of another kind, what it looks like); nothing is written.
TEST(HeadconvModelGrid, RefusalsNameTheFileAndTheLine) {
  TempDir dir("hcrefuse");
  const std::string mf5 = "# made\n    1    2    3    1    4    2\n 0\n";
  const std::string mf6 = "BEGIN DIMENSIONS\n NLAY 1\n NROW 2\n NCOL 3\nEND DIMENSIONS\nBEGIN GRIDDATA\n";
  dir.write("m.nam", "DIS 10 f.dis\nDATA 40 v.txt\n");
  dir.write("v.txt", "1 2\n");
  struct Case {
    std::string name, text;
    std::vector<std::string> extra;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"EXTERNAL without --nam", mf5 + "EXTERNAL 40 1.0 (FREE) 1\n", {},
       "line 4: DELR is read from unit 40: give the model's name file with --nam FILE, which says which file unit 40 is"},
      {"fixed LOCAT without --nam", mf5 + "        10        1.(3F5.0)                      1\n", {},
       "line 4: DELR is read from unit 10: give the model's name file with --nam FILE, which says which file unit 10 is"},
      {"a unit the name file lacks", mf5 + "EXTERNAL 41 1.0 (FREE) 1\n", {"--nam", "m.nam"},
       "line 4: DELR is read from unit 41, which the name file m.nam does not name"},
      {"too few values on the unit", mf5 + "EXTERNAL 40 1.0 (FREE) 1\n", {"--nam", "m.nam"},
       "line 1: the file ends after 2 of the 3 values of DELR (from f.dis line 4)"},
      {"binary LOCAT", mf5 + "       -40        1.                             1\n", {},
       "line 4: DELR is read as binary (LOCAT -40 < 0), which headconv does not read"},
      {"values cut short", mf5 + "INTERNAL 1.0 (FREE) 1\n 1 2\n", {}, "line 5: the file ends after 2 of the 3 values of DELR"},
      {"not a number", mf5 + "CONSTANT 1.0\nINTERNAL 1.0 (FREE) 1\n 1 x2\n", {}, "line 6: 'x2' in DELC is not a number"},
      {"a value under the format", mf5 + "INTERNAL 1.0 (3F5.0) 1\n  1.   2.  x3.\n", {},
       "line 5: value 3 of DELR (columns 11 to 15, ' x3.'): real value that is not a number"},
      {"a format that cannot be read", mf5 + "INTERNAL 1.0 (3X,3F5.0) 1\n  1.   2.   3.\n", {},
       "line 4: the format '(3X' of DELR cannot be read: format: the text ends inside the format, a string or "
       "Hollerith text (in a free-form control record a blank or a comma ends the format: put a format with commas "
       "in quotes)"},
      {"a format in quotes", mf5 + "INTERNAL 1.0 '(3X,3F5.0)' 1\nR1   1.   2.   3.\nINTERNAL 1.0 (FREE) 1\n 1 x\n", {},
       "line 7: 'x' in DELC is not a number"},
      {"neither form", mf5 + "CONSTNT 1.0\n", {},
       "line 4: the control record of DELR is 'CONSTNT 1.0': neither CONSTANT, INTERNAL, EXTERNAL or OPEN/CLOSE nor "
       "LOCAT (columns 1-10) and CNSTNT (columns 11-20)"},
      {"a count of 0", "    1    0    3    1    4    2\n 0\nCONSTANT 1.\nCONSTANT 1.\n", {},
       "line 1: NROW is '0', not a count from 1 to 2147483647"},
      {"mf6 DELC missing", mf6 + " DELR\n  CONSTANT 1\nEND GRIDDATA\n", {}, "line 9: the GRIDDATA block gives no DELC"},
      {"mf6 unknown control", mf6 + " DELR\n  INTERNL\n", {},
       "line 8: the values of DELR begin with 'INTERNL', not CONSTANT, INTERNAL or OPEN/CLOSE"},
      {"mf6 binary", mf6 + " DELR\n  OPEN/CLOSE delr.bin (BINARY)\n", {},
       "line 8: DELR is read from a binary file (BINARY), which headconv does not read"},
      {"mf6 disu", "BEGIN DIMENSIONS\n NODES 4\n NJA 10\nEND DIMENSIONS\n", {},
       "is a MODFLOW 6 DISU input file, which holds no cell centres: give the binary grid file of the model (.disu.grb, "
       "written by its run)"},
      {"mf6 disv cell missing", "BEGIN DIMENSIONS\n NLAY 1\n NCPL 2\n NVERT 4\nEND DIMENSIONS\nBEGIN CELL2D\n 2 0.5 0.5 3 1 2 3\n"
                                "END CELL2D\n", {},
       "line 8: the CELL2D block gives 1 of the 2 cells: cell 1 is missing"},
      {"mf6 disv cell twice", "BEGIN DIMENSIONS\n NLAY 1\n NCPL 2\n NVERT 4\nEND DIMENSIONS\nBEGIN CELL2D\n 2 0.5 0.5 3 1 2 3\n"
                              " 2 0.5 1.5 3 1 2 3\nEND CELL2D\n", {},
       "line 8: cell 2 is given twice (first on line 7)"},
      {"mf6 riv", "BEGIN OPTIONS\n BOUNDNAMES\nEND OPTIONS\nBEGIN DIMENSIONS\n MAXBOUND 2\nEND DIMENSIONS\nBEGIN PERIOD 1\n"
                  " 1 1 1 10.0 100.0 9.0\nEND PERIOD\n", {},
       "is a MODFLOW 6 input file of another kind (blocks OPTIONS, DIMENSIONS (MAXBOUND)), not a DIS or DISV file: it "
       "has no DIMENSIONS block with NROW and NCOL or NCPL"},
      {"mf6 name file", "BEGIN OPTIONS\nEND OPTIONS\nBEGIN PACKAGES\n DIS6 model.dis dis\n RIV6 model.riv\nEND PACKAGES\n", {},
       "is a MODFLOW 6 name file, not a grid file: its grid is in model.dis (DIS6)"},
      {"mf2005 riv", "# river\n        10        30\n        10\n", {},
       "line 2: '        10        30' holds fewer than four counts where NLAY NROW NCOL NPER belong: the file looks "
       "like a MODFLOW-2000/2005 package file of another kind, not a DIS file (NLAY NROW NCOL NPER ITMUNI LENUNI after "
       "# comments, then LAYCBD and the control record of DELR)"},
      {"mf96 bas", "heading 1\nheading 2\n         2        10        15         2         4\n 11 12 0\n", {},
       "looks like a MODFLOW-88/96 basic-package file (two heading lines, NLAY NROW NCOL on the third), not a grid file: "
       "it holds no DELR and DELC (headconv grid takes its counts with --bas beside a head file)"},
      {"empty", "", {}, "is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("f.dis", c.text);
    std::vector<std::string> args = {"coords", "f.dis", "out.dat"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    e2e::Result r = headconv(dir, args);
    EXPECT_EQ(r.status, 1);
    const std::string file = c.name == "too few values on the unit" ? "v.txt" : "f.dis";
    EXPECT_EQ(r.err.substr(0, std::min(r.err.size(), ("headconv: " + file + ": " + c.err).size())),
              "headconv: " + file + ": " + c.err);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_FALSE(dir.exists("out.dat"));
    EXPECT_EQ(r.out, "");
  }
  // a head file given where the grid belongs says so
  dir.write("h.hds", e2e::head_file({{1, 1, 1, {1, 2, 3, 4, 5, 6}}}, 3, 2));
  e2e::Result r = headconv(dir, {"coords", "h.hds", "out.dat"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "headconv: h.hds: is a head file (suite), which holds no cell coordinates: give the model's DIS or "
                   "DISV file or its binary grid file (.dis.grb, .disv.grb)\n");
  // the options of a head file do not apply to a grid file
  dir.write("g.dis", mf5 + "CONSTANT 1.\nCONSTANT 1.\n");
  r = headconv(dir, {"grid", "g.dis", "--nlay", "2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "headconv grid: g.dis: --nlay: for a head file only; this is a MODFLOW-2000/2005 DIS file, which "
                   "gives the counts itself\n");
  r = headconv(dir, {"coords", "g.dis", "--local", "--origin", "1", "2"});
  EXPECT_EQ(r.status, 2);
}

// The written coordinates read back, through the library's list-directed input, as the single
// nearest to the exact coordinate; the texts are the shortest that do.
TEST(HeadconvModelGrid, CoordinatesReadBackAsTheNearestSingle) {
  TempDir dir("hcdigits");
  // widths whose sums are not singles: 0.1 and 1/3 (as decimals) over many columns
  std::string delr = " 0.1 0.3333333333333333 123456.789 1e-3 7e6 0.1 0.1 0.1 0.1 0.1";
  dir.write("d.dis", "BEGIN OPTIONS\n XORIGIN 123456.125\n YORIGIN -0.001\nEND OPTIONS\nBEGIN DIMENSIONS\n NLAY 1\n NROW 3\n"
                     " NCOL 10\nEND DIMENSIONS\nBEGIN GRIDDATA\n DELR\n  INTERNAL\n" + delr +
                     "\n DELC\n  INTERNAL\n 1e-5 2.5e5 3.75\nEND GRIDDATA\n");
  ASSERT_EQ(headconv(dir, {"coords", "d.dis"}).status, 0);
  const double w[] = {0.1, 0.3333333333333333, 123456.789, 1e-3, 7e6, 0.1, 0.1, 0.1, 0.1, 0.1};
  const double h[] = {1e-5, 2.5e5, 3.75};
  auto x = [&](int j) {
    double left = 0;
    for (int k = 0; k < j - 1; ++k) left += w[k];
    return 123456.125 + (left + w[j - 1] / 2);
  };
  auto y = [&](int i) {
    double below = 0;
    for (int k = i; k < 3; ++k) below += h[k];
    return -0.001 + (below + h[i - 1] / 2);
  };
  expect_structured(read_back(dir.file("grd3char.dat")), 3, 10, x, y);
  // the shortest texts
  EXPECT_EQ(headconv::real4_text(250.0f), "250.0");
  EXPECT_EQ(headconv::real4_text(0.1f), "0.1");
  EXPECT_EQ(headconv::real4_text(-1e30f), "-1e+30");
  EXPECT_EQ(headconv::real4_text(16777216.0f), "16777216.0");
  // every single of a sweep over the exponents reads back as itself
  TempDir sweep("hcsweep");
  std::string text;
  std::vector<float> values;
  for (int e = -40; e <= 38; ++e)
    for (float m : {1.0f, 1.1f, 3.3333333f, 9.999999f, -7.25f}) {
      float v = m * std::pow(10.0f, static_cast<float>(e));
      if (!std::isfinite(v) || v == 0) continue;
      values.push_back(v);
      text += "1 1 1 " + headconv::real4_text(v) + " " + headconv::real4_text(-v) + "\n";
    }
  sweep.write("s.dat", text);
  std::vector<Cell> back = read_back(sweep.file("s.dat"));
  ASSERT_EQ(back.size(), values.size());
  for (std::size_t k = 0; k < values.size(); ++k) {
    EXPECT_EQ(back[k].x, values[k]) << headconv::real4_text(values[k]);
    EXPECT_EQ(back[k].y, -values[k]) << headconv::real4_text(values[k]);
  }
}

// ---- the user's path ------------------------------------------------------------------------

// The numbers of a text file, in order.
std::vector<double> numbers_in(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (std::string w; in >> w;) v.push_back(std::strtod(w.c_str(), nullptr));
  return v;
}

// A real model from its own files to a DSAA grid: heads -> to-suite, the grid file -> grid
// and coords, then task 2 of brevonix and xyzgrid with grd3char.dat. The grid's header (its
// corners) and every node checked against the model's heads and cell centres.
TEST(HeadconvUserPath, RealModelsThroughTask2AndXyzgrid) {
  REQUIRE_REALDATA();
  struct Model {
    std::string name, heads, grid, coords;
    std::vector<std::string> coords_args;
    int nlay, nrow, ncol, set, layer;
    double x0, y0, d;  // centre of the lower-left cell; the cells' width
  };
  const std::vector<Model> models = {
      // MODFLOW 6: 3 layers of 15 x 10 cells of 500 m, 361 head sets; the DIS input for the
      // centres, the binary grid file for the counts
      {"mf6-advgw-tidal", "mf6-advgw-tidal/AdvGW_tidal.hds", "mf6-advgw-tidal/advgw_tidal.dis.grb",
       "mf6-advgw-tidal/AdvGW_tidal.dis", {}, 3, 15, 10, 200, 2, 250, 250, 500},
      // MODFLOW-2000: 1 layer of 40 x 20 cells of 250 m, no origin in the DIS file: one given
      {"mf2000-freyberg", "mf2000-freyberg/freyberg.githds", "mf2000-freyberg/freyberg.dis",
       "mf2000-freyberg/freyberg.dis", {"--origin", "619000", "3354000"}, 1, 40, 20, 1, 1, 619125, 3354125, 250},
  };
  for (const Model& m : models) {
    SCOPED_TRACE(m.name);
    TempDir dir("hcpath");
    e2e::Result r = headconv(dir, {"to-suite", rd(m.heads), "model.hd"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = headconv(dir, {"grid", rd(m.grid), "model.bas"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(third_line(dir.read("model.bas")), counts(m.nlay, m.nrow, m.ncol));
    std::vector<std::string> args = {"coords", rd(m.coords)};
    args.insert(args.end(), m.coords_args.begin(), m.coords_args.end());
    r = headconv(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;

    dir.write("brevonix.dat", e2e::crlf({"2", "model", std::to_string(m.set), "layer.xyz", std::to_string(m.layer)}));
    r = e2e::run(e2e::program("brevonix"), dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string numbers = std::to_string(m.ncol) + " " + std::to_string(m.nrow) + " 3 4 5";
    r = e2e::run(e2e::program("xyzgrid"), dir.path(), e2e::lf({"layer.xyz", "layer.grd", numbers, "y", "n"}));
    ASSERT_EQ(r.status, 0) << r.err;

    // the heads of the chosen record: the array of layer record (set - 1) * NLAY + layer
    std::vector<std::string> recs = e2e::unframe(dir.read("model.hd"));
    const std::size_t rec = static_cast<std::size_t>(2 * ((m.set - 1) * m.nlay + m.layer - 1) + 1);
    ASSERT_LT(rec, recs.size());
    auto head = [&](int row, int col) { return e2e::real_at(recs[rec], static_cast<std::size_t>((row - 1) * m.ncol + col - 1)); };
    float zmin = head(1, 1), zmax = zmin;
    for (int i = 1; i <= m.nrow; ++i)
      for (int j = 1; j <= m.ncol; ++j) zmin = std::min(zmin, head(i, j)), zmax = std::max(zmax, head(i, j));

    const std::string grd = dir.read("layer.grd");
    ASSERT_EQ(grd.substr(0, 6), "DSAA\r\n");
    std::vector<double> v = numbers_in(grd.substr(6));
    ASSERT_EQ(v.size(), 8u + static_cast<std::size_t>(m.nrow) * m.ncol);
    EXPECT_EQ(v[0], m.ncol);
    EXPECT_EQ(v[1], m.nrow);
    // the corners: the centres of the lower-left and the upper-right cell
    EXPECT_EQ(static_cast<float>(v[2]), static_cast<float>(m.x0));
    EXPECT_EQ(static_cast<float>(v[3]), static_cast<float>(m.x0 + (m.ncol - 1) * m.d));
    EXPECT_EQ(static_cast<float>(v[4]), static_cast<float>(m.y0));
    EXPECT_EQ(static_cast<float>(v[5]), static_cast<float>(m.y0 + (m.nrow - 1) * m.d));
    auto near = [](double got, float want) { return std::fabs(got - want) <= 5e-6 * std::max(1.0f, std::fabs(want)); };
    EXPECT_PRED2(near, v[6], zmin);
    EXPECT_PRED2(near, v[7], zmax);
    // grid row r (from the south) is model row NROW + 1 - r
    for (int r2 = 1; r2 <= m.nrow; ++r2)
      for (int j = 1; j <= m.ncol; ++j) {
        double got = v[8 + static_cast<std::size_t>((r2 - 1) * m.ncol + j - 1)];
        EXPECT_PRED2(near, got, head(m.nrow + 1 - r2, j)) << "grid row " << r2 << ", column " << j;
      }
  }
}

// Every cut and many spoiled bytes of the real grid files end cleanly: a grid, or a
// ModelFileError naming the file; nothing else, and nothing read outside what was read.
TEST(HeadconvModelGrid, EveryCutAndSpoiledByteOfTheRealGridFilesEndsCleanly) {
  REQUIRE_REALDATA();
  const std::vector<std::string> files = {
      "mf6-advgw-tidal/advgw_tidal.dis.grb", "mf6-grb/flow.disv.grb",       "mf6-grb/flow.disu.grb",
      "mf2000-freyberg/freyberg.dis",        "mf6-gwfs-disv/model.disv",    "mf6-advgw-tidal/AdvGW_tidal.dis",
      "mf2005-testsfr2/testsfr2_tab.dis",    "mf2005-tc1/tc1-true.dis",
  };
  TempDir dir("hcspoil");
  const std::string path = dir.file("f");
  std::int64_t grids = 0, refused = 0;
  auto read = [&](const std::string& bytes, const std::string& what) {
    e2e::spit(path, bytes);
    for (bool centres : {false, true}) {
      try {
        headconv::GridRequest req;
        req.centres = centres;
        headconv::ModelGrid g = headconv::read_model_grid(path, req);
        EXPECT_GE(g.head_nlay(), 1) << what;
        EXPECT_GE(g.head_ncol(), 1) << what;
        if (centres && g.head_nrow() * g.head_ncol() <= 100000) {
          std::int64_t n = 0;
          headconv::for_each_centre(g, {}, path, [&](const headconv::CellCentre&) { ++n; });
          EXPECT_EQ(n, g.head_nrow() * g.head_ncol()) << what;
        }
        ++grids;
      } catch (const headconv::ModelFileError& e) {
        EXPECT_EQ(e.file.substr(0, dir.path().size()), dir.path()) << what;
        EXPECT_FALSE(e.what.empty()) << what;
        ++refused;
      } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
      }
    }
  };
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string bytes = e2e::slurp(rd(f));
    const std::size_t dense = std::min<std::size_t>(bytes.size(), 1200);
    for (std::size_t cut = 0; cut < bytes.size(); cut += cut < dense ? 1 : 97) read(bytes.substr(0, cut), "cut at " + std::to_string(cut));
    for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 1200); ++at)
      for (char c : {'9', '\0', '\n'}) {
        if (bytes[at] == c) continue;
        std::string b = bytes;
        b[at] = c;
        read(b, "byte " + std::to_string(at) + " spoiled");
      }
  }
  EXPECT_GT(grids, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
