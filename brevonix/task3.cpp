// Task 3 (MKHYD): hydrographs of the cells of a cell list. The head file is read once, one
// head set per stress period; the heads of the listed cells go to files of ten cells each
// (".wp1", ".wp2", ... on units 51, 52, ...), one record per stress period after 26 counting
// records.

#include <algorithm>
#include <string>
#include <vector>

#include "brevonix.hpp"

namespace brevonix {
namespace {

std::vector<int4> LAY, ROW, COL;  // cell n at index n - 1
int4 NUMHYD = 0;
std::vector<real4> HD;
// The cells of the layer being read that are inside the grid, as indices into its array
// (row after row, the column index running fastest), in increasing order without repeats,
// and the heads read there. Only those heads are taken from each layer record.
std::vector<std::size_t> AT;
std::vector<real4> ATHEAD;
// Room for the array of one layer, asked for before the hydrograph files are opened, so
// that a grid too large for memory ends the run there (F6700 naming the head file), as it
// always has; the heads themselves are read into ATHEAD.
std::vector<real4> BUF;
std::vector<Name> HYD;
int4 NUMFILES = 0;
int4 STRT = 0, STP = 0;

// The layer record of layer I: its header (not examined), then NROW rows of NCOL heads; the
// listed cells of layer I inside the grid take their heads from it.
void read_layer(int4 I, int4 NROW, int4 NCOL) {
  Header h;
  RDHEADER(23, h);
  AT.clear();
  for (int4 n = 1; n <= NUMHYD; ++n) {
    int4 R = ROW[n - 1], C = COL[n - 1];
    if (LAY[n - 1] == I && R >= 1 && R <= NROW && C >= 1 && C <= NCOL)
      AT.push_back(static_cast<std::size_t>(R - 1) * static_cast<std::size_t>(NCOL) + static_cast<std::size_t>(C - 1));
  }
  std::sort(AT.begin(), AT.end());
  AT.erase(std::unique(AT.begin(), AT.end()), AT.end());
  ATHEAD.resize(AT.size());
  read_cells(AT.data(), AT.size(), ATHEAD.data(), NROW, NCOL);
  for (int4 n = 1; n <= NUMHYD; ++n) {
    int4 R = ROW[n - 1], C = COL[n - 1];
    if (LAY[n - 1] == I && R >= 1 && R <= NROW && C >= 1 && C <= NCOL) {
      const std::size_t at = static_cast<std::size_t>(R - 1) * static_cast<std::size_t>(NCOL) + static_cast<std::size_t>(C - 1);
      HD[n - 1] = ATHEAD[static_cast<std::size_t>(std::lower_bound(AT.begin(), AT.end(), at) - AT.begin())];
    }
  }
}

// The cell list: three integers per cell up to the end of the file; a cell cut off by the
// end of the file is not counted. The list starts empty at each call: a second call in one
// process reads none of the cells of the first.
void read_cells(const Name& WHPNAME) {
  NUMHYD = 0;
  LAY.clear();
  ROW.clear();
  COL.clear();
  for (;;) {
    int4 L = 0, R = 0, C = 0;
    if (!io::read_end(21, io::LIST, L, R, C)) break;
    if (NUMHYD >= MAXHYD) io::fail_program(E6632, "READ", trimmed(WHPNAME));
    LAY.push_back(L);
    ROW.push_back(R);
    COL.push_back(C);
    NUMHYD = NUMHYD + 1;
  }
  HD.assign(static_cast<std::size_t>(NUMHYD), 0.0f);
}

}  // namespace

void MKHYD(const Name& NAME, const Name& HYDBASE, int4 STRESS) {
  Name HDNAME = MKNAME(NAME, ".hd");
  Name BASNAME = MKNAME(NAME, ".bas");
  io::OPEN(23, {.file = HDNAME.view(), .status = io::Status::Old, .form = io::Form::Unformatted});
  int4 NLAY = 0, NROW = 0, NCOL = 0;
  RDGRID(BASNAME, NLAY, NROW, NCOL);

  Name WHPNAME = MKNAME(HYDBASE, ".whp");
  io::OPEN(21, {.file = WHPNAME.view(), .status = io::Status::Old});
  GROWING(trimmed(WHPNAME), [&] { read_cells(WHPNAME); });

  // All names are formed before the first file is opened: a base name without room for
  // ".wp10" ends the run with no hydrograph file touched.
  NUMFILES = (NUMHYD + 9) / 10;
  HYD.assign(static_cast<std::size_t>(NUMFILES), HYDBASE);
  for (int4 n = 1; n <= NUMFILES; ++n) HYD[n - 1] = MKNAME(HYDBASE, ".wp" + std::to_string(n));
  if (STRESS >= 1 && NLAY >= 1) ALLOC(BUF, 1, NROW, NCOL, trimmed(HDNAME));
  for (int4 n = 1; n <= NUMFILES; ++n)
    io::OPEN(50 + n, {.file = HYD[n - 1].view(), .status = io::Status::Unknown});
  for (int4 n = 1; n <= NUMFILES; ++n)
    for (int4 k = 1; k <= 26; ++k) io::write(50 + n, io::LIST, k);

  for (int4 ST = 1; ST <= STRESS; ++ST) {
    for (int4 I = 1; I <= NLAY; ++I) read_layer(I, NROW, NCOL);
    for (int4 n = 1; n <= NUMHYD; ++n) {
      int4 L = LAY[n - 1], R = ROW[n - 1], C = COL[n - 1];
      if (L < 1 || L > NLAY || R < 1 || R > NROW || C < 1 || C > NCOL)
        io::fail_program(E6609, "READ", trimmed(WHPNAME));
    }
    for (int4 n = 1; n <= NUMFILES; ++n) {
      STRT = 10 * n - 9;
      STP = 10 * n < NUMHYD ? 10 * n : NUMHYD;
      io::write(50 + n, "(I2,10F8.2)",
                ST, std::span<const real4>(HD.data() + STRT - 1, static_cast<std::size_t>(STP - STRT + 1)));
    }
  }
}

}  // namespace brevonix
