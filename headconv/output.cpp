// Output files of headconv.

#include "output.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "io/io.hpp"

namespace headconv {

namespace {

constexpr io::int4 kOutUnit = 10;
// Used both as the blocksize of the suite unit and as the buffer size of RawWriter: 1 MiB.
constexpr io::int4 kBufferBytes = 1 << 20;

// The temporary file an interrupt removes (one output at a time).
char g_temp[4096];

// After the removal the default action is restored and the signal raised again, so the process
// still ends by that signal and its parent can see it in the exit status.
extern "C" void on_interrupt(int sig) {
  remove_pending_output();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Puts a file (or a directory: its entries) on disk; FileError saying `what` could not be.
void fsync_path(const std::string& path, bool directory, const std::string& what) {
  int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    throw FileError{what + ": " + std::strerror(err)};
  }
  int rc = ::fsync(fd);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  // a directory on a file system that cannot flush it is no reason to fail
  if (rc != 0 && !(directory && (err == EINVAL || err == EROFS))) throw FileError{what + ": " + std::strerror(err)};
}

// "a/b.hds" gives "a", "b.hds" gives "." and "/b.hds" gives "/", so the result can always be
// opened as a directory.
std::string dir_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// What a failed run could not remove, told after its own message.
std::string g_left_behind;

// Removes an unfinished output; when it cannot, says so (and why) in g_left_behind.
void discard(const std::string& temp) noexcept {
  // A file that is already gone, or was never created, counts as removed.
  if (::unlink(temp.c_str()) == 0 || errno == ENOENT) return;
  int err = errno;
  // Building the message may run out of memory; an exception leaving this noexcept function would
  // end the program.
  try {
    g_left_behind += "headconv: " + temp + ": the unfinished output could not be removed: " + std::strerror(err) + "\n";
  } catch (...) {
  }
}

}  // namespace

void remove_pending_output() noexcept {
  // An empty name means that nothing is pending.
  if (g_temp[0]) ::unlink(g_temp);
}

void tell_left_behind() noexcept {
  if (g_left_behind.empty()) return;
  std::fputs(g_left_behind.c_str(), stderr);
  g_left_behind.clear();
}

void refuse_input_as_output(const std::string& output, const std::vector<std::string>& inputs) {
  struct stat out;
  const bool exists = ::stat(output.c_str(), &out) == 0;
  struct stat link;
  const bool symlink = ::lstat(output.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  std::error_code ec;
  const std::filesystem::path out_path = std::filesystem::weakly_canonical(output, ec);
  const bool resolved = !ec;
  for (const std::string& input : inputs) {
    struct stat in;
    if (::stat(input.c_str(), &in) != 0) continue;
    std::error_code iec;
    const std::filesystem::path in_path = std::filesystem::weakly_canonical(input, iec);
    const bool same_path = resolved && !iec && in_path == out_path;
    const bool same_file = exists && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
    if (!same_path && !same_file) continue;
    std::string how = output == input ? "is the input itself"
                      : symlink       ? "is a symbolic link to the input " + input
                      : same_path     ? "is the input " + input + " by another path"
                                      : "is the input " + input + " under another name (a hard link to it)";
    throw InputAsOutput{output, how + ": writing it would destroy the input; give the output another name"};
  }
}

Output::Output(std::string final_name, const std::vector<std::string>& inputs) : final_(std::move(final_name)) {
  refuse_input_as_output(final_, inputs);
  auto slash = final_.rfind('/');
  std::string dir = slash == std::string::npos ? "" : final_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? final_ : final_.substr(slash + 1);
  temp_ = dir + "." + base + ".headconv-" + std::to_string(::getpid()) + ".tmp";
  if (temp_.size() < sizeof g_temp) {
    std::memcpy(g_temp, temp_.c_str(), temp_.size() + 1);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, on_interrupt);
  }
}

Output::~Output() {
  if (!done_) discard(temp_);
  g_temp[0] = 0;
}

void Output::commit() {
  try {
    // The data must be on disk before the rename; otherwise a crash could leave the final name on
    // an incomplete file.
    fsync_path(temp_, false, "cannot put the written file on disk");
    if (::rename(temp_.c_str(), final_.c_str()) != 0) {
      int err = errno;
      throw FileError{"cannot rename the written file " + temp_ + " to this name: " + std::strerror(err)};
    }
    // Set before the directory is flushed: if that flush fails, the error is still thrown, but the
    // handler below no longer discards anything.
    done_ = true;
    g_temp[0] = 0;
    // the file is complete under its name; only the name itself may not be on disk yet
    fsync_path(dir_of(final_), true, "written complete, but its directory " + dir_of(final_) +
                                         " could not be put on disk");
  } catch (...) {
    if (!done_) discard(temp_);
    // Keeps the destructor from discarding again, which could report the same leftover twice.
    done_ = true;
    throw;
  }
}

// ---- the suite's framing --------------------------------------------------------------

SuiteWriter::SuiteWriter(const std::string& name) {
  io::OpenSpec specifiers;
  specifiers.file = name;
  specifiers.status = io::Status::New;
  specifiers.form = io::Form::Unformatted;
  specifiers.action = io::Action::Write;
  specifiers.blocksize = kBufferBytes;
  io::OPEN(kOutUnit, specifiers);
  open_ = true;
}

SuiteWriter::~SuiteWriter() {
  if (!open_) return;
  try {
    io::CLOSE(kOutUnit, io::Disposition::Delete);
  } catch (...) {
  }
}

void SuiteWriter::record(const Header& h, const void* values) {
  {
    // 44 bytes are four 4-byte values, 16 characters of text and three 4-byte integers. The braces
    // destroy this Write before the next one starts on the same unit.
    io::Write w(kOutUnit, io::unformatted_length(44));
    w(h.kstp)(h.kper)(h.pertim4)(h.totim4);
    w.add({io::Item::CH, const_cast<char*>(h.text), 16});
    w(h.ncol)(h.nrow)(h.ilay);
    w.end();
  }
  std::int64_t cells = h.cells();
  io::Write w(kOutUnit, io::unformatted_length(cells * 4));
  // An item's count is narrowed to 32 bits, so a large layer is split into several items of one
  // record: 100,000,000 cells become 67,108,864 and 32,891,136.
  constexpr std::int64_t kChunk = 1 << 26;  // values per item
  for (std::int64_t i = 0; i < cells; i += kChunk) {
    auto n = static_cast<std::uint32_t>(std::min(kChunk, cells - i));
    w.add({io::Item::R4, const_cast<char*>(static_cast<const char*>(values) + 4 * i), n});
  }
  w.end();
}

void SuiteWriter::close() {
  // Cleared first, so that the destructor does not close the unit again when CLOSE throws.
  open_ = false;
  io::CLOSE(kOutUnit);
}

// ---- markers and streams -------------------------------------------------------------

RawWriter::RawWriter(const std::string& name, Layout layout, std::int64_t max_subrecord)
    : name_(name), layout_(layout), max_sub_(max_subrecord) {
  // O_EXCL makes the open fail when the name already exists, instead of overwriting that file.
  fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd_ < 0) throw FileError{std::string("cannot create: ") + std::strerror(errno)};
  buf_.resize(kBufferBytes);
}

// The descriptor is still open only when close() was not reached or its flush failed. Buffered
// bytes are then dropped.
RawWriter::~RawWriter() {
  if (fd_ >= 0) ::close(fd_);
}

void RawWriter::flush() {
  std::size_t done = 0;
  while (done < len_) {
    // in writes of at most 1 MB: larger ones were far slower (writes of 8 MB took 2.5 times as
    // long in bench/floor.sh, most of it in the kernel's preparing the page cache's new pages)
    ssize_t w = ::write(fd_, buf_.data() + done, std::min<std::size_t>(kBufferBytes, len_ - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      throw FileError{std::string("cannot write: ") + std::strerror(errno)};
    }
    done += static_cast<std::size_t>(w);
  }
  len_ = 0;
}

void RawWriter::put(const void* p, std::size_t n) {
  const char* in = static_cast<const char*>(p);
  while (n > 0) {
    // A full buffer is written only when more bytes arrive, so close() has to flush the rest.
    // 1,500,000 bytes put into an empty buffer cause one flush and leave 451,424 waiting.
    if (len_ == buf_.size()) flush();
    std::size_t take = std::min(n, buf_.size() - len_);
    std::memcpy(buf_.data() + len_, in, take);
    len_ += take;
    in += take;
    n -= take;
  }
}

void RawWriter::marker(std::int32_t v) {
  std::uint32_t b = static_cast<std::uint32_t>(v);
  if (layout_.big_endian) b = __builtin_bswap32(b);
  put(&b, 4);
}

// One record framed by markers; longer than the subrecord limit, it is cut the way gfortran
// cuts it: the leading marker negative when another subrecord follows, the trailing one
// negative when one came before.
void RawWriter::marked(const char* p, std::int64_t n) {
  // With a limit of 100, 250 bytes become subrecords of 100, 100 and 50, marked -100/100,
  // -100/-100 and 50/-50. Zero bytes still give one empty record, marked 0/0. The limit must be at
  // least 1 and fit a 32-bit marker.
  std::int64_t done = 0;
  bool first = true;
  do {
    std::int64_t len = std::min(n - done, max_sub_);
    bool more = done + len < n;
    auto m = static_cast<std::int32_t>(len);
    marker(more ? -m : m);
    put(p + done, static_cast<std::size_t>(len));
    marker(first ? m : -m);
    done += len;
    first = false;
  } while (done < n);
}

namespace {

void put_u32(char* at, std::uint32_t b, bool be) {
  if (be) b = __builtin_bswap32(b);
  std::memcpy(at, &b, 4);
}
void put_r4(char* at, float v, bool be) {
  std::uint32_t b;
  std::memcpy(&b, &v, 4);
  put_u32(at, b, be);
}
void put_r8(char* at, double v, bool be) {
  std::uint64_t b;
  std::memcpy(&b, &v, 8);
  if (be) b = __builtin_bswap64(b);
  std::memcpy(at, &b, 8);
}

}  // namespace

void RawWriter::header(const Header& h) {
  const bool be = layout_.big_endian;
  auto i4 = [be](char* at, std::int32_t v) { put_u32(at, static_cast<std::uint32_t>(v), be); };
  char hdr[52];
  i4(hdr, h.kstp);
  i4(hdr + 4, h.kper);
  std::size_t t;
  if (layout_.dbl) {
    put_r8(hdr + 8, h.pertim4, be);
    put_r8(hdr + 16, h.totim4, be);
    t = 24;
  } else {
    put_r4(hdr + 8, h.pertim4, be);
    put_r4(hdr + 12, h.totim4, be);
    t = 16;
  }
  std::memcpy(hdr + t, h.text, 16);
  i4(hdr + t + 16, h.ncol);
  i4(hdr + t + 20, h.nrow);
  i4(hdr + t + 24, h.ilay);
  const std::size_t hb = layout_.header_bytes();
  if (layout_.framing == Framing::Markers)
    marked(hdr, static_cast<std::int64_t>(hb));
  else
    put(hdr, hb);
}

void RawWriter::record(const Header& h, const float* values) {
  const bool be = layout_.big_endian;
  header(h);
  std::int64_t cells = h.cells();
  const char* data = reinterpret_cast<const char*>(values);
  std::int64_t n = cells * static_cast<std::int64_t>(layout_.real_bytes());
  if (layout_.dbl || be) {
    conv_.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < cells; ++i) {
      if (layout_.dbl)
        put_r8(conv_.data() + 8 * i, values[i], be);
      else
        put_r4(conv_.data() + 4 * i, values[i], be);
    }
    data = conv_.data();
  }
  if (layout_.framing == Framing::Markers)
    marked(data, n);
  else
    put(data, static_cast<std::size_t>(n));
}

// n bytes free at the end of the buffer: written out first when they do not fit after what it
// holds; the buffer grown to take n bytes and 1 MB besides (the header of the next record)
char* RawWriter::room(std::size_t n) {
  if (buf_.size() < n + kBufferBytes) buf_.resize(n + kBufferBytes);
  if (buf_.size() - len_ < n) flush();
  return buf_.data() + len_;
}

char* RawWriter::begin_values(const Header& h) {
  const std::int64_t n = h.cells() * 4;
  if (layout_.dbl || n > max_sub_) return nullptr;
  header(h);
  if (layout_.framing == Framing::Markers) marker(static_cast<std::int32_t>(n));
  // the trailing marker goes in the same buffer
  char* at = room(static_cast<std::size_t>(n) + 4);
  pending_ = n;
  return at;
}

void RawWriter::end_values() {
  const auto n = static_cast<std::size_t>(pending_);
  pending_ = -1;
  if (layout_.big_endian) {
    char* p = buf_.data() + len_;
    for (std::size_t i = 0; i < n; i += 4) {
      std::uint32_t b;
      std::memcpy(&b, p + i, 4);
      put_u32(p + i, b, true);
    }
  }
  len_ += n;
  if (layout_.framing == Framing::Markers) marker(static_cast<std::int32_t>(n));
}

void RawWriter::close() {
  flush();
  int fd = fd_;
  // Given up before the call, so the destructor does not close the same descriptor again when
  // close reports an error.
  fd_ = -1;
  if (::close(fd) != 0) throw FileError{std::string("cannot write: ") + std::strerror(errno)};
}

}  // namespace headconv
