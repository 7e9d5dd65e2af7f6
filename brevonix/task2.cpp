// Task 2 (MKXYZ): the LAYER-th record of the STRESS-th head set of the binary head file as
// an x-y-z list: row, column, x and y of the cell from "grd3char.dat", and its head.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "brevonix.hpp"

namespace brevonix {
namespace {

// The array of the layer record read last, BUF(column, row) with the column index running
// fastest: BUF[(IR - 1) * NCOL + IC - 1].
std::vector<real4> BUF;

// The records of a block of cells: GRIDUID, ROW and COL of each record of "grd3char.dat"
// at IDS[3 * n] to IDS[3 * n + 2] (read and not used), its x and y at COORDS[2 * n] and
// COORDS[2 * n + 1]; the records written for them: row and column of each cell at
// CELLS[2 * n] and CELLS[2 * n + 1], its x, y and head at VALUES[3 * n] to VALUES[3 * n + 2].
constexpr std::size_t BLOCK = 32768;
std::vector<int4> IDS;
std::vector<real4> COORDS;
std::vector<int4> CELLS;
std::vector<real4> VALUES;

// XCOORD and YCOORD of the last record read from "grd3char.dat": a null value in a record
// leaves its item as the record before it left it, 0 in the first.
real4 XCOORD = 0, YCOORD = 0;
// What a null value leaves in an element of COORDS before the record's item takes the value
// of the record before: a NaN, which no READ stores.
constexpr std::uint32_t NOVALUE = 0x7fc0dead;

// The task's state starts at zero at each call, as in a run of its own: in a second call in
// one process a null value of the first grid record leaves its item 0, not the value of the
// first call's last record.
void start() {
  BUF.clear();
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
      IDS.resize(3 * BLOCK);
      COORDS.resize(2 * BLOCK);
      CELLS.resize(2 * BLOCK);
      VALUES.resize(3 * BLOCK);
      // the records of a block of cells, read from "grd3char.dat" as one list-directed READ
      // each, then written; a read that fails leaves those before it written, as a record
      // written after each read would
      const std::size_t cells = NROW > 0 && NCOL > 0 ? static_cast<std::size_t>(NROW) * NCOL : 0;
      for (std::size_t first = 0; first < cells; first += BLOCK) {
        const std::size_t m = std::min(BLOCK, cells - first);
        std::size_t n = 0;
        std::fill(COORDS.begin(), COORDS.begin() + static_cast<std::ptrdiff_t>(2 * m),
                  std::bit_cast<real4>(NOVALUE));
        auto write_block = [&] {
          for (std::size_t k = 0; k < n; ++k) {
            const std::size_t q = first + k;
            if (std::bit_cast<std::uint32_t>(COORDS[2 * k]) != NOVALUE) XCOORD = COORDS[2 * k];
            if (std::bit_cast<std::uint32_t>(COORDS[2 * k + 1]) != NOVALUE) YCOORD = COORDS[2 * k + 1];
            CELLS[2 * k] = static_cast<int4>(q / NCOL) + 1;  // IR
            CELLS[2 * k + 1] = static_cast<int4>(q % NCOL) + 1;  // IC
            VALUES[3 * k] = XCOORD;
            VALUES[3 * k + 1] = YCOORD;
            VALUES[3 * k + 2] = BUF[q];  // BUF(IC, IR)
          }
          io::write_list_rows(25, CELLS.data(), 2, VALUES.data(), 3, n);
        };
        try {
          io::read_list_rows(26, IDS.data(), 3, COORDS.data(), 2, m, n);
        } catch (...) {
          write_block();
          throw;
        }
        write_block();
      }
    }
    if (ISTRESS == STRESS) break;  // the head set wanted has been read
  }
}

}  // namespace brevonix
