// headconv coords: grd3char.dat, the grid description file that task 2 of brevonix and xyzgrid
// read: one record per cell of one layer (row 1 columns 1 to NCOL, then row 2, ...), each
// ID ROW COL X Y with X, Y the cell centre, from a file that defines the model's grid.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.hpp"
#include "model_grid.hpp"
#include "output.hpp"

namespace headconv {
namespace {

// The message for a head file (or another binary file) given where the grid belongs.
[[noreturn]] void not_a_grid_file(const std::string& file) {
  // Stays empty when detect throws, so it also serves as the sign that the file was recognised;
  // both error types are dropped because the tests below have their own messages.
  std::string layout;
  try {
    InFile in(file);
    layout = detect(in, std::nullopt, Filter{}).layout.name();
  } catch (const DataError&) {
  } catch (const FileError&) {
  }
  if (!layout.empty())
    throw Failure{file, -1, "is a head file (" + layout + "), which holds no cell coordinates: give the model's DIS or "
                            "DISV file or its binary grid file (.dis.grb, .disv.grb)"};
  // The grid read here is thrown away: the call is made for the ModelFileError it may raise, which
  // carries the reader's own reason. The general message below is for a file that raises none.
  try {
    read_model_grid(file);
  } catch (const ModelFileError& e) {
    fail_model(e);
  }
  throw Failure{file, -1, "is not a file that defines a grid"};
}

std::string placement_text(const ModelGrid& g, const Placement& p) {
  if (p.local) return "model coordinates (--local)";
  // The file's values come first and an option replaces just its own part: --angle 30 on a file
  // with origin 1000 2000 and rotation 15 gives "origin 1000.0 2000.0, rotated 30.0 degrees".
  double xo = g.xorigin, yo = g.yorigin, a = g.angrot;
  if (p.origin) xo = p.origin->first, yo = p.origin->second;
  if (p.angle) a = *p.angle;
  if (!g.has_origin && !p.origin && !p.angle) return "model coordinates (the file gives no origin)";
  auto text = [](double v) {  // the shortest text of the double, with a point or an exponent
    char b[40];
    // to_chars writes no terminating null, so the string is built up to the returned end. 1000
    // comes out as "1000" and gets ".0"; 500000 comes out as "5e+05", which is shorter, and stays
    // so.
    std::string t(b, std::to_chars(b, b + sizeof b, v).ptr);
    if (t.find_first_of(".e") == std::string::npos) t += ".0";
    return t;
  };
  return "origin " + text(xo) + " " + text(yo) + ", rotated " + text(a) + " degrees";
}

}  // namespace

// The grid is read and tested for centres before the output is opened. The lines go to the name
// out.temp() gives, and commit follows a close that succeeded. Grid errors go through fail_model,
// while FileErrors of the writing are turned into a Failure naming the output.
int run_coords(const CoordsOptions& o) {
  Looks looks = Looks::Binary;
  try {
    looks = looks_of(o.file);
  } catch (const ModelFileError& e) {
    fail_model(e);
  }
  if (looks == Looks::Binary) not_a_grid_file(o.file);
  GridRequest req;
  req.centres = true;
  req.nam = o.nam;
  ModelGrid g;
  try {
    g = read_model_grid(o.file, req);
  } catch (const ModelFileError& e) {
    fail_model(e);
  }
  Placement p;
  p.local = o.local;
  if (o.origin.size() == 2) p.origin = std::pair{o.origin[0], o.origin[1]};
  p.angle = o.angle;
  if (!g.has_centres) {  // a DISU grid without centres: refused before anything is written
    try {
      for_each_centre(g, p, o.file, [](const CellCentre&) {});
    } catch (const ModelFileError& e) {
      fail_model(e);
    }
  }
  Output out(o.out, {o.file, o.nam});
  std::int64_t cells = 0;
  try {
    // The x makes fopen fail when the name already exists, so no existing file is overwritten
    // here; the b keeps the CR LF ends written below unchanged.
    FILE* fp = std::fopen(out.temp().c_str(), "wbx");
    if (!fp) {
      int err = errno;
      throw FileError{std::string("cannot create: ") + std::strerror(err)};
    }
    std::unique_ptr<FILE, int (*)(FILE*)> closer(fp, std::fclose);
    std::vector<char> buf(1 << 16);
    std::setvbuf(fp, buf.data(), _IOFBF, buf.size());
    bool ok = true;
    try {
      for_each_centre(g, p, o.file, [&](const CellCentre& c) {
        char line[128];
        // A line is 60 bytes at these widths, CR LF included. The widths are minimums: a longer
        // number shifts the rest of its line and is not cut.
        int n = std::snprintf(line, sizeof line, "%10lld %6lld %6lld %16s %16s\r\n", static_cast<long long>(c.id),
                              static_cast<long long>(c.row), static_cast<long long>(c.col), real4_text(c.x).c_str(),
                              real4_text(c.y).c_str());
        ok = ok && std::fwrite(line, 1, static_cast<std::size_t>(n), fp) == static_cast<std::size_t>(n);
        ++cells;
      });
    } catch (const ModelFileError& e) {
      fail_model(e);
    }
    ok = ok && std::fflush(fp) == 0;
    int err = errno;
    closer.release();
    // fclose stands first so that it runs even after a failed write, and its result counts because
    // buffered data can fail this late. err was taken before the close and is replaced just when
    // the close itself failed.
    if (std::fclose(fp) != 0 || !ok) {
      if (ok) err = errno;
      throw FileError{std::string("cannot write: ") + std::strerror(err)};
    }
    out.commit();
  } catch (const FileError& e) {
    throw Failure{o.out, -1, e.what};
  }
  std::string shape = g.kind == GridKind::Structured
                          ? num(g.nrow) + " rows of " + num(g.ncol) + " columns"
                          : "row 1, column = cell number";
  std::printf("%s: %lld cells of one layer (%s) of %s (%s), %s\n", o.out.c_str(), static_cast<long long>(cells),
              shape.c_str(), o.file.c_str(), describe(g.file_kind, g.kind).c_str(), placement_text(g, p).c_str());
  return 0;
}

// CLI11 keeps references to the fields bound below and fills them while parsing, so the options
// live in a shared_ptr that the returned lambdas share.
Command add_coords_command(CLI::App& app) {
  auto o = std::make_shared<CoordsOptions>();
  auto* sub = app.add_subcommand("coords", "write grd3char.dat, the cells of one layer with their centres, as task 2 "
                                            "of brevonix and xyzgrid read it");
  sub->add_option("FILE", o->file,
                  "MODFLOW 6 binary grid file (.dis.grb, .disv.grb, .disu.grb with centres), MODFLOW 6 DIS or DISV "
                  "input, MODFLOW-2000/2005 DIS file (told by their content)")
      ->required();
  sub->add_option("OUT", o->out, "the file to write")->capture_default_str();
  sub->add_option("--nam", o->nam, "the model's name file, for DELR or DELC read from another unit (EXTERNAL)");
  auto* origin = sub->add_option("--origin", o->origin, "the grid's lower-left corner in world coordinates (instead of "
                                                        "the file's)")
                     ->expected(2)
                     ->type_name("X Y");
  auto* angle = sub->add_option("--angle", o->angle, "the grid's rotation, degrees counterclockwise about the origin "
                                                     "(instead of the file's)")
                    ->type_name("DEG");
  auto* local = sub->add_flag("--local", o->local, "model coordinates: the file's origin and rotation left out");
  // placement_text lets --local win over the other two, so without these exclusions an origin or
  // angle given with it would be dropped silently.
  local->excludes(origin);
  local->excludes(angle);
  return {sub, [o] { return o->file; }, [o] { return run_coords(*o); }};
}

}  // namespace headconv
