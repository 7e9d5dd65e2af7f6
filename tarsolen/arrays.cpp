// The array readers with control records: U2DREL (reals) and U2DINT (integers). They step
// over one two-dimensional array of the basic-package file and keep its values to themselves.

#include "tarsolen.hpp"

namespace tarsolen {
namespace {

// Scratch rows of the readers: row I of the input is read into the JJ elements of A (or IA).
// The values are never passed back, so one row is all the readers keep.
Scratch<real4> A;
Scratch<int4> IA;

}  // namespace

void U2DREL(int4 II, int4 JJ, int4 IN, bool& CONSTANT, io::Chars<20>& FMTIN) {
  CONSTANT = false;
  int4 LOCAT = 0, IPRN = 0;
  real4 CNSTNT = 0;
  io::read(IN, "(I10,F10.0,A20,I10)", LOCAT, CNSTNT, FMTIN, IPRN);
  if (LOCAT < 0) return;
  if (LOCAT == 0) {
    CONSTANT = true;
    return;
  }
  if (LOCAT != IN) return;
  for (int4 I = 1; I <= II; ++I) {
    io::Read row(LOCAT, FMTIN.view());
    row(A.get(1, JJ, LOCAT));
    row.end();
  }
  CONSTANT = true;
}

void U2DINT(int4 II, int4 JJ, int4 IN) {
  int4 LOCAT = 0, ICONST = 0, IPRN = 0;
  io::Chars<20> FMTIN;
  io::read(IN, "(I10,I10,A20,I10)", LOCAT, ICONST, FMTIN, IPRN);
  if (LOCAT <= 0 || LOCAT != IN) return;
  for (int4 I = 1; I <= II; ++I) {
    io::Read row(LOCAT, FMTIN.view());
    row(IA.get(1, JJ, LOCAT));
    row.end();
  }
}

}  // namespace tarsolen
