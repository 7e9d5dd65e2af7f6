// Head records of a binary head file and the head lookup FINDHEAD.
//
// FINDHEAD answers each lookup as a scan of the head file from its first record would: the
// first record in file order whose KPER and ILAY match gives HEAD, HEAD is left unchanged
// when none matches, and a damaged or cut-off file fails with the same run-time error at the
// same lookup. To keep the cost of a lookup from growing with the file, the first lookup
// reads the file through once and remembers, for the run, the stress period and layer of
// every record and the arrays themselves (up to a bound of memory). The lookups after it are
// answered from what was remembered, as long as the file is the same one: its device, inode,
// size, modification and status-change times are compared with stat at every lookup, and any
// change makes the next lookup read it again. BUF is the scratch array into which records are
// read from the file; a lookup answered from memory reads no record and leaves it as it is.

#include <sys/stat.h>

#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "brevonix.hpp"

namespace brevonix {

void RDHEADER(int4 unit, Header& h) {
  io::read(unit, io::UNFORMATTED, h.KSTP, h.KPER, h.PERTIM, h.TOTIM, h.TEXT, h.NCOL, h.NROW,
           h.ILAY);
}

bool RDHEADER_END(int4 unit, Header& h) {
  return io::read_end(unit, io::UNFORMATTED, h.KSTP, h.KPER, h.PERTIM, h.TOTIM, h.TEXT, h.NCOL,
                      h.NROW, h.ILAY);
}

namespace {

// An array record that holds `beyond` bytes more than the `cells` values of the grid.
[[noreturn]] void longer_than_grid(std::uint64_t cells, std::uint64_t beyond, int4 NROW, int4 NCOL) {
  const std::uint64_t bytes = 4 * cells + beyond;
  std::string text = E6633.message;
  text += ": " + std::to_string(bytes / 4) + (bytes / 4 == 1 ? " value" : " values");
  if (bytes % 4 != 0) text += " and " + std::to_string(bytes % 4) + (bytes % 4 == 1 ? " byte" : " bytes");
  text += ", " + std::to_string(cells) + " cells (NROW " + std::to_string(NROW) + " x NCOL " +
          std::to_string(NCOL) + ")";
  io::fail_on_unit({E6633.number, text.c_str()}, "READ", 23);
}

}  // namespace

void read_array(real4* BUF, int4 I, int4 NROW, int4 NCOL) {
  io::Read rd(23, io::UNFORMATTED);
  std::size_t cells = 0;
  if (NROW > 0 && NCOL > 0) {
    cells = static_cast<std::size_t>(NROW) * static_cast<std::size_t>(NCOL);
    rd(std::span<real4>(BUF + static_cast<std::size_t>(I - 1) * cells, cells));
  }
  rd.end();
  // the record's length is known once the READ has passed over what its values left
  if (const std::uint64_t beyond = rd.passed_over(); beyond > 0) longer_than_grid(cells, beyond, NROW, NCOL);
}

void pass_array(int4 NROW, int4 NCOL) {
  io::Read rd(23, io::UNFORMATTED);
  std::size_t cells = 0;
  if (NROW > 0 && NCOL > 0) {
    cells = static_cast<std::size_t>(NROW) * static_cast<std::size_t>(NCOL);
    rd.pass(cells * sizeof(real4));
  }
  rd.end();
  if (const std::uint64_t beyond = rd.passed_over(); beyond > 0) longer_than_grid(cells, beyond, NROW, NCOL);
}

void read_cells(const std::size_t* at, std::size_t count, real4* HEADS, int4 NROW, int4 NCOL) {
  io::Read rd(23, io::UNFORMATTED);
  std::size_t cells = 0;
  if (NROW > 0 && NCOL > 0) {
    cells = static_cast<std::size_t>(NROW) * static_cast<std::size_t>(NCOL);
    std::size_t next = 0;  // the first cell not yet taken
    for (std::size_t k = 0; k < count; ++k) {
      rd.pass((at[k] - next) * sizeof(real4));
      rd(HEADS[k]);
      next = at[k] + 1;
    }
    rd.pass((cells - next) * sizeof(real4));
  }
  rd.end();
  if (const std::uint64_t beyond = rd.passed_over(); beyond > 0) longer_than_grid(cells, beyond, NROW, NCOL);
}

namespace {

void open_heads(const Name& NAM) {
  io::OPEN(23, {.file = NAM.view(), .status = io::Status::Old, .form = io::Form::Unformatted});
}


// The lookup as a scan from the first record, every record read through the library.
void scan_from_start(real4* BUF, const Name& NAM, int4 STR, int4 LAY, int4 ROW, int4 COL,
                     real4& HEAD, int4 NROW, int4 NCOL) {
  open_heads(NAM);
  Header h;
  while (RDHEADER_END(23, h)) {
    read_array(BUF, 1, NROW, NCOL);
    if (h.KPER == STR && h.ILAY == LAY) {
      HEAD = BUF[(ROW - 1) * NCOL + COL - 1];
      break;
    }
  }
  io::CLOSE(23);
}

// Arrays kept in memory for one head file, in values (4 bytes each): 256 MiB.
std::size_t g_array_limit = std::size_t{64} << 20;

// What the lookups of the run know about the head file.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};
  bool operator==(const FileStamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

enum class ScanEnd : std::uint8_t { NotRead, EndOfFile, Failure };

struct HeadIndex {
  std::string name;          // the file name as opened
  FileStamp stamp;           // the file as it was read
  int4 NROW = 0, NCOL = 0;   // the array size the records were read with
  ScanEnd end = ScanEnd::NotRead;
  std::size_t records = 0;   // layer records read whole, in file order
  std::size_t held = 0;      // records 0 .. held-1 have their array in `arrays`
  std::vector<real4> arrays;
  std::unordered_map<std::uint64_t, std::size_t> first;  // (KPER, ILAY) -> first record
  std::vector<real4> recent;  // the array of record `recent_record`, read again
  std::size_t recent_record = SIZE_MAX;
};

HeadIndex g_index;

std::uint64_t key(int4 KPER, int4 ILAY) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(KPER)) << 32) |
         static_cast<std::uint32_t>(ILAY);
}

bool stamp_of(const std::string& name, FileStamp& s) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  s.ctime = st.st_ctim;
  return true;
}

void forget(HeadIndex& x) { x = HeadIndex{}; }

// Reads the whole file once from its first record, remembering every record. A record that
// cannot be read ends the reading; its run-time error is raised at once when the lookup
// wanted (KPER, ILAY) = `want` is not among the records before it, as a scan from the start
// would meet it there, and is otherwise left to the first lookup that has to pass it.
void read_index(HeadIndex& x, real4* BUF, const Name& NAM, std::uint64_t want) {
  const std::size_t n = static_cast<std::size_t>(x.NROW) * static_cast<std::size_t>(x.NCOL);
  open_heads(NAM);
  for (;;) {
    Header h;
    try {
      if (!RDHEADER_END(23, h)) {
        x.end = ScanEnd::EndOfFile;
        break;
      }
      read_array(BUF, 1, x.NROW, x.NCOL);
    } catch (const io::RunTimeError&) {
      x.end = ScanEnd::Failure;
      if (!x.first.contains(want)) throw;
      break;
    }
    if (x.held == x.records && x.arrays.size() + n <= g_array_limit) {
      x.arrays.insert(x.arrays.end(), BUF, BUF + n);
      ++x.held;
    }
    x.first.try_emplace(key(h.KPER, h.ILAY), x.records);
    ++x.records;
  }
  io::CLOSE(23);
}

// The head of cell (COL, ROW) in record `k`: from memory, or read again from the file for a
// record beyond the arrays kept (the records before it are passed over unread).
real4 head_of(HeadIndex& x, const Name& NAM, std::size_t k, int4 ROW, int4 COL) {
  const std::size_t n = static_cast<std::size_t>(x.NROW) * static_cast<std::size_t>(x.NCOL);
  const std::size_t at = static_cast<std::size_t>(ROW - 1) * x.NCOL + (COL - 1);
  if (k < x.held) return x.arrays[k * n + at];
  if (x.recent_record != k) {
    x.recent.resize(n);
    x.recent_record = SIZE_MAX;
    open_heads(NAM);
    for (std::size_t skip = 0; skip < 2 * k + 1; ++skip) io::read(23, io::UNFORMATTED);
    read_array(x.recent.data(), 1, x.NROW, x.NCOL);
    io::CLOSE(23);
    x.recent_record = k;
  }
  return x.recent[at];
}

}  // namespace

// Sets the memory kept for arrays, in values; for the tests of lookups beyond it.
void set_head_array_limit(std::size_t values) {
  g_array_limit = values;
  forget(g_index);
}

void FINDHEAD(real4* BUF, const Name& NAM, int4 STR, int4 TSP, int4 LAY, int4 ROW, int4 COL,
              real4& HEAD, int4 NROW, int4 NCOL) {
  (void)TSP;  // the time step takes no part in the match
  if (ROW < 1 || ROW > NROW || COL < 1 || COL > NCOL) io::fail_program(E6609, "READ", trimmed(NAM));

  HeadIndex& x = g_index;
  std::string name(trimmed(NAM));
  FileStamp stamp;
  if (name.empty() || io::is_device_name(name) || !stamp_of(name, stamp)) {
    // not a plain file by this name: every lookup goes to the library as it stands
    forget(x);
    scan_from_start(BUF, NAM, STR, LAY, ROW, COL, HEAD, NROW, NCOL);
    return;
  }
  if (x.end == ScanEnd::NotRead || x.name != name || x.NROW != NROW || x.NCOL != NCOL ||
      !(x.stamp == stamp)) {
    forget(x);
    x.name = name;
    x.stamp = stamp;
    x.NROW = NROW;
    x.NCOL = NCOL;
    try {
      read_index(x, BUF, NAM, key(STR, LAY));
    } catch (const std::bad_alloc&) {
      forget(x);
      io::fail(io::Error::OutOfMemory, "READ", name);
    }
  }

  auto match = x.first.find(key(STR, LAY));
  if (match != x.first.end()) {
    try {
      HEAD = head_of(x, NAM, match->second, ROW, COL);
    } catch (const std::bad_alloc&) {
      forget(x);
      io::fail(io::Error::OutOfMemory, "READ", name);
    }
  } else if (x.end == ScanEnd::Failure) {
    // the scan passes every record and meets the one that cannot be read
    scan_from_start(BUF, NAM, STR, LAY, ROW, COL, HEAD, NROW, NCOL);
  }
  // otherwise no record matches: HEAD unchanged
}

}  // namespace brevonix
