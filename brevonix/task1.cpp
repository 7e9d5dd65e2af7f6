// Task 1 (MKGHB): general-head-boundary input for MODFLOW, one block of boundary cells per
// stress period. A boundary cell takes its fixed head, or the weighted average of the heads
// of its group of linked cells in the head set of the period. Every cell passes through the
// work file "temp.dat" on its way to the file written.

#include <vector>

#include "brevonix.hpp"

namespace brevonix {
namespace {

inline constexpr const char* CELLFMT = "(3I10,F10.2,F10.0)";

int4 L = 0, R = 0, C = 0, TMP = 0, NGHBUID = 0;
real4 THEAD = 0, COND = 0;
int4 GHBUID = 0, LSROW = 0, LSCOL = 0;
real4 INVDIST = 0;
real4 HEAD = 0, HEADFCT = 0, SUMDIST = 0;
// Heads of the current stress period, BUF(layer, column, row): the head of layer L, row R
// and column C at BUF[((L - 1) * NROW + R - 1) * NCOL + C - 1], each array record as it
// stands in the file.
std::vector<real4> BUF;
int4 GHB = 0, MXGHB = 0;

// The task's state starts at zero at each call, as in a run of its own: in a second call in
// one process a null value of a first record leaves its item 0, not the value of the first
// call's last record.
void start() {
  L = R = C = TMP = NGHBUID = 0;
  THEAD = COND = 0;
  GHBUID = LSROW = LSCOL = 0;
  INVDIST = 0;
  HEAD = HEADFCT = SUMDIST = 0;
  BUF.clear();
  GHB = MXGHB = 0;
}

// The next head set into BUF. At the end of the head file the layers not read keep their
// heads.
void read_head_set(int4 NLAY, int4 NROW, int4 NCOL) {
  Header h;  // read with each layer record and not used
  for (int4 I = 1; I <= NLAY; ++I) {
    if (!RDHEADER_END(23, h)) return;
    read_array(BUF.data(), I, NROW, NCOL);
  }
}

// The weighted average of the heads of the group NGHBUID that begins at the current record
// of "ghbdchar.dat", in layer L. The group is counted, stepped back over and read again;
// the file is left after its last record.
void average_group(int4 NLAY, int4 NROW, int4 NCOL) {
  int4 count = 0;
  while (io::read_end(21, io::LIST, GHBUID) && GHBUID == NGHBUID) count = count + 1;
  // back over the record (or the end of the file) that ended the count, then the group
  for (int4 k = 0; k <= count; ++k) io::BACKSPACE(21);

  HEADFCT = 0.0f;
  SUMDIST = 0.0f;
  for (int4 k = 1; k <= count; ++k) {
    io::read(21, io::LIST, GHBUID, LSROW, LSCOL, INVDIST);
    SUMDIST = SUMDIST + INVDIST;
    if (L < 1 || L > NLAY) io::fail_program(E6609, "READ", "ghbchar.dat");
    if (LSROW < 1 || LSROW > NROW || LSCOL < 1 || LSCOL > NCOL)
      io::fail_program(E6609, "READ", "ghbdchar.dat");
    const std::size_t at = (static_cast<std::size_t>(L - 1) * static_cast<std::size_t>(NROW) +
                            static_cast<std::size_t>(LSROW - 1)) * static_cast<std::size_t>(NCOL) +
                           static_cast<std::size_t>(LSCOL - 1);
    HEADFCT = HEADFCT + BUF[at] * INVDIST;
  }
  HEAD = HEADFCT / SUMDIST;
}

}  // namespace

void MKGHB(const Name& LSNAME, const Name& SSGHB, int4 STRESS) {
  start();
  io::OPEN(21, {.file = "ghbdchar.dat", .status = io::Status::Old});
  io::OPEN(22, {.file = "ghbchar.dat", .status = io::Status::Old});
  io::OPEN(25, {.file = "temp.dat", .status = io::Status::Unknown});
  io::OPEN(26, {.file = SSGHB.view(), .status = io::Status::Unknown});
  Name HDNAME = MKNAME(LSNAME, ".hd");
  Name BASNAME = MKNAME(LSNAME, ".bas");
  io::OPEN(23, {.file = HDNAME.view(), .status = io::Status::Old, .form = io::Form::Unformatted});
  int4 NLAY = 0, NROW = 0, NCOL = 0;
  RDGRID(BASNAME, NLAY, NROW, NCOL);
  if (STRESS >= 1) ALLOC(BUF, NLAY, NROW, NCOL, trimmed(HDNAME));

  MXGHB = 0;
  for (int4 STR = 1; STR <= STRESS; ++STR) {
    GHB = 0;
    read_head_set(NLAY, NROW, NCOL);
    while (io::read_end(22, io::LIST, L, R, C, THEAD, COND, TMP, NGHBUID)) {
      if (TMP > 0) {
        average_group(NLAY, NROW, NCOL);
      } else {
        HEAD = THEAD;
      }
      io::write(25, CELLFMT, L, R, C, HEAD, COND);
      GHB = GHB + 1;
      if (MXGHB < GHB) MXGHB = GHB;
    }

    io::REWIND(25);
    if (STR == 1) io::write(26, "(2I10)", MXGHB, 0);
    io::write(26, "(2I10)", GHB);
    for (int4 n = 1; n <= GHB; ++n) {
      io::read(25, io::LIST, L, R, C, HEAD, COND);
      io::write(26, CELLFMT, L, R, C, HEAD, COND);
    }
    io::CLOSE(25);
    io::OPEN(25, {.file = "temp.dat", .status = io::Status::Unknown});
    io::REWIND(21);
    io::REWIND(22);
  }
  io::CLOSE(25);
  io::CLOSE(21);
}

}  // namespace brevonix
