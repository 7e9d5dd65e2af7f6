// The main program of brevonix: reads the control file and performs the one task it names.

#include <string_view>

#include "brevonix.hpp"

namespace brevonix {
namespace {

// A null value in a list-directed record leaves its item as it was, so these zeros are what the
// tasks then get: TASK 0 matches no branch, and STRESS 0 gives the period loops of tasks 1 to 4 no
// pass.
int4 TASK = 0, STRESS = 0, LAYER = 0;
Name INPUT, OUTPUT;

void main_program() {
  io::OPEN(20, {.file = "brevonix.dat", .status = io::Status::Old});
  io::read(20, io::LIST, TASK);
  // A base name: the tasks put their extensions at its first blank, so "model" becomes "model.hd"
  // and "model.bas".
  io::read(20, "(A)", INPUT);
  io::read(20, io::LIST, STRESS);
  io::read(20, "(A)", OUTPUT);
  if (TASK == 1) {
    MKGHB(INPUT, OUTPUT, STRESS);
  } else if (TASK == 2) {
    // Only this task takes a fifth record. A LAYER outside 1 to NLAY matches no layer record, so
    // no list rows are written.
    io::read(20, io::LIST, LAYER);
    MKXYZ(INPUT, OUTPUT, STRESS, LAYER);
  } else if (TASK == 3) {
    // OUTPUT is a base name here, extended to ".whp" for the cell list read and ".wp1" onwards for
    // the files written.
    MKHYD(INPUT, OUTPUT, STRESS);
  } else if (TASK == 4) {
    // RIVFLX opens "statchar.dat" on unit 20 as well, so everything needed from the control file
    // must be read before this call.
    RIVFLX(INPUT, OUTPUT, STRESS);
  } else if (TASK == 5) {
    MKARC(INPUT, OUTPUT, STRESS);
  }
  // any other task number: nothing to do
}

}  // namespace
}  // namespace brevonix

namespace brevonix {
namespace {

constexpr std::string_view kHelp =
    "Usage: brevonix\n"
    "Performs the one task that the control file brevonix.dat (in the current directory) names,\n"
    "on the binary head file NAME.hd and the basic-package file NAME.bas of a MODFLOW model:\n"
    "  1  general-head-boundary input with heads averaged from simulated heads\n"
    "     (reads ghbdchar.dat, ghbchar.dat, temp.dat)\n"
    "  2  the heads of one layer as an x-y-z list (reads grd3char.dat)\n"
    "  3  hydrographs of the cells listed in BASE.whp, written to BASE.wp1, BASE.wp2, ...\n"
    "  4  river leakage per river station and stress period (reads statchar.dat, NAME.riv)\n"
    "  5  the heads of all layers of one head set as a table, one line per cell\n"
    "Words on the command line serve as file names where the control file leaves one blank.\n"
    "Exit status 0 when done, 1 after a run-time error, which is reported on standard error.\n"
    "The user guide, chapter 2 (errors in chapter 5): docs/guide.md of the sources, installed as\n"
    "PREFIX/share/doc/modflow_suite/docs/guide.md.\n";
constexpr std::string_view kVersion = "brevonix 1.0.0\n";

}  // namespace
}  // namespace brevonix

int main(int argc, char** argv) {
  return io::run(argc, argv, brevonix::main_program, brevonix::kHelp, brevonix::kVersion);
}
