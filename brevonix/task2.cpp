// Task 2 (MKXYZ): the LAYER-th record of the STRESS-th head set of the binary head file as
// an x-y-z list: row, column, x and y of the cell from "grd3char.dat", and its head.

#include <algorithm>
#include <iterator>
#include <vector>

#include "brevonix.hpp"

namespace brevonix {
namespace {

// The array of the layer record read last, BUF(column, row) with the column index running
// fastest: BUF[(IR - 1) * NCOL + IC - 1].
std::vector<real4> BUF;

// The items of a record of "grd3char.dat": GRIDUID, ROW and COL (read and not used), XCOORD
// and YCOORD. A null value in a record leaves its item as the record before it left it, 0
// in the first.
int4 IDS[3] = {0, 0, 0};
real4 COORDS[2] = {0, 0};  // XCOORD, YCOORD

// The task's state starts at zero at each call, as in a run of its own: in a second call in
// one process a null value of the first grid record leaves its item 0, not the value of the
// first call's last record.
void start() {
  BUF.clear();
  std::fill(std::begin(IDS), std::end(IDS), 0);
  std::fill(std::begin(COORDS), std::end(COORDS), 0.0f);
}

// The record written for the cell of each record of "grd3char.dat", the cells taken in the
// order of BUF: row and column of the cell, the x and y the record read gave, its head.
class CellRecords final : public io::ListMaker {
 public:
  CellRecords(int4 ncol, const real4* heads) : ncol_(static_cast<std::size_t>(ncol)), heads_(heads) {}
  void make(std::size_t first, std::size_t n, const int4*, const real4* xy, int4* cells,
            real4* values) const override {
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t q = first + k;
      cells[2 * k] = static_cast<int4>(q / ncol_) + 1;      // IR
      cells[2 * k + 1] = static_cast<int4>(q % ncol_) + 1;  // IC
      values[3 * k] = xy[2 * k];                            // XCOORD
      values[3 * k + 1] = xy[2 * k + 1];                    // YCOORD
      values[3 * k + 2] = heads_[q];                        // BUF(IC, IR)
    }
  }

 private:
  std::size_t ncol_;
  const real4* heads_;
};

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
      // a record of "grd3char.dat" read, as one list-directed READ, and its x-y-z record
      // written, for each cell
      const std::size_t cells = NROW > 0 && NCOL > 0 ? static_cast<std::size_t>(NROW) * NCOL : 0;
      io::transform_list_rows(26, IDS, 3, COORDS, 2, 25, 2, 3, cells, CellRecords(NCOL, BUF.data()));
    }
    if (ISTRESS == STRESS) break;  // the head set wanted has been read
  }
}

}  // namespace brevonix
