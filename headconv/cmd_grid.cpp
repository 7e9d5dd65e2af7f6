// headconv grid: the three-line grid file brevonix reads as its .bas, from a head file (NLAY
// from --nlay, --bas or the records at the first saved time; NROW and NCOL from the first set).

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "commands.hpp"
#include "output.hpp"

namespace headconv {

int run_grid(const GridOptions& o) {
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
    throw Failure{o.file, -1, "the records of the first head set do not all have the same NROW and NCOL:" + differ};
  char line[64];
  std::snprintf(line, sizeof line, "%10d%10d%10d", nlay, first[0].nrow, first[0].ncol);
  std::string base = o.file.substr(o.file.rfind('/') == std::string::npos ? 0 : o.file.rfind('/') + 1);
  std::string text = "Grid of " + base + " written by headconv\r\nNLAY from " + nl.from +
                     ", NROW and NCOL from the first head set\r\n" + line + "\r\n";
  if (o.out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  Output out(o.out);
  try {
    FILE* fp = std::fopen(out.temp().c_str(), "wbx");
    if (!fp) {
      int err = errno;
      throw FileError{std::string("cannot create: ") + std::strerror(err)};
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    if (std::fclose(fp) != 0 || !ok) {
      int err = errno;
      throw FileError{std::string("cannot write: ") + std::strerror(err)};
    }
    out.commit();
  } catch (const FileError& e) {
    throw Failure{o.out, -1, e.what};
  }
  return 0;
}

Command add_grid_command(CLI::App& app) {
  auto o = std::make_shared<GridOptions>();
  auto* sub = app.add_subcommand("grid", "write the three-line grid file brevonix reads as its .bas");
  sub->add_option("FILE", o->file, "head file")->required();
  sub->add_option("OUT", o->out, "the grid file to write (standard output when not given)");
  add_input_options(sub, o->input);
  add_nlay_options(sub, o->input);
  return {sub, [o] { return o->file; }, [o] { return run_grid(*o); }};
}

}  // namespace headconv
