// Reading the files that define a model's grid: the MODFLOW 6 binary grid file, MODFLOW 6 DIS
// and DISV input, MODFLOW-2000/2005 DIS input with the array control records of both forms.

#include "model_grid.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "io/errors.hpp"
#include "io/io.hpp"
#include "texts.hpp"

namespace headconv {

namespace {

// Only `a` is folded to upper case, so `b` must be given in capitals or the two never match.
bool iequal(const std::string& a, const char* b) { return upper(a) == b; }

// The slash stays on the result so that beside() can simply append a name: "run/model.dis" gives
// "run/", and a bare file name gives the empty string, meaning the current directory.
std::string dir_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// A path named in a file, taken relative to the directory of that file.
std::string beside(const std::string& file, const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  return dir_of(file) + path;
}

// For faults of the file as a whole: the two -1 values say that neither a line nor a byte offset
// applies. fail_line() is the counterpart for a fault met on a line of text.
[[noreturn]] void fail_file(const std::string& file, const std::string& what) {
  throw ModelFileError{file, -1, -1, what};
}

// ---- reading a file ------------------------------------------------------------------------

class Fd {
 public:
  // The destructor does not run for an object whose constructor throws, so each failure after the
  // open closes the descriptor by hand.
  explicit Fd(const std::string& name) : name_(name) {
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      int err = errno;
      fail_file(name, std::string("cannot open: ") + std::strerror(err));
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      int err = errno;
      ::close(fd_);
      fail_file(name, std::string("cannot read: ") + std::strerror(err));
    }
    // Opening a directory for reading succeeds on POSIX systems and only a later read would fail,
    // so it is refused here with a clearer message.
    if (S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fail_file(name, "is a directory");
    }
    size_ = st.st_size;
    // Device and inode together identify the file itself, so same_file() also holds for two names
    // that reach it by a link or by differently written paths.
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  ~Fd() { ::close(fd_); }  // read only: nothing of it is lost when closing fails
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  std::int64_t size() const { return size_; }
  bool same_file(const Fd& o) const { return dev_ == o.dev_ && ino_ == o.ino_; }
  // Up to n bytes at `offset`; fewer only at the end of the file.
  std::size_t pread(void* dst, std::size_t n, std::int64_t offset) const {
    // A single pread may return less than was asked for, so the loop goes on until n bytes are
    // there or a read gives 0. The offset is passed with each call and the descriptor's own
    // position is not used, so reads at different places do not disturb each other.
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_, static_cast<char*>(dst) + got, n - got, offset + static_cast<std::int64_t>(got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        int err = errno;
        fail_file(name_, std::string("cannot read: ") + std::strerror(err));
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }

 private:
  std::string name_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};

// The lines of a text file one at a time (LF or CR LF ends), read as they are needed.
class TextLines {
 public:
  // The descriptor is opened at once, so a missing file is reported when the reader is made and
  // not at its first line.
  explicit TextLines(const std::string& name) : name_(name), fd_(std::make_unique<Fd>(name)) {}

  const std::string& name() const { return name_; }
  const Fd& fd() const { return *fd_; }
  // The number of the line next() gave last, from 1.
  std::int64_t number() const { return number_; }

  // Gathers a line across buffer refills: bytes are appended up to the next line feed, or up to
  // the end of the buffer and then on from the next one. "a\nb" gives "a", then "b" although no
  // line feed ends it, then false. On false the line is empty and number() stays at the last line
  // given.
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      if (at_ == len_) {
        len_ = fd_->pread(buf_, sizeof buf_, pos_);
        pos_ += static_cast<std::int64_t>(len_);
        at_ = 0;
        if (len_ == 0) {
          // At the end of the file, bytes gathered without a line feed still make a last line. The
          // next call finds nothing gathered, reads 0 bytes again and returns false.
          if (line.empty() && !partial_) return false;
          partial_ = false;
          break;
        }
      }
      const char* b = buf_ + at_;
      const char* nl = static_cast<const char*>(std::memchr(b, '\n', len_ - at_));
      std::size_t take = nl ? static_cast<std::size_t>(nl - b) : len_ - at_;
      // Tested before the append, so a file without line feeds cannot grow one line past the limit
      // of 16777216 bytes. The line in hand is not counted yet, hence number_ + 1.
      if (line.size() + take > kMaxLine)
        throw ModelFileError{name_, number_ + 1, -1, "a line longer than " + num(kMaxLine) + " bytes"};
      line.append(b, take);
      partial_ = true;
      at_ += take;
      if (nl) {
        ++at_;
        partial_ = false;
        break;
      }
    }
    // Done after the line is complete, because the CR and LF of one line end may fall into two
    // buffers.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    ++number_;
    return true;
  }

 private:
  static constexpr std::size_t kMaxLine = 1 << 24;
  std::string name_;
  std::unique_ptr<Fd> fd_;
  char buf_[65536];
  std::size_t len_ = 0, at_ = 0;
  std::int64_t pos_ = 0;
  std::int64_t number_ = 0;
  bool partial_ = false;
};

// Names the line read last, so it has to be called before the reader moves on. At the end of the
// file that is the last line there was.
[[noreturn]] void fail_line(const TextLines& in, const std::string& what) {
  throw ModelFileError{in.name(), in.number(), -1, what};
}

// The words of a line: blanks, tabs and commas between them; a word in quotes (' or ")
// keeps its blanks.
std::vector<std::string> words_of(const std::string& line) {
  // Separators in a row count as one, so "3,,5" gives two words; read_list() is the one that sees
  // an empty value there. A quote opens a quoted word only at the start of a word, and without its
  // closing mark the word runs to the end of the line.
  std::vector<std::string> w;
  std::size_t i = 0, n = line.size();
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
  while (i < n) {
    while (i < n && sep(line[i])) ++i;
    if (i >= n) break;
    if (line[i] == '\'' || line[i] == '"') {
      char q = line[i++];
      std::size_t end = line.find(q, i);
      if (end == std::string::npos) end = n;
      w.push_back(line.substr(i, end - i));
      i = end + 1;
      continue;
    }
    std::size_t b = i;
    while (i < n && !sep(line[i])) ++i;
    w.push_back(line.substr(b, i - b));
  }
  return w;
}

// Integer text, the whole of it.
std::optional<std::int64_t> integer_of(const std::string& s) {
  std::int64_t v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  // std::from_chars takes a minus sign but no plus, so a leading plus is stepped over.
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  // The end pointer must reach the end of the text, which refuses "12x" and "1.0". Empty text and
  // values beyond 64 bits give nullopt as well.
  if (r.ec != std::errc() || r.ptr != e || b == e) return std::nullopt;
  return v;
}

// Real text as a Fortran READ takes it (1.5, 5., 1E3, 1.0D0, 2); nullopt when it is not one.
std::optional<double> real_of(const std::string& s) {
  if (s.empty()) return std::nullopt;
  try {
    return io::read_real_text(s);
  } catch (const io::RunTimeError&) {
    return std::nullopt;
  }
}

std::string quoted(const std::string& s) {
  // Keeps messages short when the text comes from a long line: the first 60 characters, then three
  // dots.
  std::string t = s.size() > 60 ? s.substr(0, 60) + "..." : s;
  return "'" + t + "'";
}

// A count of the grid: a whole number from 1 to the largest a head record holds.
std::int64_t count_of(const TextLines& in, const std::string& name, const std::string& word) {
  auto v = integer_of(word);
  if (!v || *v < 1 || *v > std::numeric_limits<std::int32_t>::max())
    fail_line(in, name + " is " + quoted(word) + ", not a count from 1 to " +
                      num(std::numeric_limits<std::int32_t>::max()));
  return *v;
}

// ---- list-directed values ------------------------------------------------------------------

// n reals read list-directed from the lines of `in`, beginning with the words `first` (the rest
// of a line already read): blanks and commas between values, r*v for r equal values, r* and
// empty values between commas for null values (left 0), a slash ending the list. The rest of the
// line of the last value is passed over. `strip` removes comments (# or !) first.
void read_list(TextLines& in, std::vector<double>& out, std::size_t n, const std::string& what, bool strip,
               std::string first = {}) {
  // the values are kept as they are read, so that what is held is what the file holds
  out.clear();
  // The count comes from the file and may be far larger than what the file holds, so at most 65536
  // places are reserved ahead; beyond that the vector grows as values arrive.
  out.reserve(std::min<std::size_t>(n, 1 << 16));
  std::size_t k = 0;
  std::string line = std::move(first);
  bool have = !line.empty();
  // Each pass takes one line, the handed-over one first. `k` counts the values stored so far and
  // the loop ends on the value that makes it n, leaving the reader at the line after it.
  while (k < n) {
    if (!have) {
      if (!in.next(line))
        fail_line(in, "the file ends after " + num(static_cast<std::int64_t>(k)) + " of the " +
                          num(static_cast<std::int64_t>(n)) + " values of " + what);
    }
    have = false;
    if (strip) {
      auto c = line.find_first_of("#!");
      if (c != std::string::npos) line.erase(c);
    }
    std::size_t i = 0, len = line.size();
    while (i < len && k < n) {
      while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i >= len) break;
      if (line[i] == '/') {  // the rest is left null
        // The values not yet read all become 0 here, and setting k to n ends both loops. With n =
        // 5, "1 2 /" gives 1, 2, 0, 0, 0.
        out.resize(n, 0.0);
        k = n;
        break;
      }
      // A comma met here has no value before it, since the comma that ends a value is taken
      // together with that value below. So "1,,3" gives 1, 0, 3: the first comma goes with the 1
      // and the second stands for the null.
      if (line[i] == ',') {  // an empty value: null
        out.push_back(0.0);
        ++k;
        ++i;
        continue;
      }
      std::size_t b = i;
      while (i < len && line[i] != ' ' && line[i] != '\t' && line[i] != ',' && line[i] != '/') ++i;
      std::string w = line.substr(b, i - b);
      // the separator after the value: blanks, then at most one comma
      while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i < len && line[i] == ',') ++i;
      std::int64_t repeat = 1;
      std::string value = w;
      // "3*2.5" gives 2.5 three times; "4*" has an empty value part and gives four nulls, stored
      // as 0. Without a star the whole word is the value, taken once.
      auto star = w.find('*');
      if (star != std::string::npos) {
        auto r = integer_of(w.substr(0, star));
        if (!r || *r < 1) fail_line(in, "the repeat count of " + quoted(w) + " in " + what + " is not a whole number above 0");
        repeat = *r;
        value = w.substr(star + 1);
      }
      double v = 0;
      bool null = value.empty();
      if (!null) {
        auto x = real_of(value);
        if (!x) fail_line(in, quoted(w) + " in " + what + " is not a number");
        v = *x;
      }
      // Bounded by n as well as by the repeat count, so a count larger than what is still wanted
      // stores just the values that fit and drops the rest.
      for (std::int64_t r = 0; r < repeat && k < n; ++r, ++k) out.push_back(null ? 0.0 : v);
    }
  }
}

// ---- values under a format text ------------------------------------------------------------

// n reals read as READ(unit, FMTIN) reads them: one statement from the next line of `in` on,
// the format's reversion beginning further lines.
void read_formatted(TextLines& in, std::vector<double>& out, std::size_t n, const std::string& fmt,
                    const std::string& what) {
  // The reader asks for a line when the format needs one. Running out of lines is raised inside
  // the callback, so it never has to report an end and returns true.
  io::TextRead rd(fmt, [&](std::string& line) {
    if (!in.next(line)) fail_line(in, "the file ends before the values of " + what);
    return true;
  });
  out.clear();
  out.reserve(std::min<std::size_t>(n, 1 << 16));
  try {
    for (std::size_t k = 0; k < n; ++k) {
      const io::TextRead::Field* d = rd.next_field();
      if (!d) fail_line(in, "the format " + quoted(fmt) + " of " + what + " has no field for a value");
      if (d->descriptor != 'F' && d->descriptor != 'E' && d->descriptor != 'D' && d->descriptor != 'G' &&
          d->descriptor != 'I')
        fail_line(in, "the format " + quoted(fmt) + " of " + what + " gives a field that does not read a number");
      if (d->width < 0) fail_line(in, "the format " + quoted(fmt) + " of " + what + " gives a field without a width");
      // This inner catch is for a field whose text is no number and can name value and columns: a
      // field at column 11 of width 10 is given as columns 11 to 20. The outer catch is left with
      // faults of the format itself.
      try {
        out.push_back(rd.value());
      } catch (const io::RunTimeError& e) {
        fail_line(in, "value " + num(static_cast<std::int64_t>(k + 1)) + " of " + what + " (columns " + num(d->column) +
                          " to " + num(d->column - 1 + d->width) + ", " + quoted(std::string(d->text)) + "): " +
                          std::string(io::message_text(e.number(), e.math())));
      }
    }
  } catch (const io::RunTimeError& e) {
    if (e.number() == static_cast<int>(io::Error::LiteralInRead))
      fail_line(in, "the format of " + what + " holds a text, which cannot be read");
    fail_line(in, "the format " + quoted(fmt) + " of " + what + ": " + std::string(io::message_text(e.number(), e.math())));
  }
}

// ---- the MODFLOW 6 binary grid file ----------------------------------------------------------

struct GrbVar {
  std::string type;  // INTEGER, SINGLE, DOUBLE, CHARACTER
  std::vector<std::int64_t> dims;
  std::int64_t offset = -1;  // of its first byte; -1 when not known (after a CHARACTER variable)
  // The product over no dimensions is 1, which is what a scalar holds; a dimension of 0 makes it
  // 0.
  std::int64_t count() const {
    std::int64_t c = 1;
    for (auto d : dims) c *= d;
    return c;
  }
};

// Takes line ends and NUL bytes off the end besides blanks and tabs, since header text of a fixed
// length is filled up with them. At the front it takes off blanks and tabs only.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\0' || s.back() == '\t'))
    s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  return s.substr(b);
}

// The file is four header lines of 50 bytes, NTXT definition lines of LENTXT bytes, then the
// values of the variables one after another in the order of their definitions. The definitions are
// read first to work out where each variable begins; only the variables that are needed are then
// read, through values().
ModelGrid read_grb(const std::string& file, const GridRequest& req) {
  Fd fd(file);
  // Builds the error and leaves the throw to the caller, so that the compiler sees at each place
  // that control does not go on.
  auto at = [&](std::int64_t off, const std::string& what) -> ModelFileError {
    return ModelFileError{file, -1, off, what};
  };
  char head[200];
  std::size_t got = fd.pread(head, sizeof head, 0);
  if (got < sizeof head) throw at(static_cast<std::int64_t>(got), "the file ends inside its four 50-byte header lines");
  std::string line[4];
  for (int i = 0; i < 4; ++i) line[i] = trim(std::string(head + 50 * i, 50));
  ModelGrid g;
  g.file_kind = GridFileKind::Grb;
  auto w0 = words_of(line[0]);
  if (w0.size() != 2 || w0[0] != "GRID") throw at(0, "the first line is " + quoted(line[0]) + ", not GRID DIS, GRID DISV or GRID DISU");
  if (w0[1] == "DIS")
    g.kind = GridKind::Structured;
  else if (w0[1] == "DISV")
    g.kind = GridKind::Vertex;
  else if (w0[1] == "DISU")
    g.kind = GridKind::Unstructured;
  else
    throw at(0, "the grid type is " + quoted(w0[1]) + ", not DIS, DISV or DISU");
  // `i` counts from 0, so the offset reported is 50 * i and the line named is i + 1. The upper
  // limit keeps the buffer for a definition line and the offsets made from these counts within
  // bounds.
  auto header_count = [&](int i, const char* key, std::int64_t max) {
    auto w = words_of(line[i]);
    std::optional<std::int64_t> v;
    if (w.size() == 2 && w[0] == key) v = integer_of(w[1]);
    if (!v || *v < 1 || *v > max)
      throw at(50 * i, "header line " + num(i + 1) + " is " + quoted(line[i]) + ", not " + key + " n with n from 1 to " + num(max));
    return *v;
  };
  {
    // Only the keyword is tested; the version number has no effect on how the rest is read.
    auto w = words_of(line[1]);
    if (w.empty() || w[0] != "VERSION") throw at(50, "the second line is " + quoted(line[1]) + ", not VERSION n");
  }
  const std::int64_t ntxt = header_count(2, "NTXT", 100000);
  const std::int64_t lentxt = header_count(3, "LENTXT", 100000);
  std::map<std::string, GrbVar> vars;
  // The values begin after all definition lines: with NTXT 16 and LENTXT 100 that is 200 + 1600 =
  // byte 1800.
  std::int64_t offset = 200 + ntxt * lentxt;
  std::vector<char> def(static_cast<std::size_t>(lentxt));
  for (std::int64_t i = 0; i < ntxt; ++i) {
    const std::int64_t where = 200 + i * lentxt;
    if (fd.pread(def.data(), def.size(), where) < def.size())
      throw at(where, "the file ends inside definition line " + num(i + 1) + " of " + num(ntxt));
    std::string text = trim(std::string(def.data(), def.size()));
    // What follows a # on a definition line is a remark and must go before the words are counted,
    // or the test of NDIM against the number of words would fail.
    auto hash = text.find('#');
    auto w = words_of(hash == std::string::npos ? text : text.substr(0, hash));
    auto bad = [&](const std::string& why) {
      return at(where, "definition line " + num(i + 1) + " " + quoted(text) + ": " + why);
    };
    if (w.size() < 4 || w[2] != "NDIM") throw bad("not NAME TYPE NDIM n [dimensions]");
    GrbVar v;
    v.type = w[1];
    if (v.type != "INTEGER" && v.type != "SINGLE" && v.type != "DOUBLE" && v.type != "CHARACTER")
      throw bad("the type is not INTEGER, SINGLE, DOUBLE or CHARACTER");
    auto ndim = integer_of(w[3]);
    // Four words come before the dimensions, so "DELR DOUBLE NDIM 1 10" must have 4 + 1 = 5 words.
    // A scalar has NDIM 0 and exactly four.
    if (!ndim || *ndim < 0 || *ndim > 8 || static_cast<std::int64_t>(w.size()) != 4 + *ndim)
      throw bad("NDIM is not followed by that many dimensions");
    for (std::int64_t k = 0; k < *ndim; ++k) {
      auto d = integer_of(w[static_cast<std::size_t>(4 + k)]);
      if (!d || *d < 0 || *d > (std::int64_t{1} << 40)) throw bad("a dimension is not a count");
      v.dims.push_back(*d);
      if (v.count() > (std::int64_t{1} << 40)) throw bad("more values than a file holds");
    }
    v.offset = offset;
    // Steps over this variable's values to the start of the next: an INTEGER scalar at byte 1800
    // puts the next variable at 1804, and 10 DOUBLE values there put the one after at 1884. A
    // CHARACTER variable makes the offset -1, and it stays -1 for all that follow.
    if (offset >= 0) offset = v.type == "CHARACTER" ? -1 : offset + v.count() * (v.type == "DOUBLE" ? 8 : 4);
    vars[w[0]] = v;
  }
  // Gives a variable that is defined and whose place is known, or throws. The offset has to be
  // tested here because -1 would otherwise be used as a place in the file.
  auto need = [&](const std::string& name) -> const GrbVar& {
    auto it = vars.find(name);
    if (it == vars.end()) throw at(200, "the definitions have no " + name);
    if (it->second.offset < 0)
      throw at(200, "the values of " + name + " come after a CHARACTER variable, whose size is not known");
    return it->second;
  };
  // Reads a whole numeric variable as doubles, whatever its stored type. `want` is the number of
  // values the grid's counts call for; a negative one would leave out that test.
  auto values = [&](const std::string& name, std::int64_t want) {
    const GrbVar& v = need(name);
    if (v.type != "INTEGER" && v.type != "DOUBLE" && v.type != "SINGLE")
      throw at(v.offset, name + " is " + v.type + ", not a number");
    if (want >= 0 && v.count() != want)
      throw at(v.offset, name + " holds " + num(v.count()) + " values where " + num(want) + " belong");
    const std::size_t size = v.type == "DOUBLE" ? 8 : 4;
    // Tested against the file size before the buffer is made, so that a large count in a damaged
    // definition is reported and not allocated. The test after the read still covers a read that
    // comes back short.
    if (v.offset + v.count() * static_cast<std::int64_t>(size) > fd.size())
      throw at(std::max(v.offset, fd.size()), "the file ends inside the values of " + name + " (" + num(v.count()) +
                                                  " from byte " + num(v.offset) + ")");
    std::vector<char> raw(static_cast<std::size_t>(v.count()) * size);
    std::size_t r = fd.pread(raw.data(), raw.size(), v.offset);
    if (r < raw.size())
      throw at(v.offset + static_cast<std::int64_t>(r),
               "the file ends inside the values of " + name + " (" + num(v.count()) + " from byte " + num(v.offset) + ")");
    std::vector<double> out(static_cast<std::size_t>(v.count()));
    for (std::size_t k = 0; k < out.size(); ++k) {
      if (v.type == "DOUBLE") {
        // memcpy because the raw bytes need not be aligned for the type. They are taken in the
        // machine's own byte order; SINGLE and INTEGER values widen to double without loss.
        std::memcpy(&out[k], raw.data() + 8 * k, 8);
      } else if (v.type == "SINGLE") {
        float f;
        std::memcpy(&f, raw.data() + 4 * k, 4);
        out[k] = f;
      } else {
        std::int32_t i4;
        std::memcpy(&i4, raw.data() + 4 * k, 4);
        out[k] = i4;
      }
    }
    return out;
  };
  auto scalar_count = [&](const std::string& name) {
    const GrbVar& v = need(name);
    if (v.type != "INTEGER" || !v.dims.empty()) throw at(v.offset, name + " is not an INTEGER scalar");
    // Passing through double is exact here, since a 32-bit integer fits a double's 53-bit
    // significand.
    std::int64_t c = static_cast<std::int64_t>(values(name, 1)[0]);
    if (c < 1) throw at(v.offset, name + " is " + num(c) + ", not a count above 0");
    return c;
  };
  // Unlike scalar_count() this puts no demand on the stored type, so an INTEGER or SINGLE scalar
  // serves too. NaN and infinities are refused because they would spoil every coordinate made from
  // them.
  auto scalar_real = [&](const std::string& name) {
    const GrbVar& v = need(name);
    if (!v.dims.empty()) throw at(v.offset, name + " is not a scalar");
    double x = values(name, 1)[0];
    if (!std::isfinite(x)) throw at(v.offset, name + " is not a finite number");
    return x;
  };
  if (g.kind == GridKind::Structured) {
    g.nlay = scalar_count("NLAY");
    g.nrow = scalar_count("NROW");
    g.ncol = scalar_count("NCOL");
  } else if (g.kind == GridKind::Vertex) {
    g.nlay = scalar_count("NLAY");
    g.ncpl = scalar_count("NCPL");
  } else {
    g.nodes = scalar_count("NODES");
  }
  if (g.head_ncol() > std::numeric_limits<std::int32_t>::max() || g.head_nrow() > std::numeric_limits<std::int32_t>::max() ||
      g.head_nlay() > std::numeric_limits<std::int32_t>::max())
    throw at(200, "more cells than a head record holds");
  // NCELLS is optional and is used as a cross-check: 3 layers of 20 rows and 30 columns must give
  // 1800. An unstructured grid has just its node count, with no product to compare.
  if (vars.count("NCELLS") && g.kind != GridKind::Unstructured) {
    std::int64_t ncells = scalar_count("NCELLS");
    std::int64_t cells = g.kind == GridKind::Structured ? g.nlay * g.nrow * g.ncol : g.nlay * g.ncpl;
    if (ncells != cells)
      throw at(need("NCELLS").offset, "NCELLS is " + num(ncells) + ", not the " + num(cells) + " cells of the grid's counts");
  }
  // One of the three is enough to say that the file places its grid; those that are absent keep
  // the values the grid object started with.
  for (const char* o : {"XORIGIN", "YORIGIN", "ANGROT"})
    if (vars.count(o)) g.has_origin = true;
  if (g.has_origin) {
    if (vars.count("XORIGIN")) g.xorigin = scalar_real("XORIGIN");
    if (vars.count("YORIGIN")) g.yorigin = scalar_real("YORIGIN");
    if (vars.count("ANGROT")) g.angrot = scalar_real("ANGROT");
  }
  if (req.centres) {
    if (g.kind == GridKind::Structured) {
      g.delr = values("DELR", g.ncol);
      g.delc = values("DELC", g.nrow);
      g.has_centres = true;
    } else {
      std::int64_t n = g.kind == GridKind::Vertex ? g.ncpl : g.nodes;
      // A DISU file without the centres is no error here: has_centres stays false and
      // for_each_centre() reports it if coordinates are asked for. For DISV the need() calls below
      // throw, naming the one that is missing.
      if (vars.count("CELLX") && vars.count("CELLY")) {
        g.cellx = values("CELLX", n);
        g.celly = values("CELLY", n);
        g.has_centres = true;
      } else if (g.kind == GridKind::Vertex) {
        need("CELLX");
        need("CELLY");
      }
    }
  }
  return g;
}

// ---- MODFLOW 6 text input ----------------------------------------------------------------------

// The next line that holds something, comments (# or ! on) and blanks taken off, as words.
bool next_words(TextLines& in, std::vector<std::string>& w, std::string& line) {
  // Comments are cut before the words are split, so a # or ! ends the line even inside quotes.
  // `line` keeps the full text for messages. When the file ends at once, `w` still holds the words
  // of the line before.
  while (in.next(line)) {
    auto c = line.find_first_of("#!");
    std::string body = c == std::string::npos ? line : line.substr(0, c);
    w = words_of(body);
    if (!w.empty()) return true;
  }
  return false;
}

// run() walks the blocks and hands each to the method for it; the methods read on from where the
// last one stopped. `w` and `line` are shared by all of them and always describe the line read
// last, so a call that reads on, such as array(), overwrites what its caller had there.
struct Mf6Reader {
  Mf6Reader(TextLines& i, const GridRequest& r) : in(i), req(r) {}
  TextLines& in;
  const GridRequest& req;
  ModelGrid g;
  std::vector<std::string> w;
  std::string line;
  bool dimensions = false;
  std::vector<std::string> blocks;  // names of the blocks met, for the message on another kind of file
  std::map<std::string, std::int64_t> dims;
  std::string dis6;                 // a name file's DIS6 (or DISV6) entry

  // The array control record of `what` on the next line, and its n values.
  void array(const std::string& what, std::vector<double>& out, std::size_t n) {
    if (!next_words(in, w, line)) fail_line(in, "the file ends before the values of " + what);
    std::string c = upper(w[0]);
    double factor = 1.0;
    // Reads the words after the keyword: from index 1 for INTERNAL and from index 2 for
    // OPEN/CLOSE, whose word 1 is the file. FACTOR and IPRN each take the next word with them; the
    // print code of IPRN is ignored.
    auto option_factor = [&](std::size_t from) {
      for (std::size_t k = from; k < w.size(); ++k) {
        std::string o = upper(w[k]);
        if (o == "FACTOR" && k + 1 < w.size()) {
          auto f = real_of(w[k + 1]);
          if (!f) fail_line(in, "FACTOR of " + what + " is " + quoted(w[k + 1]) + ", not a number");
          factor = *f;
          ++k;
        } else if (o == "IPRN" && k + 1 < w.size()) {
          ++k;
        } else if (o == "(BINARY)") {
          fail_line(in, what + " is read from a binary file (BINARY), which headconv does not read");
        } else {
          fail_line(in, "the control record of " + what + " has " + quoted(w[k]) +
                            " where FACTOR f, IPRN n or the end of the line belongs");
        }
      }
    };
    if (c == "CONSTANT") {
      if (w.size() < 2) fail_line(in, "CONSTANT of " + what + " has no value");
      auto v = real_of(w[1]);
      if (!v) fail_line(in, "CONSTANT of " + what + " is " + quoted(w[1]) + ", not a number");
      // Returns before the factor is applied, as a constant takes none.
      out.assign(n, *v);
      return;
    }
    if (c == "INTERNAL") {
      option_factor(1);
      read_list(in, out, n, what, true);
    } else if (c == "OPEN/CLOSE") {
      if (w.size() < 2) fail_line(in, "OPEN/CLOSE of " + what + " names no file");
      option_factor(2);
      std::string path = beside(in.name(), w[1]);
      TextLines ext(path);
      // Faults in the values are reported against the external file, so the description carries
      // the file and line of the control record that led there.
      read_list(ext, out, n, what + " (OPEN/CLOSE from " + in.name() + " line " + num(in.number()) + ")", true);
    } else {
      fail_line(in, "the values of " + what + " begin with " + quoted(w[0]) +
                        ", not CONSTANT, INTERNAL or OPEN/CLOSE");
    }
    for (double& v : out) v *= factor;
  }

  std::int64_t dim(const char* name) {
    auto it = dims.find(name);
    if (it == dims.end()) fail_line(in, "the DIMENSIONS block gives no " + std::string(name));
    return it->second;
  }

  // Passes over the lines of a block up to its END.
  void skip_block(const std::string& name) {
    // `name` must be in capitals for the END to match, as run() passes it. The END has to repeat
    // the name: a bare END or one of another block is an error, so that a block out of step is not
    // passed over unnoticed.
    while (next_words(in, w, line))
      if (iequal(w[0], "END")) {
        if (w.size() < 2 || !iequal(w[1], name.c_str()))
          fail_line(in, quoted(line) + " ends another block than " + name);
        return;
      }
    fail_line(in, "the file ends inside the block " + name);
  }

  // Reads no further than needed: up to DIMENSIONS when just the counts are wanted, else up to the
  // block with the centres. GRIDDATA and CELL2D can be read only once the counts are known, since
  // these give the array lengths; a block met before them, or of the other grid kind, is skipped.
  void run() {
    bool done = false;
    while (!done && next_words(in, w, line)) {
      if (!iequal(w[0], "BEGIN") || w.size() < 2)
        fail_line(in, quoted(line) + " stands outside a block (BEGIN name ... END name)");
      std::string name = upper(w[1]);
      // Recorded before the block is read, because dimensions_block() adds the keywords it finds
      // to this last entry.
      blocks.push_back(w.size() > 2 ? name + " " + w[2] : name);
      if (name == "OPTIONS") {
        options();
      } else if (name == "DIMENSIONS") {
        dimensions_block();
        if (!req.centres) done = true;
      } else if (name == "GRIDDATA" && dimensions && g.kind == GridKind::Structured && req.centres) {
        griddata();
        done = true;
      } else if (name == "CELL2D" && dimensions && g.kind == GridKind::Vertex && req.centres) {
        cell2d();
        done = true;
      } else if (name == "PACKAGES") {
        packages();
      } else {
        skip_block(name);
      }
    }
    // Reached without dimensions when the file ended first: it may be a name file, or have no
    // DIMENSIONS block or no blocks at all, which not_a_grid() tells apart.
    if (!dimensions) not_a_grid();
    if (req.centres && !g.has_centres) {
      if (g.kind == GridKind::Structured)
        fail_line(in, "the file ends without a GRIDDATA block with DELR and DELC");
      fail_line(in, "the file ends without a CELL2D block with the cell centres");
    }
  }

  [[noreturn]] void not_a_grid() {
    std::string list;
    for (const auto& b : blocks) list += (list.empty() ? "" : ", ") + b;
    // Tested first, since a name file has blocks as well and would otherwise get the general
    // message without being told where its grid is.
    if (!dis6.empty())
      fail_file(in.name(), "is a MODFLOW 6 name file, not a grid file: its grid is in " + dis6);
    if (blocks.empty()) fail_file(in.name(), "holds no block: not a MODFLOW 6 DIS or DISV file");
    fail_file(in.name(), "is a MODFLOW 6 input file of another kind (blocks " + list +
                             "), not a DIS or DISV file: it has no DIMENSIONS block with NROW and NCOL or NCPL");
  }

  void packages() {
    while (next_words(in, w, line)) {
      if (iequal(w[0], "END")) return;
      std::string t = upper(w[0]);
      // Remembers the grid file's name with its type, as in "model.dis (DIS6)", for the message of
      // not_a_grid(). Reading goes on to the block's END.
      if ((t == "DIS6" || t == "DISV6" || t == "DISU6") && w.size() > 1) dis6 = w[1] + " (" + t + ")";
    }
    fail_line(in, "the file ends inside the block PACKAGES");
  }

  void options() {
    // Keywords other than the three of the placement are passed over without a check, since they
    // do not bear on the counts or the centres.
    while (next_words(in, w, line)) {
      std::string k = upper(w[0]);
      if (k == "END") return;
      if (k == "XORIGIN" || k == "YORIGIN" || k == "ANGROT") {
        if (w.size() < 2) fail_line(in, k + " has no value");
        auto v = real_of(w[1]);
        if (!v || !std::isfinite(*v)) fail_line(in, k + " is " + quoted(w[1]) + ", not a number");
        (k == "XORIGIN" ? g.xorigin : k == "YORIGIN" ? g.yorigin : g.angrot) = *v;
        g.has_origin = true;
      }
    }
    fail_line(in, "the file ends inside the block OPTIONS");
  }

  void dimensions_block() {
    while (next_words(in, w, line)) {
      std::string k = upper(w[0]);
      if (k == "END") break;
      if (w.size() < 2) fail_line(in, k + " has no value");
      // Just the grid's counts are checked as counts. Other keywords are kept with a 0, because
      // their names alone are used: they show in the message what kind of package the file is.
      if (k == "NLAY" || k == "NROW" || k == "NCOL" || k == "NCPL" || k == "NODES" || k == "NVERT")
        dims[k] = count_of(in, k, w[1]);
      else
        dims[k] = 0;
    }
    std::string keys;
    for (const auto& [k, v] : dims) keys += (keys.empty() ? "" : ", ") + k;
    // Turns the entry "DIMENSIONS" into, for instance, "DIMENSIONS (MAXBOUND)", which is what
    // not_a_grid() then lists.
    if (!keys.empty()) blocks.back() += " (" + keys + ")";
    // The loop also ends when the file does, and then `w` holds no END.
    if (w.empty() || !iequal(w[0], "END")) fail_line(in, "the file ends inside the block DIMENSIONS");
    // Either keyword is enough to take the grid as structured; dim() then throws if the other or
    // NLAY is absent, so half a set of counts is named as such and not as a foreign file.
    if (dims.count("NROW") || dims.count("NCOL")) {
      g.file_kind = GridFileKind::Mf6Dis;
      g.kind = GridKind::Structured;
      g.nlay = dim("NLAY");
      g.nrow = dim("NROW");
      g.ncol = dim("NCOL");
    } else if (dims.count("NCPL")) {
      g.file_kind = GridFileKind::Mf6Disv;
      g.kind = GridKind::Vertex;
      g.nlay = dim("NLAY");
      g.ncpl = dim("NCPL");
    } else if (dims.count("NODES")) {
      fail_file(in.name(), "is a MODFLOW 6 DISU input file, which holds no cell centres: give the binary grid "
                           "file of the model (.disu.grb, written by its run)");
    } else {
      not_a_grid();
    }
    dimensions = true;
  }

  void griddata() {
    bool delr = false, delc = false;
    // DELR and DELC may come in either order, with other arrays between. The loop stops as soon as
    // both are there, without reading on to the END, and run() stops with it.
    while (!(delr && delc) && next_words(in, w, line)) {
      std::string k = upper(w[0]);
      if (k == "END") break;
      if (k == "DELR" || k == "DELC") {
        // A word after the name would be an option, and the control record is expected on a line
        // of its own below it.
        if (w.size() > 1) fail_line(in, k + " is followed by " + quoted(w[1]) + ": it takes no option");
        if (k == "DELR") {
          array("DELR", g.delr, static_cast<std::size_t>(g.ncol));
          delr = true;
        } else {
          array("DELC", g.delc, static_cast<std::size_t>(g.nrow));
          delc = true;
        }
      }
      // other arrays (TOP, BOTM, IDOMAIN) and their values are passed over line by line
    }
    if (!(delr && delc)) fail_line(in, std::string("the GRIDDATA block gives no ") + (delr ? "DELC" : "DELR"));
    g.has_centres = true;
  }

  // Takes the first three words of each line and leaves the vertices aside. Afterwards the cells
  // are sorted and checked, so that entry k of cellx and celly is cell k + 1 with no gap and no
  // repeat.
  void cell2d() {
    const std::int64_t n = g.ncpl;
    // the cells as listed (in any order), then put in the order of their numbers
    struct Listed {
      std::int64_t id, line;
      double x, y;
    };
    std::vector<Listed> listed;
    while (next_words(in, w, line)) {
      if (iequal(w[0], "END")) break;
      if (w.size() < 3) fail_line(in, "a CELL2D line holds icell2d xc yc ncvert icvert ...: " + quoted(line));
      auto id = integer_of(w[0]);
      if (!id || *id < 1 || *id > n) fail_line(in, "the cell number " + quoted(w[0]) + " is not one of 1 to NCPL " + num(n));
      auto x = real_of(w[1]), y = real_of(w[2]);
      if (!x || !y) fail_line(in, "the centre of cell " + num(*id) + " is " + quoted(w[1] + " " + w[2]) + ", not two numbers");
      // Tested before the cell is added, so the list never grows beyond NCPL entries.
      if (static_cast<std::int64_t>(listed.size()) == n)
        fail_line(in, "the CELL2D block lists more than the NCPL " + num(n) + " cells");
      listed.push_back({*id, in.number(), *x, *y});
    }
    if (w.empty() || !iequal(w[0], "END")) fail_line(in, "the file ends inside the block CELL2D");
    // Equal numbers are ordered by their line, so that a repeat is reported on its later line and
    // the earlier one is named as the first.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.id < b.id || (a.id == b.id && a.line < b.line); });
    for (std::size_t k = 1; k < listed.size(); ++k)
      if (listed[k].id == listed[k - 1].id)
        throw ModelFileError{in.name(), listed[k].line, -1,
                             "cell " + num(listed[k].id) + " is given twice (first on line " + num(listed[k - 1].line) + ")"};
    for (std::size_t k = 0; k < listed.size(); ++k) {
      // The numbers are now sorted, distinct and within 1 to NCPL, so the first one that is not k
      // + 1 shows a gap: of 5 cells, 1, 2, 4 lack cell 3. The second test is for a gap at the end:
      // with 1, 2, 3 the last entry fits but 3 < 5, and cell 4 is named.
      if (listed[k].id != static_cast<std::int64_t>(k + 1) || (k + 1 == listed.size() && listed.size() < static_cast<std::size_t>(n))) {
        std::int64_t missing = listed[k].id != static_cast<std::int64_t>(k + 1) ? static_cast<std::int64_t>(k + 1)
                                                                             : static_cast<std::int64_t>(k + 2);
        fail_line(in, "the CELL2D block gives " + num(static_cast<std::int64_t>(listed.size())) + " of the " + num(n) +
                          " cells: cell " + num(missing) + " is missing");
      }
    }
    // The loop above does not run on an empty list, so that case needs its own test.
    if (listed.empty()) fail_line(in, "the CELL2D block gives none of the " + num(n) + " cells");
    g.cellx.reserve(listed.size());
    g.celly.reserve(listed.size());
    for (const Listed& c : listed) {
      g.cellx.push_back(c.x);
      g.celly.push_back(c.y);
    }
    g.has_centres = true;
  }
};

// ---- MODFLOW-2000/2005 DIS -------------------------------------------------------------------

// The model's name file: the file of each unit.
struct NameFile {
  std::string file;
  std::map<std::int64_t, std::pair<std::string, std::string>> units;  // unit -> FTYPE, path as given
  bool read = false;

  // Lines that begin with # or have fewer than three words are passed over. When a unit is named
  // twice the later line replaces the earlier one. `read` is set at the end, and unit_file() uses
  // it to load the name file just once.
  void load(const std::string& name) {
    file = name;
    TextLines in(name);
    std::string line;
    while (in.next(line)) {
      auto w = words_of(line);
      if (w.empty() || w[0][0] == '#') continue;
      if (w.size() < 3) continue;
      auto u = integer_of(w[1]);
      if (!u) fail_line(in, "the unit of " + quoted(line) + " is not a whole number");
      units[*u] = {upper(w[0]), w[2]};
    }
    read = true;
  }
};

// run() reads the items in their fixed order and array() reads DELR and DELC, which may lie in
// this file, in the file of a unit or in one named on the control record. The name file is loaded
// only when an array first refers to a unit.
struct Mf2005Reader {
  Mf2005Reader(TextLines& i, const GridRequest& r) : in(i), req(r) {}
  TextLines& in;
  const GridRequest& req;
  ModelGrid g;
  NameFile nam;
  std::string line;
  // The readers are kept open between arrays so that a second array on the same unit goes on where
  // the first one stopped, as a Fortran unit does.
  std::map<std::int64_t, std::unique_ptr<TextLines>> external;  // units opened by EXTERNAL arrays

  [[noreturn]] void not_dis(const std::string& why) {
    fail_line(in, why + ": the file looks like a MODFLOW-2000/2005 package file of another kind, not a DIS file "
                        "(NLAY NROW NCOL NPER ITMUNI LENUNI after # comments, then LAYCBD and the control record "
                        "of DELR)");
  }

  // The first line is not item 1 of a DIS file: what the file looks like.
  [[noreturn]] void not_dis_first(const std::vector<std::string>& w) {
    bool text = w.empty() || !real_of(w[0]);
    if (text && in.number() <= 2) {
      // a MODFLOW-88/96 basic-package file: two heading lines, then NLAY NROW NCOL NPER ITMUNI
      TextLines probe(in.name());
      std::string l;
      for (int i = 0; i < 3 && probe.next(l); ++i) {
      }
      auto w3 = words_of(l);
      if (probe.number() == 3 && w3.size() >= 3 && integer_of(w3[0]) && integer_of(w3[1]) && integer_of(w3[2]))
        fail_file(in.name(), "looks like a MODFLOW-88/96 basic-package file (two heading lines, NLAY NROW NCOL on the "
                             "third), not a grid file: it holds no DELR and DELC (headconv grid takes its counts "
                             "with --bas beside a head file)");
    }
    not_dis(quoted(line) + (text ? " begins with a word" : " holds fewer than four counts") +
            " where NLAY NROW NCOL NPER belong");
  }

  // The file of a unit: this file when the name file says so, else the unit's own.
  TextLines& unit_file(std::int64_t unit, const std::string& what) {
    if (!nam.read) {
      if (req.nam.empty())
        fail_line(in, what + " is read from unit " + num(unit) + ": give the model's name file with --nam FILE, which "
                          "says which file unit " + num(unit) + " is");
      nam.load(req.nam);
    }
    auto it = nam.units.find(unit);
    if (it == nam.units.end())
      fail_line(in, what + " is read from unit " + num(unit) + ", which the name file " + nam.file + " does not name");
    std::string path = beside(nam.file, it->second.second);
    // This makes an empty slot for a unit met for the first time; a unit already in use has its
    // reader here, at the place the last array left it.
    auto& ext = external[unit];
    if (!ext) {
      ext = std::make_unique<TextLines>(path);
      if (ext->fd().same_file(in.fd())) {
        ext.reset();
        external.erase(unit);
        return in;
      }
    }
    return *ext;
  }

  // One array read as U1DREL reads it: the control record (`control`, or the next line), then
  // its values.
  void array(const std::string& what, std::vector<double>& out, std::size_t n, std::string control = {}) {
    // `control` is filled when run() has already read the line while looking for LAYCBD; reading
    // another one here would lose it.
    if (control.empty() && !in.next(control)) fail_line(in, "the file ends before the control record of " + what);
    line = control;
    auto w = words_of(line);
    std::string key = w.empty() ? "" : upper(w[0]);
    enum class From { Here, Unit, Open } source = From::Here;
    std::int64_t locat = 0;
    double cnstnt = 0;
    std::string fmtin;
    auto word = [&](std::size_t k) { return k < w.size() ? w[k] : std::string(); };
    // A multiplier left out counts as 0, which the end of this method takes as no multiplier.
    auto real_word = [&](std::size_t k) {
      if (k >= w.size()) return 0.0;
      auto v = real_of(w[k]);
      if (!v) fail_line(in, "the multiplier of " + what + " is " + quoted(w[k]) + ", not a number");
      return *v;
    };
    if (key == "CONSTANT") {
      if (w.size() < 2) fail_line(in, "CONSTANT of " + what + " has no value");
      out.assign(n, real_word(1));
      return;
    }
    if (key == "INTERNAL") {
      cnstnt = real_word(1);
      fmtin = word(2);
    } else if (key == "EXTERNAL") {
      auto u = integer_of(word(1));
      if (!u) fail_line(in, "EXTERNAL of " + what + " is followed by " + quoted(word(1)) + ", not a unit number");
      locat = *u;
      source = From::Unit;
      cnstnt = real_word(2);
      fmtin = word(3);
    } else if (key == "OPEN/CLOSE") {
      if (w.size() < 2) fail_line(in, "OPEN/CLOSE of " + what + " names no file");
      source = From::Open;
      cnstnt = real_word(2);
      fmtin = word(3);
    } else {
      // the fixed form: LOCAT I10, CNSTNT F10.0, FMTIN A20, IPRN I10
      std::string padded = line + std::string(50, ' ');
      try {
        // The line was padded with 50 blanks so that the fixed columns can be cut from a short
        // line without running past its end. The columns count here, not the words: 1 to 10 are
        // LOCAT, 11 to 20 CNSTNT and 21 to 40 the format.
        locat = static_cast<std::int64_t>(io::read_number("I10", std::string_view(padded).substr(0, 10)));
        cnstnt = io::read_number("F10.0", std::string_view(padded).substr(10, 10));
      } catch (const io::RunTimeError&) {
        fail_line(in, "the control record of " + what + " is " + quoted(line) +
                          ": neither CONSTANT, INTERNAL, EXTERNAL or OPEN/CLOSE nor LOCAT (columns 1-10) and "
                          "CNSTNT (columns 11-20)");
      }
      fmtin = trim(padded.substr(20, 20));
      // LOCAT 0 means that no values follow: each of the n values is CNSTNT itself, even when that
      // is 0, and no format is needed.
      if (locat == 0) {
        out.assign(n, cnstnt);
        return;
      }
      if (locat < 0)
        fail_line(in, what + " is read as binary (LOCAT " + num(locat) + " < 0), which headconv does not read");
      source = From::Unit;
    }
    if (iequal(fmtin, "(BINARY)"))
      fail_line(in, what + " is read from a binary file (BINARY), which headconv does not read");
    if (fmtin.empty()) fail_line(in, "the control record of " + what + " gives no format (FMTIN)");
    if (!iequal(fmtin, "(FREE)")) {
      // The format is checked before a file is opened or a value read, so that a fault in it is
      // reported on the control record's own line.
      if (const int fault = io::format_fault(fmtin); fault != 0)
        fail_line(in, "the format " + quoted(fmtin) + " of " + what + " cannot be read: " +
                          std::string(io::message_text(fault)) +
                          (key == "INTERNAL" || key == "EXTERNAL" || key == "OPEN/CLOSE"
                               ? " (in a free-form control record a blank or a comma ends the format: put a "
                                 "format with commas in quotes)"
                               : ""));
    }
    // Taken now, because reading values from `in` moves its line number on. It goes into the
    // description just when the values come from another file, whose own line the message would
    // otherwise give alone.
    const std::string at_line = in.name() + " line " + num(in.number());
    TextLines* from = &in;
    std::unique_ptr<TextLines> opened;
    if (source == From::Unit) {
      from = &unit_file(locat, what);
    } else if (source == From::Open) {
      opened = std::make_unique<TextLines>(beside(in.name(), w[1]));
      from = opened.get();
    }
    std::string name = from == &in ? what : what + " (from " + at_line + ")";
    if (iequal(fmtin, "(FREE)"))
      read_list(*from, out, n, name, false);
    else
      read_formatted(*from, out, n, fmtin, name);
    // A multiplier of 0 leaves the values as read and does not clear them. With 2.0 a stored 50
    // becomes 100.
    if (cnstnt != 0)
      for (double& v : out) v *= cnstnt;
  }

  void run() {
    // # comment lines, then item 1
    std::vector<std::string> w;
    for (;;) {
      if (!in.next(line)) {
        // No line was ever read, so the file is empty; otherwise the lines there were all began
        // with #.
        if (in.number() == 0) fail_file(in.name(), "is empty");
        not_dis("the file holds only comment lines");
      }
      if (!line.empty() && line[0] == '#') continue;
      break;
    }
    w = words_of(line);
    int counts = 0;
    while (counts < static_cast<int>(w.size()) && counts < 6 && integer_of(w[static_cast<std::size_t>(counts)])) ++counts;
    // Up to six leading whole numbers were counted. Four are asked for although three are used,
    // since a line such as "3 20 30 1 4 2" is more surely item 1 than any line with a few numbers
    // on it.
    if (counts < 4) not_dis_first(w);
    g.file_kind = GridFileKind::Mf2005Dis;
    g.kind = GridKind::Structured;
    g.nlay = count_of(in, "NLAY", w[0]);
    g.nrow = count_of(in, "NROW", w[1]);
    g.ncol = count_of(in, "NCOL", w[2]);
    // item 2, LAYCBD: NLAY values, read list-directed (over several lines when need be); a
    // file without it has its DELR control record here
    if (!in.next(line)) fail_line(in, "the file ends before LAYCBD");
    auto w2 = words_of(line);
    std::string k = w2.empty() ? "" : upper(w2[0]);
    // A control keyword in place of LAYCBD means that this line already belongs to DELR; it is
    // kept in `pending` and handed on, as the reader cannot step back.
    const bool no_laycbd = k == "CONSTANT" || k == "INTERNAL" || k == "EXTERNAL" || k == "OPEN/CLOSE";
    std::string pending;
    if (!no_laycbd) {
      std::vector<double> laycbd;
      // The values themselves are not used. They are read so that the reader stands on the DELR
      // control record, also when a grid of many layers spreads them over several lines.
      read_list(in, laycbd, static_cast<std::size_t>(g.nlay), "LAYCBD", false, line.empty() ? " " : line);
    } else {
      pending = line;
    }
    // items 3 and 4, DELR and DELC: read for the centres; for the counts, the DELR control
    // record is only looked at, to tell the file from other packages
    if (!req.centres) {
      std::string cr = pending;
      if (cr.empty() && !in.next(cr)) fail_line(in, "the file ends before the control record of DELR");
      auto wc = words_of(cr);
      std::string key = wc.empty() ? "" : upper(wc[0]);
      // A free-form keyword settles it; otherwise columns 1 to 10 and 11 to 20 must read as LOCAT
      // and CNSTNT. The numbers are thrown away, as just the counts were asked for.
      if (key != "CONSTANT" && key != "INTERNAL" && key != "EXTERNAL" && key != "OPEN/CLOSE") {
        std::string padded = cr + std::string(20, ' ');
        try {
          (void)io::read_number("I10", std::string_view(padded).substr(0, 10));
          (void)io::read_number("F10.0", std::string_view(padded).substr(10, 10));
        } catch (const io::RunTimeError&) {
          not_dis(quoted(cr) + " stands where the control record of DELR belongs");
        }
      }
      return;
    }
    // DELR has to be read first, as the file holds it first and both may be read from the same
    // stream of lines.
    array("DELR", g.delr, static_cast<std::size_t>(g.ncol), pending);
    array("DELC", g.delc, static_cast<std::size_t>(g.nrow));
    g.has_centres = true;
  }
};

// Whether the bytes look like text: no NUL, no control bytes other than tab, CR, LF, FF.
bool text_like(const char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // Bytes from 128 on pass, so names or comments in UTF-8 or an 8-bit character set still count
    // as text.
    if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
    if (c == 127) return false;
  }
  return true;
}

}  // namespace

// `grid` matters just for the binary grid file, which may hold any of the three kinds; the text
// files each have one.
std::string describe(GridFileKind kind, GridKind grid) {
  switch (kind) {
    case GridFileKind::Grb:
      return std::string("MODFLOW 6 binary grid file (") +
             (grid == GridKind::Structured ? "DIS" : grid == GridKind::Vertex ? "DISV" : "DISU") + ")";
    case GridFileKind::Mf6Dis:
      return "MODFLOW 6 DIS input file";
    case GridFileKind::Mf6Disv:
      return "MODFLOW 6 DISV input file";
    case GridFileKind::Mf2005Dis:
      return "MODFLOW-2000/2005 DIS file";
  }
  return "";
}

// These three give a grid in the NLAY, NROW, NCOL terms of head records. A vertex grid of 3 layers
// with 500 cells each is 3, 1, 500; an unstructured one has 1 layer and 1 row with all its nodes
// as columns.
std::int64_t ModelGrid::head_nlay() const { return kind == GridKind::Unstructured ? 1 : nlay; }
std::int64_t ModelGrid::head_nrow() const { return kind == GridKind::Structured ? nrow : 1; }
std::int64_t ModelGrid::head_ncol() const {
  return kind == GridKind::Structured ? ncol : kind == GridKind::Vertex ? ncpl : nodes;
}

Looks looks_of(const std::string& file) {
  Fd fd(file);
  char b[4096];
  std::size_t n = fd.pread(b, sizeof b, 0);
  // The binary grid file opens with a text line and so has to be tested before the general text
  // test. Only its first 50 bytes, the first header line, need to look like text.
  if (n >= 9 && std::memcmp(b, "GRID ", 5) == 0 && text_like(b, std::min<std::size_t>(n, 50))) return Looks::Grb;
  if (n > 0 && text_like(b, n)) return Looks::Text;
  // An empty file counts as text so that read_model_grid() can report it as empty rather than as
  // an unknown binary file.
  if (n == 0) return Looks::Text;
  return Looks::Binary;
}

// Tells the three forms apart and runs the reader for the one found. The test for binary content
// looks at the first 4096 bytes; which of the text forms it is depends on the first word that is
// not in a comment.
ModelGrid read_model_grid(const std::string& file, const GridRequest& request) {
  Looks looks = looks_of(file);
  if (looks == Looks::Grb) return read_grb(file, request);
  if (looks == Looks::Binary)
    fail_file(file, "is a binary file that is not a MODFLOW 6 binary grid file (it does not begin with GRID)");
  // MODFLOW 6 input begins (after comments) with BEGIN; MODFLOW-2000/2005 DIS with its counts
  bool mf6 = false;
  {
    TextLines probe(file);
    std::vector<std::string> w;
    std::string line;
    while (probe.next(line)) {
      if (!line.empty() && line[0] == '#') continue;
      auto c = line.find_first_of("#!");
      w = words_of(c == std::string::npos ? line : line.substr(0, c));
      if (w.empty()) continue;
      mf6 = iequal(w[0], "BEGIN");
      break;
    }
    // A file of nothing but comments gets past this with mf6 false, and Mf2005Reader::run() then
    // reports it.
    if (probe.number() == 0) fail_file(file, "is empty");
  }
  TextLines in(file);
  if (mf6) {
    Mf6Reader r(in, request);
    r.run();
    return r.g;
  }
  Mf2005Reader r(in, request);
  r.run();
  return r.g;
}

namespace {

// cos and sin of an angle in degrees, exact at multiples of 90.
std::pair<double, double> turn(double degrees) {
  // fmod keeps the sign of its argument, so a negative remainder is brought into 0 to 360: -90
  // becomes 270 and gives (0, -1). The multiples of 90 are returned as whole numbers because cos
  // of the rounded pi/2 is not exactly 0 and would shift the cells of a large grid.
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360.0;
  if (a == 0) return {1, 0};
  if (a == 90) return {0, 1};
  if (a == 180) return {-1, 0};
  if (a == 270) return {0, -1};
  const double r = a * (3.14159265358979323846 / 180.0);
  return {std::cos(r), std::sin(r)};
}

}  // namespace

// Calls `put` once for each cell of one layer, row by row with the column running fastest. A cell
// out of range throws at its turn, when the cells before it have already been passed on.
void for_each_centre(const ModelGrid& g, const Placement& p, const std::string& file,
                     const std::function<void(const CellCentre&)>& put) {
  if (!g.has_centres)
    fail_file(file, "the " + describe(g.file_kind, g.kind) +
                        " holds no cell centres (a DISU binary grid file of this version has none), so "
                        "there are no coordinates to write");
  double xo = 0, yo = 0, angle = 0;
  if (!p.local) {
    // Later lines win: the file's own origin and angle come first, then what the user gave
    // replaces it, origin and angle each on its own. With `local` all stay 0 and the grid keeps
    // its own coordinates.
    if (g.has_origin) xo = g.xorigin, yo = g.yorigin, angle = g.angrot;
    if (p.origin) xo = p.origin->first, yo = p.origin->second;
    if (p.angle) angle = *p.angle;
  }
  const std::pair<double, double> cs = turn(angle);  // not a structured binding: clang 14 cannot capture one
  const double c = cs.first, s = cs.second;
  auto place = [&](std::int64_t row, std::int64_t col, std::int64_t ncol, double x, double y) {
    // Turns the point counterclockwise about the grid's origin, then moves it. At 90 degrees c is
    // 0 and s is 1, so the point (10, 0) lands on (xo, yo + 10).
    double wx = xo + x * c - y * s, wy = yo + x * s + y * c;
    // Cells are numbered from 1 along the rows: row 2, column 3 of 10 columns is (2 - 1) * 10 + 3
    // = 13.
    CellCentre cc{(row - 1) * ncol + col, row, col, static_cast<float>(wx), static_cast<float>(wy)};
    // Tested after the narrowing to float, since a finite double may lie beyond what a float can
    // hold.
    if (!std::isfinite(cc.x) || !std::isfinite(cc.y))
      fail_file(file, "the centre of the cell of row " + num(row) + " and column " + num(col) +
                          " lies beyond the single-precision range");
    put(cc);
  };
  if (g.kind == GridKind::Structured) {
    // x: the widths of the columns before, and half its own; y: the heights of the rows
    // below, and half its own (row 1 is the top row, the origin the lower-left corner)
    std::vector<double> below(static_cast<std::size_t>(g.nrow));
    double sum = 0;
    // Runs from the last row up, storing the sum before adding the row's own height. Heights 10,
    // 20, 30 give 50, 30, 0 below the rows, and so centres at y = 55, 40 and 15.
    for (std::int64_t i = g.nrow; i-- > 0;) {
      below[static_cast<std::size_t>(i)] = sum;
      sum += g.delc[static_cast<std::size_t>(i)];
    }
    for (std::int64_t i = 0; i < g.nrow; ++i) {
      const double y = below[static_cast<std::size_t>(i)] + g.delc[static_cast<std::size_t>(i)] / 2;
      double left = 0;
      for (std::int64_t j = 0; j < g.ncol; ++j) {
        // `left` is the sum of the widths before this column, so it is increased after x is taken:
        // widths 4 and 6 give x = 2 and x = 7.
        const double x = left + g.delr[static_cast<std::size_t>(j)] / 2;
        left += g.delr[static_cast<std::size_t>(j)];
        place(i + 1, j + 1, g.ncol, x, y);
      }
    }
    return;
  }
  // Vertex and unstructured grids list their centres directly, so the cells are put as one row,
  // with the position in the list as both column and cell number. They take the same turn and
  // shift as a structured grid.
  const std::int64_t n = static_cast<std::int64_t>(g.cellx.size());
  for (std::int64_t k = 0; k < n; ++k)
    place(1, k + 1, n, g.cellx[static_cast<std::size_t>(k)], g.celly[static_cast<std::size_t>(k)]);
}

}  // namespace headconv
