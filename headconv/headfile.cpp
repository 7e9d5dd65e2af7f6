// Reading head files in every layout, and finding the layout of a file.

#include "headfile.hpp"

#include "textfile.hpp"
#include "texts.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace headconv {

namespace {

constexpr int kSuiteMarker = 75;  // "K"
// A block is a length byte, its data and the same length byte again. 129 stands for 128 data bytes
// with more of the record to come; 0 to 128 is the count of the last block. A record of 200 bytes
// is thus 129, 128 bytes, 129, then 72, 72 bytes, 72.
constexpr int kFullBlock = 129;
constexpr int kEndOfFile = 130;
constexpr std::size_t kBlockData = 128;
constexpr std::size_t kInBuffer = 1 << 20;

// The copy through memcpy lets p lie at any address, as headers and arrays in the mapped file do.
// Bytes are swapped for big-endian files only, so the host is taken to be little-endian.
std::uint32_t load32(const char* p, bool be) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return be ? __builtin_bswap32(v) : v;
}
std::uint64_t load64(const char* p, bool be) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return be ? __builtin_bswap64(v) : v;
}
std::int32_t get_i32(const char* p, bool be) { return static_cast<std::int32_t>(load32(p, be)); }
float get_f32(const char* p, bool be) {
  std::uint32_t b = load32(p, be);
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
double get_f64(const char* p, bool be) {
  std::uint64_t b = load64(p, be);
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

// A single-precision value as text, with as many digits as tell it apart.
std::string real_bits_text(float f) {
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
  return b;
}

// Unpacks a header from raw bytes without judging it; next() calls check_header right after. t is
// where TEXT starts, and 28 bytes follow from there (16 of TEXT, three integers), so a header is
// 16 + 28 = 44 bytes, or 24 + 28 = 52 in double precision.
Header decode_header(const char* p, const Layout& l) {
  Header h;
  bool be = l.big_endian;
  std::size_t t;
  if (l.kind == Kind::Concentrations) {
    // NTRANS, KSTP, KPER, TIME2: the total elapsed time stands for both times of a head record
    h.ntrans = get_i32(p, be);
    h.kstp = get_i32(p + 4, be);
    h.kper = get_i32(p + 8, be);
    h.totim4 = h.pertim4 = get_f32(p + 12, be);
    h.totim = h.pertim = h.totim4;
    t = 16;
  } else {
    h.kstp = get_i32(p, be);
    h.kper = get_i32(p + 4, be);
    if (l.dbl) {
      h.pertim = get_f64(p + 8, be);
      h.totim = get_f64(p + 16, be);
      h.pertim4 = static_cast<float>(h.pertim);
      h.totim4 = static_cast<float>(h.totim);
      t = 24;
    } else {
      h.pertim4 = get_f32(p + 8, be);
      h.totim4 = get_f32(p + 12, be);
      h.pertim = h.pertim4;
      h.totim = h.totim4;
      t = 16;
    }
  }
  std::memcpy(h.text, p + t, 16);
  h.ncol = get_i32(p + t + 16, be);
  h.nrow = get_i32(p + t + 20, be);
  h.ilay = get_i32(p + t + 24, be);
  if (l.kind == Kind::Unstructured) {
    // The two words read as NCOL and NROW are NSTRT and NEND here. Nodes 101 to 250 become 150
    // columns of one row, so the rest of the reader can count cells in one way. A range that makes
    // no sense gives 0 columns, while nstrt and nend keep the stored values for the message of
    // check_header.
    h.nstrt = h.ncol;
    h.nend = h.nrow;
    // the node count as the columns of one row (checked by check_header before it is used)
    h.ncol = h.nend >= h.nstrt && h.nstrt >= 1 ? h.nend - h.nstrt + 1 : 0;
    h.nrow = 1;
  }
  return h;
}

// The values a header asks for, in its own terms.
std::string counts_text(const Header& h, Kind k) {
  if (k == Kind::Unstructured)
    return "NEND - NSTRT + 1 = " + num(h.ncol) + " values (nodes " + num(h.nstrt) + " to " + num(h.nend) + ")";
  return "NCOL " + num(h.ncol) + " x NROW " + num(h.nrow) + " values";
}

char hex_digit(int v) { return "0123456789ABCDEF"[v & 15]; }

// The bits of a single-precision value as stored.
std::uint32_t bits_of(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The checks every header must pass, by the kind of the layout.
void check_header(const Header& h, const Layout& l, std::int64_t number, std::int64_t offset) {
  std::string rec = "the header of record " + num(number);
  if (l.kind == Kind::Concentrations && h.ntrans < 0)
    throw DataError{offset, rec + " has NTRANS " + num(h.ntrans) + " (a transport step is 0 or more)"};
  if (h.kstp < 1) throw DataError{offset, rec + " has KSTP " + num(h.kstp) + " (a time step is 1 or more)"};
  if (h.kper < 1)
    throw DataError{offset, rec + " has KPER " + num(h.kper) + " (a stress period is 1 or more)"};
  // The third word of a concentration header is KPER, that of a single-precision head header
  // PERTIM. A stress-period number read as a real is a denormal, a time never is; and a time
  // read as an integer is far beyond any count of stress periods. So the two kinds, whose
  // headers are of one size, cannot be taken for one another.
  if (l.kind == Kind::Concentrations && h.kper >= (1 << 23))
    throw DataError{offset, rec + " has KPER " + num(h.kper) +
                                " (the third word of a concentration header is a stress period, whose bits read "
                                "as a real are a denormal; these are the bits of a real, as PERTIM of a head "
                                "record holds)"};
  // KPER 3 read as a real is about 4.2e-45, a denormal, and is refused; a PERTIM of exactly 0 is
  // not a denormal and passes. In the other direction 1.0 has the bits 1065353216, far above the
  // bound of 1 << 23. Double-precision headers are left out because their pertim4 is a converted
  // value, not a stored word.
  if (l.kind != Kind::Concentrations && !l.dbl && std::fpclassify(h.pertim4) == FP_SUBNORMAL)
    throw DataError{offset, rec + " has PERTIM " + real_bits_text(h.pertim4) +
                                ", a denormal: no time a model saves, but the bits of the small integer " +
                                num(static_cast<std::int64_t>(bits_of(h.pertim4))) +
                                " (in a concentration file of MT3DMS or MT3D-USGS the third word is KPER)"};
  // This also helps detection: under a wrong framing, byte order or precision the 16 bytes taken
  // for TEXT are usually parts of numbers, and most such bytes are not printable.
  for (int i = 0; i < 16; ++i) {
    auto c = static_cast<unsigned char>(h.text[i]);
    if (c < 32 || c > 126)
      throw DataError{offset, rec + " has TEXT with byte 0x" + std::string{hex_digit(c >> 4), hex_digit(c)} +
                                  " at character " + num(i + 1) + ", which is not a printable character"};
  }
  // NSTRT and NEND are tested as stored, since ncol and nrow were derived from them in
  // decode_header. After these tests ncol is at least 1 for this kind too.
  if (l.kind == Kind::Unstructured) {
    std::string_view t = trimmed_text(h);
    if (t.empty() || t.back() != 'U')
      throw DataError{offset, rec + " has TEXT '" + std::string(h.text_view()) +
                                  "', which does not end in U as the unstructured arrays of MODFLOW-USG do (HEADU, "
                                  "DRAWDOWNU, ...)"};
    if (h.nstrt < 1) throw DataError{offset, rec + " has NSTRT " + num(h.nstrt) + " (a node is 1 or more)"};
    if (h.nend < h.nstrt)
      throw DataError{offset, rec + " has NEND " + num(h.nend) + " before its NSTRT " + num(h.nstrt)};
  } else {
    if (h.ncol < 1) throw DataError{offset, rec + " has NCOL " + num(h.ncol) + " (1 or more)"};
    if (h.nrow < 1) throw DataError{offset, rec + " has NROW " + num(h.nrow) + " (1 or more)"};
  }
  if (h.ilay < 1) throw DataError{offset, rec + " has ILAY " + num(h.ilay) + " (a layer is 1 or more)"};
}

}  // namespace

// ---- layouts ------------------------------------------------------------------------------

std::string Layout::name() const {
  // The suite's framing has one form only, so its name carries no byte order or precision. The
  // other names are put together from all four fields, as in usg-markers-be-double, and
  // layout_named finds a layout by comparing with them exactly.
  if (framing == Framing::Suite) return "suite";
  std::string s = kind == Kind::Concentrations ? "ucn-" : kind == Kind::Unstructured ? "usg-" : "";
  s += framing == Framing::Markers ? "markers" : "stream";
  s += big_endian ? "-be" : "-le";
  s += dbl ? "-double" : "-single";
  return s;
}

std::string Layout::describe() const {
  if (framing == Framing::Suite)
    return "the suite's framing: K, 128-byte blocks with length bytes, end byte 130; single precision";
  std::string s = kind == Kind::Concentrations ? "concentrations of MT3DMS or MT3D-USGS (NTRANS, KSTP, KPER, TIME2), "
                  : kind == Kind::Unstructured ? "unstructured arrays of MODFLOW-USG (nodes NSTRT to NEND of a layer), "
                                               : "";
  s += framing == Framing::Markers ? "sequential records with 4-byte markers" : "stream (no markers)";
  s += big_endian ? ", big-endian" : ", little-endian";
  s += dbl ? ", double precision" : ", single precision";
  return s;
}

// The candidates of detect(), 21 in all: the suite, 8 for heads, 4 for concentrations (no double
// precision) and 8 for unstructured arrays. The order matters in detect(), where the first of
// several layouts that fail at the same offset is the one named in the message.
std::vector<Layout> all_layouts() {
  std::vector<Layout> v{{Framing::Suite, false, false}};
  for (Kind k : {Kind::Heads, Kind::Concentrations, Kind::Unstructured})
    for (Framing f : {Framing::Markers, Framing::Stream})
      for (bool be : {false, true})
        for (bool dbl : {false, true})
          if (!(dbl && k == Kind::Concentrations)) v.push_back({f, be, dbl, k});
  return v;
}

std::optional<Layout> layout_named(std::string_view name) {
  for (const Layout& l : all_layouts())
    if (l.name() == name) return l;
  return std::nullopt;
}

// The view owns nothing, so callers that keep the text copy it into a string, as scan() and
// GridCheck do. A TEXT of blanks gives an empty view.
std::string_view trimmed_text(const Header& h) {
  std::string_view t = h.text_view();
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return t;
}

namespace {
// The casts to unsigned char are needed because toupper is undefined for negative values other
// than EOF, and char may be signed.
bool same_text_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

bool holds_heads(std::string_view t) { return same_text_ci(t, "HEAD") || same_text_ci(t, "HEADU"); }

// ---- the input file -------------------------------------------------------------------

InFile::InFile(const std::string& name, bool map) : name_(name) {
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw FileError{std::strerror(errno)};
  struct stat st;
  const bool measured = ::fstat(fd_, &st) == 0;
  // Only a regular file has a size known beforehand and can be read at any offset, which the end
  // checks and seeks of the reader depend on. The reason is put into a string before close(),
  // which may change errno, and the descriptor is closed here because the destructor does not run
  // when a constructor throws.
  if (!measured || !S_ISREG(st.st_mode)) {
    std::string why = measured ? "not a regular file" : std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    throw FileError{why};
  }
  size_ = st.st_size;
  // mapped, the file is read in place (no copy through a buffer); else through a buffer
  if (map && size_ > 0) {
    // A mapping of length 0 is an error, hence the test of size_ above. When mapping fails for any
    // reason, the code falls through to the buffer, so callers must be ready for view() to return
    // null even if they asked for a mapping.
    void* m = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
    if (m != MAP_FAILED) {
      map_ = m;
      ::madvise(m, static_cast<std::size_t>(size_), MADV_SEQUENTIAL);
      // The mapping is presented as one buffer that covers the whole file, so read(), peek() and
      // getc() need no separate path for it.
      buf_ = static_cast<const char*>(m);
      buf_len_ = static_cast<std::size_t>(size_);
      return;
    }
  }
  own_.resize(kInBuffer);
  buf_ = own_.data();
}

InFile::~InFile() {
  if (map_) ::munmap(map_, static_cast<std::size_t>(size_));
  if (fd_ >= 0) ::close(fd_);
}

// Hands out n bytes in place and moves past them. Without a mapping, or with fewer than n bytes
// left, it returns null and the position stays where it was, so the caller can fall back to
// read(). The pointer lives as long as this InFile.
const char* InFile::view(std::int64_t n) {
  if (!map_ || n < 0 || size_ - pos_ < n) return nullptr;
  const char* p = buf_ + pos_;
  pos_ += n;
  return p;
}

// Gives back the memory of mapped pages already passed, so that a huge file does not fill it. The
// start is rounded up and the end down to 64 KB, as madvise needs a page-aligned address. At
// position 20,000,000 the end is 19,988,480, over 16 MB from 0, so the pages go. Reading them
// again later just loads them from the file.
void InFile::release_before() {
  if (!map_) return;
  const std::int64_t page = 1 << 16;
  std::int64_t upto = pos_ / page * page;
  std::int64_t from = (released_ + page - 1) / page * page;
  if (upto - from >= (16 << 20)) {  // in steps of 16 MB at least
    ::madvise(static_cast<char*>(map_) + from, static_cast<std::size_t>(upto - from), MADV_DONTNEED);
    released_ = upto;
  }
}

// Makes sure that at least one byte at pos_ is in the buffer; false means the end of the file. The
// buffer is reloaded starting at pos_ itself, so a seek in either direction needs no other care.
// An interrupted read is tried again, and other errors throw FileError.
bool InFile::fill() {
  if (pos_ >= size_) return false;
  if (pos_ >= buf_base_ && pos_ < buf_base_ + static_cast<std::int64_t>(buf_len_)) return true;
  if (map_) return false;  // the mapping holds the whole file
  buf_base_ = pos_;
  buf_len_ = 0;
  while (buf_len_ == 0) {
    ssize_t r = ::pread(fd_, own_.data(), own_.size(), buf_base_);
    if (r < 0) {
      if (errno == EINTR) continue;
      throw FileError{std::strerror(errno)};
    }
    if (r == 0) return false;
    buf_len_ = static_cast<std::size_t>(r);
  }
  return true;
}

// Returns fewer than n bytes only when the file ends; a failing read throws. Both bounds of the
// buffer are tested because after a seek backwards pos_ can lie before buf_base_, where in_buf is
// positive although the bytes are not there.
std::size_t InFile::read(void* dst, std::size_t n) {
  char* out = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    std::int64_t in_buf = buf_base_ + static_cast<std::int64_t>(buf_len_) - pos_;
    if (pos_ >= buf_base_ && in_buf > 0) {
      std::size_t take = std::min(n - done, static_cast<std::size_t>(in_buf));
      std::memcpy(out + done, buf_ + (pos_ - buf_base_), take);
      done += take;
      pos_ += static_cast<std::int64_t>(take);
      continue;
    }
    if (!map_ && n - done >= own_.size()) {  // a large read goes straight to its destination
      ssize_t r = ::pread(fd_, out + done, n - done, pos_);
      if (r < 0) {
        if (errno == EINTR) continue;
        throw FileError{std::strerror(errno)};
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
      pos_ += r;
      continue;
    }
    if (!fill()) break;
  }
  return done;
}

// Shows what is buffered from the current position without moving it. At the end of the file it
// returns 0 and leaves p alone. Without a mapping the pointer holds only until the next refill, so
// bytes must be used before anything else is read.
std::size_t InFile::peek(const char*& p) {
  if (!fill()) return 0;
  p = buf_ + (pos_ - buf_base_);
  return static_cast<std::size_t>(buf_base_ + static_cast<std::int64_t>(buf_len_) - pos_);
}

int InFile::getc() {
  if (!(pos_ >= buf_base_ && pos_ < buf_base_ + static_cast<std::int64_t>(buf_len_)) && !fill()) return -1;
  return static_cast<unsigned char>(buf_[pos_++ - buf_base_]);
}

// ---- records ------------------------------------------------------------------------------

RecordReader::RecordReader(InFile& in, Layout layout) : in_(in), layout_(layout) {}

// Reads n bytes, or passes over them when dst is null, in which case the size is compared first
// because skipping reads nothing. The true at the end of the DataError sets at_end: the file is
// cut short rather than damaged. scan() depends on this flag to keep the complete records of such
// a file.
void RecordReader::take(char* dst, std::int64_t n, const char* what) {
  if (dst) {
    std::size_t got = in_.read(dst, static_cast<std::size_t>(n));
    if (static_cast<std::int64_t>(got) != n)
      throw DataError{in_.pos(), std::string("the file ends inside ") + what + " of record " + num(number_), true};
  } else {
    if (in_.size() - in_.pos() < n)
      throw DataError{in_.size(), std::string("the file ends inside ") + what + " of record " + num(number_), true};
    in_.skip(n);
  }
}

int RecordReader::suite_byte(const char* what) {
  int b = in_.getc();
  if (b < 0)
    throw DataError{in_.pos(), std::string("the file ends inside ") + what + " of record " + num(number_) +
                                   " (no end-of-file byte 130)", true};
  return b;
}

// One logical record of the suite's framing: its first `want` bytes into dst (when given),
// the rest passed over. Returns the record's length.
std::int64_t RecordReader::suite_record(char* dst, std::int64_t want, const char* what) {
  std::int64_t total = 0;
  for (;;) {
    // full blocks whose both length bytes are in the buffer: checked and copied in place
    const char* p = nullptr;
    std::size_t avail = in_.peek(p), i = 0;
    // while dst takes whole blocks: a copy of a fixed size, which the compiler lays out inline
    if (dst)
      while (avail - i >= kBlockData + 2 && want - total >= static_cast<std::int64_t>(kBlockData) &&
             static_cast<unsigned char>(p[i]) == kFullBlock &&
             static_cast<unsigned char>(p[i + kBlockData + 1]) == kFullBlock) {
        // Both loops accept only blocks with 129 on both sides and leave anything else, damaged
        // blocks included, to the careful path below, which can name the fault. That is why
        // nothing is reported here.
        std::memcpy(dst + total, p + i + 1, kBlockData);
        total += static_cast<std::int64_t>(kBlockData);
        i += kBlockData + 2;
      }
    while (avail - i >= kBlockData + 2 && static_cast<unsigned char>(p[i]) == kFullBlock &&
           static_cast<unsigned char>(p[i + kBlockData + 1]) == kFullBlock) {
      // The clamp keeps dst from being overrun by a record longer than expected: with want 200,
      // the first full block copies 128 bytes, the second 72 and a third none. total still counts
      // all the data, so the caller sees the wrong length and reports it.
      std::int64_t copy = dst ? std::clamp<std::int64_t>(want - total, 0, kBlockData) : 0;
      if (copy > 0) std::memcpy(dst + total, p + i + 1, static_cast<std::size_t>(copy));
      total += static_cast<std::int64_t>(kBlockData);
      i += kBlockData + 2;
    }
    in_.skip(static_cast<std::int64_t>(i));
    // one block the slow way: the last of the record, a damaged one, or one across the buffer
    std::int64_t at = in_.pos();
    int lead = suite_byte(what);
    if (lead == kEndOfFile)
      throw DataError{at, std::string("the end-of-file byte 130 inside ") + what + " of record " + num(number_)};
    if (lead > kEndOfFile)
      throw DataError{at, "length byte " + num(lead) + " in " + what + " of record " + num(number_) +
                              " (length bytes are 0 to 129)"};
    // For a last block the lead is its own count: an array of 1000 bytes is 7 full blocks (896
    // bytes) and a block of 104. A lead of 128 also carries 128 bytes but ends the record, unlike
    // 129.
    std::int64_t n = lead == kFullBlock ? static_cast<std::int64_t>(kBlockData) : lead;
    std::int64_t copy = dst ? std::clamp<std::int64_t>(want - total, 0, n) : 0;
    if (copy > 0) take(dst + total, copy, what);
    take(nullptr, n - copy, what);
    total += n;
    std::int64_t tat = in_.pos();
    int trail = suite_byte(what);
    if (trail != lead)
      throw DataError{tat, "trailing length byte " + num(trail) + " differs from its leading byte " + num(lead) +
                               " (at byte " + num(at) + ") in " + what + " of record " + num(number_)};
    if (lead != kFullBlock) return total;
  }
}

std::int32_t RecordReader::marker(const char* what) {
  char b[4];
  std::int64_t at = in_.pos();
  if (in_.read(b, 4) != 4)
    throw DataError{at, std::string("the file ends inside the marker of ") + what + " of record " + num(number_), true};
  return get_i32(b, layout_.big_endian);
}

// An array record framed by markers, possibly cut into gfortran subrecords: the leading
// marker of each subrecord is negative when another follows, the trailing one negative when
// one came before.
void RecordReader::marked_record(char* dst, std::int64_t n, const char* what, const std::string& size_rule) {
  std::int64_t got = 0;
  for (bool first = true;; first = false) {
    std::int64_t at = in_.pos();
    std::int32_t lead = marker(what);
    bool more = lead < 0;
    // Widened before the sign is changed, since the negative of the smallest 32-bit integer does
    // not fit in 32 bits.
    std::int64_t len = lead < 0 ? -static_cast<std::int64_t>(lead) : lead;
    // Tested before any data is taken, so dst never receives more than its n bytes. A subrecord
    // that promises more to come may fall short of n; the last one must reach it exactly.
    if (got + len > n || (!more && got + len != n)) {
      if (first && !more)
        throw DataError{at, "the marker of " + std::string(what) + " of record " + num(number_) + " says " +
                                num(len) + " bytes; " + size_rule};
      throw DataError{at, "the subrecords of " + std::string(what) + " of record " + num(number_) + " hold " +
                              (got + len > n ? "more than " : "") + num(got + len) + " bytes; " + size_rule};
    }
    if (in_.size() - in_.pos() < len)
      throw DataError{in_.size(), "the file ends inside " + std::string(what) + " of record " + num(number_) +
                                      ": its marker at byte " + num(at) + " says " + num(len) + " bytes, " +
                                      num(in_.size() - in_.pos()) + " remain", true};
    take(dst ? dst + got : nullptr, len, what);
    got += len;
    std::int64_t tat = in_.pos();
    std::int32_t trail = marker(what);
    std::int64_t tlen = trail < 0 ? -static_cast<std::int64_t>(trail) : trail;
    // An array of 3,000,000,000 bytes, cut at gfortran's limit of 2,147,483,639, has the leading
    // markers -2147483639 and 852516361, and the trailing ones 2147483639 and -852516361. The
    // sizes must agree, and the trailing sign must be negative on every subrecord but the first.
    if (tlen != len || (trail < 0) != !first)
      throw DataError{tat, "the trailing marker " + num(trail) + " of " + what + " of record " + num(number_) +
                               " disagrees with its leading marker " + num(lead) + " at byte " + num(at)};
    if (!more) return;
  }
}

void RecordReader::finish_end() {
  if (layout_.framing != Framing::Suite) return;
  // the suite's end-of-file byte was read; nothing may follow it
  if (in_.pos() != in_.size())
    throw DataError{in_.pos(), num(in_.size() - in_.pos()) + " bytes follow the end-of-file byte 130"};
}

bool RecordReader::next(Header& h) {
  // The caller may leave an array unread; it is passed over here, with its framing checked, so
  // that the position is at the next header.
  if (array_pending_) skip_array();
  in_.release_before();
  const std::size_t hb = layout_.header_bytes();
  char hbuf[64];
  // Starting at 0 lets detect() run one reader after another over the same InFile.
  if (!started_) {
    started_ = true;
    in_.seek(0);
    if (layout_.framing == Framing::Suite) {
      int b = in_.getc();
      if (b < 0) throw DataError{0, "the file is empty"};
      if (b != kSuiteMarker)
        throw DataError{0, "the first byte is " + num(b) + ", not the byte K (75) that begins the suite's framing"};
    }
  }
  record_offset_ = in_.pos();
  // Counted before the record is read, so that faults inside it name the right number. Each clean
  // end below takes the count back, which leaves number_ at the last record that exists.
  ++number_;
  header_read_ = false;
  switch (layout_.framing) {
    case Framing::Suite: {
      int b = in_.getc();
      if (b < 0)
        throw DataError{in_.pos(), "the file ends without the end-of-file byte 130", true};
      if (b == kEndOfFile) {
        --number_;
        finish_end();
        return false;
      }
      // The byte just read was not the end byte but the length byte of the header's first block,
      // which suite_record needs to see again.
      in_.seek(record_offset_);
      std::int64_t len = suite_record(hbuf, static_cast<std::int64_t>(hb), "the header");
      if (len != static_cast<std::int64_t>(hb))
        throw DataError{record_offset_, "the header record of record " + num(number_) + " holds " + num(len) +
                                            " bytes, not " + num(static_cast<std::int64_t>(hb))};
      break;
    }
    case Framing::Markers: {
      if (in_.pos() == in_.size()) {
        --number_;
        return false;
      }
      marked_record(hbuf, static_cast<std::int64_t>(hb), "the header",
                    "a header is " + num(static_cast<std::int64_t>(hb)) + " bytes");
      break;
    }
    case Framing::Stream: {
      if (in_.pos() == in_.size()) {
        --number_;
        return false;
      }
      if (in_.size() - in_.pos() < static_cast<std::int64_t>(hb))
        throw DataError{in_.pos(), "the file ends inside the header of record " + num(number_) + ": " +
                                       num(in_.size() - in_.pos()) + " bytes remain of " +
                                       num(static_cast<std::int64_t>(hb)), true};
      take(hbuf, static_cast<std::int64_t>(hb), "the header");
      break;
    }
  }
  h = decode_header(hbuf, layout_);
  check_header(h, layout_, number_, record_offset_);
  current_ = h;
  header_read_ = true;
  // A value takes at least 4 bytes, so more cells than the file has bytes can never fit. The test
  // comes before the multiplication below because two counts near 2^31 ask for about 2^62 values,
  // and their size in bytes would overflow.
  if (h.cells() > in_.size())
    throw DataError{in_.pos(), "the file ends inside the array of record " + num(number_) + ": " +
                                   counts_text(h, layout_.kind) + " need more bytes than the file holds", true};
  // Where the first value lies: after the 4-byte marker, after the length byte, or right here in a
  // stream. The message in read_array steps back by 1 from it to name the length byte.
  array_offset_ = in_.pos() + (layout_.framing == Framing::Stream ? 0 : layout_.framing == Framing::Markers ? 4 : 1);
  array_bytes_ = h.cells() * static_cast<std::int64_t>(layout_.real_bytes());
  // the least the array takes on disk: a fault found here without reading it
  // (markers: the walk over the subrecords names the marker that does not fit)
  std::int64_t least = layout_.framing == Framing::Markers ? 0 : array_bytes_ +
                       (layout_.framing == Framing::Suite ? 2 * std::max<std::int64_t>(1, (array_bytes_ + 127) / 128) : 0);
  // For the suite each started block of 128 costs two length bytes: 1000 bytes of values make 8
  // blocks and need 1016 bytes. An empty array would still need one block, hence the maximum with
  // 1 above.
  if (in_.size() - in_.pos() < least)
    throw DataError{in_.pos(), "the file ends inside the array of record " + num(number_) + ": " +
                                   counts_text(h, layout_.kind) + " need " + num(least) + " bytes, " +
                                   num(in_.size() - in_.pos()) + " remain", true};
  array_pending_ = true;
  return true;
}

// dst must have room for the whole array as next() measured it; null passes over the array but
// still checks its framing. The pending flag is cleared first, so the array is not read a second
// time by next().
void RecordReader::read_array(char* dst) {
  array_pending_ = false;
  switch (layout_.framing) {
    case Framing::Suite: {
      std::int64_t len = suite_record(dst, array_bytes_, "the array");
      if (len != array_bytes_)
        throw DataError{array_offset_ - 1, "the array record of record " + num(number_) + " holds " + num(len) +
                                               " bytes; its " + counts_text(current_, layout_.kind) + " are " +
                                               num(array_bytes_) + " bytes"};
      break;
    }
    case Framing::Markers:
      marked_record(dst, array_bytes_, "the array",
                    "its " + counts_text(current_, layout_.kind) + " are " + num(array_bytes_) + " bytes");
      break;
    case Framing::Stream:
      take(dst, array_bytes_, "the array");
      break;
  }
}

void RecordReader::skip_array() { read_array(nullptr); }

// Tries to give the array in place. Null means it must be fetched with read_array(): no mapping,
// the suite's framing, whose length bytes interrupt the values, or subrecords. In those cases the
// position is unchanged and the array still pending. On success the array counts as read and the
// position is behind it, trailing marker included.
const char* RecordReader::array_view() {
  if (!array_pending_) return nullptr;
  const std::int64_t start = in_.pos();
  if (layout_.framing == Framing::Stream) {
    const char* p = in_.view(array_bytes_);
    if (p) array_pending_ = false;
    return p;
  }
  if (layout_.framing != Framing::Markers || in_.size() - start < array_bytes_ + 8) return nullptr;
  const char* lead = in_.view(4);
  if (!lead || get_i32(lead, layout_.big_endian) != array_bytes_) {
    in_.seek(start);
    return nullptr;  // subrecords, or a fault read_array() names
  }
  const char* p = in_.view(array_bytes_);
  const char* trail = in_.view(4);
  // A bad trailing marker is not reported here. Going back to the start lets read_array() meet it
  // again and throw with the record and offset.
  if (!p || !trail || get_i32(trail, layout_.big_endian) != array_bytes_) {
    in_.seek(start);
    return nullptr;
  }
  array_pending_ = false;
  return p;
}

// The index counts from 0 in file order and is not checked, so the caller keeps it below the
// number of cells. raw holds the bytes as stored, from array_view() or read_array(), and the byte
// order is dealt with per value.
double value_at(const char* raw, std::int64_t i, const Layout& l) {
  return l.dbl ? get_f64(raw + 8 * i, l.big_endian) : get_f32(raw + 4 * i, l.big_endian);
}

// ---- the scan -------------------------------------------------------------------------

namespace {

std::string ilay_list(const std::vector<std::int32_t>& v) {
  std::string s;
  for (std::size_t i = 0; i < v.size() && i < 12; ++i) s += (i ? ", " : "") + num(v[i]);
  if (v.size() > 12) s += ", ...";
  return s;
}

}  // namespace

// NTRANS is part of the time because a concentration file can save several transport steps within
// one time step; without it they would be taken for one time.
SavedTime saved_time(const Header& h) { return {h.kper, h.kstp, h.ntrans}; }

// Text is compared without regard to case or outer blanks, and both ends of the period range are
// included. A condition that is not set lets every record through.
bool passes(const Filter& f, const Header& h) {
  if (f.text && !same_text_ci(trimmed_text(h), *f.text)) return false;
  if (f.periods && (h.kper < f.periods->first || h.kper > f.periods->second)) return false;
  return true;
}

// With last_step this needs the summary of a finished scan with the same filter, since only then
// is the last saved time of each period known. It therefore belongs to a second pass over the
// file.
bool keeps(const Filter& f, const Summary& s, const Header& h) {
  if (!passes(f, h)) return false;
  if (!f.last_step) return true;
  auto it = s.last_time.find(h.kper);
  return it != s.last_time.end() && it->second == saved_time(h);
}

void GridCheck::check(const Header& h, const RecordReader& rd) {
  // Layers of an unstructured grid may have different node ranges, say 1 to 100 and 101 to 250, so
  // each layer is held to its own first record. In structured files every layer of a TEXT shares
  // one grid, and the layer in the key is 0.
  std::pair<std::string, std::int32_t> key{std::string(trimmed_text(h)), unstructured_ ? h.ilay : 0};
  Grid g = unstructured_ ? Grid{h.nstrt, h.nend, rd.number()} : Grid{h.ncol, h.nrow, rd.number()};
  auto [it, fresh] = grids_.try_emplace(std::move(key), g);
  if (fresh || (it->second.a == g.a && it->second.b == g.b)) return;
  const Grid& o = it->second;
  // Taken from the map entry because key was given away with std::move.
  const std::string& text = it->first.first;
  if (unstructured_)
    throw DataError{rd.record_offset(), "record " + num(rd.number()) + " (TEXT '" + text + "', ILAY " + num(h.ilay) +
                                            ") holds the nodes " + num(g.a) + " to " + num(g.b) + ", record " +
                                            num(o.first) + " of the same TEXT and layer holds " + num(o.a) + " to " +
                                            num(o.b)};
  throw DataError{rd.record_offset(), "record " + num(rd.number()) + " (TEXT '" + text + "') has NCOL " + num(g.a) +
                                          " x NROW " + num(g.b) + ", record " + num(o.first) +
                                          " of the same TEXT has " + num(o.a) + " x " + num(o.b)};
}

Summary scan(InFile& in, Layout layout, const Filter& filter, const ScanLimits& limits) {
  Summary s;
  s.layout = layout;
  RecordReader rd(in, layout);
  GridCheck grids(layout);
  // the records at the first saved time, and those at the latest time of the first period
  std::vector<Header> first_time, first_period_last;
  std::map<SavedTime, std::int64_t> per_time;  // records per saved time
  bool first_time_open = true, first_period_open = true;
  Header h;
  try {
    // A negative limit means no limit. When a limit stops the loop, the summary describes only the
    // records read so far.
    while ((limits.records < 0 || s.records < limits.records) && rd.next(h)) {
      grids.check(h, rd);
      // Until the array is passed, the record may still turn out to be cut. Counting after it
      // makes records and complete_end describe only whole records, so complete_end is an offset
      // at which the file could be ended without splitting one.
      rd.skip_array();  // a record counts once it is complete
      ++s.records;
      s.complete_end = in.pos();
      if (!passes(filter, h)) continue;
      ++s.selected;
      ++s.texts[std::string(trimmed_text(h))];
      const SavedTime t = saved_time(h);
      // Overwritten by each selected record, so it ends as the time that comes last in the file
      // for that period, which is what keeps() compares with.
      s.last_time[h.kper] = t;
      ++per_time[t];
      // Only the unbroken run of records at the start counts as the first time; once another time
      // has been seen, a return to the first one adds nothing.
      if (first_time.empty() || (first_time_open && t == saved_time(first_time[0])))
        first_time.push_back(h);
      else
        first_time_open = false;
      // The list starts over whenever the time changes within the first period. With time steps 1
      // and 2 of three layers each, it ends up holding the three records of step 2.
      if (first_period_last.empty() || h.kper == first_period_last[0].kper) {
        if (!first_period_last.empty() && t != saved_time(first_period_last.back())) first_period_last.clear();
        first_period_last.push_back(h);
      } else {
        first_period_open = false;
      }
    }
  } catch (const DataError& e) {
    if (!limits.partial || !e.at_end) throw;
    s.cut = e;
    // a cut record saved at a later time than the first (or in a later period) shows that the
    // records of the first time (or period) are all complete
    if (const Header* c = rd.header(); c && passes(filter, *c) && !first_time.empty()) {
      if (saved_time(*c) != saved_time(first_time[0])) first_time_open = false;
      if (c->kper != first_time[0].kper) first_period_open = false;
    }
  }
  // With 2 periods of 4 time steps and 3 layers, 24 records are selected, and last_step keeps the
  // 3 of each period's last time, 6 in all.
  s.kept = s.selected;
  if (filter.last_step) {
    s.kept = 0;
    for (const auto& [kper, t] : s.last_time) s.kept += per_time[t];
  }
  const std::vector<Header>& first = filter.last_step ? first_period_last : first_time;
  for (const Header& r : first) {
    s.first_ilay.push_back(r.ilay);
    s.first_grid.push_back({r.ncol, r.nrow});
  }
  if (!first.empty()) s.first_text = std::string(trimmed_text(first[0]));
  if (first.empty()) {
    s.nlay_reason = "no record is selected";
  } else if (s.cut && (filter.last_step ? first_period_open : first_time_open)) {
    // the records of the cut may belong to the first time still
    s.nlay_reason = "the file ends inside the records saved at the first " +
                    std::string(filter.last_step ? "stress period" : "time") +
                    ", so that their layers are not all known";
  } else {
    // The layer count is accepted only when ILAY runs 1, 2, 3, ... without gap or repeat. Heads
    // and drawdowns saved together for two layers give 1, 2, 1, 2, which leaves nlay unset with a
    // reason; a filter on one TEXT resolves it.
    bool in_order = true;
    for (std::size_t i = 0; i < first.size(); ++i)
      if (first[i].ilay != static_cast<std::int32_t>(i + 1)) in_order = false;
    if (in_order) {
      s.nlay = static_cast<int>(first.size());
    } else {
      s.nlay_reason = "the " + num(static_cast<std::int64_t>(first.size())) + " records saved at the first time (KSTP " +
                      num(first[0].kstp) + ", KPER " + num(first[0].kper) + ") have ILAY " + ilay_list(s.first_ilay) +
                      ", not the layers 1 to n in order";
    }
  }
  return s;
}

Summary detect(InFile& in, std::optional<Layout> given, const Filter& filter, const ScanLimits& limits) {
  if (in.size() == 0) throw DataError{0, "the file is empty: it holds no head record in any layout"};
  if (given) {
    try {
      Summary s = scan(in, *given, filter, limits);
      // A cut inside the very first record leaves nothing to show that the layout is right, so it
      // is thrown as a fault and gets the same wording as the others below.
      if (s.cut && s.records == 0) throw *s.cut;  // no record to show for the layout
      return s;
    } catch (DataError& e) {
      if (auto text = text_file_description(in)) throw DataError{-1, *text};
      // The exception is caught by reference, so the plain throw passes on this changed text with
      // the offset and at_end as they were.
      e.what = "does not fit the layout " + given->name() + ": " + e.what;
      throw;
    }
  }
  // While layouts are tried, a cut must count as a failure; otherwise a wrong layout that runs off
  // the end of the file would come back as a fit.
  ScanLimits whole = limits;
  whole.partial = false;
  std::vector<Summary> fits;
  std::optional<DataError> closest;
  Layout closest_layout;
  int closest_ties = 0;
  for (const Layout& l : all_layouts()) {
    try {
      fits.push_back(scan(in, l, filter, whole));
    } catch (const DataError& e) {
      // The layout that gets furthest into the file before its fault is taken as the likeliest.
      // Ties are counted because a cut file may be accepted below only if one layout alone got
      // that far.
      if (!closest || e.offset > closest->offset) {
        closest = e;
        closest_layout = l;
        closest_ties = 1;
      } else if (e.offset == closest->offset) {
        ++closest_ties;
      }
    }
  }
  // A file of one layer of an unstructured grid whose nodes begin at 1 reads as heads of one
  // column as well; its TEXT (HEADU, ...) says which it is.
  std::erase_if(fits, [&fits](const Summary& f) {
    if (f.layout.kind != Kind::Heads) return false;
    // Nodes 1 to 500 read as heads are NCOL 1 and NROW 500, the same 500 values, so both readings
    // fit. The heads reading is dropped only if the unstructured one with equal framing, byte
    // order and precision fits too, so the list never becomes empty here.
    Layout twin = f.layout;
    twin.kind = Kind::Unstructured;
    return std::any_of(fits.begin(), fits.end(), [&](const Summary& o) { return o.layout == twin; });
  });
  if (fits.size() == 1) return fits[0];
  if (fits.size() > 1) {
    std::string names, choose;
    for (std::size_t i = 0; i < fits.size(); ++i) {
      names += (i ? (i + 1 == fits.size() ? " and " : ", ") : "") + fits[i].layout.name();
      choose += (i ? " or " : "") + ("--input-layout " + fits[i].layout.name());
    }
    throw DataError{-1, "fits " + num(static_cast<std::int64_t>(fits.size())) + " layouts, " + names +
                            ": choose one with " + choose};
  }
  // From here on no layout fitted, so each of them threw and closest is set. Plain text is looked
  // for first, as its message tells the user more than a fault in a binary header.
  if (auto text = text_file_description(in)) throw DataError{-1, *text};
  // cut short in the one layout that fits it up to the cut: what comes before is complete (a
  // file that ends inside its first record is told as one that fits no layout)
  if (limits.partial && closest->at_end && closest_ties == 1) {
    // The trial scans discarded their summaries when they threw, so the file is read once more,
    // now with partial allowed, to collect the complete records.
    Summary s = scan(in, closest_layout, filter, limits);
    if (s.records > 0) return s;
  }
  throw DataError{closest->offset,
                  "fits no head-file layout; read as " + closest_layout.name() + ", which fits longest: " +
                      closest->what,
                  closest->at_end};
}

}  // namespace headconv
