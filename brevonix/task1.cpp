// Task 1: not built yet.

#include "brevonix.hpp"

namespace brevonix {

void MKGHB(const Name& LSNAME, const Name& SSGHB, int4 STRESS) {
  (void)SSGHB;
  (void)STRESS;
  io::fail_program(6699, "READ", trimmed(LSNAME));
}

}  // namespace brevonix
