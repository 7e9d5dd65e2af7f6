// Task 3 (MKHYD): hydrographs of up to 50 cells. The head file is read once, one head set
// per stress period; the heads of the listed cells go to up to five files of ten cells each,
// one record per stress period after 26 counting records.

#include "brevonix.hpp"

namespace brevonix {
namespace {

inline constexpr int4 MAXHYD = 50;    // cells of the cell list
inline constexpr int4 MAXFILES = 5;   // hydrograph files of ten cells

int4 LAY[MAXHYD], ROW[MAXHYD], COL[MAXHYD];  // cell n at index n - 1
int4 NUMHYD = 0;
real4 HD[MAXHYD];
// Heads of the current stress period, BUF(layer, column, row) at BUF[L - 1][R - 1][C - 1]:
// each row of an array record lies as it stands in the file.
real4 BUF[MAXLAY][MAXROW][MAXCOL];
Name HYD[MAXFILES];
int4 NUMFILES = 0;
int4 STRT = 0, STP = 0;

// The layer record of layer I: its header (not examined), then NROW rows of NCOL heads.
void read_layer(int4 I, int4 NROW, int4 NCOL) {
  Header h;
  RDHEADER(23, h);
  io::Read rd(23, io::UNFORMATTED);
  for (int4 IR = 1; IR <= NROW; ++IR)
    if (NCOL > 0) rd(std::span<real4>(BUF[I - 1][IR - 1], static_cast<std::size_t>(NCOL)));
  rd.end();
}

// The cell list: three integers per cell up to the end of the file; a cell cut off by the
// end of the file is not counted.
void read_cells(const Name& WHPNAME) {
  NUMHYD = 0;
  for (;;) {
    int4 L = 0, R = 0, C = 0;
    if (!io::read_end(21, io::LIST, L, R, C)) break;
    if (NUMHYD >= MAXHYD) io::fail_program(E6608, "READ", trimmed(WHPNAME));
    LAY[NUMHYD] = L;
    ROW[NUMHYD] = R;
    COL[NUMHYD] = C;
    NUMHYD = NUMHYD + 1;
  }
}

}  // namespace

void MKHYD(const Name& NAME, const Name& HYDBASE, int4 STRESS) {
  Name HDNAME = MKNAME(NAME, ".hd");
  Name BASNAME = MKNAME(NAME, ".bas");
  io::OPEN(23, {.file = HDNAME.view(), .status = io::Status::Old, .form = io::Form::Unformatted});
  int4 NLAY = 0, NROW = 0, NCOL = 0;
  RDGRID(BASNAME, NLAY, NROW, NCOL);
  CHKGRID(BASNAME, NLAY, NROW, NCOL, true);

  Name WHPNAME = MKNAME(HYDBASE, ".whp");
  io::OPEN(21, {.file = WHPNAME.view(), .status = io::Status::Old});
  read_cells(WHPNAME);

  static constexpr const char* SUFFIX[MAXFILES] = {".wp1", ".wp2", ".wp3", ".wp4", ".wp5"};
  NUMFILES = (NUMHYD + 9) / 10;
  for (int4 n = 1; n <= MAXFILES; ++n) HYD[n - 1] = HYDBASE;
  for (int4 n = 1; n <= NUMFILES; ++n) HYD[n - 1] = MKNAME(HYDBASE, SUFFIX[n - 1]);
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
      HD[n - 1] = BUF[L - 1][R - 1][C - 1];
    }
    for (int4 n = 1; n <= NUMFILES; ++n) {
      STRT = 10 * n - 9;
      STP = 10 * n < NUMHYD ? 10 * n : NUMHYD;
      io::write(50 + n, "(I2,10F8.2)", ST,
                std::span<const real4>(HD + STRT - 1, static_cast<std::size_t>(STP - STRT + 1)));
    }
  }
}

}  // namespace brevonix
