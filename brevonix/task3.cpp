// Task 3: not built yet.

#include "brevonix.hpp"

namespace brevonix {

void MKHYD(const Name& NAME, const Name& HYDBASE, int4 STRESS) {
  (void)HYDBASE;
  (void)STRESS;
  io::fail_program(6699, "READ", trimmed(NAME));
}

}  // namespace brevonix
