// brevonix: post-processing of MODFLOW binary head files. The control file "brevonix.dat"
// names one of five tasks; each task forms its file names with MKNAME, reads the grid
// size with RDGRID and works on the head file by unit number.
#pragma once

#include <new>
#include <string_view>
#include <vector>

#include "io/io.hpp"

namespace brevonix {

using io::int4;
using io::real4;
using Name = io::Chars<80>;

// The arrays of the tasks are sized from the grid and the lists they read. What remains
// limited is what an output layout or the unit table can hold, and a base name without room.

// Task 5's cell key ROW x 1000 + COLUMN names one cell only while NCOL <= 999, and fits its
// I8 field only while NROW <= 99999.
inline constexpr int4 MAXKEYCOL = 999;
inline constexpr int4 MAXKEYROW = 99999;
// Task 3 writes ten cells per hydrograph file on units 51, 52, ...; with the control file,
// the cell list and the head file connected, the library's 63 units leave 60 for them.
inline constexpr int4 MAXHYDFILES = 60;
inline constexpr int4 MAXHYD = 10 * MAXHYDFILES;

// The errors of brevonix, reported in the library's layout: a cell outside the grid, a base
// name without room, and the limits of the output layouts.
inline constexpr io::ProgramError E6609{6609, "a cell lies outside the model grid"};
inline constexpr io::ProgramError E6630{
    6630, "base name too long: it needs a blank within 80 characters and room for the extension"};
inline constexpr io::ProgramError E6631{
    6631, "the cell key ROW x 1000 + COLUMN of task 5 needs NCOL at most 999 and NROW at most 99999"};
inline constexpr io::ProgramError E6632{
    6632, "more cells in the cell list than task 3 has hydrograph files for (at most 600)"};
// An array record of the head file that holds more values than the grid of the .bas file
// has cells: the head file of another model, or a .bas file whose counts stand in another
// order. The report adds the figures to the text.
inline constexpr io::ProgramError E6633{
    6633, "the array record holds more values than the grid of the .bas file has cells"};

// Header record of a layer record of a binary head file (44 bytes).
struct Header {
  int4 KSTP = 0, KPER = 0;
  real4 PERTIM = 0, TOTIM = 0;
  io::Chars<16> TEXT;
  int4 NCOL = 0, NROW = 0, ILAY = 0;
};

// The name of a model file: the base name (the characters before the first blank of NAME)
// followed by EXT, the rest of NAME's 80 characters as they were.
Name MKNAME(const Name& NAME, std::string_view EXT);

// Reads NLAY, NROW and NCOL from the third line of the basic-package file (unit 24).
void RDGRID(const Name& BASNAME, int4& NLAY, int4& NROW, int4& NCOL);

// Makes `v` an array of `a` x `b` x `c` values (each count below 1 taken as 0), all zero. An
// array that the memory cannot hold ends the run with run-time error F6700 naming `file`, the
// file whose records the array is to receive.
void ALLOC(std::vector<real4>& v, int4 a, int4 b, int4 c, std::string_view file);
// Makes `v` empty, its memory given back to the system at once.
void RELEASE(std::vector<real4>& v);

// Runs `read`, which reads `file` into arrays that grow with it; memory refused on the way ends
// the run with run-time error F6700 naming `file`.
template <class F>
void GROWING(std::string_view file, F&& read) {
  try {
    read();
  } catch (const std::bad_alloc&) {
    io::fail(io::Error::OutOfMemory, "READ", file);
  }
}

// Reads the header record of the next layer record on `unit`; with `at_end` the READ
// handles the end of the file and the function returns false there.
void RDHEADER(int4 unit, Header& h);
bool RDHEADER_END(int4 unit, Header& h);
// The array record after a header on unit 23: NROW rows of NCOL heads into layer I of BUF
// (layers of NROW x NCOL heads, the column index running fastest). The rows stand one after
// the other, so they are read as one item. A record that holds more values than that is of
// another grid: run-time error F6633 naming the head file (a shorter one is F6508).
void read_array(real4* BUF, int4 I, int4 NROW, int4 NCOL);
// The array record of a layer whose heads are not wanted: read as read_array reads it (the
// same errors), the heads dropped.
void pass_array(int4 NROW, int4 NCOL);
// The array record of a layer of which only the heads at the cells `at` (indices into the
// array, row after row, in increasing order) are wanted: those go to HEADS[0], HEADS[1],
// ..., the others are dropped; read as read_array reads it.
void read_cells(const std::size_t* at, std::size_t count, real4* HEADS, int4 NROW, int4 NCOL);

// The head of cell (COL, ROW) of layer LAY in the first record of stress period STR.
void FINDHEAD(real4* BUF, const Name& NAM, int4 STR, int4 TSP, int4 LAY, int4 ROW, int4 COL,
              real4& HEAD, int4 NROW, int4 NCOL);

// The five tasks.
void MKGHB(const Name& LSNAME, const Name& SSGHB, int4 STRESS);              // task 1
void MKXYZ(const Name& NAME, const Name& XYZFILE, int4 STRESS, int4 LAYER);  // task 2
void MKHYD(const Name& NAME, const Name& HYDBASE, int4 STRESS);             // task 3
void RIVFLX(const Name& NAME, const Name& RIVFILE, int4 STRESS);            // task 4
void MKARC(const Name& NAME, const Name& ARCFILE, int4 STRESS);             // task 5

// The name as opened (trailing blanks dropped), for error reports.
std::string_view trimmed(const Name& n);

}  // namespace brevonix
