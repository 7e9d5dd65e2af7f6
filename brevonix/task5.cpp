// Task 5 (MKARC): the STRESS-th head set of the binary head file as a table with one line
// per cell: the key row x 1000 + column, then the heads of all layers at that cell.

#include <string>
#include <vector>

#include "brevonix.hpp"

namespace brevonix {
namespace {

// The head set read last, its array records as they stand in the file: the head of layer I,
// row IR and column IC at BUF[((I - 1) * NROW + IR - 1) * NCOL + IC - 1]. The head sets
// before the one wanted pass through it unchanged.
std::vector<real4> BUF;
// The keys of the lines, row x 1000 + column, cell after cell: the key of row IR and column
// IC at KEYS[(IR - 1) * NCOL + IC - 1].
std::vector<int4> KEYS;

// The format of a line: the key in I8, then one F10.2 field per layer on the same record
// (twelve fields as long as the layers fit them, since fields left over are never reached).
std::string line_format(int4 NLAY) {
  return "(I8," + std::to_string(NLAY > 12 ? NLAY : 12) + "F10.2)";
}

}  // namespace

void MKARC(const Name& NAME, const Name& ARCFILE, int4 STRESS) {
  Name HDNAME = MKNAME(NAME, ".hd");
  Name BASNAME = MKNAME(NAME, ".bas");
  io::OPEN(23, {.file = HDNAME.view(), .status = io::Status::Old, .form = io::Form::Unformatted});
  io::OPEN(20, {.file = ARCFILE.view(), .status = io::Status::Unknown});
  int4 NLAY = 0, NROW = 0, NCOL = 0;
  RDGRID(BASNAME, NLAY, NROW, NCOL);
  // a table is written only for STRESS 1 or more, and has lines only when there are cells
  if (STRESS >= 1 && NROW >= 1 && NCOL >= 1 && (NCOL > MAXKEYCOL || NROW > MAXKEYROW))
    io::fail_program(E6631, "READ", trimmed(BASNAME));
  if (STRESS >= 1) ALLOC(BUF, NLAY, NROW, NCOL, trimmed(HDNAME));

  Header h;  // the header fields are read with each layer record and not used
  for (int4 ISTRESS = 1; ISTRESS <= STRESS; ++ISTRESS) {
    for (int4 I = 1; I <= NLAY; ++I) {
      RDHEADER(23, h);
      // the head sets before the one wanted are passed over
      if (ISTRESS == STRESS) read_array(BUF.data(), I, NROW, NCOL);
      else pass_array(NROW, NCOL);
    }
    if (ISTRESS == STRESS) {
      const std::string format = line_format(NLAY);
      const std::size_t nlay = NLAY > 0 ? static_cast<std::size_t>(NLAY) : 0;
      const std::size_t ncol = NCOL > 0 ? static_cast<std::size_t>(NCOL) : 0;
      const std::size_t cells = static_cast<std::size_t>(NROW > 0 ? NROW : 0) * ncol;
      // one line per cell, row after row: the key, then the heads of the cell in all layers,
      // which stand a layer apart in BUF
      KEYS.resize(cells);
      for (int4 IR = 1; IR <= NROW; ++IR)
        for (int4 IC = 1; IC <= NCOL; ++IC)
          KEYS[static_cast<std::size_t>(IR - 1) * ncol + static_cast<std::size_t>(IC - 1)] = IR * 1000 + IC;
      io::write_rows(20, format, KEYS.data(), BUF.data(), nlay, 1, static_cast<std::ptrdiff_t>(cells), cells);
      RELEASE(BUF);  // the table is written: the head set's memory goes back now
      break;  // the last head set wanted has been written
    }
  }
}

}  // namespace brevonix
