// xyzgrid: asks for a point file and converts it into a DSAA text grid. The points are
// taken in file order as NY blocks of NX points; the last block is written first. The x and
// y of the points come from two columns of the point file or from "grd3char.dat", and serve
// only for the ranges in the grid's header.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "io/io.hpp"

namespace xyzgrid {
namespace {

using io::int4;
using io::real4;

// The arrays of xyzgrid are sized from the input as it comes: the values of a point record
// from the largest column number, the z values from the points read. No layout sets a limit
// of its own: a point's values may run over any number of lines, NX and NY are written as
// the integers they are read as, and a row of the grid continues on as many lines as it
// needs. Only memory bounds them.

// Column numbers count from 1.
constexpr io::ProgramError E6622{6622, "column number less than 1"};
// Memory that cannot be obtained for the points: the library's own error (an empty message
// takes the library's text), raised on unit 20 so that it names the point file.
constexpr io::ProgramError E6700{static_cast<int>(io::Error::OutOfMemory), ""};

// The values of the current point record: VALS[c - 1] is column c. It grows to the largest
// column number asked for and keeps what it holds, so that a null value leaves a column as
// the last point that gave it left it (also a point of an earlier conversion). New columns
// start at 0 in zero pages of the system, so memory is taken only as values arrive.
class PointValues {
 public:
  // Columns 1 to n, for the points of `unit`.
  std::span<real4> first(int4 n, int4 unit) {
    const std::size_t want = static_cast<std::size_t>(n);
    if (want > held_) {
      auto* grown = static_cast<real4*>(std::calloc(want, sizeof(real4)));
      if (!grown) io::fail_on_unit(E6700, "READ", unit);
      if (held_ > 0) std::memcpy(grown, values_.get(), held_ * sizeof(real4));
      values_.reset(grown);
      held_ = want;
    }
    return {values_.get(), want};
  }
  real4 operator()(int4 column) const { return values_[static_cast<std::size_t>(column) - 1]; }

 private:
  struct Free {
    void operator()(real4* p) const { std::free(p); }
  };
  std::unique_ptr<real4[], Free> values_;
  std::size_t held_ = 0;
};

io::Chars<80> XYZNAME, GRDNAME;
int4 NX = 0, NY = 0, XCOL = 0, YCOL = 0, ZCOL = 0, MAXCOL = 0;
PointValues VALS;
io::Chars<1> ANSWER, AGAIN;
int4 GRIDUID = 0, ROW = 0, COL = 0;
real4 XCOORD = 0, YCOORD = 0;
// Points read, counted in 64 bits: memory alone bounds them.
std::int64_t NPTS = 0;
// The z of points 1 to NPTS, as far as the grid's NX x NY nodes take them; the nodes beyond
// the last point are 0. The x and y of the points serve only for the ranges, which are
// kept as the points are read.
std::vector<real4> Z;
real4 XMIN = 0, XMAX = 0, YMIN = 0, YMAX = 0, ZMIN = 0, ZMAX = 0;

bool is_yes(const io::Chars<1>& a) { return a[0] == 'y' || a[0] == 'Y'; }

void prompt(const char* text) { io::write(io::STAR, io::LIST, text); }

void check_numbers() {
  for (int4 c : {XCOL, YCOL, ZCOL})
    if (c < 1) io::fail_program(E6622, "READ", "CON");
}

// The grid's nodes: NX x NY, none when either is 0 or less.
std::int64_t nodes() { return NX > 0 && NY > 0 ? std::int64_t{NX} * NY : 0; }

// The ranges over points 1 to NPTS, widened by point NPTS (x, y, z): the first point starts
// them and is compared with itself, as every point is. With no points they stay 0.
void widen_ranges(real4 x, real4 y, real4 z) {
  if (NPTS == 1) {
    XMIN = XMAX = x;
    YMIN = YMAX = y;
    ZMIN = ZMAX = z;
  }
  if (x < XMIN) XMIN = x;
  if (x > XMAX) XMAX = x;
  if (y < YMIN) YMIN = y;
  if (y > YMAX) YMAX = y;
  if (z < ZMIN) ZMIN = z;
  if (z > ZMAX) ZMAX = z;
}

// Reads the points, each MAXCOL values of unit 20 (and one record of unit 26 when
// grd3char.dat gives the coordinates), until the point file ends: their ranges, and the z of
// those the grid's nodes take.
void read_points(bool use_grd3) {
  NPTS = 0;
  XMIN = XMAX = YMIN = YMAX = ZMIN = ZMAX = 0;
  const std::span<real4> values = VALS.first(MAXCOL, 20);
  for (;;) {
    if (!io::read_end(20, io::LIST, values)) return;
    if (use_grd3) io::read(26, io::LIST, GRIDUID, ROW, COL, XCOORD, YCOORD);
    NPTS = NPTS + 1;
    const real4 x = use_grd3 ? XCOORD : VALS(XCOL);
    const real4 y = use_grd3 ? YCOORD : VALS(YCOL);
    const real4 z = VALS(ZCOL);
    widen_ranges(x, y, z);
    if (NPTS <= nodes()) {
      try {
        Z.push_back(z);
      } catch (const std::bad_alloc&) {
        io::fail_on_unit(E6700, "READ", 20);
      }
    }
  }
}

// The DSAA grid on unit 21: header, then row r = 1 to NY from block NY + 1 - r of the
// nodes, each node the z of its point or 0 beyond the last point.
void write_grid() {
  static const real4 ZEROS[1024] = {};
  io::write(21, "(A4)", "DSAA");
  io::write(21, io::LIST, NX, NY);
  io::write(21, io::LIST, XMIN, XMAX);
  io::write(21, io::LIST, YMIN, YMAX);
  io::write(21, io::LIST, ZMIN, ZMAX);
  const std::size_t held = Z.size();
  for (int4 r = 1; r <= NY; ++r) {
    io::Write row(21, io::LIST);
    if (NX > 0) {
      std::size_t node = static_cast<std::size_t>(NY - r) * static_cast<std::size_t>(NX);
      const std::size_t end = node + static_cast<std::size_t>(NX);
      if (node < held) {
        const std::size_t upto = end < held ? end : held;
        row(std::span<const real4>(Z.data() + node, upto - node));
        node = upto;
      }
      for (; node < end; node += std::size(ZEROS)) {
        const std::size_t n = end - node < std::size(ZEROS) ? end - node : std::size(ZEROS);
        row(std::span<const real4>(ZEROS, n));
      }
    }
    row.end();
  }
}

void convert() {
  Z.clear();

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

namespace xyzgrid {
namespace {

constexpr std::string_view kHelp =
    "Usage: xyzgrid\n"
    "Asks on the console for a text file of points in columns and converts it into a text grid in\n"
    "the DSAA format, taking x and y from two of its columns or, on request, from grd3char.dat.\n"
    "Words on the command line serve as the answers that are file names, in order.\n"
    "Exit status 0 when done, 1 after a run-time error, which is reported on standard error.\n"
    "The user guide, chapter 4 (errors in chapter 5): docs/guide.md of the sources, installed as\n"
    "PREFIX/share/doc/modflow_suite/docs/guide.md.\n";
constexpr std::string_view kVersion = "xyzgrid 1.0.0\n";

}  // namespace
}  // namespace xyzgrid

int main(int argc, char** argv) {
  return io::run(argc, argv, xyzgrid::main_program, xyzgrid::kHelp, xyzgrid::kVersion);
}
