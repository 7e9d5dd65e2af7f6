// headconv: brings head files of any MODFLOW build into the suite's framing and back out.
// Exit status 0 when done, 1 for data that do not fit (or a file that cannot be read or
// written), 2 for a command line that cannot be used.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "headfile.hpp"
#include "io.hpp"
#include "output.hpp"

#ifndef HEADCONV_VERSION
// A build may define its own version string; this one stands in when none is given. It has to stay
// a string literal, because main joins it to "headconv " by literal concatenation.
#define HEADCONV_VERSION "1.0.0"
#endif

namespace headconv {
namespace {

// A failure of a command: the file it concerns, the byte offset (-1: none) and what.
struct Failure {
  std::string file;
  std::int64_t offset;
  std::string what;
};

// A DataError knows the offset but not the file, so the commands catch it and add the name here.
// Being noreturn, it lets a caller use what the try block set without a further test.
[[noreturn]] void fail_data(const std::string& file, const DataError& e) { throw Failure{file, e.offset, e.what}; }

std::string num(std::int64_t v) { return std::to_string(v); }

// ---- options common to the commands ------------------------------------------------------

struct Common {
  // Empty means that the layout is to be detected.
  std::string input_layout;
  std::optional<std::string> text;
  // Kept as typed, empty for all periods; filter_of turns it into numbers.
  std::string periods;
  bool last_step = false;
  // 0 means not given, which the option's check keeps apart from a value: it takes positive
  // numbers alone.
  int nlay = 0;
  std::string bas;
};

std::optional<Layout> given_layout(const Common& c) {
  if (c.input_layout.empty()) return std::nullopt;
  return layout_named(c.input_layout);  // the option's check has accepted the name
}

// "A-B" or "A": stress periods A to B, 1 <= A <= B.
std::optional<std::pair<int, int>> parse_periods(const std::string& s) {
  int a = 0, b = 0;
  char dash = 0, extra = 0;
  // The count of conversions tells the forms apart: "5" gives 1 and "3-7" gives 3. The last %c is
  // there to catch trailing text: "3-7x" gives 4 and is refused.
  int n = std::sscanf(s.c_str(), "%d %c %d %c", &a, &dash, &b, &extra);
  // A count of 1 can still hide other characters that %d passes over, such as the sign in "+5";
  // the character test refuses them.
  if (n == 1 && a >= 1 && s.find_first_not_of("0123456789 ") == std::string::npos) return std::pair{a, a};
  if (n == 3 && dash == '-' && a >= 1 && b >= a) return std::pair{a, b};
  return std::nullopt;
}

std::string check_periods(const std::string& s) {
  // The option library takes an empty string as accepted and anything else as the error text to
  // show.
  if (parse_periods(s)) return {};
  return "--periods takes A-B with 1 <= A <= B, or one period A: " + s;
}

Filter filter_of(const Common& c) {
  Filter f;
  f.text = c.text;
  f.last_step = c.last_step;
  if (!c.periods.empty()) f.periods = parse_periods(c.periods);  // the option's check accepted it
  return f;
}

std::string check_layout(const std::string& s) {
  // An accepted name is one layout_named knows, so given_layout cannot mistake a misspelt layout
  // for a request to detect it.
  if (layout_named(s)) return {};
  std::string names;
  for (const Layout& l : all_layouts()) names += (names.empty() ? "" : ", ") + l.name();
  return "unknown layout " + s + " (one of " + names + ")";
}

void add_input_options(CLI::App* cmd, Common& c) {
  cmd->add_option("--input-layout", c.input_layout,
                  "take the input in this layout rather than detecting it (for a file that fits two)")
      ->check(CLI::Validator(check_layout, "LAYOUT"));
  cmd->add_option("--text", c.text, "only the records of this TEXT (blanks around it and case do not matter)");
  cmd->add_option("--periods", c.periods, "only the stress periods A to B (A-B, or one period A)")
      ->check(CLI::Validator(check_periods, "A-B"));
  cmd->add_flag("--last-step", c.last_step, "only the last saved time step of each stress period");
}

void add_nlay_options(CLI::App* cmd, Common& c) {
  auto* n = cmd->add_option("--nlay", c.nlay, "layers of a head set")->check(CLI::PositiveNumber);
  auto* b = cmd->add_option("--bas", c.bas, "take the layers of a head set from this grid file (its third line)");
  // The two options cannot be given together, so the order in which nlay_of tests them never has
  // to settle a conflict.
  n->excludes(b);
}

// ---- the grid of a basic-package file ------------------------------------------------------

struct Grid {
  int nlay, nrow, ncol;
};

// Two lines passed over, then NLAY NROW NCOL from the third (blanks or commas between).
Grid read_bas(const std::string& name) {
  // the bytes up to the end of the third line (a failed read is a failure, not an end)
  std::string head;
  {
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      throw Failure{name, -1, std::string("cannot open: ") + std::strerror(err)};
    }
    char b[4096];
    // Reads blocks until three line ends are in hand, so a long package file is not read whole.
    // What follows the third line in the last block is simply not looked at.
    while (std::count(head.begin(), head.end(), '\n') < 3) {
      ssize_t r = ::read(fd, b, sizeof b);
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        // errno is saved first because close may overwrite it.
        int err = errno;
        ::close(fd);
        throw Failure{name, -1, std::string("cannot read: ") + std::strerror(err)};
      }
      // The end of the file is not yet an error: the third line may lack its line end, and the
      // loop below decides whether there are three lines.
      if (r == 0) break;
      head.append(b, static_cast<std::size_t>(r));
    }
    ::close(fd);  // read only: nothing of it is lost when closing fails
  }
  std::string line;
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    // With only two lines, "a\nb\n", the position reaches the end of the text after the second,
    // and the third turn stops here rather than parse an empty line.
    if (at >= head.size())
      throw Failure{name, -1, "the file ends before its third line, which gives NLAY NROW NCOL"};
    std::size_t nl = head.find('\n', at);
    // The line is taken without its '\n' but may keep a '\r', which the number loop treats as a
    // separator.
    line = head.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? head.size() : nl + 1;
  }
  long v[3] = {0, 0, 0};
  const char* p = line.c_str();
  for (int i = 0; i < 3; ++i) {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\r') ++p;
    char* end = nullptr;
    // strtol reports overflow through errno alone and does not clear it on success, so it is reset
    // before each number.
    errno = 0;
    v[i] = std::strtol(p, &end, 10);
    // Refused are a missing number, an overflow, a count below 1 or beyond 32 bits, and a number
    // that runs into other text: "12.5" stops at the point. Text after the third count does no
    // harm once a separator comes between, so "3 40 50 notes" gives 3, 40 and 50. The upper limit
    // also makes the casts to int below exact.
    if (end == p || errno != 0 || v[i] < 1 || v[i] > std::numeric_limits<std::int32_t>::max() ||
        (*end && *end != ' ' && *end != ',' && *end != '\t' && *end != '\r'))
      throw Failure{name, -1, "the third line does not begin with three counts NLAY NROW NCOL: '" + line +
                                  "' (MODFLOW-2000 and later keep the grid in the DIS file: headconv grid writes "
                                  "the three lines from the head file)"};
    p = end;
  }
  return {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
}

// NLAY of a command: --nlay, --bas, or what the file shows.
struct Nlay {
  std::optional<int> value;
  std::string from;  // where it came from, or why it is unknown
};

// The user's word goes before what the file shows. A grid file that cannot be used ends the
// command with a Failure naming that file, not the head file. When nothing gives a number, the
// scan's reason travels in `from`, and the caller prints it.
Nlay nlay_of(const Common& c, const Summary& s) {
  if (c.nlay > 0) return {c.nlay, "--nlay"};
  if (!c.bas.empty()) return {read_bas(c.bas).nlay, "the grid file " + c.bas};
  if (s.nlay) return {s.nlay, "the records at the first saved time"};
  return {std::nullopt, s.nlay_reason};
}

// ---- progress on a terminal ----------------------------------------------------------------

class Progress {
 public:
  // Progress is shown for files above 100,000,000 bytes and when standard error is a terminal, so
  // redirected messages stay free of it. The size test also keeps a total of zero out of the
  // division in at().
  Progress(const std::string& what, std::int64_t total)
      : what_(what), total_(total), on_(total > 100'000'000 && ::isatty(2)) {}
  // Ends the progress line when the scope is left, also by an exception, so that a message after
  // it starts on its own line.
  ~Progress() { done(); }
  void at(std::int64_t pos) {
    if (!on_) return;
    int pct = static_cast<int>(pos * 100 / total_);
    // Called for each record written, but it prints only when the whole percentage changes, which
    // keeps many small records from flooding the terminal.
    if (pct == last_) return;
    last_ = pct;
    // The carriage return without a line end makes each figure overwrite the one before.
    std::fprintf(stderr, "\rheadconv: %s: %3d%%", what_.c_str(), pct);
    std::fflush(stderr);
  }
  void done() {
    if (!on_) return;
    on_ = false;
    std::fprintf(stderr, "\rheadconv: %s: 100%%\n", what_.c_str());
  }

 private:
  std::string what_;
  std::int64_t total_;
  bool on_;
  int last_ = -1;
};

// ---- list ----------------------------------------------------------------------------------

struct ListOpts {
  std::string file;
  Common c;
  std::optional<double> inactive;
};

std::string real_text(double v, bool dbl) {
  char b[48];
  // The digits follow the precision stored. A single-precision 0.1 widens to 0.10000000149...,
  // which %.7g prints as 0.1 again, where %.10g would show digits that come from the widening.
  std::snprintf(b, sizeof b, dbl ? "%.10g" : "%.7g", v);
  return b;
}

// The stored bytes of the current array: in place in the mapped file where they lie in one
// piece, else read into `raw`.
const char* stored_array(RecordReader& rd, const Header& h, std::vector<char>& raw) {
  // The pointer returned holds for the current record: when the array is not in place, the next
  // call overwrites `raw` and may move it. A caller must finish with the values before it goes on.
  if (const char* p = rd.array_view()) return p;
  // Sized in stored bytes, so 8 a cell for double precision. The vector is reused from record to
  // record and keeps its memory.
  raw.resize(static_cast<std::size_t>(h.cells()) * rd.layout().real_bytes());
  rd.read_array(raw.data());
  return raw.data();
}

// The smallest and largest value of an array, leaving out the inactive marks (and NaNs).
struct Stats {
  // The infinities make the first value counted replace both limits. While `counted` is 0 they are
  // still there and must not be printed as results.
  double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
  std::int64_t counted = 0, inactive = 0;
};

// Precision and byte order are template parameters so that neither is tested inside the loop over
// the cells. Bytes are swapped for big-endian input alone, which takes the machine to be
// little-endian. memcpy is needed because an array in place in a mapped file can start at an
// offset that is not aligned for its type.
template <bool Double, bool BigEndian>
Stats value_stats_of(const char* raw, std::int64_t cells, const double* marks, int nmarks) {
  Stats st;
  constexpr std::size_t w = Double ? 8 : 4;
  for (std::int64_t i = 0; i < cells; ++i) {
    double v;
    if constexpr (Double) {
      std::uint64_t b;
      std::memcpy(&b, raw + w * i, 8);
      if constexpr (BigEndian) b = __builtin_bswap64(b);
      std::memcpy(&v, &b, 8);
    } else {
      std::uint32_t b;
      std::memcpy(&b, raw + w * i, 4);
      if constexpr (BigEndian) b = __builtin_bswap32(b);
      float f;
      std::memcpy(&f, &b, 4);
      v = f;
    }
    // marks[0] and marks[1] must hold values; the third is compared only when nmarks says it was
    // given. The caller leaves 0.0 there otherwise, and without that test every head of zero would
    // count as inactive.
    if (v == marks[0] || v == marks[1] || (nmarks > 2 && v == marks[2])) {
      ++st.inactive;
    } else if (v == v) {
      st.lo = std::min(st.lo, v);
      st.hi = std::max(st.hi, v);
      ++st.counted;
    }
  }
  return st;
}

Stats value_stats(const char* raw, std::int64_t cells, const Layout& l, const double* marks, int nmarks) {
  if (l.dbl) return l.big_endian ? value_stats_of<true, true>(raw, cells, marks, nmarks)
                                 : value_stats_of<true, false>(raw, cells, marks, nmarks);
  return l.big_endian ? value_stats_of<false, true>(raw, cells, marks, nmarks)
                      : value_stats_of<false, false>(raw, cells, marks, nmarks);
}

// Goes over the file twice: detect settles the layout and counts what the filter keeps, then a
// second reader prints the rows. The first pass is needed because the heading gives the number of
// sets, and the last-step filter must know each period's last step before the first row.
int cmd_list(const ListOpts& o) {
  InFile in(o.file);
  Filter f = filter_of(o.c);
  Summary s;
  try {
    s = detect(in, given_layout(o.c), f);
  } catch (const DataError& e) {
    fail_data(o.file, e);
  }
  Nlay nl = nlay_of(o.c, s);
  std::printf("layout: %s (%s)\n", s.layout.name().c_str(), s.layout.describe().c_str());
  const std::int64_t kept = s.kept;
  if (nl.value)
    std::printf("NLAY %d (from %s): %lld head sets of %d layer records%s\n", *nl.value, nl.from.c_str(),
                static_cast<long long>(kept / *nl.value), *nl.value,
                kept % *nl.value ? (", and " + num(kept % *nl.value) + " records that do not fill a set").c_str() : "");
  else
    std::printf("NLAY unknown (%s): no set numbers; give --nlay or --bas\n", nl.from.c_str());
  std::printf("%7s %5s %6s %6s %15s %15s  %-18s %6s %6s %5s %15s %15s %9s\n", "record", "set", "KSTP", "KPER", "PERTIM",
              "TOTIM", "TEXT", "NCOL", "NROW", "ILAY", "minimum", "maximum", "inactive");
  RecordReader rd(in, s.layout);
  Header h;
  std::vector<char> raw;
  std::int64_t k = 0;
  const bool dbl = s.layout.dbl;
  // the inactive marks as the stored values hold them: 1e30 and -1e30 in the file's precision
  auto stored = [dbl](double v) { return dbl ? v : static_cast<double>(static_cast<float>(v)); };
  // A mark must be rounded as the file rounded it. In single precision 1e30 is stored as about
  // 1.000000015e30, so comparing the widened value with the double 1e30 would never match. The
  // same goes for the value of --inactive.
  double marks[3] = {stored(1e30), stored(-1e30), o.inactive ? stored(*o.inactive) : 0.0};
  int nmarks = o.inactive ? 3 : 2;
  try {
    while (rd.next(h)) {
      // No array call is needed for a record passed over: the following next() skips its array.
      if (!keeps(f, s, h)) continue;
      // Records are numbered among those kept, so under a filter the number is not the record's
      // place in the file.
      ++k;
      Stats st = value_stats(stored_array(rd, h, raw), h.cells(), s.layout, marks, nmarks);
      double lo = st.lo, hi = st.hi;
      // An array of marks and NaNs alone has no limits to show, and both columns get "-".
      bool any = st.counted > 0;
      std::int64_t inactive = st.inactive;
      std::string set = "-";
      // Numbers are given to full sets alone. With NLAY 3 and 7 records kept there are 2 sets:
      // record 4 gives 3 / 3 + 1 = 2, while record 7 gives 6 / 3 = 2, which is not below 2, and
      // keeps "-".
      if (nl.value && (k - 1) / *nl.value < kept / *nl.value) set = num((k - 1) / *nl.value + 1);
      // The quotes make the blanks around TEXT visible; 16 characters and two quotes fill the
      // column of 18.
      std::string text = "'" + std::string(h.text_view()) + "'";
      std::printf("%7lld %5s %6d %6d %15s %15s  %-18s %6d %6d %5d %15s %15s %9lld\n", static_cast<long long>(k),
                  set.c_str(), h.kstp, h.kper, real_text(h.pertim, dbl).c_str(), real_text(h.totim, dbl).c_str(),
                  text.c_str(), h.ncol, h.nrow, h.ilay, any ? real_text(lo, dbl).c_str() : "-",
                  any ? real_text(hi, dbl).c_str() : "-", static_cast<long long>(inactive));
    }
  } catch (const DataError& e) {
    fail_data(o.file, e);
  }
  return 0;
}

// ---- to-suite ------------------------------------------------------------------------------

struct ConvertOpts {
  std::string in, out;
  // The selection applies to to-suite; from-suite has no such options and converts every record.
  Common c;
  std::string layout;  // from-suite: stream or markers
  bool big_endian = false;
  bool dbl = false;
};

// The stored values as single precision little-endian into dst. A finite value beyond the
// single range is an error naming the record and cell.
void to_single(const char* src, const Header& h, const RecordReader& rd, const Layout& l, float* dst) {
  const std::int64_t cells = h.cells();
  // Single precision needs no change of value: the bytes are copied, then swapped where they lie
  // if the file is big-endian.
  if (!l.dbl) {
    std::memcpy(dst, src, static_cast<std::size_t>(cells) * 4);
    if (l.big_endian) {
      auto* w = reinterpret_cast<std::uint32_t*>(dst);
      for (std::int64_t i = 0; i < cells; ++i) w[i] = __builtin_bswap32(w[i]);
    }
    return;
  }
  for (std::int64_t i = 0; i < cells; ++i) {
    double v = value_at(src, i, l);
    float f = static_cast<float>(v);
    // Only a finite value that became infinite is an error. Infinities and NaNs already in the
    // file go through as they are.
    if (std::isinf(f) && std::isfinite(v)) {
      char b[40];
      // For 1e300 one digit is enough and gives "1e+300"; 17 digits always suffice for a double,
      // so the loop ends with a text that reads back exactly.
      for (int digits = 1; digits <= 17; ++digits) {  // the shortest text that reads back as v
        std::snprintf(b, sizeof b, "%.*g", digits, v);
        if (std::strtod(b, nullptr) == v) break;
      }
      // Only doubles reach this point, hence 8 bytes a cell. Values run along the rows: with NCOL
      // 10, i = 25 is row 25 / 10 + 1 = 3 and column 25 % 10 + 1 = 6.
      throw DataError{rd.array_offset() + 8 * i,
                      "record " + num(rd.number()) + " (KSTP " + num(h.kstp) + ", KPER " + num(h.kper) + ", ILAY " +
                          num(h.ilay) + "), cell of row " + num(i / h.ncol + 1) + " and column " + num(i % h.ncol + 1) +
                          ": the value " + b + " is beyond the single-precision range"};
    }
    dst[i] = f;
  }
}


void check_times(const Header& h, const RecordReader& rd) {
  // The same rule as for the cell values: a finite time that turns infinite in single precision
  // stops the conversion, while a time stored as infinite passes. The offset is that of the
  // record, not of the field.
  if ((std::isinf(h.pertim4) && std::isfinite(h.pertim)) || (std::isinf(h.totim4) && std::isfinite(h.totim)))
    throw DataError{rd.record_offset(), "record " + num(rd.number()) +
                                            ": PERTIM or TOTIM is beyond the single-precision range"};
}

std::string io_failure_text(const io::RunTimeError& e) {
  // A text carried by the error itself goes first; the library's general text for the number
  // stands in when there is none.
  std::string msg = e.message().empty() ? std::string(io::message_text(e.number(), e.math())) : e.message();
  char n[16];
  // The letter and four digits make the code, so number 64 reads F0064, or M0064 for a math error.
  std::snprintf(n, sizeof n, "%c%04d", e.math() ? 'M' : 'F', e.number());
  return "run-time error " + std::string(n) + ": " + e.operation() + "(" + e.file() + ") - " + msg;
}

// The input is proved to fit a layout before any output is set up. Records then go to the
// temporary name, and commit comes after the writer has closed without error, so a failure on the
// way never reaches commit. Errors are sorted by side: DataError names the input, the writer's
// RunTimeError the output.
int cmd_to_suite(const ConvertOpts& o) {
  InFile in(o.in);
  Filter f = filter_of(o.c);
  Summary s;
  try {
    s = detect(in, given_layout(o.c), f);
  } catch (const DataError& e) {
    fail_data(o.in, e);
  }
  Output out(o.out);
  // the record I/O library takes file names of up to 260 characters, without trailing blanks
  if (out.temp().size() > 250 || out.temp().back() == ' ')
    throw Failure{o.out, -1, "the name is too long, or ends in a blank, for a file of the suite's framing"};
  std::int64_t written = 0;
  try {
    SuiteWriter w(out.temp());
    RecordReader rd(in, s.layout);
    // Lives inside the try block, so its line is ended before the closing message is printed.
    Progress prog("to-suite " + o.in, in.size());
    Header h;
    std::vector<char> raw;
    std::vector<float> single;
    try {
      while (rd.next(h)) {
        if (!keeps(f, s, h)) continue;
        // Done before the values are converted or written, so a record with an unusable time is
        // not begun.
        check_times(h, rd);
        const char* stored = stored_array(rd, h, raw);
        const void* values = stored;  // single precision little-endian: written as stored
        // Either a wider type or the other byte order calls for converted values in a buffer of
        // their own; `stored` may point into the mapped file and is not changed.
        if (s.layout.dbl || s.layout.big_endian) {
          single.resize(static_cast<std::size_t>(h.cells()));
          to_single(stored, h, rd, s.layout, single.data());
          values = single.data();
        }
        w.record(h, values);
        ++written;
        prog.at(in.pos());
      }
    } catch (const DataError& e) {
      fail_data(o.in, e);
    }
    // A filter that matches nothing is an error, so no output without records is committed.
    if (written == 0) throw Failure{o.in, -1, "no record is selected: nothing to write"};
    // Closed by hand rather than left to the destructor: a failure here is still caught and
    // reported, and commit must not come before it.
    w.close();
  } catch (const io::RunTimeError& e) {
    throw Failure{o.out, -1, io_failure_text(e)};
  }
  try {
    out.commit();
  } catch (const FileError& e) {
    throw Failure{o.out, -1, e.what};
  }
  std::printf("%s: %lld layer records of %s (%s) in the suite's framing\n", o.out.c_str(),
              static_cast<long long>(written), o.in.c_str(), s.layout.name().c_str());
  return 0;
}

// ---- from-suite ----------------------------------------------------------------------------

int cmd_from_suite(const ConvertOpts& o) {
  // Read through the buffer and not mapped, as suits this framing.
  InFile in(o.in, false);
  Layout suite{Framing::Suite, false, false};
  Summary s;
  try {
    // The framing is fixed here, so the file is scanned in that one layout and nothing is
    // detected. The empty filter selects all records.
    s = scan(in, suite, Filter{});
  } catch (const DataError& e) {
    std::string other;
    try {
      // Tried only after the scan has failed, to tell the user which layout the file does fit. If
      // it fits none, that second error is dropped and the first one is reported without the hint.
      other = detect(in, std::nullopt, Filter{}).layout.name();
    } catch (const DataError&) {
    }
    fail_data(o.in, DataError{e.offset, "not in the suite's framing: " + e.what +
                                            (other.empty() ? "" : " (the file fits " + other + ")")});
  }
  // The option's check admits two words, so whatever is not "markers" is "stream".
  Layout to{o.layout == "markers" ? Framing::Markers : Framing::Stream, o.big_endian, o.dbl};
  Output out(o.out);
  std::int64_t written = 0;
  // a FileError of the writing names the output; one of the reading goes on to name the input
  auto writing = [&o](auto&& step) {
    try {
      step();
    } catch (const FileError& e) {
      throw Failure{o.out, -1, e.what};
    }
  };
  // Optional so that the writer can be built inside `writing`, where a failure to create the file
  // is put down to the output, and still live on after that step.
  std::optional<RawWriter> w;
  writing([&] { w.emplace(out.temp(), to); });
  RecordReader rd(in, suite);
  Progress prog("from-suite " + o.in, in.size());
  Header h;
  std::vector<float> values;
  try {
    while (rd.next(h)) {
      values.resize(static_cast<std::size_t>(h.cells()));
      // The suite layout is little-endian single precision, so its bytes are usable floats as they
      // come. read_array writes 4 bytes a cell, which is just what the resize above provides.
      rd.read_array(reinterpret_cast<char*>(values.data()));
      writing([&] { w->record(h, values.data()); });
      ++written;
      prog.at(in.pos());
    }
  } catch (const DataError& e) {
    fail_data(o.in, e);
  }
  // Close comes before commit so that a failed close leaves commit undone.
  writing([&] {
    w->close();
    out.commit();
  });
  std::printf("%s: %lld layer records of %s as %s\n", o.out.c_str(), static_cast<long long>(written), o.in.c_str(),
              to.name().c_str());
  return 0;
}

// ---- grid ----------------------------------------------------------------------------------

struct GridOpts {
  std::string file, out;
  Common c;
};

// Takes NROW and NCOL from the headers of the first head set, once NLAY is known, and writes them
// in the form read_bas reads back. Nothing is written unless the whole set is there and its layers
// agree.
int cmd_grid(const GridOpts& o) {
  InFile in(o.file);
  Filter f = filter_of(o.c);
  Summary s;
  try {
    s = detect(in, given_layout(o.c), f);
  } catch (const DataError& e) {
    fail_data(o.file, e);
  }
  Nlay nl = nlay_of(o.c, s);
  if (!nl.value)
    throw Failure{o.file, -1, "cannot tell how many layers a head set has: " + nl.from +
                                  "; give it with --nlay N or --bas FILE"};
  const int nlay = *nl.value;
  std::vector<Header> first;
  {
    RecordReader rd(in, s.layout);
    Header h;
    try {
      // The size is tested first, so no header is read once the set is full. The arrays are not
      // asked for; next() skips them.
      while (static_cast<int>(first.size()) < nlay && rd.next(h))
        if (keeps(f, s, h)) first.push_back(h);
    } catch (const DataError& e) {
      fail_data(o.file, e);
    }
  }
  // Happens when NLAY was given too large, say --nlay 5 for a file of 3 records, or when the
  // filter keeps too few.
  if (static_cast<int>(first.size()) < nlay)
    throw Failure{o.file, -1, "the file holds " + num(static_cast<std::int64_t>(first.size())) +
                                  " layer records, fewer than one head set of NLAY " + num(nlay)};
  std::string differ;
  // Compares each later layer with the first and gathers all differences, so that one run shows
  // them all.
  for (int i = 1; i < nlay; ++i)
    if (first[i].ncol != first[0].ncol || first[i].nrow != first[0].nrow)
      differ += "\n  record " + num(i + 1) + " (ILAY " + num(first[i].ilay) + "): NROW " + num(first[i].nrow) +
                ", NCOL " + num(first[i].ncol) + "; record 1: NROW " + num(first[0].nrow) + ", NCOL " +
                num(first[0].ncol);
  if (!differ.empty())
    throw Failure{o.file, -1, "the records of the first head set do not all have the same NROW and NCOL:" + differ};
  char line[64];
  // Three right-aligned fields of ten columns. A 32-bit count has at most ten digits, so the line
  // fits the buffer.
  std::snprintf(line, sizeof line, "%10d%10d%10d", nlay, first[0].nrow, first[0].ncol);
  // The file's name without its directories: "run/a.hds" becomes "a.hds", and a name without a
  // slash stays whole.
  std::string base = o.file.substr(o.file.rfind('/') == std::string::npos ? 0 : o.file.rfind('/') + 1);
  // The two title lines are there because a reader of the grid passes over two lines before the
  // counts.
  std::string text = "Grid of " + base + " written by headconv\r\nNLAY from " + nl.from +
                     ", NROW and NCOL from the first head set\r\n" + line + "\r\n";
  // A short write to standard output is not tested here; main flushes the stream and turns a
  // failure into exit status 1.
  if (o.out.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  Output out(o.out);
  try {
    // The "x" makes the call fail if the temporary name already exists, rather than overwrite a
    // file.
    FILE* fp = std::fopen(out.temp().c_str(), "wbx");
    if (!fp) {
      int err = errno;
      throw FileError{std::string("cannot create: ") + std::strerror(err)};
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), fp) == text.size();
    // fclose stands first so that the file is closed even after a short write. Buffered bytes may
    // reach the disk only then, so its result counts as much as that of fwrite.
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

// ---- check ---------------------------------------------------------------------------------

struct CheckOpts {
  std::string file, bas;
  Common c;
};

// Counts the kept records off in groups of NLAY and compares each with the grid and with the layer
// its place implies. Faults are gathered and the tables printed all the same, so one run shows the
// whole picture. The grid file is read first, so a bad one ends the command before the long scan.
int cmd_check(const CheckOpts& o) {
  Grid g = read_bas(o.bas);
  InFile in(o.file);
  Filter f = filter_of(o.c);
  Summary s;
  try {
    s = detect(in, given_layout(o.c), f);
  } catch (const DataError& e) {
    fail_data(o.file, e);
  }
  std::printf("layout: %s (%s)\n", s.layout.name().c_str(), s.layout.describe().c_str());
  std::printf("grid of %s: NLAY %d, NROW %d, NCOL %d\n", o.bas.c_str(), g.nlay, g.nrow, g.ncol);

  std::vector<std::string> problems;
  std::int64_t more = 0;
  auto problem = [&](std::string p) {
    // Keeps the first 40 texts and merely counts the rest, so a wrong grid file does not fill
    // memory with one line for every record.
    if (problems.size() < 40)
      problems.push_back(std::move(p));
    else
      ++more;
  };
  struct Period {
    std::int32_t kper;
    // Sets count from 1, so a first_set of 0 means that none has been noted yet.
    std::int64_t steps = 0, first_set = 0, last_set = 0;
    std::int32_t last_kstp = 0;
  };
  std::vector<Period> periods;
  std::vector<std::pair<std::int32_t, std::int32_t>> set_times;  // KSTP, KPER of each set
  RecordReader rd(in, s.layout);
  Header h, set_first;
  std::int64_t k = 0;
  try {
    while (rd.next(h)) {
      if (!keeps(f, s, h)) continue;
      ++k;
      // With NLAY 3, record 4 is layer 1 of set 2 and record 6 is layer 3 of set 2. The place
      // rests on the count alone, so one missing record shifts all that follow, and their ILAY
      // then disagrees.
      std::int64_t set = (k - 1) / g.nlay + 1;
      int i = static_cast<int>((k - 1) % g.nlay) + 1;
      std::string where = "record " + num(k) + " (set " + num(set) + ", KSTP " + num(h.kstp) + ", KPER " + num(h.kper) +
                          ", ILAY " + num(h.ilay) + ")";
      if (h.ncol != g.ncol) problem(where + ": NCOL " + num(h.ncol) + ", the grid file says " + num(g.ncol));
      if (h.nrow != g.nrow) problem(where + ": NROW " + num(h.nrow) + ", the grid file says " + num(g.nrow));
      if (h.ilay != i) problem(where + ": taken as layer " + num(i) + " of its set, but its ILAY is " + num(h.ilay));
      // Layer 1 sets the time that the other layers of its set must share. It is copied because
      // `h` is overwritten by the next header.
      if (i == 1) {
        set_first = h;
        set_times.push_back({h.kstp, h.kper});
      } else if (h.kstp != set_first.kstp || h.kper != set_first.kper) {
        problem(where + ": saved at another time than layer 1 of its set (KSTP " + num(set_first.kstp) + ", KPER " +
                num(set_first.kper) + ")");
      }
      // A new row begins whenever KPER differs from that of the record before, so a period that
      // comes back later gets a second row.
      if (periods.empty() || periods.back().kper != h.kper) periods.push_back(Period{h.kper});
      Period& p = periods.back();
      // A step is counted when KSTP changes within the row. The test for 0 steps is needed because
      // last_kstp starts at 0, and a first record with KSTP 0 would otherwise go uncounted.
      if (p.steps == 0 || p.last_kstp != h.kstp) {
        ++p.steps;
        p.last_kstp = h.kstp;
      }
      if (p.first_set == 0) p.first_set = set;
      p.last_set = set;
    }
  } catch (const DataError& e) {
    fail_data(o.file, e);
  }
  std::int64_t sets = k / g.nlay;
  // the counts of the whole file are always shown, after the first of the record faults
  if (k == 0) problems.push_back("the file holds no layer record");
  if (k % g.nlay)
    problems.push_back("the last " + num(k % g.nlay) + " records do not fill a head set of NLAY " + num(g.nlay) + " records");
  std::printf("%lld layer records: %lld head sets of %d\n", static_cast<long long>(k), static_cast<long long>(sets),
              g.nlay);
  std::printf("%6s %6s %6s\n", "set", "KSTP", "KPER");
  for (std::size_t i = 0; i < set_times.size(); ++i)
    if (static_cast<std::int64_t>(i) < sets)
      std::printf("%6zu %6d %6d\n", i + 1, set_times[i].first, set_times[i].second);
  std::printf("%6s %11s  %s\n", "KPER", "time steps", "sets");
  for (const Period& p : periods) {
    // The range stops at the last full set. With 4 full sets, a period seen in sets 3 to 5 shows
    // "3-4", one seen in set 4 alone shows "4", and one that starts in the unfilled set 5 shows
    // "-".
    std::string range = p.first_set > sets ? "-"
                        : p.first_set == std::min(p.last_set, sets)
                            ? num(p.first_set)
                            : num(p.first_set) + "-" + num(std::min(p.last_set, sets));
    std::printf("%6d %11lld  %s\n", p.kper, static_cast<long long>(p.steps), range.c_str());
  }
  if (problems.empty()) {
    std::printf("every record fits the grid of %s\n", o.bas.c_str());
    return 0;
  }
  std::printf("does not fit the grid of %s:\n", o.bas.c_str());
  for (const auto& p : problems) std::printf("  %s\n", p.c_str());
  if (more) std::printf("  ... and %lld more\n", static_cast<long long>(more));
  // Flushed first so that the summary on standard error follows the list when both go to one
  // place.
  std::fflush(stdout);
  std::fprintf(stderr, "headconv: %s: %lld things do not fit the grid of %s\n", o.file.c_str(),
               static_cast<long long>(problems.size() + more), o.bas.c_str());
  // Returned, not thrown: the listing is complete, and main still makes sure that it arrived.
  return 1;
}

// The input file, named when it shrinks under the mapping that reads it.
char g_input[4096];

// Touching a mapped page that lies past the new end of a shortened file raises SIGBUS. The handler
// keeps to write() and _exit() because stdio and allocation are not allowed in a signal handler,
// and what it calls must obey the same limit. It must not return, since the faulting access would
// be repeated.
extern "C" void on_bus_error(int) {
  static const char a[] = "headconv: ";
  static const char b[] = ": the file became shorter while it was read\n";
  (void)!::write(2, a, sizeof a - 1);
  (void)!::write(2, g_input, std::strlen(g_input));
  (void)!::write(2, b, sizeof b - 1);
  // _exit runs no destructors, so the unfinished output has to be removed by this call.
  remove_pending_output();
  ::_exit(1);
}

void name_input(const std::string& file) {
  // The name is put in place before the handler is installed, so the handler never prints an empty
  // one. A name too long for the array is cut and still ends in a zero byte.
  std::snprintf(g_input, sizeof g_input, "%s", file.c_str());
  ::signal(SIGBUS, on_bus_error);
}

}  // namespace
}  // namespace headconv

// Declares the options of each command, picks the one command given and runs it. Failures arrive
// here as exceptions and become a message on standard error with status 1, while a bad command
// line gives 2. The option structs live in this function because the parser writes into them and
// the commands read them by reference.
int main(int argc, char** argv) {
  using namespace headconv;
  CLI::App app{"headconv: head files of every MODFLOW build into the suite's framing and back out"};
  app.set_version_flag("--version", "headconv " HEADCONV_VERSION);
  // Exactly one command must be named.
  app.require_subcommand(1, 1);

  ListOpts lo;
  auto* list = app.add_subcommand("list", "a table of the layer records, as the suite's programs count them");
  list->add_option("FILE", lo.file, "head file")->required();
  add_input_options(list, lo.c);
  add_nlay_options(list, lo.c);
  list->add_option("--inactive", lo.inactive, "a value left out of the minimum and maximum (besides 1e30 and -1e30)");

  ConvertOpts to;
  auto* to_suite = app.add_subcommand("to-suite", "write the file in the suite's framing, single precision");
  to_suite->add_option("IN", to.in, "head file in any layout")->required();
  to_suite->add_option("OUT", to.out, "the file to write")->required();
  add_input_options(to_suite, to.c);

  ConvertOpts from;
  auto* from_suite = app.add_subcommand("from-suite", "write a file of the suite's framing as markers or stream");
  from_suite->add_option("IN", from.in, "head file in the suite's framing")->required();
  from_suite->add_option("OUT", from.out, "the file to write")->required();
  from_suite->add_option("--layout", from.layout, "stream (no markers) or markers (4-byte markers)")
      ->required()
      ->check(CLI::IsMember({"stream", "markers"}));
  from_suite->add_flag("--big-endian", from.big_endian, "big-endian numbers (and markers)");
  from_suite->add_flag("--double", from.dbl, "double-precision reals");

  GridOpts go;
  auto* grid = app.add_subcommand("grid", "write the three-line grid file brevonix reads as its .bas");
  grid->add_option("FILE", go.file, "head file")->required();
  grid->add_option("OUT", go.out, "the grid file to write (standard output when not given)");
  add_input_options(grid, go.c);
  add_nlay_options(grid, go.c);

  CheckOpts co;
  auto* check = app.add_subcommand("check", "compare every header with the grid of a .bas file");
  check->add_option("FILE", co.file, "head file")->required();
  check->add_option("BAS", co.bas, "basic-package or grid file")->required();
  add_input_options(check, co.c);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    // Help and version requests also arrive as a ParseError, with code 0; any other code of the
    // library becomes 2.
    return rc == 0 ? 0 : 2;
  }

  // The chosen command: the head file it reads (named in the messages) and its run.
  std::string file;
  std::function<int()> command;
  // A parsed subcommand tests true, and with exactly one required, one of these lines takes
  // effect. The file name is kept beside the command because some errors caught below do not carry
  // one.
  if (*list) file = lo.file, command = [&] { return cmd_list(lo); };
  if (*to_suite) file = to.in, command = [&] { return cmd_to_suite(to); };
  if (*from_suite) file = from.in, command = [&] { return cmd_from_suite(from); };
  if (*grid) file = go.file, command = [&] { return cmd_grid(go); };
  if (*check) file = co.file, command = [&] { return cmd_check(co); };
  if (!command) return 2;
  try {
    // Comes before the command runs, since the mapped file is read from there on.
    name_input(file);
    int status = command();
    // what went to standard output must have arrived there, or the run has failed
    errno = 0;
    // fflush reports what is still in the buffer, and ferror a write that failed earlier in the
    // run. In the second case errno may be 0 by now, and the message then gives no reason.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      int err = errno;
      std::fprintf(stderr, "headconv: standard output: cannot write%s%s\n", err ? ": " : "",
                   err ? std::strerror(err) : "");
      return 1;
    }
    return status;
  } catch (const Failure& f) {
    // Rows already printed are pushed out first so that the message comes after them.
    std::fflush(stdout);
    // Offset 0 is a real position, the first byte; -1 marks an error that has none.
    if (f.offset >= 0)
      std::fprintf(stderr, "headconv: %s: at byte %lld: %s\n", f.file.c_str(), static_cast<long long>(f.offset),
                   f.what.c_str());
    else
      std::fprintf(stderr, "headconv: %s: %s\n", f.file.c_str(), f.what.c_str());
    tell_left_behind();
    return 1;
  } catch (const FileError& e) {
    std::fflush(stdout);
    // A FileError holds the system's reason but no name. The commands turn those of their writing
    // steps into a Failure, so the input's name is given here.
    std::fprintf(stderr, "headconv: %s: cannot read: %s\n", file.c_str(), e.what.c_str());
    tell_left_behind();
    return 1;
  } catch (const io::RunTimeError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "headconv: %s\n", io_failure_text(e).c_str());
    tell_left_behind();
    return 1;
  } catch (const std::bad_alloc&) {
    // The buffers grow with NCOL × NROW of a record, so a very large array can exhaust memory; it
    // is reported like any other failure instead of ending the program abruptly.
    std::fflush(stdout);
    std::fprintf(stderr, "headconv: %s: not enough memory for one record\n", file.c_str());
    tell_left_behind();
    return 1;
  }
}
