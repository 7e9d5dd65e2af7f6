// headconv riv: the suite's river list (task 4 of brevonix) from a model's river package:
// MAXRIV, then for each stress period 1 to N its cells with their reach numbers.

#include <CLI/CLI.hpp>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.hpp"
#include "model_grid.hpp"
#include "output.hpp"
#include "riv_package.hpp"

namespace headconv {
namespace {

// A positive line number marks an error in text input and goes into the message, with -1 as the
// offset; otherwise the error's own offset is passed on.
[[noreturn]] void fail_input(const InputError& e) {
  if (e.line > 0) throw Failure{e.file, -1, "line " + num(e.line) + ": " + e.what};
  throw Failure{e.file, e.offset, e.what};
}

// The cellids' grid from --grid: DISV cellids are (layer, cell); a DISU grid has no layers.
void take_grid(const std::string& file, RivOptions& r) {
  ModelGrid g;
  try {
    g = read_model_grid(file);
  } catch (const ModelFileError& e) {
    fail_model(e);
  }
  if (g.kind == GridKind::Unstructured)
    throw Failure{file, -1, "is an unstructured (DISU) grid, whose cellids are node numbers: the suite's river list "
                            "needs layer, row and column"};
  // For a DISV grid the head counts are NROW 1 and NCOL the cells per layer, so cellid (2, 57)
  // stands for layer 2, row 1, column 57 and can be checked against the same three limits.
  r.disv = g.kind == GridKind::Vertex;
  r.nlay = g.head_nlay();
  r.nrow = g.head_nrow();
  r.ncol = g.head_ncol();
}

}  // namespace

// The package is read and the whole text built before write_text_output is called, so an input
// error leaves no partly written list.
int run_riv(const RivCommandOptions& o) {
  RivOptions r;
  r.periods = o.periods;
  r.fixed = o.fixed;
  // An empty name counts as not given. The parser refuses two reach options together, so the order
  // of these tests decides nothing for a parsed command line.
  if (!o.reach_aux.empty()) {
    r.reach_from = ReachFrom::Aux;
    r.reach_aux = o.reach_aux;
  } else if (!o.reach_map.empty()) {
    r.reach_from = ReachFrom::Map;
    r.reach_map = o.reach_map;
  } else {
    r.reach_from = ReachFrom::All;
    // The parser insists on one of the three reach options, so the 0 applies just to a caller that
    // fills the options without it.
    r.reach = o.reach.value_or(0);
  }
  if (!o.grid.empty()) take_grid(o.grid, r);
  RiverList list;
  try {
    list = read_river_package(o.file, r);
  } catch (const InputError& e) {
    fail_input(e);
  }
  const std::string text = river_list_text(list);
  write_text_output(o.out, {o.file, o.grid, o.reach_map}, text);
  if (o.out.empty()) return 0;  // the list itself went to standard output
  std::printf("%s: %d stress periods of %s (%s), MAXRIV %zu\n", o.out.c_str(), o.periods, o.file.c_str(),
              list.kind.c_str(), list.maxriv());
  return 0;
}

Command add_riv_command(CLI::App& app) {
  auto o = std::make_shared<RivCommandOptions>();
  auto* sub = app.add_subcommand("riv", "write the river list of task 4 from a MODFLOW river package");
  sub->add_option("RIVFILE", o->file, "river package: MODFLOW-88/96/2000/2005 RIV or MODFLOW 6 RIV")->required();
  sub->add_option("OUT", o->out, "the river list to write (standard output when not given)");
  sub->add_option("--periods", o->periods, "write stress periods 1 to N")->required()->check(CLI::PositiveNumber);
  sub->add_flag("--fixed", o->fixed,
                "MODFLOW-2005 lists in fixed fields (I10 for layer, row, column, F10.0 for the reals), for files "
                "whose numbers touch");
  auto* a = sub->add_option("--reach-aux", o->reach_aux, "the reach of each cell is this auxiliary variable");
  auto* m = sub->add_option("--reach-map", o->reach_map,
                            "the reach of each cell by its boundname (MODFLOW 6): a file of lines BOUNDNAME REACH");
  auto* n = sub->add_option("--reach", o->reach, "every cell has this reach")->check(CLI::Range(INT_MIN, INT_MAX));
  // An exclusion in CLI11 works in both directions, so these three calls cover the three pairs.
  a->excludes(m)->excludes(n);
  m->excludes(n);
  sub->add_option("--grid", o->grid,
                  "the model's grid file (DIS, DISV or binary grid): a DISV grid's cellids are (layer, cell), written "
                  "as layer, 1, cell; every cell is checked to lie in the grid");
  // The exclusions rule out two reach options and this check rules out none, which leaves exactly
  // one. It tests whether --reach was given, not its value, so --reach 0 passes. It runs once the
  // subcommand is parsed, when the fields are filled, and its ValidationError is reported like
  // other command-line errors.
  sub->parse_complete_callback([o] {
    if (o->reach_aux.empty() && o->reach_map.empty() && !o->reach)
      throw CLI::ValidationError("the reach of the cells",
                                 "give it with --reach-aux NAME, --reach-map FILE or --reach N");
  });
  return {sub, [o] { return o->file; }, [o] { return run_riv(*o); }};
}

}  // namespace headconv
