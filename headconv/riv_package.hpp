// River packages of MODFLOW read into the suite's river list: MODFLOW-88/96/2000/2005 RIV
// files (ITMP lists, ITMP < 0 repeating the previous list, parameters) and MODFLOW 6 RIV
// files (OPTIONS, DIMENSIONS, PERIOD blocks). Every stress period asked for is written out
// with its cells, each with the reach number task 4 of brevonix sums by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace headconv {

// What did not fit in an input: the file, the line of a text file (from 1; 0 when no line
// applies) or the byte offset of a binary file (-1 when none applies), and what it was.
struct InputError {
  std::string file;
  std::int64_t line = 0;
  std::int64_t offset = -1;
  std::string what;
};

// Where the reach number of each cell comes from.
enum class ReachFrom { Aux, Map, All };

struct RivOptions {
  int periods = 0;               // stress periods 1 to this are written
  bool fixed = false;            // MODFLOW-2005 lists in the fixed I10/F10.0 fields
  ReachFrom reach_from = ReachFrom::All;
  std::string reach_aux;         // ReachFrom::Aux: the auxiliary variable
  std::string reach_map;         // ReachFrom::Map: the file of lines BOUNDNAME REACH
  std::int64_t reach = 0;        // ReachFrom::All: the reach of every cell
  bool disv = false;             // MODFLOW 6 cellids are (layer, cell) of a DISV grid
  // The grid the cells must lie in, when it is known (0: not checked): NLAY, NROW, NCOL, or for
  // a DISV grid NLAY, 1, NCPL.
  std::int64_t nlay = 0, nrow = 0, ncol = 0;
};

struct RiverCell {
  std::int32_t lay = 0, row = 0, col = 0;
  float stage = 0, cond = 0, rbot = 0;
  std::int32_t reach = 0;
};

struct RiverList {
  std::string kind;                              // "MODFLOW 6" or "MODFLOW-2005"
  std::vector<std::vector<RiverCell>> periods;   // stress periods 1 to N
  std::size_t maxriv() const;                    // the largest count of cells of a period
};

// Reads the package for stress periods 1 to o.periods. InputError naming the file and line of
// whatever does not fit (a package of another kind says what it looks like).
RiverList read_river_package(const std::string& file, const RivOptions& o);

// The suite's river list: MAXRIV, then per period NRIV and NRIV lines L R C STAGE COND RBOT
// REACH, CR LF line ends.
std::string river_list_text(const RiverList& list);

}  // namespace headconv
