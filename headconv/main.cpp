// headconv: brings head files of any MODFLOW build into the suite's framing and back out.
// Exit status 0 when done, 1 for data that do not fit (or a file that cannot be read or
// written), 2 for a command line that cannot be used.
//
// The command-line wiring: each command is one add_<command>_command (cmd_<command>.cpp),
// in the order of the help text; run_command runs the one given and reports its failure.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.hpp"

#ifndef HEADCONV_VERSION
// A build may define its own version string; this one stands in when none is given. It has to stay
// a string literal, because main joins it to "headconv " by literal concatenation.
#define HEADCONV_VERSION "1.0.0"
#endif

int main(int argc, char** argv) {
  using namespace headconv;
  CLI::App app{"headconv: head files of every MODFLOW build into the suite's framing and back out, and the grid "
               "files of the suite (the .bas counts, grd3char.dat) from a model's DIS, DISV or binary grid file"};
  app.footer("Example, a MODFLOW 6 model:\n  headconv to-suite --last-step model.hds model.hd\n"
             "  headconv grid model.dis.grb model.bas\n  headconv coords model.dis.grb grd3char.dat\n"
             "A MODFLOW-2005 DIS file has no origin: headconv coords model.dis --origin X Y [--angle DEG]");
  app.set_version_flag("--version", "headconv " HEADCONV_VERSION);
  app.require_subcommand(1, 1);

  const std::vector<Command> commands = {
      add_list_command(app),
      add_to_suite_command(app),
      add_from_suite_command(app),
      add_grid_command(app),
      add_coords_command(app),
      add_riv_command(app),
      add_check_command(app),
  };

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // no command, or a first word that is none: say so, and which the commands are
    const bool known = argc > 1 && std::any_of(commands.begin(), commands.end(),
                                               [&](const Command& c) { return c.sub->check_name(argv[1]); });
    if (argc == 1 || (argv[1][0] != '-' && !known)) {
      std::string names;
      for (const Command& c : commands) names += (names.empty() ? "" : ", ") + c.sub->get_name();
      if (argc == 1)
        std::fprintf(stderr, "headconv: give a command: %s (headconv --help says what each does)\n", names.c_str());
      else
        std::fprintf(stderr, "headconv: %s is not a command of headconv; the commands are %s (headconv --help "
                     "says what each does)\n", argv[1], names.c_str());
      return 2;
    }
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }
  for (const Command& c : commands)
    if (*c.sub) return run_command(c);
  return 2;
}
