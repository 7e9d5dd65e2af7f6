// tarsolen: the weekly head archive. The main run and the array readers U2DREL and U2DINT.
#pragma once

#include "io.hpp"

namespace tarsolen {

using io::int4;
using io::real4;

// Limits of the data model: rows and columns of an array, layers of the model.
inline constexpr int4 MAXROW = 500;
inline constexpr int4 MAXCOL = 500;
inline constexpr int4 MAXLAY = 80;

// The limit errors of tarsolen, reported in the library's layout.
inline constexpr io::ProgramError E6610{
    6610, "the model has more layers (NLAY) than tarsolen holds (at most 80)"};
inline constexpr io::ProgramError E6611{
    6611, "an array has more rows or columns than tarsolen holds (at most 500)"};

// Steps over one real array of II rows and JJ columns on unit IN: reads its control record
// under (I10,F10.0,A20,I10) and, when LOCAT names IN, its value records under FMTIN.
// CONSTANT comes back true when LOCAT is 0 or IN, false otherwise; FMTIN as read.
// The caller keeps II and JJ within MAXROW and MAXCOL.
void U2DREL(int4 II, int4 JJ, int4 IN, bool& CONSTANT, io::Chars<20>& FMTIN);

// Steps over one integer array of II rows and JJ columns on unit IN: reads its control
// record under (I10,I10,A20,I10) and, when LOCAT names IN, its value records.
// The caller keeps II and JJ within MAXROW and MAXCOL.
void U2DINT(int4 II, int4 JJ, int4 IN);

}  // namespace tarsolen
