// The commands of headconv, one source each (cmd_<command>.cpp), and what they share: the
// input options and the opening of an input, the grid of a basic-package file, NLAY, the
// progress line, and the one place that runs a command and reports its failure.
//
// A command is wired in main.cpp by one call of its add_<command>_command, which declares its
// subcommand and options and returns the Command that main runs when it was chosen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "headfile.hpp"
#include "texts.hpp"

namespace CLI {
class App;
}
namespace io {
class RunTimeError;
}

namespace headconv {

// ---- failures --------------------------------------------------------------------------------

// A failure of a command: the file it concerns, the byte offset (-1: none) and what.
struct Failure {
  std::string file;
  std::int64_t offset;
  std::string what;
};

// Bad data of `file` as a Failure.
[[noreturn]] void fail_data(const std::string& file, const DataError& e);
// What did not fit in a model file as a Failure: its line (text files) or byte offset.
struct ModelFileError;
[[noreturn]] void fail_model(const ModelFileError& e);

// A run-time error of the record I/O library in the words of its report.
std::string io_failure_text(const io::RunTimeError& e);

// Writes `text` as the whole of `out` (an Output: refused when it is one of `inputs`, written
// under a temporary name and renamed once on disk), or to standard output when `out` is empty.
// A Failure naming `out` when it cannot be written.
void write_text_output(const std::string& out, const std::vector<std::string>& inputs, const std::string& text);


// ---- a command as main wires it ----------------------------------------------------------------

struct Command {
  CLI::App* sub = nullptr;             // its subcommand; main runs the one that was given
  std::function<std::string()> input;  // the head file it reads, named in the messages
  std::function<int()> run;            // its exit status; failures are thrown
};

// Runs a command: names its input to the handler of a file cut under the mapping, runs it,
// makes sure standard output arrived, and reports what failed (a Failure, a file that cannot
// be read, a run-time error of the record I/O library, memory), with the outputs a failure
// left behind. The exit status: the command's own, 2 for an output that is one of the inputs
// (InputAsOutput, refused before anything is written), or 1.
int run_command(const Command& c);

// ---- the input options and the opening of an input ----------------------------------------------

struct InputOptions {
  std::string input_layout;
  std::optional<std::string> text;
  std::string periods;
  bool last_step = false;
  int nlay = 0;
  std::string bas;
};

// --input-layout, --text, --periods, --last-step.
void add_input_options(CLI::App* cmd, InputOptions& o);
// --nlay or --bas.
void add_nlay_options(CLI::App* cmd, InputOptions& o);

// A head file opened and its layout detected (or the given one checked) with the filter of
// the options; bad data is a Failure naming the file. With limits.partial, a file cut short
// gives the summary of its complete records (summary.cut set) instead.
struct Input {
  Input(const std::string& file, const InputOptions& o, const ScanLimits& limits = {});
  InFile in;
  Filter filter;
  Summary summary;
};

// Says on standard error which TEXT the selected records hold, when it is not HEAD (drawdowns,
// concentrations, ...): the suite's programs take whatever they read for heads.
void tell_text(const std::string& file, const Summary& s);

// The stored bytes of the current array: in place in the mapped file where they lie in one
// piece, else read into `raw`.
const char* stored_array(RecordReader& rd, const Header& h, std::vector<char>& raw);

// The grid of a basic-package (or headconv grid) file: NLAY NROW NCOL from its third line.
struct BasGrid {
  int nlay, nrow, ncol;
};
BasGrid read_bas(const std::string& name);

// NLAY of a command: --nlay, --bas, or what the file shows.
struct Nlay {
  std::optional<int> value;
  std::string from;  // where it came from, or why it is unknown
};
Nlay nlay_of(const InputOptions& o, const Summary& s);

// ---- progress on a terminal ---------------------------------------------------------------------

// A percentage on standard error while a file of more than 100 MB is read, when standard error
// is a terminal.
class Progress {
 public:
  Progress(const std::string& what, std::int64_t total);
  ~Progress() { done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void at(std::int64_t pos);
  void done();

 private:
  std::string what_;
  std::int64_t total_;
  bool on_;
  int last_ = -1;
};

// ---- the commands ------------------------------------------------------------------------------

// list: a table of the layer records.
struct ListOptions {
  std::string file;
  InputOptions input;
  std::optional<double> inactive;
};
int run_list(const ListOptions& o);
Command add_list_command(CLI::App& app);

// to-suite: the file in the suite's framing, single precision.
struct ToSuiteOptions {
  std::string in, out;
  InputOptions input;
  bool salvage = false;  // a file cut short: its complete head sets
};
int run_to_suite(const ToSuiteOptions& o);
Command add_to_suite_command(CLI::App& app);

// from-suite: a file of the suite's framing as markers or stream.
struct FromSuiteOptions {
  std::string in, out;
  std::string layout;  // stream or markers
  bool big_endian = false;
  bool dbl = false;
};
int run_from_suite(const FromSuiteOptions& o);
Command add_from_suite_command(CLI::App& app);

// grid: the three-line grid file brevonix reads as its .bas.
struct GridOptions {
  std::string file, out;
  InputOptions input;
};
int run_grid(const GridOptions& o);
Command add_grid_command(CLI::App& app);

// coords: grd3char.dat, the cells of one layer with their centres, from a file that defines the
// model's grid.
struct CoordsOptions {
  std::string file, out = "grd3char.dat";
  std::string nam;
  std::vector<double> origin;  // X Y, or empty
  std::optional<double> angle;
  bool local = false;
};
int run_coords(const CoordsOptions& o);
Command add_coords_command(CLI::App& app);

// check: every header against the grid of a .bas file.
struct CheckOptions {
  std::string file, bas;
  InputOptions input;
};
int run_check(const CheckOptions& o);
Command add_check_command(CLI::App& app);

// riv: the river list of task 4 from a river package.
struct RivCommandOptions {
  std::string file, out;
  int periods = 0;
  bool fixed = false;
  std::string reach_aux, reach_map;
  std::optional<std::int64_t> reach;
  std::string grid;
};
int run_riv(const RivCommandOptions& o);
Command add_riv_command(CLI::App& app);

}  // namespace headconv
