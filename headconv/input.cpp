// What the commands that read a head file share: the input options, the opening of an input
// with its layout detected, the grid of a basic-package file and NLAY.

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "commands.hpp"

namespace headconv {
namespace {

// An empty option becomes nullopt, which lets detect() try the layouts itself; a name makes it
// check that one layout and no other.
std::optional<Layout> given_layout(const InputOptions& o) {
  if (o.input_layout.empty()) return std::nullopt;
  return layout_named(o.input_layout);  // the option's check has accepted the name
}

// "A-B" or "A": stress periods A to B, 1 <= A <= B.
std::optional<std::pair<int, int>> parse_periods(const std::string& s) {
  int a = 0, b = 0;
  char dash = 0, extra = 0;
  // The count sscanf returns tells the forms apart: "5" gives 1, "3-7" and "3 - 7" give 3, "5-"
  // gives 2 and "3-7x" gives 4 because `extra` catches the tail. The last two match no accepted
  // form.
  int n = std::sscanf(s.c_str(), "%d %c %d %c", &a, &dash, &b, &extra);
  // A count of 1 also comes from input such as "5-" without its second character being a dash, or
  // from a sign before the number, so the text itself must hold nothing but digits and blanks.
  if (n == 1 && a >= 1 && s.find_first_not_of("0123456789 ") == std::string::npos) return std::pair{a, a};
  if (n == 3 && dash == '-' && a >= 1 && b >= a) return std::pair{a, b};
  return std::nullopt;
}

// CLI11 takes an empty string from a validator as acceptance and any other string as the message
// of the refusal. filter_of() relies on this check having run during the parse.
std::string check_periods(const std::string& s) {
  if (parse_periods(s)) return {};
  return "--periods takes A-B with 1 <= A <= B, or one period A: " + s;
}

Filter filter_of(const InputOptions& o) {
  Filter f;
  f.text = o.text;
  f.last_step = o.last_step;
  if (!o.periods.empty()) f.periods = parse_periods(o.periods);  // the option's check accepted it
  return f;
}

std::string check_layout(const std::string& s) {
  if (layout_named(s)) return {};
  std::string names;
  for (const Layout& l : all_layouts()) names += (names.empty() ? "" : ", ") + l.name();
  return "unknown layout " + s + " (one of " + names + ")";
}

// Turns a DataError, which knows its offset but not its file, into a failure that names the file.
// Nothing follows the catch, so fail_data() must not return.
Summary detected(InFile& in, const InputOptions& o, const Filter& f, const ScanLimits& limits) {
  try {
    return detect(in, given_layout(o), f, limits);
  } catch (const DataError& e) {
    fail_data(in.name(), e);
  }
}

}  // namespace

void add_input_options(CLI::App* cmd, InputOptions& o) {
  cmd->add_option("--input-layout", o.input_layout,
                  "take the input in this layout rather than detecting it (for a file that fits two): "
                  "[ucn-|usg-]markers|stream-le|be-single|double, or suite")
      ->check(CLI::Validator(check_layout, "LAYOUT"));
  cmd->add_option("--text", o.text, "only the records of this TEXT (blanks around it and case do not matter)");
  cmd->add_option("--periods", o.periods, "only the stress periods A to B (A-B, or one period A)")
      ->check(CLI::Validator(check_periods, "A-B"));
  cmd->add_flag("--last-step", o.last_step, "only the last saved time step of each stress period");
}

void add_nlay_options(CLI::App* cmd, InputOptions& o) {
  auto* n = cmd->add_option("--nlay", o.nlay, "layers of a head set")->check(CLI::PositiveNumber);
  auto* b = cmd->add_option("--bas", o.bas, "take the layers of a head set from this grid file (its third line)");
  // With both options refused together, the order of the tests in nlay_of() never has to settle a
  // conflict between them.
  n->excludes(b);
}

// The summary is made from `in` and `filter`, and members are initialised in the order the class
// declares them, so both must stay declared before `summary`.
Input::Input(const std::string& file, const InputOptions& o, const ScanLimits& limits)
    : in(file), filter(filter_of(o)), summary(detected(in, o, filter, limits)) {}

// Warns on stderr and lets the command go on. The texts of the selected records that are not heads
// are joined into one list, as in 'CONC' (12 records), 'DRAWDOWN' (1 record); with none there is
// no message.
void tell_text(const std::string& file, const Summary& s) {
  std::string other;
  std::size_t n = 0;
  for (const auto& [text, count] : s.texts) {
    if (holds_heads(text)) continue;
    other += (n++ ? ", '" : "'") + text + "' (" + num(count) + (count == 1 ? " record)" : " records)");
  }
  if (other.empty()) return;
  std::fprintf(stderr,
               "headconv: %s: the records hold TEXT %s, not HEAD: the suite's programs take the values for heads\n",
               file.c_str(), other.c_str());
}

// Gives the array without a copy where the file is mapped and the values lie in one piece, else
// reads it into `raw`. The pointer then belongs to the mapping or to `raw`: it holds until `raw`
// is next changed or the file is closed. A double-precision layer of 100 by 50 cells takes 40000
// bytes of `raw`.
const char* stored_array(RecordReader& rd, const Header& h, std::vector<char>& raw) {
  if (const char* p = rd.array_view()) return p;
  raw.resize(static_cast<std::size_t>(h.cells()) * rd.layout().real_bytes());
  rd.read_array(raw.data());
  return raw.data();
}

// Two lines passed over, then NLAY NROW NCOL from the third (blanks or commas between).
BasGrid read_bas(const std::string& name) {
  // the bytes up to the end of the third line (a failed read is a failure, not an end)
  std::string head;
  {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // The reason is saved first, because building the message or closing the file may change
      // errno.
      int err = errno;
      throw Failure{name, -1, std::string("cannot open: ") + std::strerror(err)};
    }
    char b[4096];
    while (std::count(head.begin(), head.end(), '\n') < 3) {
      ssize_t r = ::read(fd, b, sizeof b);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        int err = errno;
        ::close(fd);
        throw Failure{name, -1, std::string("cannot read: ") + std::strerror(err)};
      }
      if (r == 0) break;
      head.append(b, static_cast<std::size_t>(r));
    }
    ::close(fd);  // read only: nothing of it is lost when closing fails
  }
  std::string line;
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // With "a\nb\n" the third pass starts at offset 4, the size of the text, and fails here. A
    // third line without a line feed is still taken, since it begins before the end.
    if (at >= head.size())
      throw Failure{name, -1, "the file ends before its third line, which gives NLAY NROW NCOL"};
    std::size_t nl = head.find('\n', at);
    line = head.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? head.size() : nl + 1;
  }
  long v[3] = {0, 0, 0};
  const char* p = line.c_str();
  for (int i = 0; i < 3; ++i) {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\r') ++p;
    char* end = nullptr;
    errno = 0;
    v[i] = std::strtol(p, &end, 10);
    // A count must be followed by a separator or the end of the line, so "3.5" is refused rather
    // than read as 3. What follows the third count on the line is not looked at.
    if (end == p || errno != 0 || v[i] < 1 || v[i] > std::numeric_limits<std::int32_t>::max() ||
        (*end && *end != ' ' && *end != ',' && *end != '\t' && *end != '\r'))
      throw Failure{name, -1, "the third line does not begin with three counts NLAY NROW NCOL: '" + line +
                                  "' (MODFLOW-2000 and later keep the grid in the DIS file: headconv grid writes "
                                  "the three lines from the head file)"};
    p = end;
  }
  return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
}

// The user's own statement comes before what the records show. The second member names the source
// of the count or, when there is none, why the file does not give it.
Nlay nlay_of(const InputOptions& o, const Summary& s) {
  if (o.nlay > 0) return {o.nlay, "--nlay"};
  if (!o.bas.empty()) return {read_bas(o.bas).nlay, "the grid file " + o.bas};
  if (s.nlay) return {s.nlay, "the records at the first saved time"};
  return {std::nullopt, s.nlay_reason};
}

}  // namespace headconv
