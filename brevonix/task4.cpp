// Task 4: not built yet.

#include "brevonix.hpp"

namespace brevonix {

void RIVFLX(const Name& NAME, const Name& RIVFILE, int4 STRESS) {
  (void)RIVFILE;
  (void)STRESS;
  io::fail_program(6699, "READ", trimmed(NAME));
}

}  // namespace brevonix
