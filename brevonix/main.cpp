// The main program of brevonix: reads the control file and performs the one task it names.

#include "brevonix.hpp"

namespace brevonix {
namespace {

int4 TASK = 0, STRESS = 0, LAYER = 0;
Name INPUT, OUTPUT;

void main_program() {
  io::OPEN(20, {.file = "brevonix.dat", .status = io::Status::Old});
  io::read(20, io::LIST, TASK);
  io::read(20, "(A)", INPUT);
  io::read(20, io::LIST, STRESS);
  io::read(20, "(A)", OUTPUT);
  if (TASK == 1) {
    MKGHB(INPUT, OUTPUT, STRESS);
  } else if (TASK == 2) {
    io::read(20, io::LIST, LAYER);
    MKXYZ(INPUT, OUTPUT, STRESS, LAYER);
  } else if (TASK == 3) {
    MKHYD(INPUT, OUTPUT, STRESS);
  } else if (TASK == 4) {
    RIVFLX(INPUT, OUTPUT, STRESS);
  } else if (TASK == 5) {
    MKARC(INPUT, OUTPUT, STRESS);
  }
  // any other task number: nothing to do
}

}  // namespace
}  // namespace brevonix

int main(int argc, char** argv) { return io::run(argc, argv, brevonix::main_program); }
