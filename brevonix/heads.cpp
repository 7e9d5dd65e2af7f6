// Head records of a binary head file and the head lookup FINDHEAD.

#include "brevonix.hpp"

namespace brevonix {

void RDHEADER(int4 unit, Header& h) {
  io::read(unit, io::UNFORMATTED, h.KSTP, h.KPER, h.PERTIM, h.TOTIM, h.TEXT, h.NCOL, h.NROW,
           h.ILAY);
}

bool RDHEADER_END(int4 unit, Header& h) {
  return io::read_end(unit, io::UNFORMATTED, h.KSTP, h.KPER, h.PERTIM, h.TOTIM, h.TEXT, h.NCOL,
                      h.NROW, h.ILAY);
}

void FINDHEAD(real4* BUF, const Name& NAM, int4 STR, int4 TSP, int4 LAY, int4 ROW, int4 COL,
              real4& HEAD, int4 NROW, int4 NCOL) {
  (void)TSP;  // the time step takes no part in the match
  if (NROW < 0 || NCOL < 0 || static_cast<long long>(NROW) * NCOL > MAXCELLS)
    io::fail_program(6604, "READ", trimmed(NAM));
  if (ROW < 1 || ROW > NROW || COL < 1 || COL > NCOL) io::fail_program(6609, "READ", trimmed(NAM));
  io::OPEN(23, {.file = NAM.view(), .status = io::Status::Old, .form = io::Form::Unformatted});
  Header h;
  while (RDHEADER_END(23, h)) {
    io::Read rd(23, io::UNFORMATTED);
    for (int4 IR = 1; IR <= NROW; ++IR) rd(std::span<real4>(BUF + (IR - 1) * NCOL, NCOL));
    rd.end();
    if (h.KPER == STR && h.ILAY == LAY) {
      HEAD = BUF[(ROW - 1) * NCOL + COL - 1];
      break;
    }
  }
  io::CLOSE(23);
}

}  // namespace brevonix
