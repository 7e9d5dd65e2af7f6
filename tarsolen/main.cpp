// tarsolen: not built yet.

#include "io.hpp"

namespace {
void main_program() { io::fail_program(6699, "OPEN", "tarsolen"); }
}  // namespace

int main(int argc, char** argv) { return io::run(argc, argv, main_program); }
