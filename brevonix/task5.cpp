// Task 5: not built yet.

#include "brevonix.hpp"

namespace brevonix {

void MKARC(const Name& NAME, const Name& ARCFILE, int4 STRESS) {
  (void)ARCFILE;
  (void)STRESS;
  io::fail_program(6699, "READ", trimmed(NAME));
}

}  // namespace brevonix
