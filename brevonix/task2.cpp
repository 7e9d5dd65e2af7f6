// Task 2 (MKXYZ): the LAYER-th record of the STRESS-th head set of the binary head file as
// an x-y-z list: row, column, x and y of the cell from "grd3char.dat", and its head.

#include <vector>

#include "brevonix.hpp"

namespace brevonix {
namespace {

// The array of the layer record read last, BUF(column, row) with the column index running
// fastest: BUF[(IR - 1) * NCOL + IC - 1].
std::vector<real4> BUF;

// One record of the grid description file: GRIDUID, ROW and COL are read and not used.
int4 GRIDUID = 0, ROW = 0, COL = 0;
real4 XCOORD = 0, YCOORD = 0;

// The records of a block of cells, read from "grd3char.dat" and then written together: row
// and column of each cell at CELLS[2 * n] and CELLS[2 * n + 1], its x, y and head at
// VALUES[3 * n] to VALUES[3 * n + 2].
constexpr std::size_t BLOCK = 32768;
std::vector<int4> CELLS;
std::vector<real4> VALUES;

// The task's state starts at zero at each call, as in a run of its own: in a second call in
// one process a null value of the first grid record leaves its item 0, not the value of the
// first call's last record.
void start() {
  BUF.clear();
  GRIDUID = ROW = COL = 0;
  XCOORD = YCOORD = 0;
}

}  // namespace

void MKXYZ(const Name& NAME, const Name& XYZFILE, int4 STRESS, int4 LAYER) {
  start();
  Name HDNAME = MKNAME(NAME, ".hd");
  Name BASNAME = MKNAME(NAME, ".bas");
  io::OPEN(23, {.file = HDNAME.view(), .status = io::Status::Old, .form = io::Form::Unformatted});
  io::OPEN(25, {.file = XYZFILE.view(), .status = io::Status::Unknown});
  io::OPEN(26, {.file = "grd3char.dat", .status = io::Status::Unknown});
  int4 NLAY = 0, NROW = 0, NCOL = 0;
  RDGRID(BASNAME, NLAY, NROW, NCOL);
  // one layer is held at a time
  if (STRESS >= 1 && NLAY >= 1) ALLOC(BUF, 1, NROW, NCOL, trimmed(HDNAME));

  Header h;  // the header fields are read with each layer record and not used
  for (int4 ISTRESS = 1; ISTRESS <= STRESS; ++ISTRESS) {
    for (int4 I = 1; I <= NLAY; ++I) {
      RDHEADER(23, h);
      if (ISTRESS != STRESS || I != LAYER) {
        pass_array(NROW, NCOL);  // a layer not wanted
        continue;
      }
      read_array(BUF.data(), 1, NROW, NCOL);
      {
        CELLS.resize(2 * BLOCK);
        VALUES.resize(3 * BLOCK);
        std::size_t n = 0;
        // the records of the cells read so far; a read that fails leaves those before it
        // written, as a record written after each read would
        auto write_block = [&] {
          io::write_list_rows(25, CELLS.data(), 2, VALUES.data(), 3, n);
          n = 0;
        };
        for (int4 IR = 1; IR <= NROW; ++IR)
          for (int4 IC = 1; IC <= NCOL; ++IC) {
            try {
              io::read(26, io::LIST, GRIDUID, ROW, COL, XCOORD, YCOORD);
            } catch (...) {
              write_block();
              throw;
            }
            CELLS[2 * n] = IR;
            CELLS[2 * n + 1] = IC;
            VALUES[3 * n] = XCOORD;
            VALUES[3 * n + 1] = YCOORD;
            VALUES[3 * n + 2] = BUF[static_cast<std::size_t>(IR - 1) * NCOL + (IC - 1)];
            if (++n == BLOCK) write_block();
          }
        write_block();
      }
    }
    if (ISTRESS == STRESS) break;  // the head set wanted has been read
  }
}

}  // namespace brevonix
