// tarsolen: archives aquifer heads between weekly model runs. Steps through the
// basic-package file "modbas.inp" to learn each layer's starting-head format, appends the
// heads of the last run ("modohd.dat") to the archive "modhd.dat" as the heads of week WEEK,
// and writes them as text starting heads ("modihd.inp") for the next run.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

#include "tarsolen.hpp"

namespace tarsolen {
namespace {

int4 NLAY = 0, NROW = 0, NCOL = 0;
int4 IN = 0;
// Per layer K, at K - 1, one entry for each layer whose starting-head array has been read:
// CONSTANT true when the layer's starting heads are not written as text, IHDFMT the format
// text of its control record. They grow a layer at a time, in place.
std::deque<bool> CONSTANT;
std::deque<io::Chars<20>> IHDFMT;
int4 WEEK = 0;
real4 GARB = 0;

// Header of the current layer record.
int4 KSTP = 0, KPER = 0;
real4 PERTIM = 0, TOTIM = 0;
io::Chars<16> TEXT;
int4 ILAY = 0;

// Array of the current layer record, NROW rows of NCOL values as its header gives them: row
// I, column J is HEAD[(I - 1) * NCOL + J - 1]. It holds one layer, the largest read so far.
Scratch<real4> HEADS;
std::span<real4> HEAD;

int4 K = 0, I = 0;

// One row of the current layer record: columns 1 to NCOL of row I.
std::span<real4> ROW(int4 row) {
  const std::size_t ncol = NCOL > 0 ? static_cast<std::size_t>(NCOL) : 0;
  return HEAD.subspan(static_cast<std::size_t>(row - 1) * ncol, ncol);
}

// Reads one layer record from `unit` into HEAD: the header, then the array of NROW rows of
// NCOL values as the header gives them.
void RDLAYER(int4 unit) {
  io::read(unit, io::UNFORMATTED, KSTP, KPER, PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY);
  HEAD = HEADS.get(NROW, NCOL, unit);
  io::Read array(unit, io::UNFORMATTED);
  if (NCOL > 0)
    for (I = 1; I <= NROW; ++I) array(ROW(I));
  array.end();
}

// Passes over one layer record of `unit`, reading it as RDLAYER does (its array must hold
// NROW x NCOL values) into one row, since its values are not used.
void SKIPLAYER(int4 unit) {
  io::read(unit, io::UNFORMATTED, KSTP, KPER, PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY);
  std::span<real4> row = HEADS.get(1, NCOL, unit);
  io::Read array(unit, io::UNFORMATTED);
  if (NCOL > 0)
    for (I = 1; I <= NROW; ++I) array(row);
  array.end();
}

// Reads the header of every layer record of this run (unit 21) before anything of the week
// is written: one whose NCOL or NROW differ from the grid of "modbas.inp" ends the run with
// F6634, the archive, "modihd.inp" and "PAT.DAT" as they were. The arrays are passed over
// unread, and the unit is rewound for the copy. A record that cannot be read is left to the
// copy, which meets it as it always has.
void CHECKGRID(int4 GRIDROW, int4 GRIDCOL) {
  // a pipe or a device cannot be read twice: its records are copied as they come
  std::error_code ec;
  if (!std::filesystem::is_regular_file("modohd.dat", ec)) return;
  // one READ of unit 21 with END=: false at the end of the file or when it cannot be read
  const auto readable = [](auto&&... items) {
    try {
      return io::read_end(21, io::UNFORMATTED, items...);
    } catch (const io::RunTimeError&) {
      return false;
    }
  };
  for (int4 L = 1; L <= NLAY; ++L) {
    int4 HNCOL = 0, HNROW = 0;
    if (!readable(KSTP, KPER, PERTIM, TOTIM, TEXT, HNCOL, HNROW, ILAY)) break;
    if (HNCOL != GRIDCOL || HNROW != GRIDROW) {
      const std::string text = std::string(E6634.message) + ": layer record " + std::to_string(L) +
                               " has NROW " + std::to_string(HNROW) + " x NCOL " + std::to_string(HNCOL) +
                               ", modbas.inp NROW " + std::to_string(GRIDROW) + " x NCOL " +
                               std::to_string(GRIDCOL);
      io::fail_on_unit({E6634.number, text.c_str()}, "READ", 21);
    }
    if (!readable()) break;
  }
  io::REWIND(21);
}

void main_program() {
  io::write(io::STAR, "(/,21('*'),' Archiving MOFLOW Aquifer Heads V3.0 ',21('*'))");

  IN = 20;

  // The grid and the per-layer arrays of the basic-package file.
  io::OPEN(20, {.file = "modbas.inp", .status = io::Status::Old});
  io::read(20, io::LIST);
  io::read(20, io::LIST);
  io::read(20, io::LIST, NLAY, NROW, NCOL);
  const int4 GRIDROW = NROW, GRIDCOL = NCOL;
  io::read(20, io::LIST);
  io::read(20, io::LIST);
  for (K = 1; K <= NLAY; ++K) U2DINT(NROW, NCOL, IN);
  io::read(20, io::LIST);
  for (K = 1; K <= NLAY; ++K) {
    holding(IN, [] {
      CONSTANT.push_back(true);
      IHDFMT.emplace_back();
    });
    U2DREL(NROW, NCOL, IN, CONSTANT[K - 1], IHDFMT[K - 1]);
  }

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
  for (std::int64_t L = 1; L <= ARCHIVED; ++L) SKIPLAYER(23);

  // This run's layers must have the grid of modbas.inp (SKIPLAYER has set NROW and NCOL from
  // the archive's headers since).
  CHECKGRID(GRIDROW, GRIDCOL);

  // This run's layers: into the starting heads of the next run and onto the archive.
  for (K = 1; K <= NLAY; ++K) {
    RDLAYER(21);
    if (!CONSTANT[K - 1]) {
      for (I = 1; I <= NROW; ++I) io::write(22, IHDFMT[K - 1].view(), ROW(I));
    }
    io::write(23, io::unformatted_length(44), KSTP, WEEK, PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY);
    io::Write array(23, io::UNFORMATTED);
    if (NCOL > 0)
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

namespace tarsolen {
namespace {

constexpr std::string_view kHelp =
    "Usage: tarsolen\n"
    "Archives the heads of a weekly MODFLOW run, in the current directory: reads the grid and the\n"
    "starting-head formats from modbas.inp, the week from run.mod and the heads of the last run\n"
    "from modohd.dat; appends them to the archive modhd.dat as week WEEK (created when missing),\n"
    "writes them as starting heads to modihd.inp, and notes the week in PAT.DAT once both are on\n"
    "disk.\n"
    "Exit status 0 when done, 1 after a run-time error, which is reported on standard error.\n"
    "The user guide, chapter 3 (errors in chapter 5): docs/guide.md of the sources, installed as\n"
    "PREFIX/share/doc/modflow_suite/docs/guide.md.\n";
constexpr std::string_view kVersion = "tarsolen 1.0.0 (Archiving MOFLOW Aquifer Heads V3.0)\n";

}  // namespace
}  // namespace tarsolen

int main(int argc, char** argv) {
  return io::run(argc, argv, tarsolen::main_program, tarsolen::kHelp, tarsolen::kVersion);
}
