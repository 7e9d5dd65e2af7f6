// brevonix: post-processing of MODFLOW binary head files. The control file "brevonix.dat"
// names one of five tasks; each task forms its file names with MKNAME, reads the grid
// size with RDGRID and works on the head file by unit number.
#pragma once

#include <string_view>

#include "io.hpp"

namespace brevonix {

using io::int4;
using io::real4;
using Name = io::Chars<80>;

// Limits of the data model.
inline constexpr int4 MAXLAY = 10;       // layers held at once by tasks 1, 3 and 5
inline constexpr int4 MAXROW = 200;      // rows (tasks 1, 2, 3 and 5)
inline constexpr int4 MAXCOL = 200;      // columns (tasks 1, 2, 3 and 5)
inline constexpr int4 MAXCELLS = 40000;  // cells of one layer (task 4)

// The errors of brevonix, reported in the library's layout: the limits of the data model,
// a cell outside the grid and a base name without room.
inline constexpr io::ProgramError E6601{
    6601, "the model has more layers (NLAY) than this task holds (at most 10)"};
inline constexpr io::ProgramError E6602{
    6602, "the model has more rows (NROW) than this task holds (at most 200)"};
inline constexpr io::ProgramError E6603{
    6603, "the model has more columns (NCOL) than this task holds (at most 200)"};
inline constexpr io::ProgramError E6604{
    6604, "a layer has more cells (NROW x NCOL) than task 4 holds (at most 40000)"};
inline constexpr io::ProgramError E6605{6605, "more stations (NSTAT) than task 4 holds (at most 50)"};
inline constexpr io::ProgramError E6606{6606, "reach number outside 1 to 50"};
inline constexpr io::ProgramError E6607{
    6607, "more stress periods (STRESS) than task 4 reports (at most 12)"};
inline constexpr io::ProgramError E6608{
    6608, "more cells in the cell list than task 3 holds (at most 50)"};
inline constexpr io::ProgramError E6609{6609, "a cell lies outside the model grid"};
inline constexpr io::ProgramError E6630{
    6630, "base name too long: it needs a blank within 80 characters and room for the extension"};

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

// Ends the run when the grid exceeds what a task holds: more than MAXLAY layers (when
// `layers` is set), more than MAXROW rows or MAXCOL columns.
void CHKGRID(const Name& BASNAME, int4 NLAY, int4 NROW, int4 NCOL, bool layers);

// Reads the header record of the next layer record on `unit`; with `at_end` the READ
// handles the end of the file and the function returns false there.
void RDHEADER(int4 unit, Header& h);
bool RDHEADER_END(int4 unit, Header& h);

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
