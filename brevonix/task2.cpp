// Task 2: not built yet.

#include "brevonix.hpp"

namespace brevonix {

void MKXYZ(const Name& NAME, const Name& XYZFILE, int4 STRESS, int4 LAYER) {
  (void)XYZFILE;
  (void)STRESS;
  (void)LAYER;
  io::fail_program(6699, "READ", trimmed(NAME));
}

}  // namespace brevonix
