// The files that define a model's grid, told by their content: a MODFLOW 6 binary grid file
// (.dis.grb, .disv.grb, .disu.grb), a MODFLOW 6 DIS or DISV input file, and a MODFLOW-2000/2005
// DIS file. Reading one gives the kind of grid, its counts and, when asked for, what the cell
// centres of one layer are made of (DELR and DELC, or the centres the file lists), with the
// origin and rotation the file gives.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace headconv {

enum class GridKind : std::uint8_t { Structured, Vertex, Unstructured };

// What a file that defines a grid is.
enum class GridFileKind : std::uint8_t { Grb, Mf6Dis, Mf6Disv, Mf2005Dis };

// "MODFLOW 6 binary grid file (DIS)", "MODFLOW 6 DISV input file", "MODFLOW-2000/2005 DIS file".
std::string describe(GridFileKind kind, GridKind grid);

struct ModelGrid {
  GridFileKind file_kind = GridFileKind::Grb;
  GridKind kind = GridKind::Structured;
  // Structured: NLAY NROW NCOL. Vertex: NLAY and NCPL (cells per layer). Unstructured: NODES.
  std::int64_t nlay = 0, nrow = 0, ncol = 0;
  std::int64_t ncpl = 0;
  std::int64_t nodes = 0;

  // Origin and rotation (degrees counterclockwise) of model coordinates, where the file has
  // them (MODFLOW 6); a MODFLOW-2000/2005 DIS file has none.
  bool has_origin = false;
  double xorigin = 0, yorigin = 0, angrot = 0;

  // Read only when asked for (GridRequest::centres):
  std::vector<double> delr, delc;    // structured: NCOL column widths, NROW row heights
  std::vector<double> cellx, celly;  // vertex (NCPL) or unstructured (NODES, when the file has
                                     // them): cell centres in model coordinates
  bool has_centres = false;

  // NLAY NROW NCOL as the head records of this grid have them: DIS as it is, DISV NLAY, 1,
  // NCPL, DISU 1, 1, NODES.
  std::int64_t head_nlay() const;
  std::int64_t head_nrow() const;
  std::int64_t head_ncol() const;
};

// What did not fit in a model file: the file, the line (text files, from 1) or the byte offset
// (binary files), -1 when neither applies, and what.
struct ModelFileError {
  std::string file;
  std::int64_t line = -1;
  std::int64_t offset = -1;
  std::string what;
};

struct GridRequest {
  bool centres = false;  // read DELR and DELC, or the cell centres (else the counts only)
  std::string nam;       // the model's name file, for arrays on other units (EXTERNAL)
};

// What a file looks like by its first bytes, for the choice of reader and for the messages
// about a file of another kind.
enum class Looks : std::uint8_t { Grb, Text, Binary };
Looks looks_of(const std::string& file);

// Reads the grid of a file that defines one (detected by its content). ModelFileError when the
// file is not one of them (the message says what it looks like), when it does not fit the
// format it claims, or when it cannot be read.
ModelGrid read_model_grid(const std::string& file, const GridRequest& request = {});

// A record of grd3char.dat: the cell of one layer and its centre in single precision.
struct CellCentre {
  std::int64_t id, row, col;
  float x, y;
};

// Where the centres go: the file's own origin and rotation, replaced by the given ones, or
// model coordinates as they are (local).
struct Placement {
  bool local = false;
  std::optional<std::pair<double, double>> origin;
  std::optional<double> angle;
};

// The centres of one layer, row 1 columns 1 to NCOL first (vertex and unstructured grids: row
// 1, column = cell number), each computed in double, rotated and shifted, then rounded to the
// nearest single; `put` takes them one at a time. ModelFileError (naming `file`) for a grid
// whose file holds no centres, or a centre beyond the single-precision range.
void for_each_centre(const ModelGrid& g, const Placement& p, const std::string& file,
                     const std::function<void(const CellCentre&)>& put);

}  // namespace headconv
