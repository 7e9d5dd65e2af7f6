// River packages into the suite's river list.

#include "riv_package.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "headfile.hpp"
#include "texts.hpp"

namespace headconv {

namespace {

// ---- the text of a file ----------------------------------------------------------------------

struct Text {
  std::string file;
  std::vector<std::string> lines;  // without their line ends
};

std::string read_whole(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw InputError{file, 0, -1, std::string("cannot open: ") + std::strerror(err)};
  }
  std::string bytes;
  char b[65536];
  for (;;) {
    ssize_t r = ::read(fd, b, sizeof b);
    // A signal that interrupts the read before a byte came is no failure; the same read is made
    // again.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Kept before the close, which may set errno anew.
      int err = errno;
      ::close(fd);
      throw InputError{file, 0, -1, std::string("cannot read: ") + std::strerror(err)};
    }
    if (r == 0) break;
    bytes.append(b, static_cast<std::size_t>(r));
  }
  ::close(fd);  // read only: nothing of it is lost when closing fails
  return bytes;
}

// The file as lines of text. A file with bytes no text file holds is refused at the first of
// them, saying what it is when it is a head file.
Text load_text(const std::string& file, const char* what) {
  std::string bytes = read_whole(file);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Only control bytes below 0x20 count as binary. Bytes from 0x80 up pass, so accented letters
    // in a remark, in Latin-1 or UTF-8, do not get a file refused.
    if (c >= 0x20 || c == '\t' || c == '\r' || c == '\n' || c == '\f') continue;
    std::string looks;
    // The detection only adds a hint to the message. Whatever it throws is dropped here, so that
    // the refusal below is what the user sees.
    try {
      InFile in(file, false);
      looks = " (it is a head file, " + detect(in, std::nullopt, Filter{}).layout.name() + ")";
    } catch (...) {
    }
    throw InputError{file, 0, static_cast<std::int64_t>(i),
                     "a binary file, not the text of " + std::string(what) + looks};
  }
  Text t{file, {}};
  std::size_t at = 0;
  // A file of a, CR LF, b gives the lines a and b, and a line end at the very end of the file adds
  // no empty line after it. Index i is line i + 1 of the file, which the line numbers in messages
  // rely on.
  while (at < bytes.size()) {
    std::size_t nl = bytes.find('\n', at);
    std::size_t end = nl == std::string::npos ? bytes.size() : nl;
    std::string line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    t.lines.push_back(std::move(line));
    at = end + 1;
  }
  return t;
}

// A line of commas alone is not blank here, although words_of finds no word in it, so callers that
// skip blank lines must still expect an empty list of words.
bool blank(std::string_view s) { return s.find_first_not_of(" \t\f") == std::string_view::npos; }

// ---- words and numbers -----------------------------------------------------------------------

struct Word {
  std::string text;
  std::size_t col;  // from 1
};

// The words of a line: separated by blanks, tabs and commas, a quoted word taken whole.
// With `comments`, a word starting with # or ! ends the line (MODFLOW 6).
std::vector<Word> words_of(std::string_view line, bool comments) {
  std::vector<Word> w;
  std::size_t i = 0;
  // A run of separators counts as one: 1,,2 gives two words, and no empty value stands between
  // them.
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\f'; };
  while (i < line.size()) {
    while (i < line.size() && sep(line[i])) ++i;
    if (i >= line.size()) break;
    // Tested at the start of a word only, so a#b stays one word.
    if (comments && (line[i] == '#' || line[i] == '!')) break;
    std::size_t start = i;
    if (line[i] == '\'' || line[i] == '"') {
      char q = line[i++];
      std::size_t close = line.find(q, i);
      // A quote without its partner takes the rest of the line. Between quotes, separators and
      // comment signs are ordinary characters, and two quotes side by side give a word of no
      // characters.
      if (close == std::string_view::npos) close = line.size();
      w.push_back({std::string(line.substr(i, close - i)), start + 1});
      i = close + 1;
      continue;
    }
    while (i < line.size() && !sep(line[i])) ++i;
    w.push_back({std::string(line.substr(start, i - start)), start + 1});
  }
  return w;
}

// A Fortran real: [sign] digits [. [digits]] or . digits, then an exponent E, D, e or d with
// an optional sign, or a sign alone (1.5-3 is 1.5E-3). The same text in the form from_chars
// reads, or nothing when it is not such a number.
std::optional<std::string> c_real(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  // from_chars takes no leading plus, so a plus is dropped while a minus is kept.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') out += '-';
    ++i;
  }
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) out += s[i++], digits = true;
  if (i < s.size() && s[i] == '.') {
    out += s[i++];
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) out += s[i++], digits = true;
  }
  // A digit must stand before or after the point: 5. and .5 pass, a lone point or a lone sign does
  // not.
  if (!digits) return std::nullopt;
  if (i == s.size()) return out;
  char c = s[i];
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    ++i;
  } else if (c != '+' && c != '-') {
    return std::nullopt;
  }
  // The four letters and the bare sign all become e: 1.5-3 gives 1.5e-3 and 2D+04 gives 2e04.
  // Without the e, from_chars would stop at the sign and read 1.5.
  out += 'e';
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') out += '-';
    ++i;
  }
  std::size_t first = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) out += s[i++];
  // An exponent letter without digits, as in 1.5E, and anything left over after the digits make
  // the text no number.
  if (i == first || i != s.size()) return std::nullopt;
  return out;
}

// BeyondSingle is a well-formed number too large for a finite single. A number too small for one
// is no error: it becomes zero and counts as Ok.
enum class Num { Ok, NotANumber, BeyondSingle };

// The text's number rounded to the nearest single (MODFLOW-2005 reads REAL), or to the nearest
// double first and that to single (MODFLOW 6 reads doubles): `via_double`.
Num to_float(std::string_view s, bool via_double, float& v, double* d = nullptr) {
  std::optional<std::string> c = c_real(s);
  if (!c) return Num::NotANumber;
  const char* b = c->data();
  const char* e = b + c->size();
  double x = 0;
  auto r = std::from_chars(b, e, x);
  // from_chars leaves x unchanged for too large and too small alike, so the sign of the exponent
  // tells them apart: 1e-400 becomes zero, 1e400 is refused.
  if (r.ec == std::errc::result_out_of_range) {
    // beyond the double range one way or the other: tiny values are zero
    std::string_view t(*c);
    std::size_t ep = t.find('e');
    bool small = ep != std::string_view::npos && ep + 1 < t.size() && t[ep + 1] == '-';
    if (!small) return Num::BeyondSingle;
    x = 0;
    // The zero keeps the sign of the text: -1e-400 gives -0.0.
    v = (*c)[0] == '-' ? -0.0f : 0.0f;
    if (d) *d = x;
    return Num::Ok;
  }
  if (d) *d = x;
  // Rounding twice can end on a neighbour of the single that one rounding gives, so the two ways
  // must not be merged into one.
  if (via_double) {
    v = static_cast<float>(x);
  } else {
    auto rf = std::from_chars(b, e, v);
    if (rf.ec == std::errc::result_out_of_range) {
      // The double was read without trouble, so its size tells overflow from underflow: 1e39 is
      // refused, 1e-50 becomes a zero with its sign.
      if (std::fabs(x) > 1) return Num::BeyondSingle;
      v = x < 0 ? -0.0f : 0.0f;
    }
  }
  // Needed for the cast above, where 1e39 becomes infinity and no error is reported.
  if (std::isinf(v)) return Num::BeyondSingle;
  return Num::Ok;
}

std::optional<std::int64_t> to_int(std::string_view s) {
  std::size_t i = 0;
  // from_chars refuses a leading plus, so one is skipped by hand. The last test below then refuses
  // +-5, which would otherwise be read as -5. The whole text must be used up: 3.0 is no integer.
  if (i < s.size() && s[i] == '+') ++i;
  std::int64_t v = 0;
  auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || (i == 1 && s.size() > 1 && s[1] == '-'))
    return std::nullopt;
  return v;
}

// The blanks of a fixed field are passed over (a blank field is 0).
std::string field_of(std::string_view line, std::size_t first, std::size_t width) {
  // A field holding 1 2 reads as 12. A field that lies beyond the end of the line comes out as 0
  // too, so short lines need no special case.
  std::string f;
  for (std::size_t i = first; i < first + width && i < line.size(); ++i)
    if (line[i] != ' ' && line[i] != '\t') f += line[i];
  return f.empty() ? "0" : f;
}

// ---- the list written ------------------------------------------------------------------------

// A value in a field of 10, or after one blank when it needs 10 or more.
void put_field(std::string& out, std::string_view text) {
  // The text 12 gets eight blanks before it. A text of 12 characters makes a field 13 wide; the
  // columns shift then, but the blank keeps the values apart.
  if (text.size() < 10) out.append(10 - text.size(), ' ');
  else out += ' ';
  out += text;
}

}  // namespace

std::size_t RiverList::maxriv() const {
  // Zero when there are no periods. A cell that occurs twice in a period counts twice, as it is
  // also written twice.
  std::size_t m = 0;
  for (const auto& p : periods) m = std::max(m, p.size());
  return m;
}

// The first line holds the largest count of cells in a period; then comes each period with its own
// count and a line of seven fields per cell. The counts are taken from the lists themselves, so
// they agree with the lines that follow. CR LF is put in here, so the text must go to a file
// opened in binary mode.
std::string river_list_text(const RiverList& list) {
  std::string out;
  put_field(out, num(static_cast<std::int64_t>(list.maxriv())));
  out += "\r\n";
  for (const auto& p : list.periods) {
    put_field(out, num(static_cast<std::int64_t>(p.size())));
    out += "\r\n";
    for (const RiverCell& c : p) {
      put_field(out, num(c.lay));
      put_field(out, num(c.row));
      put_field(out, num(c.col));
      put_field(out, real4_text(c.stage));
      put_field(out, real4_text(c.cond));
      put_field(out, real4_text(c.rbot));
      put_field(out, num(c.reach));
      out += "\r\n";
    }
  }
  return out;
}

namespace {

// ---- what reads the lines of a package ---------------------------------------------------------

class Reader {
 public:
  Reader(Text text, const RivOptions& o) : o_(o), text_(std::move(text)) {}

  [[noreturn]] void fail(std::int64_t line, const std::string& what) const {
    throw InputError{text_.file, line, -1, what};
  }
  [[noreturn]] void fail_here(const std::string& what) const { fail(where_, what); }
  // The file ends where `what` was to come.
  [[noreturn]] void fail_end(const std::string& what) const {
    fail(0, "the file ends " + (at_ > 0 ? "after line " + num(static_cast<std::int64_t>(at_)) + ", " : std::string()) + what);
  }
  std::int64_t line_no() const { return where_; }  // the line the messages name

  // The next line (false at the end of the file).
  bool next(std::string& line) {
    if (at_ >= text_.lines.size()) return false;
    // After the increment at_ is both the index of the next line and the number, from 1, of the
    // one just taken.
    line = text_.lines[at_++];
    where_ = static_cast<std::int64_t>(at_);
    return true;
  }
  const Text& text() const { return text_; }

  // A cell outside the grid named with --grid.
  void check_grid(const RiverCell& c) const {
    // Without a count of layers there is no grid to compare with, and nothing is checked. Only
    // upper bounds are tested, because index_value has already refused numbers below 1.
    if (o_.nlay <= 0) return;
    auto out = [&](const char* what, std::int64_t v, std::int64_t n) {
      fail_here("the " + std::string(what) + " " + num(v) + " lies outside the grid of " + num(n) + " " + what +
                (n == 1 ? "" : "s"));
    };
    if (c.lay > o_.nlay) out("layer", c.lay, o_.nlay);
    // A DISV cell has its number in col and a fixed row of 1, so the row is not compared.
    if (o_.disv) {
      if (c.col > o_.ncol) out("cell", c.col, o_.ncol);
      return;
    }
    if (c.row > o_.nrow) out("row", c.row, o_.nrow);
    if (c.col > o_.ncol) out("column", c.col, o_.ncol);
  }

  // The reach of a cell from the option, given its auxiliary values (by name) and boundname.
  std::int32_t reach_of(const std::vector<std::string>& aux_names, const std::vector<double>& aux,
                        const std::optional<std::string>& boundname) const {
    // The values in aux stand in the order of aux_names, one for each name, so the index found for
    // the name serves for both.
    switch (o_.reach_from) {
      case ReachFrom::All:
        return static_cast<std::int32_t>(o_.reach);
      case ReachFrom::Aux: {
        std::size_t k = aux_index(aux_names);
        double v = aux[k];
        // Written as a negated equality so that NaN is refused too: 3.0 gives reach 3, 3.5 is
        // refused. The limit must be tested before the cast, which is undefined for a value the
        // integer cannot hold.
        if (!(v == std::trunc(v)) || std::fabs(v) > 2147483647.0)
          fail_here("the auxiliary variable " + aux_names[k] + " of this cell is " + real_words(v) +
                    ", not a whole number that can be a reach");
        return static_cast<std::int32_t>(v);
      }
      case ReachFrom::Map: {
        // fail_here does not return, so boundname holds a value from here on.
        if (!boundname) fail_here("the cell has no boundname, and --reach-map gives reaches by boundname");
        auto it = map_.find(upper(*boundname));
        if (it == map_.end())
          fail_here("the boundname " + *boundname + " has no line in the reach map " + o_.reach_map);
        return it->second;
      }
    }
    return 0;
  }

  // The position of the --reach-aux variable among the package's auxiliary variables.
  std::size_t aux_index(const std::vector<std::string>& names) const {
    // Case is ignored and the first match wins. Because an unknown name throws, the call also
    // serves as a check, made by both packages before they read cells.
    for (std::size_t k = 0; k < names.size(); ++k)
      if (upper(names[k]) == upper(o_.reach_aux)) return k;
    std::string have;
    for (const auto& n : names) have += (have.empty() ? "" : ", ") + n;
    throw InputError{text_.file, 0, -1,
                     "the package has no auxiliary variable " + o_.reach_aux +
                         (have.empty() ? " (it declares none)" : " (it declares " + have + ")")};
  }

  // Must run before read(), since reach_of looks names up in map_ while the cells are read. A line
  // gives a boundname and its reach, and further words are ignored. A name with blanks in it has
  // to stand between quotes.
  void load_map() {
    Text m = load_text(o_.reach_map, "a reach map");
    for (std::size_t i = 0; i < m.lines.size(); ++i) {
      std::vector<Word> w = words_of(m.lines[i], true);
      if (w.empty()) continue;
      auto bad = [&](const std::string& what) { throw InputError{m.file, static_cast<std::int64_t>(i + 1), -1, what}; };
      if (w.size() < 2) bad("a line of the reach map is BOUNDNAME REACH");
      std::optional<std::int64_t> r = to_int(w[1].text);
      if (!r || *r < INT32_MIN || *r > INT32_MAX) bad("the reach of " + w[0].text + " is not an integer: " + w[1].text);
      // Names are stored in upper case, as reach_of looks them up. Canal and CANAL are therefore
      // one name, and the second is refused even when it gives the same reach.
      if (!map_.emplace(upper(w[0].text), static_cast<std::int32_t>(*r)).second)
        bad("the boundname " + w[0].text + " has a reach already");
    }
  }

  static std::string real_words(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
  }

 protected:
  // Held by reference, so the options must outlive the reader.
  const RivOptions& o_;
  Text text_;
  std::size_t at_ = 0;        // the next line to take
  std::int64_t where_ = 0;    // the line last taken, or the one a message names
  // Reaches by upper-case boundname. Empty unless load_map has run or an including reader has
  // handed over its own.
  std::map<std::string, std::int32_t> map_;
};

// The value of a river cell's stage, conductance or bottom, or of an auxiliary variable.
float real_value(const Reader& r, std::string_view text, const std::string& what, bool via_double,
                 double* d = nullptr) {
  float v = 0;
  // The failing cases cannot run on into the next one, since fail_here does not return. When d is
  // given it receives the number as a double, with the digits that the single loses.
  switch (to_float(text, via_double, v, d)) {
    case Num::Ok:
      return v;
    case Num::BeyondSingle:
      r.fail_here("the " + what + " " + std::string(text) + " is beyond the single-precision range");
    case Num::NotANumber:
      break;
  }
  r.fail_here("the " + what + " is not a number: " + std::string(text));
}

std::int32_t index_value(const Reader& r, std::string_view text, const std::string& what) {
  std::optional<std::int64_t> v = to_int(text);
  if (!v) r.fail_here("the " + what + " is not an integer: " + std::string(text));
  // The upper limit keeps the cast below exact. Layers, rows and columns are numbered from 1, so 0
  // is refused as a negative number is.
  if (*v < 1 || *v > INT32_MAX) r.fail_here("the " + what + " " + std::string(text) + " is not a number from 1 up");
  return static_cast<std::int32_t>(*v);
}

std::string values(std::size_t n) { return num(static_cast<std::int64_t>(n)) + (n == 1 ? " value" : " values"); }

// What a list line of too few values looks like, when it looks like another package's.
std::string looks_like(std::size_t values) {
  // The count is that of the numbers found after the cell's position; other counts than 1 and 2
  // give no hint.
  if (values == 1) return ": it looks like a well (WEL) package, whose cells give one rate Q";
  if (values == 2) return ": it looks like a general-head (GHB) or drain (DRN) package, whose cells give two values";
  return "";
}

// ---- MODFLOW-88/96/2000/2005 ---------------------------------------------------------------------

struct Parameter {
  std::string name;  // as written
  float parval = 0;
  // The parameter's value is multiplied in already, so read() only has to append these cells to a
  // period.
  std::vector<RiverCell> cells;                       // without instances
  std::map<std::string, std::vector<RiverCell>> instances;  // by upper-case instance name
};

// Reads the parameters first and keeps their cells, then builds each period from its own list and
// the parameters it names. Both kinds of cells come through read_list, cells_from and cell, so a
// change to the checks or factors there holds for both.
class Mf2005 : public Reader {
 public:
  using Reader::Reader;

  RiverList read() {
    RiverList list{"MODFLOW-2005", {}};
    std::string line;
    // comments, then PARAMETER NPRIV MXL, then MXACTR IRIVCB and the options
    do {
      // In fixed format a blank line is data, since blank fields read as 0, so only free format
      // skips it. The loop after PARAMETER and the one in read_itmp follow the same rule.
      if (!next(line)) fail_end("before its first line MXACTR IRIVCB");
    } while (line.rfind('#', 0) == 0 || (!o_.fixed && blank(line)));
    std::vector<Word> w = words_of(line, false);
    int npriv = 0;
    if (!w.empty() && upper(w[0].text) == "PARAMETER") {
      std::optional<std::int64_t> n = w.size() > 1 ? to_int(w[1].text) : std::nullopt;
      if (!n || *n < 0 || *n > 100000) fail_here("PARAMETER is followed by NPRIV, the count of river parameters");
      npriv = static_cast<int>(*n);
      do {
        if (!next(line)) fail_end("before its line MXACTR IRIVCB");
      } while (!o_.fixed && blank(line));
    }
    std::size_t options_at = 0;
    std::vector<Word> opts;
    if (o_.fixed) {
      // Columns 1 to 10 and 11 to 20 must each hold an integer or be blank. The options start at
      // column 21 and are split into words even in this format.
      for (std::size_t f = 0; f < 2; ++f)
        if (!to_int(field_of(line, 10 * f, 10))) fail_here(first_line_error(line));
      opts = words_of(line.size() > 20 ? std::string_view(line).substr(20) : std::string_view(), false);
    } else {
      w = words_of(line, false);
      if (w.size() < 2 || !to_int(w[0].text) || !to_int(w[1].text)) fail_here(first_line_error(line));
      opts.assign(w.begin() + 2, w.end());
    }
    for (; options_at < opts.size(); ++options_at) {
      std::string k = upper(opts[options_at].text);
      // The word after AUX is taken as a name and stepped over: AUX IFACE NOPRINT gives the one
      // name IFACE. An AUX with nothing after it ends the options.
      if ((k == "AUX" || k == "AUXILIARY") && options_at + 1 < opts.size()) {
        aux_names_.push_back(opts[++options_at].text);
      } else if (k != "NOPRINT" && k != "CBCALLOCATE") {
        break;  // the options end at the first other word (a remark)
      }
    }
    // Called for its exception alone, so that a wrong name is reported before a cell is read.
    if (o_.reach_from == ReachFrom::Aux) aux_index(aux_names_);
    if (o_.reach_from == ReachFrom::Map)
      throw InputError{text_.file, 0, -1,
                       "a MODFLOW-2005 river package has no boundnames for --reach-map: give the reach with "
                       "--reach-aux NAME or --reach N"};

    for (int p = 0; p < npriv; ++p) read_parameter(p + 1, npriv);

    // Kept from period to period: ITMP 5, -1, 0 gives five cells, the same five again, then none.
    // A negative ITMP in the first period finds this empty.
    std::vector<RiverCell> listed;  // the cells listed last (ITMP >= 0)
    for (int period = 1; period <= o_.periods; ++period) {
      std::int64_t itmp = 0, np = 0;
      read_itmp(period, npriv > 0, itmp, np);
      if (itmp >= 0) listed = read_list(itmp, "", 1.0f, "stress period " + num(period));
      // A copy, since the cells of parameters are added for this period only and must not get into
      // the list that the next period may repeat.
      std::vector<RiverCell> cells = listed;
      std::set<std::string> named;
      for (std::int64_t i = 0; i < np; ++i) {
        if (!next(line))
          fail_end("with " + num(i) + " of the " + num(np) + " parameter names of stress period " + num(period));
        std::vector<Word> pw = words_of(line, false);
        if (pw.empty()) fail_here("stress period " + num(period) + ": a parameter name is missing");
        std::string key = upper(pw[0].text);
        auto it = params_.find(key);
        if (it == params_.end()) fail_here("stress period " + num(period) + ": no river parameter is named " + pw[0].text);
        // A parameter named twice would put its cells into the period twice.
        if (!named.insert(key).second)
          fail_here("stress period " + num(period) + ": the parameter " + pw[0].text + " is named twice");
        const Parameter& par = it->second;
        // An empty map means that the parameter was defined without instances; words after its
        // name are then ignored.
        if (par.instances.empty()) {
          cells.insert(cells.end(), par.cells.begin(), par.cells.end());
        } else {
          if (pw.size() < 2)
            fail_here("stress period " + num(period) + ": the parameter " + par.name +
                      " varies in time and needs the name of one of its instances");
          auto inst = par.instances.find(upper(pw[1].text));
          if (inst == par.instances.end())
            fail_here("stress period " + num(period) + ": the parameter " + par.name + " has no instance " + pw[1].text);
          cells.insert(cells.end(), inst->second.begin(), inst->second.end());
        }
      }
      list.periods.push_back(std::move(cells));
    }
    return list;
  }

 private:
  std::string first_line_error(const std::string& line) const {
    std::string s = "the line MXACTR IRIVCB does not begin with two integers: '" + line + "'";
    if (upper(line).find("BEGIN") != std::string::npos) s += " (a MODFLOW 6 file starts with a BEGIN line)";
    return s;
  }

  // Gives ITMP and NP of one period. A negative ITMP is let through, because read() takes it as a
  // repeat of the list before; NP must be 0 or more.
  void read_itmp(int period, bool with_np, std::int64_t& itmp, std::int64_t& np) {
    std::string line;
    do {
      if (!next(line))
        fail_end("before stress period " + num(period) + " (its line ITMP" + (with_np ? " NP" : "") + ")");
    } while (!o_.fixed && blank(line));
    std::optional<std::int64_t> a, b;
    if (o_.fixed) {
      a = to_int(field_of(line, 0, 10));
      b = with_np ? to_int(field_of(line, 10, 10)) : std::optional<std::int64_t>(0);
    } else {
      std::vector<Word> w = words_of(line, false);
      a = w.empty() ? std::nullopt : to_int(w[0].text);
      // A line with ITMP alone means NP 0, even when the package defines parameters.
      b = !with_np ? std::optional<std::int64_t>(0) : w.size() < 2 ? std::optional<std::int64_t>(0) : to_int(w[1].text);
    }
    if (!a)
      fail_here("stress period " + num(period) + ": ITMP, the count of river cells, is not an integer: " +
                (words_of(line, false).empty() ? std::string("the line is blank") : words_of(line, false)[0].text) +
                " (does the package hold fewer stress periods?)");
    if (!b || *b < 0) fail_here("stress period " + num(period) + ": NP, the count of parameters named, is not a count");
    if (*a > INT32_MAX) fail_here("stress period " + num(period) + ": ITMP " + num(*a) + " is too large");
    itmp = *a;
    np = *b;
  }

  // One cell line: Layer Row Column Stage Cond (or Condfact) Rbot [aux...]
  // A list of n cells as the model reads one: its first line may send it to another file
  // (OPEN/CLOSE name), and the first line there may give a factor of the conductances (SFAC f).
  std::vector<RiverCell> read_list(std::int64_t n, const std::string& par, float parval, const std::string& of) {
    // No cells means no lines: not even OPEN/CLOSE or SFAC is looked for, so the next line taken
    // belongs to whatever follows the list.
    if (n <= 0) return {};
    std::string line;
    if (!next(line)) fail_end("before the " + num(n) + " river cells of " + of);
    std::vector<Word> w = words_of(line, false);
    const std::string k = w.empty() ? std::string() : upper(w[0].text);
    if (k == "EXTERNAL")
      fail_here("an EXTERNAL list is read from a unit of the model's name file, which headconv does not read: name "
                "its file with OPEN/CLOSE instead");
    if (k == "OPEN/CLOSE") {
      if (w.size() < 2) fail_here("OPEN/CLOSE needs the name of the file");
      std::string name = w[1].text;
      const std::string& file = text_.file;
      // A relative name counts from the directory of the package: list.dat named in model/a.riv
      // becomes model/list.dat. When the package was given without a slash, the name stays as it
      // is.
      if (name[0] != '/' && file.rfind('/') != std::string::npos) name = file.substr(0, file.rfind('/') + 1) + name;
      // The included file gets a reader with its own line count, so messages name that file and
      // its lines, while this reader stays just after the OPEN/CLOSE line. The auxiliary names go
      // along because cell() needs them to find the reach.
      Mf2005 inner(load_text(name, "a list of river cells"), o_);
      inner.aux_names_ = aux_names_;
      return inner.cells_from(false, line, n, par, parval, of);
    }
    return cells_from(true, line, n, par, parval, of);
  }

  // The cells of a list from this file: `line` its first line when `taken`.
  std::vector<RiverCell> cells_from(bool taken, std::string line, std::int64_t n, const std::string& par, float parval,
                                    const std::string& of) {
    std::vector<RiverCell> cells;
    // When not taken, the line passed in is the OPEN/CLOSE line of the outer file, and it is
    // overwritten here.
    if (!taken && !next(line)) fail_end("before the " + num(n) + " river cells of " + of);
    float sfac = 1.0f;
    std::vector<Word> w = words_of(line, false);
    // SFAC can stand only before the first cell and then holds for the whole list. It uses up the
    // line in hand, so the first cell line has to be fetched after it.
    if (!w.empty() && upper(w[0].text) == "SFAC") {
      if (w.size() < 2) fail_here("SFAC needs the factor of the conductances");
      sfac = real_value(*this, w[1].text, "SFAC factor", false);
      if (!next(line)) fail_end("before the " + num(n) + " river cells of " + of);
    }
    for (std::int64_t i = 0; i < n; ++i) {
      // The first cell line is already in hand when the loop starts, hence the test of i. A blank
      // line is not skipped: it counts as a cell line, and cell() refuses it.
      if (i > 0 && !next(line)) fail_end("with " + num(i) + " of the " + num(n) + " river cells of " + of);
      cells.push_back(cell(line, par, parval, sfac));
    }
    return cells;
  }

  // Both formats first fill the six texts of f and the words of aux; the checks and conversions
  // after that are shared, so the format matters only in the first half.
  RiverCell cell(const std::string& line, const std::string& par, float parval, float sfac) {
    std::vector<Word> w = words_of(line, false);
    std::string f[6];
    std::vector<std::string> aux;
    if (o_.fixed) {
      // Trailing blanks do not count, so a line padded to 80 columns is still judged by where its
      // last word ends.
      std::size_t len = line.find_last_not_of(" \t");
      len = len == std::string::npos ? 0 : len + 1;
      if (len <= 30) fail_here("a river cell needs Layer Row Column Stage Cond Rbot in fields of 10 columns");
      // Rbot starts in column 51, so a line that ends by column 50 has none. The division counts
      // the fields reached after column 30: a length of 40 gives (40 - 21) / 10 = 1 value, a
      // length of 41 gives 2.
      if (len <= 50)
        fail_here("a river cell needs Layer Row Column Stage Cond Rbot in fields of 10 columns; this line ends at column " +
                  num(static_cast<std::int64_t>(len)) + looks_like((len - 21) / 10));
      for (std::size_t i = 0; i < 6; ++i) f[i] = field_of(line, 10 * i, 10);
      std::vector<Word> rest = words_of(line.size() > 60 ? std::string_view(line).substr(60) : std::string_view(), false);
      for (const Word& x : rest) aux.push_back(x.text);
    } else {
      // The first six words must be numbers, while later ones may be anything. Four numbers are
      // layer, row, column and one value, so looks_like gets 4 - 3 = 1 and suggests a well
      // package.
      std::size_t numbers = 0;
      while (numbers < w.size() && c_real(w[numbers].text)) ++numbers;
      if (numbers < 6)
        fail_here("a river cell is Layer Row Column Stage Cond Rbot; " +
                  (numbers < w.size() ? "'" + w[numbers].text + "' is not a number"
                                      : "the line holds " + num(static_cast<std::int64_t>(numbers)) + " numbers") +
                  (numbers >= 4 ? looks_like(numbers - 3) : std::string()));
      for (std::size_t i = 0; i < 6; ++i) f[i] = w[i].text;
      for (std::size_t i = 6; i < w.size(); ++i) aux.push_back(w[i].text);
    }
    RiverCell c;
    c.lay = index_value(*this, f[0], "layer");
    c.row = index_value(*this, f[1], "row");
    c.col = index_value(*this, f[2], "column");
    check_grid(c);
    c.stage = real_value(*this, f[3], "stage", false);
    float cond = real_value(*this, f[4], par.empty() ? "conductance" : "conductance factor", false);
    c.rbot = real_value(*this, f[5], "riverbed bottom", false);
    // the list's factor, then a parameter's value: single-precision products, as the model
    // computes them
    if (sfac != 1.0f) cond = static_cast<float>(static_cast<double>(cond) * sfac);
    c.cond = par.empty() ? cond : static_cast<float>(static_cast<double>(cond) * parval);
    // The factors are finite, but their product may not be: 1e30 times 1e10 becomes infinity as a
    // single.
    if (std::isinf(c.cond))
      fail_here("the conductance " + (sfac != 1.0f ? std::string("times SFAC ") : std::string()) +
                (par.empty() ? std::string() : "times the value of " + par + " ") + "is beyond the single-precision range");
    // Only the value that gives the reach is filled in below. The others stay 0 and need not be
    // numbers.
    std::vector<double> auxv(aux_names_.size(), 0.0);
    if (o_.reach_from == ReachFrom::Aux) {
      std::size_t k = aux_index(aux_names_);
      // A line may leave out values of declared auxiliary variables, as long as the one that gives
      // the reach is there.
      if (k >= aux.size())
        fail_here("the cell has no value of the auxiliary variable " + aux_names_[k] + " (value " +
                  num(static_cast<std::int64_t>(k + 1)) + " after Rbot)");
      float a = real_value(*this, aux[k], "auxiliary variable " + aux_names_[k], false);
      auxv[k] = a;
    }
    c.reach = reach_of(aux_names_, auxv, std::nullopt);
    return c;
  }

  // Reads one definition together with the cells that belong to it, so the next call starts at the
  // next definition. The cells wait in params_ until a period names the parameter.
  void read_parameter(int p, int npriv) {
    std::string line;
    do {
      if (!next(line))
        fail_end("before the definition of river parameter " + num(p) + " of " + num(npriv));
    } while (blank(line));
    std::vector<Word> w = words_of(line, false);
    if (w.size() < 4)
      fail_here("a parameter definition is PARNAM PARTYP Parval NLST [INSTANCES NUMINST]; this line holds " +
                num(static_cast<std::int64_t>(w.size())) + " words");
    Parameter par;
    par.name = w[0].text;
    std::string type = upper(w[1].text);
    if (type != "RIV") {
      // Serves the message only: a type that is not listed is refused just the same, but without
      // the hint.
      static const std::map<std::string, std::string> kinds = {
          {"Q", "well (WEL)"}, {"GHB", "general-head (GHB)"}, {"DRN", "drain (DRN)"}, {"CHD", "time-variant head (CHD)"},
          {"STR", "stream (STR)"}, {"SFR", "streamflow-routing (SFR)"}, {"DRT", "drain-return (DRT)"},
          {"RCH", "recharge (RCH)"}, {"EVT", "evapotranspiration (EVT)"}, {"HK", "flow (LPF)"}};
      auto k = kinds.find(type);
      fail_here("the parameter " + par.name + " is of type " + w[1].text + ", a river parameter of type RIV" +
                (k == kinds.end() ? std::string() : ": it looks like a " + k->second + " package"));
    }
    float v = 0;
    if (to_float(w[2].text, false, v) != Num::Ok) fail_here("Parval of the parameter " + par.name + " is not a number: " + w[2].text);
    par.parval = v;
    std::optional<std::int64_t> nlst = to_int(w[3].text);
    if (!nlst || *nlst < 0 || *nlst > INT32_MAX) fail_here("NLST of the parameter " + par.name + " is not a count: " + w[3].text);
    std::int64_t ninst = 0;
    // The fifth word counts only when it is INSTANCES and a sixth follows; otherwise the cells
    // come straight after this line.
    if (w.size() >= 6 && upper(w[4].text) == "INSTANCES") {
      std::optional<std::int64_t> n = to_int(w[5].text);
      if (!n || *n < 1 || *n > 100000) fail_here("INSTANCES of the parameter " + par.name + " is not a count: " + w[5].text);
      ninst = *n;
    }
    // Each instance has NLST cells of its own, so the same count is used again for every call.
    auto read_cells = [&](std::vector<RiverCell>& into, const std::string& of) {
      into = read_list(*nlst, par.name, par.parval, of);
    };
    if (ninst == 0) {
      read_cells(par.cells, "the parameter " + par.name);
    } else {
      for (std::int64_t k = 0; k < ninst; ++k) {
        do {
          if (!next(line)) fail_end("before instance " + num(k + 1) + " of the parameter " + par.name);
        } while (blank(line));
        std::vector<Word> iw = words_of(line, false);
        if (iw.empty()) fail_here("the name of instance " + num(k + 1) + " of the parameter " + par.name + " is missing");
        std::string iname = iw[0].text;
        // A name that comes a second time, in whatever case, has its cells replaced by the later
        // list.
        std::vector<RiverCell>& into = par.instances[upper(iname)];
        read_cells(into, "the instance " + iname + " of " + par.name);
      }
    }
    // The message takes the name from w, since par may have been moved from even when the
    // insertion fails.
    if (!params_.emplace(upper(par.name), std::move(par)).second)
      fail_here("a second river parameter is named " + w[0].text);
  }

  // In the order of the options: the name at index k belongs to value k + 1 after Rbot.
  std::vector<std::string> aux_names_;
  std::map<std::string, Parameter> params_;
};

// ---- MODFLOW 6 ---------------------------------------------------------------------------------

class Mf6 : public Reader {
 public:
  using Reader::Reader;

  RiverList read() {
    RiverList list{"MODFLOW 6", {}};
    std::string line;
    std::vector<std::string> blocks;
    std::map<int, std::vector<RiverCell>> period_lists;
    int last_period = 0;
    std::int64_t first_period_line = 0;
    while (next(line)) {
      std::vector<Word> w = words_of(line, true);
      if (w.empty()) continue;
      if (upper(w[0].text) != "BEGIN" || w.size() < 2)
        fail_here("a line outside the blocks: '" + line + "' (a block starts with BEGIN NAME)");
      const std::string name = upper(w[1].text);
      // Saved because the reader has moved on to the END line, or to the end of the file, before
      // the block is judged.
      const std::int64_t begin_line = line_no();
      blocks.push_back(name);
      std::vector<std::pair<std::int64_t, std::string>> body;  // lines with their numbers
      bool ended = false;
      while (next(line)) {
        std::vector<Word> b = words_of(line, true);
        if (!b.empty() && upper(b[0].text) == "END") {
          // Words after the name are ignored, so END PERIOD 3 closes a PERIOD block whatever its
          // number.
          if (b.size() < 2 || upper(b[1].text) != name)
            fail_here("the block " + name + " begun on line " + num(begin_line) + " ends with '" + line + "'");
          ended = true;
          break;
        }
        if (!b.empty() && upper(b[0].text) == "BEGIN")
          fail_here("BEGIN inside the block " + name + " begun on line " + num(begin_line) + " (END " + name + " is missing)");
        // Blank and comment lines are left out here, which is why options() and period() may use
        // the first word of a line without asking whether there is one.
        if (!b.empty()) body.emplace_back(line_no(), line);
      }
      if (!ended) fail(begin_line, "the block " + name + " has no END " + name);
      if (name == "OPTIONS") {
        options(body);
      } else if (name == "PERIOD") {
        std::optional<std::int64_t> k = w.size() > 2 ? to_int(w[2].text) : std::nullopt;
        if (!k || *k < 1 || *k > INT32_MAX) fail(begin_line, "BEGIN PERIOD needs the number of the stress period");
        // Strictly rising numbers also rule out two blocks for the same period.
        if (*k <= last_period)
          fail(begin_line, "PERIOD " + num(*k) + " after PERIOD " + num(last_period) + ": the blocks must come in the "
                           "order of their periods");
        if (first_period_line == 0) first_period_line = begin_line;
        last_period = static_cast<int>(*k);
        // A block beyond the periods asked for has its number checked, but its cells are not read,
        // so mistakes in them go unreported.
        if (*k <= o_.periods) period_lists[last_period] = period(body, text_.file);
      }
    }
    // Lines are numbered from 1, so 0 means that no PERIOD block was seen. The names of the blocks
    // that were seen then help to tell what kind of file was given.
    if (first_period_line == 0) {
      std::string names;
      for (const auto& b : blocks) names += (names.empty() ? "" : ", ") + b;
      std::string looks;
      auto has = [&](const char* n) { return std::find(blocks.begin(), blocks.end(), n) != blocks.end(); };
      if (has("GRIDDATA") || has("CELL2D") || has("VERTICES")) looks = ": it looks like a grid (DIS or DISV) file";
      else if (has("PERIODDATA")) looks = ": it looks like a time discretization (TDIS) file";
      else if (has("PACKAGES")) looks = ": it looks like a name file";
      else if (has("TIMESERIES")) looks = ": it looks like a time-series file";
      throw InputError{text_.file, 0, -1,
                       "the file has no PERIOD block, so no river cells" +
                           (names.empty() ? std::string(" (it has no blocks)") : " (its blocks: " + names + ")") + looks};
    }
    std::vector<RiverCell> current;  // periods before the first block have no cells
    // A block holds until the next one. With blocks for periods 2 and 4 and five periods asked
    // for, period 1 has no cells, 2 and 3 have the first list, 4 and 5 the second. A block without
    // lines ends the cells from its period on.
    for (int p = 1; p <= o_.periods; ++p) {
      auto it = period_lists.find(p);
      if (it != period_lists.end()) current = it->second;
      list.periods.push_back(current);
    }
    return list;
  }

 private:
  // Options other than those below are passed over without a message. Auxiliary names add up when
  // they come on several lines.
  void options(const std::vector<std::pair<std::int64_t, std::string>>& body) {
    for (const auto& [n, l] : body) {
      std::vector<Word> w = words_of(l, true);
      std::string k = upper(w[0].text);
      if (k == "AUXILIARY" || k == "AUX") {
        for (std::size_t i = 1; i < w.size(); ++i) aux_names_.push_back(w[i].text);
      } else if (k == "BOUNDNAMES") {
        boundnames_ = true;
      } else if (k == "AUXMULTNAME" && w.size() > 1) {
        auxmult_ = w[1].text;
      } else if (k == "TS6" && w.size() > 2) {
        // The name is the third word, as in TS6 FILEIN name.
        ts6_ = w[2].text;
      }
    }
  }

  // The cells of one PERIOD block.
  std::vector<RiverCell> period(const std::vector<std::pair<std::int64_t, std::string>>& body, const std::string& file) {
    std::vector<RiverCell> cells;
    // Done once, at the first PERIOD block that is read, because the options are known by then. It
    // has to come before the cells, since cell() uses auxmult_index_.
    if (!aux_checked_) {
      if (o_.reach_from == ReachFrom::Aux) aux_index(aux_names_);
      if (o_.reach_from == ReachFrom::Map && !boundnames_)
        throw InputError{text_.file, 0, -1, "the package has no BOUNDNAMES option, so --reach-map finds no boundnames"};
      if (!auxmult_.empty()) auxmult_index_ = index_of_aux(auxmult_);
      aux_checked_ = true;
    }
    for (const auto& [n, l] : body) {
      // The reader already stands at the END line of the block, so the number kept with the line
      // is put back.
      where_ = n;  // messages name this line
      std::vector<Word> w = words_of(l, true);
      if (upper(w[0].text) == "OPEN/CLOSE") {
        // The return below would drop the cells gathered so far and the lines still to come, so a
        // mixture is refused.
        if (body.size() > 1) fail_here("OPEN/CLOSE is the only line of its PERIOD block");
        if (w.size() < 2) fail_here("OPEN/CLOSE needs the name of the file");
        for (std::size_t i = 2; i < w.size(); ++i)
          if (upper(w[i].text) == "(BINARY)") fail_here("binary lists (OPEN/CLOSE ... (BINARY)) are not read by headconv");
        std::string name = w[1].text;
        if (name[0] != '/' && file.rfind('/') != std::string::npos) name = file.substr(0, file.rfind('/') + 1) + name;
        return open_close(name);
      }
      cells.push_back(cell(w));
    }
    return cells;
  }

  // Takes the included file as cell lines only, so a BEGIN or another OPEN/CLOSE in it fails as a
  // wrong cellid. Messages name this file and its own line numbers, because inner makes them.
  std::vector<RiverCell> open_close(const std::string& name) {
    Mf6 inner(name, o_, *this);
    std::vector<std::pair<std::int64_t, std::string>> body;
    for (std::size_t i = 0; i < inner.text().lines.size(); ++i)
      if (!words_of(inner.text().lines[i], true).empty()) body.emplace_back(static_cast<std::int64_t>(i + 1), inner.text().lines[i]);
    std::vector<RiverCell> cells;
    for (const auto& [n, l] : body) {
      inner.where_ = n;
      cells.push_back(inner.cell(words_of(l, true)));
    }
    return cells;
  }

  // An included list read with the options of its package.
  Mf6(const std::string& file, const RivOptions& o, const Mf6& of) : Reader(load_text(file, "a river list"), o) {
    aux_names_ = of.aux_names_;
    boundnames_ = of.boundnames_;
    auxmult_ = of.auxmult_;
    auxmult_index_ = of.auxmult_index_;
    ts6_ = of.ts6_;
    // Without this copy the cells of an included list would find no reach for their boundnames.
    map_ = of.map_;
    aux_checked_ = true;
  }

  std::size_t index_of_aux(const std::string& name) const {
    for (std::size_t k = 0; k < aux_names_.size(); ++k)
      if (upper(aux_names_[k]) == upper(name)) return k;
    throw InputError{text_.file, 0, -1, "AUXMULTNAME " + name + " is not one of the auxiliary variables"};
  }

  // cellid stage cond rbot [aux...] [boundname]
  RiverCell cell(const std::vector<Word>& w) {
    // The positions of all later words count from here: a cellid is layer and cell on a DISV grid,
    // otherwise layer, row and column.
    const std::size_t ids = o_.disv ? 2 : 3;
    RiverCell c;
    for (std::size_t i = 0; i < ids; ++i)
      if (i >= w.size() || !to_int(w[i].text))
        fail_here(std::string("a river line begins with the cellid (") +
                  (o_.disv ? "layer, cell" : "layer, row, column") + ")" +
                  (i < w.size() ? "; '" + w[i].text + "' is not an integer" : "; the line ends before it") +
                  (o_.disv ? "" : " (on a DISV grid, name the grid with --grid)"));
    c.lay = index_value(*this, w[0].text, "layer");
    if (o_.disv) {
      // A DISV cell has no row; 1 fills the field of the list.
      c.row = 1;
      c.col = index_value(*this, w[1].text, "cell");
    } else {
      c.row = index_value(*this, w[1].text, "row");
      c.col = index_value(*this, w[2].text, "column");
    }
    check_grid(c);
    static const char* const kWhat[3] = {"stage", "conductance", "riverbed bottom"};
    // Counted for the hints in the messages only: a cellid followed by a single number is guessed
    // to come from a well package.
    std::size_t numbers = 0;
    while (ids + numbers < w.size() && c_real(w[ids + numbers].text)) ++numbers;
    double vals[3];
    float f[3];
    for (std::size_t k = 0; k < 3; ++k) {
      if (ids + k >= w.size())
        fail_here("a river line is cellid stage cond rbot; this one holds " + values(numbers) + " after the cellid" +
                  looks_like(numbers));
      const std::string& t = w[ids + k].text;
      // When the package names a TS6 file, a word in this place is taken for the name of a time
      // series, otherwise for a mistyped number. Both stop the reading, with different advice.
      if (!c_real(t)) {
        if (!ts6_.empty())
          fail_here("the " + std::string(kWhat[k]) + " of this cell is the time series " + t +
                    (ts6_.empty() ? std::string() : " (of " + ts6_ + ")") +
                    ", which changes within a stress period: the suite's river list holds one value per period; give "
                    "the " + kWhat[k] + " as a number");
        fail_here("the " + std::string(kWhat[k]) + " is not a number: " + t + looks_like(numbers));
      }
      // vals keeps the doubles, because an auxiliary multiplier has to act before the rounding to
      // single.
      f[k] = real_value(*this, t, kWhat[k], true, &vals[k]);
    }
    std::vector<double> aux(aux_names_.size(), 0.0);
    for (std::size_t a = 0; a < aux_names_.size(); ++a) {
      // With a cellid of three words, the third auxiliary variable is at 3 + 3 + 2 = 8, counted
      // from 0.
      std::size_t at = ids + 3 + a;
      if (at >= w.size()) fail_here("the line ends before the value of the auxiliary variable " + aux_names_[a]);
      if (!c_real(w[at].text)) {
        // The order of the tests matters: aux_index throws when it does not find its name, so it
        // may be asked only when the reach comes from an auxiliary variable.
        bool used = (o_.reach_from == ReachFrom::Aux && a == aux_index(aux_names_)) ||
                    (auxmult_index_ && *auxmult_index_ == a);
        if (used)
          fail_here("the auxiliary variable " + aux_names_[a] + " of this cell is the time series " + w[at].text +
                    ": give it as a number");
        continue;  // an auxiliary variable not used here may be a time series
      }
      // The returned single is not needed, but the range check that comes with it is kept; the
      // double goes into aux.
      real_value(*this, w[at].text, "auxiliary variable " + aux_names_[a], true, &aux[a]);
    }
    c.stage = f[0];
    c.cond = f[1];
    c.rbot = f[2];
    if (auxmult_index_) {
      // Multiplied as doubles and rounded once. Starting from f[1] would round the conductance
      // before the product as well.
      double m = vals[1] * aux[*auxmult_index_];
      c.cond = static_cast<float>(m);
      if (std::isinf(c.cond) && std::isfinite(m))
        fail_here("the conductance times " + aux_names_[*auxmult_index_] + " is beyond the single-precision range");
    }
    std::optional<std::string> boundname;
    // The word after the last auxiliary value, if there is one. Its absence is an error only when
    // reaches come from the map, and reach_of reports that.
    if (boundnames_ && ids + 3 + aux_names_.size() < w.size()) boundname = w[ids + 3 + aux_names_.size()].text;
    c.reach = reach_of(aux_names_, aux, boundname);
    return c;
  }

  std::vector<std::string> aux_names_;
  bool boundnames_ = false;
  std::string auxmult_;
  // Set by period() before the first cell; stays without a value when the package has no
  // AUXMULTNAME.
  std::optional<std::size_t> auxmult_index_;
  // The file itself is not opened. A name here only changes how a word in place of a number is
  // reported.
  std::string ts6_;
  bool aux_checked_ = false;
};

// The first word outside the comments decides, whatever its case. A file without words goes to the
// MODFLOW-2005 reader.
bool is_mf6(const Text& t) {
  for (const std::string& l : t.lines) {
    std::vector<Word> w = words_of(l, true);
    if (w.empty()) continue;
    return upper(w[0].text) == "BEGIN";
  }
  return false;
}

}  // namespace

RiverList read_river_package(const std::string& file, const RivOptions& o) {
  Text text = load_text(file, "a river package");
  if (is_mf6(text)) {
    Mf6 r(std::move(text), o);
    // Comes before read(), which looks up reaches as it goes. The MODFLOW-2005 reader refuses
    // reaches by boundname itself, so no map is loaded for it.
    if (o.reach_from == ReachFrom::Map) r.load_map();
    return r.read();
  }
  Mf2005 r(std::move(text), o);
  return r.read();
}

}  // namespace headconv
