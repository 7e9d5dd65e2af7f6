// xyzgrid: asks for a point file and converts it into a DSAA text grid. The points are
// taken in file order as NY blocks of NX points; the last block is written first. The x and
// y of the points come from two columns of the point file or from "grd3char.dat", and serve
// only for the ranges in the grid's header.

#include <cstdint>
#include <span>
#include <string_view>

#include "io.hpp"

namespace xyzgrid {
namespace {

using io::int4;
using io::real4;

// Limits of the data model.
constexpr int4 MAXPTS = 40000;   // points held in X, Y, Z; also the largest NX x NY
constexpr int4 MAXVALS = 10;     // values of one point record, so the largest column number

// The limit errors of xyzgrid, reported in the library's layout.
constexpr io::ProgramError E6620{6620, "more points than xyzgrid holds (at most 40000)"};
constexpr io::ProgramError E6621{6621, "more grid nodes (nx x ny) than xyzgrid holds (at most 40000)"};
constexpr io::ProgramError E6622{6622, "column number outside 1 to 10"};

io::Chars<80> XYZNAME, GRDNAME;
int4 NX = 0, NY = 0, XCOL = 0, YCOL = 0, ZCOL = 0, MAXCOL = 0;
real4 VALS[MAXVALS] = {};
io::Chars<1> ANSWER, AGAIN;
int4 GRIDUID = 0, ROW = 0, COL = 0;
real4 XCOORD = 0, YCOORD = 0;
int4 NPTS = 0;
real4 X[MAXPTS] = {}, Y[MAXPTS] = {}, Z[MAXPTS] = {};
real4 XMIN = 0, XMAX = 0, YMIN = 0, YMAX = 0, ZMIN = 0, ZMAX = 0;

bool is_yes(const io::Chars<1>& a) { return a[0] == 'y' || a[0] == 'Y'; }

void prompt(const char* text) { io::write(io::STAR, io::LIST, text); }

// The grid's nodes are Z(1) to Z(NX x NY) and a point record holds MAXCOL values: both must
// fit the arrays before any point is read.
void check_numbers() {
  for (int4 c : {XCOL, YCOL, ZCOL})
    if (c < 1 || c > MAXVALS) io::fail_program(E6622, "READ", "CON");
  if (NX > 0 && NY > 0 && std::int64_t{NX} * NY > MAXPTS) io::fail_program(E6621, "READ", "CON");
}

// Reads the points, each MAXCOL values of unit 20 (and one record of unit 26 when
// grd3char.dat gives the coordinates), into X, Y, Z until the point file ends.
void read_points(bool use_grd3) {
  NPTS = 0;
  for (;;) {
    if (!io::read_end(20, io::LIST, std::span<real4>(VALS, static_cast<std::size_t>(MAXCOL))))
      return;
    if (NPTS == MAXPTS) io::fail_on_unit(E6620, "READ", 20);
    if (use_grd3) io::read(26, io::LIST, GRIDUID, ROW, COL, XCOORD, YCOORD);
    NPTS = NPTS + 1;
    if (use_grd3) {
      X[NPTS - 1] = XCOORD;
      Y[NPTS - 1] = YCOORD;
    } else {
      X[NPTS - 1] = VALS[XCOL - 1];
      Y[NPTS - 1] = VALS[YCOL - 1];
    }
    Z[NPTS - 1] = VALS[ZCOL - 1];
  }
}

// XMIN to ZMAX over points 1 to NPTS; all 0 when there are none (X, Y, Z start at zero).
void find_ranges() {
  XMIN = XMAX = X[0];
  YMIN = YMAX = Y[0];
  ZMIN = ZMAX = Z[0];
  for (int4 i = 0; i < NPTS; ++i) {
    if (X[i] < XMIN) XMIN = X[i];
    if (X[i] > XMAX) XMAX = X[i];
    if (Y[i] < YMIN) YMIN = Y[i];
    if (Y[i] > YMAX) YMAX = Y[i];
    if (Z[i] < ZMIN) ZMIN = Z[i];
    if (Z[i] > ZMAX) ZMAX = Z[i];
  }
}

// The DSAA grid on unit 21: header, then row r = 1 to NY from block NY + 1 - r of Z.
void write_grid() {
  io::write(21, "(A4)", "DSAA");
  io::write(21, io::LIST, NX, NY);
  io::write(21, io::LIST, XMIN, XMAX);
  io::write(21, io::LIST, YMIN, YMAX);
  io::write(21, io::LIST, ZMIN, ZMAX);
  for (int4 r = 1; r <= NY; ++r) {
    io::Write row(21, io::LIST);
    if (NX > 0) {
      std::size_t first = static_cast<std::size_t>(NY - r) * static_cast<std::size_t>(NX);
      row(std::span<const real4>(Z + first, static_cast<std::size_t>(NX)));
    }
    row.end();
  }
}

void convert() {
  for (int4 i = 0; i < MAXPTS; ++i) X[i] = Y[i] = Z[i] = 0;

  prompt("Enter the name of the xyz file");
  io::read(io::STAR, "(A)", XYZNAME);
  io::OPEN(20, {.file = XYZNAME.view(), .status = io::Status::Old});

  prompt("Enter the name of file to create");
  io::read(io::STAR, "(A)", GRDNAME);
  io::OPEN(21, {.file = GRDNAME.view(), .status = io::Status::Unknown});

  prompt("Enter nx, ny, x column, ycolumn, z column");
  io::read(io::STAR, io::LIST, NX, NY, XCOL, YCOL, ZCOL);
  check_numbers();

  prompt("Would you like to use a grd3char.dat file?");
  io::read(io::STAR, "(A)", ANSWER);
  bool use_grd3 = is_yes(ANSWER);
  if (use_grd3) io::OPEN(26, {.file = "grd3char.dat", .status = io::Status::Old});

  MAXCOL = XCOL;
  if (YCOL > MAXCOL) MAXCOL = YCOL;
  if (ZCOL > MAXCOL) MAXCOL = ZCOL;
  read_points(use_grd3);
  io::CLOSE(26);
  io::CLOSE(20);

  find_ranges();
  write_grid();
  io::CLOSE(21);
}

void main_program() {
  do {
    convert();
    prompt("Would you like to grid another file?");
    io::read(io::STAR, "(A)", AGAIN);
  } while (is_yes(AGAIN));
}

}  // namespace
}  // namespace xyzgrid

int main(int argc, char** argv) { return io::run(argc, argv, xyzgrid::main_program); }
