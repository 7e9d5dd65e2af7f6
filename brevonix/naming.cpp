// File names of a model (MKNAME), its grid size (RDGRID), and the limits of the tasks.

#include "brevonix.hpp"

namespace brevonix {

std::string_view trimmed(const Name& n) {
  std::string_view v = n.view();
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

Name MKNAME(const Name& NAME, std::string_view EXT) {
  std::size_t P = NAME.view().find(' ');  // 0-based position of the first blank
  // The base name needs a blank after it within the 80 characters, and room for EXT.
  if (P == std::string_view::npos || P + EXT.size() > Name::size())
    io::fail_program(E6630, "OPEN", trimmed(NAME));
  Name result = NAME;
  for (std::size_t i = 0; i < EXT.size(); ++i) result[P + i] = EXT[i];
  return result;
}

void RDGRID(const Name& BASNAME, int4& NLAY, int4& NROW, int4& NCOL) {
  io::OPEN(24, {.file = BASNAME.view(), .status = io::Status::Old});
  io::read(24, io::LIST);
  io::read(24, io::LIST);
  io::read(24, io::LIST, NLAY, NROW, NCOL);
  io::CLOSE(24);
}

void CHKGRID(const Name& BASNAME, int4 NLAY, int4 NROW, int4 NCOL, bool layers) {
  if (layers && NLAY > MAXLAY) io::fail_program(E6601, "READ", trimmed(BASNAME));
  if (NROW > MAXROW) io::fail_program(E6602, "READ", trimmed(BASNAME));
  if (NCOL > MAXCOL) io::fail_program(E6603, "READ", trimmed(BASNAME));
}

}  // namespace brevonix
