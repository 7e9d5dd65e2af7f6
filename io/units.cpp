// Units: the unit table, the console connections, OPEN / CLOSE / REWIND / BACKSPACE,
// implicit connection and the end-of-run closing. The name rules are in names.cpp, the run
// frame in run.cpp, the Runtime that holds the unit table in runtime.cpp.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <string>

#include "runtime.hpp"

namespace io::detail {

namespace {

constexpr std::size_t kFileBuffer = 64 * 1024;

bool is_console_unit(int4 unit) { return unit == 0 || unit == 5 || unit == 6 || unit == STAR; }

std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Full path of a file name, lower case, for telling whether two names reach one file.
std::string path_key(const std::string& name) {
  char buf[PATH_MAX];
  if (::realpath(name.c_str(), buf)) return lower(buf);
  std::string dir = ".", base = name;
  std::size_t slash = name.rfind('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : name.substr(0, slash);
    base = name.substr(slash + 1);
  }
  if (::realpath(dir.c_str(), buf)) {
    std::string p = buf;
    if (p.back() != '/') p += '/';
    return lower(p + base);
  }
  if (!name.empty() && name[0] == '/') return lower(name);
  if (::getcwd(buf, sizeof buf)) return lower(std::string(buf) + "/" + name);
  return lower(name);
}

Error open_error_number(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return Error::FileMissing;
    case EEXIST:
      return Error::FileExists;
    case EMFILE:
    case ENFILE:
      return Error::TooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case ELOOP:
      return Error::InvalidName;
    default:
      return Error::AccessDenied;
  }
}

}  // namespace

void setup_console() {
  Runtime& r = rt();
  if (r.console_ready) return;
  Console& c = r.con;
  c.in_terminal = ::isatty(0) == 1;
  c.shared = c.in_terminal && ::isatty(1) == 1;
  for (Connection* k : {&c.in, &c.out}) {
    k->kind = Kind::Console;
    k->name = "CON";
    k->device = true;
  }
  int fd0 = ::dup(0);
  c.in.fb.attach(fd0 >= 0 ? fd0 : 0, 4096);
  c.out.unit = STAR;
  c.in.unit = STAR;
  r.console_ready = true;
}

Console& console() {
  setup_console();
  return rt().con;
}

namespace {

Connection* find_unit(int4 unit) {
  Runtime& r = rt();
  // statements in a row mostly name the same unit
  if (Connection* c = r.slots[r.last_slot].get(); c && c->unit == unit) return c;
  for (std::size_t i = 0; i < std::size(r.slots); ++i) {
    Connection* c = r.slots[i].get();
    if (c && c->unit == unit) {
      r.last_slot = i;
      return c;
    }
  }
  return nullptr;
}

Connection* find_key(const std::string& key) {
  if (key.empty()) return nullptr;
  for (const std::unique_ptr<Connection>& c : rt().slots)
    if (c && c->key == key) return c.get();
  return nullptr;
}

Kind kind_of(Access access, Form form) {
  bool direct = access == Access::Direct;
  switch (form) {
    case Form::Formatted:
      return direct ? Kind::FormattedDirect : Kind::FormattedSeq;
    case Form::Unformatted:
      return direct ? Kind::UnformattedDirect : Kind::UnformattedSeq;
    case Form::Binary:
      return direct ? Kind::BinaryDirect : Kind::BinarySeq;
    case Form::Default:
      break;
  }
  return direct ? Kind::UnformattedDirect : Kind::FormattedSeq;
}

void close_connection(Connection& c, Disposition status);

void free_slot(Connection* c) {
  keep_error_file(c->name);  // an error raised after this still names the file
  for (std::unique_ptr<Connection>& s : rt().slots)
    if (s.get() == c) s.reset();
}

// The key that tells whether two names reach one file: the full path of a file, the kind of
// a device; the null device has none, so any number of units may be connected to it.
std::string key_of(Device dev, const std::string& name) {
  switch (dev) {
    case Device::None:
      return path_key(name);
    case Device::Console:
      return "\001con";
    case Device::Error:
      return "\001err";
    case Device::Absent:
      return "\001dev";
    case Device::Null:
      break;
  }
  return {};
}

// OPEN steps 3 and 4: another unit on the same file fails; the unit already connected to the
// same file keeps its connection (true: nothing more to do), connected to another file it is
// closed first.
bool reopen_connected(int4 unit, const std::string& name, const std::string& key, Device dev,
                      Kind kind, const OpenSpec& specifiers) {
  Connection* other = find_key(key);
  if (other && other->unit != unit) fail(Error::AlreadyConnected);
  Connection* same = find_unit(unit);
  if (!same) return false;
  if (!key.empty() && same->key == key) {
    Kind want = dev == Device::Console && kind == Kind::FormattedSeq ? Kind::Console : kind;
    if (same->kind != want) fail(Error::ReopenedOtherKind);
    same->blank = specifiers.blank;
    return true;
  }
  close_connection(*same, Disposition::Default);
  set_error_context("OPEN", name);
  return false;
}

// Connects `c` to a device: the console as text, or standard error, the null device or the
// console taken as raw bytes.
void open_device(Connection& c, Device dev, Kind kind, std::size_t cap) {
  if (kind != Kind::FormattedSeq && kind != Kind::BinarySeq) fail(Error::DeviceForm);
  if (dev == Device::Absent) fail(Error::FileMissing);
  c.device = true;
  if (dev == Device::Console && kind == Kind::FormattedSeq) {
    c.kind = Kind::Console;
    return;
  }
  int fd = dev == Device::Error     ? ::dup(2)
           : dev == Device::Console ? ::dup(1)
                                    : ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) fail(open_error_number(errno));
  c.fb.attach(fd, cap);
}

// The last byte of a binary record file opened for appending (`end` bytes long), where its
// end-of-file byte should be. A connection for writing only cannot read it: the byte is then
// read through a descriptor of its own, and when the system refuses that too, -1 (the
// records are then appended after the last byte, and no byte of the file is replaced).
int last_byte(Connection& c, const std::string& name, std::int64_t end) {
  if (c.action != Action::Write) return c.fb.byte_at(end - 1);
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  unsigned char b = 0;
  ssize_t r;
  do {
    r = ::pread(fd, &b, 1, end - 1);
  } while (r < 0 && errno == EINTR);
  ::close(fd);
  return r == 1 ? b : -1;
}

// Connects `c` to a file by STATUS (OPEN steps 5 to 7): without ACTION read-write, else
// read-only, else write-only.
void open_file(Connection& c, const std::string& name, Status status, Kind kind,
               const OpenSpec& specifiers, std::size_t cap) {
  int modes[3] = {O_RDWR, O_RDONLY, O_WRONLY};
  Action acts[3] = {Action::ReadWrite, Action::Read, Action::Write};
  int first = 0, last = 2;
  if (specifiers.action == Action::Read) first = last = 1;
  if (specifiers.action == Action::Write) first = last = 2;
  if (specifiers.action == Action::ReadWrite) first = last = 0;

  bool create = false;
  if (status == Status::New || status == Status::Scratch) {
    create = true;
  } else if (status == Status::Unknown) {
    struct stat st;
    create = ::stat(name.c_str(), &st) != 0 && errno == ENOENT;
  }
  int fd = -1, err = 0;
  for (int m = first; m <= last && fd < 0; ++m) {
    int flags = modes[m] | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) {
      err = errno;
    } else {
      c.action = acts[m];
    }
  }
  if (fd < 0) fail(open_error_number(err));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fail(Error::AccessDenied);
  }
  // binary record files are read in place, through a mapping of the file
  c.fb.attach(fd, cap, kind == Kind::UnformattedSeq);
  c.writing = create;
  c.created = create;
  if (specifiers.access == Access::Append) {
    std::int64_t end = c.fb.size();
    if (kind == Kind::UnformattedSeq && end > 0 && last_byte(c, name, end) == 130) --end;
    c.fb.seek(end);
  }
}

// OPEN step 8: the connection takes a free slot of the unit table.
void register_connection(std::unique_ptr<Connection> c) {
  for (std::unique_ptr<Connection>& s : rt().slots) {
    if (!s) {
      s = std::move(c);
      return;
    }
  }
  if (c->scratch) ::unlink(c->name.c_str());
  fail(Error::TooManyUnits);
}

// OPEN, steps 3 to 8, for a resolved name.
void open_named(int4 unit, const std::string& name, Status status, Kind kind,
                const OpenSpec& specifiers, bool scratch) {
  set_error_context("OPEN", name);
  const Device dev = device_of(name);
  const std::string key = key_of(dev, name);
  if (reopen_connected(unit, name, key, dev, kind, specifiers)) return;

  auto c = std::make_unique<Connection>();
  c->unit = unit;
  c->name = name;
  c->key = key;
  c->blank = specifiers.blank;
  c->kind = kind;
  c->scratch = scratch;
  std::size_t cap = kFileBuffer;
  if (specifiers.blocksize > 0) cap = (static_cast<std::size_t>(specifiers.blocksize) + 511) / 512 * 512;
  if (dev != Device::None) open_device(*c, dev, kind, cap);
  else open_file(*c, name, status, kind, specifiers, cap);
  c->at_start = kind == Kind::UnformattedSeq && specifiers.access != Access::Append;
  if (kind == Kind::UnformattedSeq && specifiers.access == Access::Append && c->fb.size() == 0)
    c->at_start = true;
  register_connection(std::move(c));
}

void close_connection(Connection& c, Disposition status) {
  set_context("CLOSE", c);
  Disposition d = status;
  if (d == Disposition::Default) d = c.scratch ? Disposition::Delete : Disposition::Keep;
  if (d == Disposition::Keep && c.scratch) fail(Error::KeepScratch);
  if (c.kind == Kind::Console) {
    console_settle();
    free_slot(&c);
    return;
  }
  if (d == Disposition::Keep && !c.broken) {
    try {
      end_writing(c);
      c.fb.flush();
    } catch (...) {
      // a failed write is reported once: the unit is released without a second try
      c.fb.release();
      free_slot(&c);
      throw;
    }
  }
  std::string name = c.name;
  const bool device = c.device, reported = c.broken;
  const int closed = c.fb.close_file();
  free_slot(&c);
  if (d == Disposition::Delete && !device) {
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      set_error_context("CLOSE", name);
      fail(Error::DeleteRefused);
    }
  } else if (closed != 0 && !device && !reported) {
    // a write error the system reports only when the file is closed (a network file system)
    fail(write_error(closed), "CLOSE", name);
  }
}

// Has the system put the directory entry of the file `name` on disk, so that a file just
// created is found after a crash.
void sync_directory(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  int fd;
  do {
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(write_error(errno));
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) break;  // a file system that cannot be synchronised
    const int err = errno;
    ::close(fd);
    fail(write_error(err));
  }
  ::close(fd);
}

void text_backspace(Connection& c) {
  std::int64_t pos = c.fb.tell();
  if (pos <= 0) return;
  std::int64_t p = pos - 1;
  if (c.fb.byte_at(p) == '\n') --p;
  // search back for the LF that ends the record before, a buffer at a time
  char chunk[4096];
  while (p >= 0) {
    std::int64_t from = p + 1 > static_cast<std::int64_t>(sizeof chunk) ? p + 1 - sizeof chunk : 0;
    std::size_t n = static_cast<std::size_t>(p + 1 - from);
    for (std::size_t i = 0; i < n; ++i) {
      int b = c.fb.byte_at(from + static_cast<std::int64_t>(i));
      chunk[i] = static_cast<char>(b < 0 ? 0 : b);
    }
    const void* lf = ::memrchr(chunk, '\n', n);
    if (lf) {
      p = from + (static_cast<const char*>(lf) - chunk);
      break;
    }
    p = from - 1;
  }
  c.fb.seek(p + 1);
}

}  // namespace

namespace {
// unit_for beyond the unit of the last statement.
[[gnu::noinline]] Connection& unit_for_other(int4 unit, bool for_write, bool unformatted) {
  if (Connection* c = find_unit(unit)) return *c;
  if (is_console_unit(unit)) {
    Console& con = console();
    return for_write ? con.out : con.in;
  }
  // implicit connection
  set_error_context("OPEN", "");
  std::string name = blank_name(unit);
  OpenSpec specifiers;
  Kind kind = unformatted ? Kind::UnformattedSeq : Kind::FormattedSeq;
  open_named(unit, name, for_write ? Status::Unknown : Status::Old, kind, specifiers, false);
  return *find_unit(unit);
}
}  // namespace

Connection& unit_for(int4 unit, bool for_write, bool unformatted) {
  // statements in a row mostly name the same unit
  const Runtime& r = rt();
  if (Connection* c = r.slots[r.last_slot].get(); c && c->unit == unit) return *c;
  return unit_for_other(unit, for_write, unformatted);
}

void close_all_units() {
  // every unit is closed, whatever fails on the way: the first error is the one reported
  std::exception_ptr first;
  for (std::unique_ptr<Connection>& s : rt().slots) {
    if (!s) continue;
    try {
      close_connection(*s, Disposition::Default);
    } catch (const RunTimeError&) {
      if (!first) first = std::current_exception();
    }
  }
  console_settle();
  if (first) std::rethrow_exception(first);
}

}  // namespace io::detail

namespace io {

using namespace io::detail;

void OPEN(int4 unit, const OpenSpec& specifiers) {
  std::string_view given = specifiers.file ? trim_blanks(specifiers.file->substr(0, 260)) : std::string_view();
  set_error_context("OPEN", given);
  if (unit == STAR) fail(Error::ReservedUnit);
  Status status = specifiers.status;
  std::string name;
  bool scratch = false;
  if (!specifiers.file) {
    if (Connection* c = find_unit(unit)) {
      name = c->name;
    } else {
      char buf[64];
      ++rt().scratch_counter;
      std::snprintf(buf, sizeof buf, "scratch.%d.%u.tmp", static_cast<int>(::getpid()),
                    rt().scratch_counter);
      name = buf;
      status = Status::Scratch;
    }
  } else {
    if (status == Status::Scratch) fail(Error::ScratchWithName);
    name = given.empty() ? blank_name(unit) : std::string(given);
  }
  if (status == Status::Default) status = Status::Unknown;
  scratch = status == Status::Scratch;
  open_named(unit, name, status, kind_of(specifiers.access, specifiers.form), specifiers, scratch);
}

void fail_on_unit(const ProgramError& error, std::string_view operation, int4 unit) {
  Connection* c = find_unit(unit);
  fail_program(error, operation, c ? std::string_view(c->name) : std::string_view("CON"));
}

void CLOSE(int4 unit, Disposition status) {
  if (Connection* c = find_unit(unit)) {
    close_connection(*c, status);
  } else if (is_console_unit(unit)) {
    console_settle();
  }
}

void REWIND(int4 unit) {
  Connection* c = find_unit(unit);
  if (!c) {
    if (is_console_unit(unit)) {
      set_error_context("REWIND", "CON");
      fail(Error::RewindConsole);
    }
    return;
  }
  set_context("REWIND", *c);
  if (c->kind == Kind::Console) fail(Error::RewindConsole);
  c->eof = false;
  c->left_open.read = false;
  if (c->kind == Kind::UnformattedSeq) {
    bin_rewind(*c);
    return;
  }
  end_writing(*c);
  c->fb.seek(0);
}

void BACKSPACE(int4 unit) {
  Connection* c = find_unit(unit);
  if (!c) {
    if (is_console_unit(unit)) {
      set_error_context("BACKSPACE", "CON");
      fail(Error::BackspaceConsole);
    }
    return;
  }
  set_context("BACKSPACE", *c);
  if (c->kind == Kind::Console) fail(Error::BackspaceConsole);
  c->left_open.read = false;
  if (c->kind == Kind::UnformattedSeq) {
    bin_backspace(*c);
    return;
  }
  if (c->action == Action::Write) fail(Error::BackspaceWriteOnly);
  if (c->eof) {
    c->eof = false;
    return;
  }
  end_writing(*c);
  text_backspace(*c);
}

void FLUSH(int4 unit) {
  Connection* c = find_unit(unit);
  if (!c || c->kind == Kind::Console || !c->writing) return;
  set_context("WRITE", *c);
  try {
    c->fb.sync();
    if (c->created && !c->device) {
      sync_directory(c->name);
      c->created = false;
    }
  } catch (...) {
    c->broken = true;  // reported once: closing does not write after the bytes that were lost
    throw;
  }
}

}  // namespace io
