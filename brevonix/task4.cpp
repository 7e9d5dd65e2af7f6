// Task 4 (RIVFLX): river leakage summed per river station and stress period. Every river
// cell of the river list takes the head of its own layer from the binary head file for the
// period (FINDHEAD), its flux goes to every station its reach is flagged for, and the sums
// are written as a table with one row per station and one column per stress period.

#include <cstdint>

#include "brevonix.hpp"

namespace brevonix {
namespace {

inline constexpr int4 MAXSTAT = 50;   // stations
inline constexpr int4 MAXRECH = 50;   // reach numbers 1 to 50
inline constexpr int4 MAXPER = 12;    // stress periods reported

int4 NSTAT = 0, NRECH = 0;
io::Chars<20> STAT[MAXSTAT];           // station names, station i at STAT[i - 1]
int4 STATFLG[MAXRECH][MAXSTAT];        // STATFLG(reach, station) at STATFLG[R - 1][K - 1]
real4 RIVFLUX[MAXSTAT][MAXPER];        // RIVFLUX(station, period) at RIVFLUX[K - 1][I - 1]
int4 MAXRIV = 0, NRIV = 0;
int4 LAY = 0, ROW = 0, COL = 0, REACH = 0;
real4 STAGE = 0, COND = 0, RBOT = 0;
real4 HEAD = 0, FLUX = 0;
real4 BUF[MAXCELLS];                   // one layer, for FINDHEAD

int4 station_number = 0;               // columns 1 to 3 of a station record, not used
int4 R = 0;                            // reach number of the reach record read last

// The reach number with its sign dropped (the most negative integer keeps its value).
int4 absolute(int4 r) { return r < 0 && r != INT32_MIN ? -r : r; }

// "statchar.dat": four records passed over, NSTAT and NRECH, the station names, one record
// passed over, then the reach records with their flags per station.
void read_stations() {
  for (int i = 0; i < 4; ++i) io::read(20, io::LIST);
  io::read(20, io::LIST, NSTAT, NRECH);
  for (int4 i = 1; i <= NSTAT; ++i) {
    if (i > MAXSTAT) io::fail_program(E6605, "READ", "statchar.dat");
    io::read(20, "(I3,A20)", station_number, STAT[i - 1]);
  }
  io::read(20, io::LIST);
  for (int4 n = 1; n <= NRECH; ++n) {
    io::Read rd(20, io::LIST);
    rd(R);  // a null value keeps the reach of the record before
    if (NSTAT > 0) {
      if (R < 1 || R > MAXRECH) io::fail_program(E6606, "READ", "statchar.dat");
      rd(std::span<int4>(STATFLG[R - 1], static_cast<std::size_t>(NSTAT)));
    }
    rd.end();
  }
}

}  // namespace

void RIVFLX(const Name& NAME, const Name& RIVFILE, int4 STRESS) {
  Name HDNAME = MKNAME(NAME, ".hd");
  Name BASNAME = MKNAME(NAME, ".bas");
  Name RIVNAME = MKNAME(NAME, ".riv");
  int4 NLAY = 0, NROW = 0, NCOL = 0;
  RDGRID(BASNAME, NLAY, NROW, NCOL);

  io::OPEN(20, {.file = "statchar.dat", .status = io::Status::Old});
  io::OPEN(21, {.file = RIVNAME.view(), .status = io::Status::Old});
  io::OPEN(22, {.file = RIVFILE.view(), .status = io::Status::Unknown});

  read_stations();
  io::read(21, io::LIST, MAXRIV);

  for (int4 I = 1; I <= STRESS; ++I) {
    io::read(21, io::LIST, NRIV);
    for (int4 n = 1; n <= NRIV; ++n) {
      io::read(21, io::LIST, LAY, ROW, COL, STAGE, COND, RBOT, REACH);
      FINDHEAD(BUF, HDNAME, I, 1, LAY, ROW, COL, HEAD, NROW, NCOL);
      if (HEAD > RBOT) {
        FLUX = (HEAD - STAGE) * COND;
      } else {
        FLUX = (RBOT - STAGE) * COND;
      }
      REACH = absolute(REACH);
      for (int4 K = 1; K <= NSTAT; ++K) {
        if (REACH < 1 || REACH > MAXRECH) io::fail_program(E6606, "READ", trimmed(RIVNAME));
        if (STATFLG[REACH - 1][K - 1] == 1) {
          if (I > MAXPER) io::fail_program(E6607, "READ", trimmed(RIVNAME));
          RIVFLUX[K - 1][I - 1] = RIVFLUX[K - 1][I - 1] + FLUX;
        }
      }
    }
  }

  if (STRESS > MAXPER) io::fail_program(E6607, "WRITE", trimmed(RIVFILE));
  {
    io::Write heading(22, "(A20,12I10)");
    heading("River station");
    for (int4 I = 1; I <= STRESS; ++I) heading(I);
    heading.end();
  }
  const std::size_t periods = STRESS > 0 ? static_cast<std::size_t>(STRESS) : 0;
  for (int4 J = 1; J <= NSTAT; ++J)
    io::write(22, "(A20,12F10.0)", STAT[J - 1],
              std::span<const real4>(RIVFLUX[J - 1], periods));
}

}  // namespace brevonix
