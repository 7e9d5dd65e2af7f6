// tarsolen: archives aquifer heads between weekly model runs. Steps through the
// basic-package file "modbas.inp" to learn each layer's starting-head format, appends the
// heads of the last run ("modohd.dat") to the archive "modhd.dat" as the heads of week WEEK,
// and writes them as text starting heads ("modihd.inp") for the next run.

#include <algorithm>
#include <cstdint>

#include "tarsolen.hpp"

namespace tarsolen {
namespace {

int4 NLAY = 0, NROW = 0, NCOL = 0;
int4 IN = 0;
bool CONSTANT[100];
io::Chars<20> IHDFMT[MAXLAY];
int4 WEEK = 0;
real4 GARB = 0;

// Header of the current layer record.
int4 KSTP = 0, KPER = 0;
real4 PERTIM = 0, TOTIM = 0;
io::Chars<16> TEXT;
int4 ILAY = 0;

// Array of the current layer record: HEAD[I - 1][J - 1] is row I, column J.
real4 HEAD[MAXROW][MAXCOL];

int4 K = 0, I = 0;

// One row of the current layer record: columns 1 to NCOL of row I.
std::span<real4> ROW(int4 row) {
  return {HEAD[row - 1], static_cast<std::size_t>(std::max(NCOL, 0))};
}

// Reads one layer record from `unit`: the header, then the array of NROW rows of NCOL
// values as the header gives them. A header naming more rows or columns than HEAD holds
// ends the run before its array is read.
void RDLAYER(int4 unit, std::string_view file) {
  io::read(unit, io::UNFORMATTED, KSTP, KPER, PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY);
  if (NROW > MAXROW || NCOL > MAXCOL) io::fail_program(E6611, "READ", file);
  io::Read array(unit, io::UNFORMATTED);
  for (I = 1; I <= NROW; ++I) array(ROW(I));
  array.end();
}

void main_program() {
  io::write(io::STAR, "(/,21('*'),' Archiving MOFLOW Aquifer Heads V3.0 ',21('*'))");

  std::fill(std::begin(CONSTANT), std::end(CONSTANT), true);
  IN = 20;

  // The grid and the per-layer arrays of the basic-package file.
  io::OPEN(20, {.file = "modbas.inp", .status = io::Status::Old});
  io::read(20, io::LIST);
  io::read(20, io::LIST);
  io::read(20, io::LIST, NLAY, NROW, NCOL);
  if (NLAY > MAXLAY) io::fail_program(E6610, "READ", "modbas.inp");
  if (NROW > MAXROW || NCOL > MAXCOL) io::fail_program(E6611, "READ", "modbas.inp");
  io::read(20, io::LIST);
  io::read(20, io::LIST);
  for (K = 1; K <= NLAY; ++K) U2DINT(NROW, NCOL, IN);
  io::read(20, io::LIST);
  for (K = 1; K <= NLAY; ++K) U2DREL(NROW, NCOL, IN, CONSTANT[K - 1], IHDFMT[K - 1]);

  io::OPEN(21, {.file = "modohd.dat",
                .status = io::Status::Old,
                .access = io::Access::Sequential,
                .form = io::Form::Unformatted});
  io::OPEN(22, {.file = "modihd.inp", .status = io::Status::Unknown});
  io::OPEN(23, {.file = "modhd.dat", .status = io::Status::Unknown, .form = io::Form::Unformatted});
  io::OPEN(24, {.file = "run.mod", .status = io::Status::Old});

  // The week just simulated.
  io::read(24, io::LIST);
  io::read(24, io::LIST);
  io::read(24, io::LIST, GARB, GARB, WEEK);
  io::CLOSE(24);

  // Position the archive after week WEEK - 1.
  const std::int64_t ARCHIVED = (static_cast<std::int64_t>(WEEK) - 1) * NLAY;
  for (std::int64_t L = 1; L <= ARCHIVED; ++L) RDLAYER(23, "modhd.dat");

  // This run's layers: into the starting heads of the next run and onto the archive.
  for (K = 1; K <= NLAY; ++K) {
    RDLAYER(21, "modohd.dat");
    if (!CONSTANT[K - 1]) {
      for (I = 1; I <= NROW; ++I) io::write(22, IHDFMT[K - 1].view(), ROW(I));
    }
    io::write(23, io::unformatted_length(44), KSTP, WEEK, PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY);
    io::Write array(23, io::UNFORMATTED);
    for (I = 1; I <= NROW; ++I) array(ROW(I));
    array.end();
  }

  // The completion note claims the week only once the starting heads and the archive are
  // on disk: a run that fails or is killed before leaves the note of the last complete run.
  io::FLUSH(22);
  io::FLUSH(23);

  io::OPEN(28, {.file = "PAT.DAT"});
  io::write(28, io::LIST, io::Chars<20>("Brevonix completed"), WEEK);
  io::CLOSE(28);
}

}  // namespace
}  // namespace tarsolen

int main(int argc, char** argv) { return io::run(argc, argv, tarsolen::main_program); }
