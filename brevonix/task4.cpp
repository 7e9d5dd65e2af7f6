// Task 4 (RIVFLX): river leakage summed per river station and stress period. Every river
// cell of the river list takes the head of its own layer from the binary head file for the
// period (FINDHEAD), its flux goes to every station its reach is flagged for, and the sums
// are written as a table with one row per station and one column per stress period.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "brevonix.hpp"

namespace brevonix {
namespace {

int4 NSTAT = 0, NRECH = 0;
std::vector<io::Chars<20>> STAT;       // station names, station i at STAT[i - 1]
// STATFLG(reach, station): the flags of the reaches that have a reach record, a row of NSTAT
// flags per reach, STATFLG(R, K) at FLAGS[ROWOF[R] + K - 1]. A reach without a record
// contributes to no station.
std::unordered_map<int4, std::size_t> ROWOF;
std::vector<int4> FLAGS;
// RIVFLUX(station, period) at RIVFLUX[(I - 1) * NSTAT + K - 1], one period after the other
// as the river list gives them.
std::vector<real4> RIVFLUX;
int4 MAXRIV = 0, NRIV = 0;
int4 LAY = 0, ROW = 0, COL = 0, REACH = 0;
real4 STAGE = 0, COND = 0, RBOT = 0;
real4 HEAD = 0, FLUX = 0;
std::vector<real4> BUF;                // one layer, for FINDHEAD

int4 station_number = 0;               // columns 1 to 3 of a station record, not used
int4 R = 0;                            // reach number of the reach record read last

// The task's state starts at zero at each call, as in a run of its own: a second call in one
// process reads none of the stations, flags, sums or heads of the first, and its BUF is sized
// for its own grid.
void start() {
  NSTAT = 0;
  NRECH = 0;
  STAT.clear();
  ROWOF.clear();
  FLAGS.clear();
  RIVFLUX.clear();
  MAXRIV = 0;
  NRIV = 0;
  LAY = ROW = COL = REACH = 0;
  STAGE = COND = RBOT = 0;
  HEAD = FLUX = 0;
  BUF.clear();
  station_number = 0;
  R = 0;
}

// The reach number with its sign dropped (the most negative integer keeps its value).
int4 absolute(int4 r) { return r < 0 && r != INT32_MIN ? -r : r; }

// "statchar.dat": four records passed over, NSTAT and NRECH, the station names, one record
// passed over, then the reach records with their flags per station.
void read_stations() {
  for (int i = 0; i < 4; ++i) io::read(20, io::LIST);
  io::read(20, io::LIST, NSTAT, NRECH);
  for (int4 i = 1; i <= NSTAT; ++i) {
    STAT.emplace_back();
    io::read(20, "(I3,A20)", station_number, STAT.back());
  }
  io::read(20, io::LIST);
  for (int4 n = 1; n <= NRECH; ++n) {
    io::Read rd(20, io::LIST);
    rd(R);  // a null value keeps the reach of the record before
    if (NSTAT > 0) {
      const std::size_t nstat = static_cast<std::size_t>(NSTAT);
      auto [at, added] = ROWOF.try_emplace(R, FLAGS.size());
      if (added) FLAGS.resize(FLAGS.size() + nstat, 0);
      rd(std::span<int4>(FLAGS.data() + at->second, nstat));
    }
    rd.end();
  }
}

}  // namespace

void RIVFLX(const Name& NAME, const Name& RIVFILE, int4 STRESS) {
  start();
  Name HDNAME = MKNAME(NAME, ".hd");
  Name BASNAME = MKNAME(NAME, ".bas");
  Name RIVNAME = MKNAME(NAME, ".riv");
  int4 NLAY = 0, NROW = 0, NCOL = 0;
  RDGRID(BASNAME, NLAY, NROW, NCOL);

  io::OPEN(20, {.file = "statchar.dat", .status = io::Status::Old});
  io::OPEN(21, {.file = RIVNAME.view(), .status = io::Status::Old});
  io::OPEN(22, {.file = RIVFILE.view(), .status = io::Status::Unknown});

  GROWING("statchar.dat", read_stations);
  io::read(21, io::LIST, MAXRIV);

  const std::size_t nstat = NSTAT > 0 ? static_cast<std::size_t>(NSTAT) : 0;
  for (int4 I = 1; I <= STRESS; ++I) {
    io::read(21, io::LIST, NRIV);
    GROWING(trimmed(RIVNAME), [&] { RIVFLUX.resize(RIVFLUX.size() + nstat, 0.0f); });
    real4* period = RIVFLUX.data() + static_cast<std::size_t>(I - 1) * nstat;
    for (int4 n = 1; n <= NRIV; ++n) {
      io::read(21, io::LIST, LAY, ROW, COL, STAGE, COND, RBOT, REACH);
      if (BUF.empty()) ALLOC(BUF, 1, NROW, NCOL, trimmed(HDNAME));
      FINDHEAD(BUF.data(), HDNAME, I, 1, LAY, ROW, COL, HEAD, NROW, NCOL);
      if (HEAD > RBOT) {
        FLUX = (HEAD - STAGE) * COND;
      } else {
        FLUX = (RBOT - STAGE) * COND;
      }
      REACH = absolute(REACH);
      if (nstat == 0) continue;
      auto flags = ROWOF.find(REACH);
      if (flags == ROWOF.end()) continue;  // a reach without a record feeds no station
      for (std::size_t K = 1; K <= nstat; ++K)
        if (FLAGS[flags->second + K - 1] == 1) period[K - 1] = period[K - 1] + FLUX;
    }
  }

  // The heading and the station rows hold one field of 10 per stress period, all on one
  // record (twelve fields as long as the periods fit them).
  const std::string periods = std::to_string(STRESS > 12 ? STRESS : 12);
  {
    const std::string heading_format = "(A20," + periods + "I10)";
    io::Write heading(22, std::string_view(heading_format));
    heading("River station");
    for (int4 I = 1; I <= STRESS; ++I) heading(I);
    heading.end();
  }
  const std::string station_format = "(A20," + periods + "F10.0)";
  // a station row's sums, no more than RIVFLUX holds
  std::vector<real4> sums(nstat > 0 && STRESS > 0 ? static_cast<std::size_t>(STRESS) : 0);
  for (std::size_t J = 1; J <= nstat; ++J) {
    for (std::size_t I = 1; I <= sums.size(); ++I) sums[I - 1] = RIVFLUX[(I - 1) * nstat + J - 1];
    io::write(22, std::string_view(station_format), STAT[J - 1], std::span<const real4>(sums));
  }
}

}  // namespace brevonix
