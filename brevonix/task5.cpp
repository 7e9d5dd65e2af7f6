// Task 5 (MKARC): the STRESS-th head set of the binary head file as a table with one line
// per cell: the key row x 1000 + column, then the heads of all layers at that cell.

#include "brevonix.hpp"

namespace brevonix {
namespace {

// Heads of the head set read last, BUF(layer, column, row) with the layer index running
// fastest: BUF[IR - 1][IC - 1][I - 1].
real4 BUF[MAXROW][MAXCOL][MAXLAY];
// One row of an array record as it stands in the file, columns 1 to NCOL.
real4 ROW[MAXCOL];

// The array record of layer I: NROW rows of NCOL heads, the column index running fastest.
void read_layer(int4 I, int4 NROW, int4 NCOL) {
  io::Read r(23, io::UNFORMATTED);
  for (int4 IR = 1; IR <= NROW; ++IR) {
    if (NCOL <= 0) continue;
    r(std::span<real4>(ROW, static_cast<std::size_t>(NCOL)));
    for (int4 IC = 1; IC <= NCOL; ++IC) BUF[IR - 1][IC - 1][I - 1] = ROW[IC - 1];
  }
  r.end();
}

}  // namespace

void MKARC(const Name& NAME, const Name& ARCFILE, int4 STRESS) {
  Name HDNAME = MKNAME(NAME, ".hd");
  Name BASNAME = MKNAME(NAME, ".bas");
  io::OPEN(23, {.file = HDNAME.view(), .status = io::Status::Old, .form = io::Form::Unformatted});
  io::OPEN(20, {.file = ARCFILE.view(), .status = io::Status::Unknown});
  int4 NLAY = 0, NROW = 0, NCOL = 0;
  RDGRID(BASNAME, NLAY, NROW, NCOL);
  CHKGRID(BASNAME, NLAY, NROW, NCOL, true);

  Header h;  // the header fields are read with each layer record and not used
  const std::size_t nlay = NLAY > 0 ? static_cast<std::size_t>(NLAY) : 0;
  for (int4 ISTRESS = 1; ISTRESS <= STRESS; ++ISTRESS) {
    for (int4 I = 1; I <= NLAY; ++I) {
      RDHEADER(23, h);
      read_layer(I, NROW, NCOL);
    }
    if (ISTRESS == STRESS) {
      for (int4 IR = 1; IR <= NROW; ++IR)
        for (int4 IC = 1; IC <= NCOL; ++IC)
          io::Write(20, "(I8,12F10.2)")(IR * 1000 + IC)(
              std::span<const real4>(BUF[IR - 1][IC - 1], nlay));
      break;  // the last head set wanted has been written
    }
  }
}

}  // namespace brevonix
