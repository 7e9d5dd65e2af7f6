// headconv grid: the three-line grid file brevonix reads as its .bas, from a file that defines
// the model's grid (the counts as the head records of that grid have them) or from a head file
// (NLAY from --nlay, --bas or the records at the first saved time; NROW and NCOL from the first
// set).

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.hpp"
#include "model_grid.hpp"
#include "output.hpp"

namespace headconv {
namespace {

// The three lines to OUT, or to standard output when OUT is not given.
int write_grid(const GridOptions& o, const std::string& nlay_from, std::int64_t nlay, std::int64_t nrow,
               std::int64_t ncol) {
  char line[64];
  std::snprintf(line, sizeof line, "%10lld%10lld%10lld", static_cast<long long>(nlay), static_cast<long long>(nrow),
                static_cast<long long>(ncol));
  std::string base = o.file.substr(o.file.rfind('/') == std::string::npos ? 0 : o.file.rfind('/') + 1);
  std::string text = "Grid of " + base + " written by headconv\r\n" + nlay_from + "\r\n" + line + "\r\n";
  write_text_output(o.out, {o.file, o.input.bas}, text);
  return 0;
}

// The options that choose records and layers of a head file, given for a grid file.
std::string head_options_given(const InputOptions& i) {
  std::string given;
  auto add = [&](bool on, const char* name) {
    if (on) given += (given.empty() ? "" : ", ") + std::string(name);
  };
  add(!i.input_layout.empty(), "--input-layout");
  add(i.text.has_value(), "--text");
  add(!i.periods.empty(), "--periods");
  add(i.last_step, "--last-step");
  add(i.nlay > 0, "--nlay");
  add(!i.bas.empty(), "--bas");
  return given;
}

int grid_of_model_file(const GridOptions& o) {
  ModelGrid g;
  try {
    g = read_model_grid(o.file);
  } catch (const ModelFileError& e) {
    fail_model(e);
  }
  const std::string kind = describe(g.file_kind, g.kind);
  std::string given = head_options_given(o.input);
  if (!given.empty()) {
    std::fprintf(stderr, "headconv grid: %s: %s: for a head file only; this is a %s, which gives the counts itself\n",
                 o.file.c_str(), given.c_str(), kind.c_str());
    return 2;
  }
  std::string from = g.kind == GridKind::Structured ? "NLAY, NROW and NCOL from the " + kind
                     : g.kind == GridKind::Vertex
                         ? "NLAY from the " + kind + ", NROW 1 and NCOL NCPL, as the head records of a DISV grid have them"
                         : "NLAY 1, NROW 1 and NCOL NODES of the " + kind + ", as the head records of a DISU grid have them";
  return write_grid(o, from, g.head_nlay(), g.head_nrow(), g.head_ncol());
}

}  // namespace

int run_grid(const GridOptions& o) {
  // an output that is one of the inputs is refused before either is read
  if (!o.out.empty()) refuse_input_as_output(o.out, {o.file, o.input.bas});
  Looks looks = Looks::Binary;
  try {
    looks = looks_of(o.file);
  } catch (const ModelFileError& e) {
    fail_model(e);
  }
  if (looks != Looks::Binary) return grid_of_model_file(o);
  Input input(o.file, o.input);
  const Summary& s = input.summary;
  Nlay nl = nlay_of(o.input, s);
  if (!nl.value)
    throw Failure{o.file, -1, "cannot tell how many layers a head set has: " + nl.from +
                                  "; give it with --nlay N or --bas FILE"};
  const int nlay = *nl.value;
  std::vector<Header> first;
  {
    RecordReader rd(input.in, s.layout);
    Header h;
    try {
      while (static_cast<int>(first.size()) < nlay && rd.next(h))
        if (keeps(input.filter, s, h)) first.push_back(h);
    } catch (const DataError& e) {
      fail_data(o.file, e);
    }
  }
  if (static_cast<int>(first.size()) < nlay)
    throw Failure{o.file, -1, "the file holds " + num(static_cast<std::int64_t>(first.size())) +
                                  " layer records, fewer than one head set of NLAY " + num(nlay)};
  std::string differ;
  for (int i = 1; i < nlay; ++i)
    if (first[i].ncol != first[0].ncol || first[i].nrow != first[0].nrow)
      differ += "\n  record " + num(i + 1) + " (ILAY " + num(first[i].ilay) + "): NROW " + num(first[i].nrow) +
                ", NCOL " + num(first[i].ncol) + "; record 1: NROW " + num(first[0].nrow) + ", NCOL " +
                num(first[0].ncol);
  if (!differ.empty())
    throw Failure{o.file, -1,
                  "the records of the first head set do not all have the same NROW and NCOL:" + differ +
                      (s.layout.kind == Kind::Unstructured
                           ? "\n  (the layers of this unstructured grid hold different numbers of nodes: no grid of "
                             "NLAY x NROW x NCOL cells holds them)"
                           : "")};
  const int status = write_grid(o, "NLAY from " + nl.from + ", NROW and NCOL from the first head set", nlay,
                                first[0].nrow, first[0].ncol);
  tell_text(o.file, s);  // once the grid file is in place
  return status;
}

Command add_grid_command(CLI::App& app) {
  auto o = std::make_shared<GridOptions>();
  auto* sub = app.add_subcommand("grid", "write the three-line grid file brevonix reads as its .bas, from a head file "
                                          "or from a file that defines the model's grid");
  sub->add_option("FILE", o->file,
                  "head file, or MODFLOW 6 binary grid file (.dis.grb, .disv.grb, .disu.grb), MODFLOW 6 DIS or DISV "
                  "input, MODFLOW-2000/2005 DIS file (told by their content)")
      ->required();
  sub->add_option("OUT", o->out, "the grid file to write (standard output when not given)");
  add_input_options(sub, o->input);
  add_nlay_options(sub, o->input);
  return {sub, [o] { return o->file; }, [o] { return run_grid(*o); }};
}

}  // namespace headconv
