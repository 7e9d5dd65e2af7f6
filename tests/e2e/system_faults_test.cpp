// Faults of the system under the programs: a full disk, a directory that may not be written,
// a missing directory in a name, a name that is a directory, and too many open files. Each
// run ends with the one report of the fault and exit status 1. And tarsolen failed or killed
// at each of its output calls in turn: its completion note never claims a week it has not
// put on disk.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace {

using e2e::crlf;
using e2e::lf;
using e2e::TempDir;

using e2e::report;

std::string grid_line(int nlay, int nrow, int ncol) {
  char line[64];
  std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d", nlay, nrow, ncol, 1, 4);
  return line;
}

// A one-layer model of nrow x ncol cells with one head set.
void write_model(const TempDir& dir, int nrow, int ncol) {
  dir.write("model.bas", lf({"Generated model", "for system faults", grid_line(1, nrow, ncol)}));
  std::vector<float> h(static_cast<std::size_t>(nrow * ncol));
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<float>(i) * 0.25f;
  dir.write("model.hd", e2e::framed({e2e::header(1, 1, 1.0f, 1.0f, "            HEAD", ncol, nrow, 1),
                                     e2e::reals(h)}));
}

// brevonix task 5 of a small model, writing its table to `output`.
void write_task5(const TempDir& dir, const std::string& output, int nrow = 2, int ncol = 2) {
  dir.write("brevonix.dat", crlf({"5", "model", "1", output}));
  write_model(dir, nrow, ncol);
}

// tarsolen on a one-layer model whose starting heads go to "modihd.inp".
void write_tarsolen(const TempDir& dir) {
  const std::string ictl = "         0         1                             3";
  const std::string sctl = "        22        1.(2F10.2)                   3";
  dir.write("modbas.inp", lf({"Weekly model", "  heading two", grid_line(1, 2, 2),
                              " 11  0  0  0  0  0  0  0  0  0  0 22", "         0         1", ictl,
                              "    999.99", sctl, "        7.         1        1."}));
  const std::string set = e2e::framed({e2e::header(1, 1, 1.0f, 1.0f, "            HEAD", 2, 2, 1),
                                       e2e::reals({1.0f, 2.0f, 3.0f, 4.0f})});
  dir.write("modohd.dat", set);
  dir.write("modhd.dat", set);
  dir.write("run.mod", crlf({"weekly run control", "  GARB GARB WEEK", "  7.0 168.5 2"}));
}

// xyzgrid converting "pts.xyz" into `grid`.
std::string xyzgrid_input(const std::string& points, const std::string& grid) {
  return lf({points, grid, "2 2 1 2 3", "n", "n"});
}

void write_points(const TempDir& dir) {
  dir.write("pts.xyz", lf({"10 100 1", "20 100 2", "10 200 3", "20 200 4"}));
}

e2e::Result brevonix(const TempDir& dir) { return e2e::run(e2e::program("brevonix"), dir.path()); }

// ---- a full disk -------------------------------------------------------------------------

TEST(FullDisk, DevFullGivesF6422NamingTheFile) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  {
    TempDir dir;
    write_task5(dir, "/dev/full");
    e2e::Result r = brevonix(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::DiskFull, "WRITE", "/dev/full"));
  }
  {
    TempDir dir;
    write_tarsolen(dir);
    std::filesystem::create_symlink("/dev/full", dir.file("modihd.inp"));
    e2e::Result r = e2e::run(e2e::program("tarsolen"), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::DiskFull, "WRITE", "modihd.inp"));
  }
  {
    TempDir dir;
    write_points(dir);
    e2e::Result r = e2e::run(e2e::program("xyzgrid"), dir.path(), xyzgrid_input("pts.xyz", "/dev/full"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::DiskFull, "WRITE", "/dev/full"));
  }
}

// A small file system of its own, mounted in the test's directory (needs root and a system
// that lets it mount).
class Mounted {
 public:
  Mounted(const std::string& at, const char* options, unsigned long flags = 0) : at_(at) {
    std::filesystem::create_directory(at);
    ok_ = ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", flags, options) == 0;
  }
  ~Mounted() {
    if (ok_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  bool ok() const { return ok_; }

 private:
  std::string at_;
  bool ok_ = false;
};

TEST(FullDisk, SmallFileSystemFillsUpMidTable) {
  TempDir dir;
  Mounted disk(dir.file("disk"), "size=8k");
  if (!disk.ok()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root and mount rights)";
  // The table of 40 x 40 cells is 32000 bytes; the file system holds 8 KB.
  write_task5(dir, "disk/heads.arc", 40, 40);
  e2e::Result r = brevonix(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, report(io::Error::DiskFull, "WRITE", "disk/heads.arc"));

  // What reached the disk is the start of the table a normal run writes.
  const std::string partial = dir.read("disk/heads.arc");
  TempDir whole;
  write_task5(whole, "heads.arc", 40, 40);
  ASSERT_EQ(brevonix(whole).status, 0);
  const std::string table = whole.read("heads.arc");
  EXPECT_LT(partial.size(), table.size());
  EXPECT_EQ(partial, table.substr(0, partial.size()));
}

// ---- a directory that may not be written -------------------------------------------------

TEST(ReadOnlyDirectory, CreatingTheOutputGivesF6414) {
  TempDir dir;
  write_task5(dir, "heads.arc");
  e2e::Result r;
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    r = brevonix(dir);
  } else {
    // root is not held back by permissions: run the program as the user nobody
    if (!std::filesystem::exists("/usr/bin/setpriv"))
      GTEST_SKIP() << "running as root without setpriv: permissions cannot be tested";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    r = e2e::run("/usr/bin/setpriv", dir.path(), "",
                 {"--reuid=65534", "--regid=65534", "--clear-groups", e2e::program("brevonix")});
  }
  ::chmod(dir.path().c_str(), 0700);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, report(io::Error::AccessDenied, "OPEN", "heads.arc"));
  EXPECT_FALSE(dir.exists("heads.arc"));
}

TEST(ReadOnlyDirectory, ReadOnlyFileSystemGivesF6414) {
  TempDir dir;
  Mounted ro(dir.file("ro"), "size=64k", MS_RDONLY);
  if (!ro.ok()) GTEST_SKIP() << "cannot mount a read-only tmpfs here (needs root and mount rights)";
  {
    write_task5(dir, "ro/heads.arc");
    e2e::Result r = brevonix(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::AccessDenied, "OPEN", "ro/heads.arc"));
  }
  {
    write_points(dir);
    e2e::Result r = e2e::run(e2e::program("xyzgrid"), dir.path(), xyzgrid_input("pts.xyz", "ro/out.grd"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::AccessDenied, "OPEN", "ro/out.grd"));
  }
}

// Files the system lets be read only (here on a file system mounted read-only) are opened
// for reading when reading and writing is refused: the head file and the basic-package file
// of a model there are read as from anywhere else.
TEST(ReadOnlyDirectory, InputsOnAReadOnlyFileSystemAreOpenedForReading) {
  TempDir dir;
  Mounted ro(dir.file("ro"), "size=1m");
  if (!ro.ok()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root and mount rights)";
  TempDir plain;
  write_task5(plain, "heads.arc", 3, 4);
  ASSERT_EQ(brevonix(plain).status, 0);
  for (const char* f : {"model.hd", "model.bas"}) std::filesystem::copy_file(plain.file(f), dir.file(std::string("ro/") + f));
  ASSERT_EQ(::mount(nullptr, dir.file("ro").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  dir.write("brevonix.dat", crlf({"5", "ro/model", "1", "heads.arc"}));
  e2e::Result r = brevonix(dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("heads.arc"), plain.read("heads.arc"));
  EXPECT_EQ(dir.read("ro/model.hd"), plain.read("model.hd"));
}

// CLOSE with STATUS='DELETE' of a file the system refuses to delete (the refusal injected
// into the call) is F6404 naming the CLOSE and the file, which stays where it was.
TEST(Names, DeleteRefusedAtCloseGivesF6404) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  e2e::Result r = e2e::run_traced(dir.path(), "", {e2e::program("io_scenarios"), "close_delete"},
                                  {"unlink", "unlinkat"}, {"unlink,unlinkat:error=EPERM"});
  if (r.status != 0 && r.err.rfind("strace:", 0) == 0) GTEST_SKIP() << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, report(io::Error::DeleteRefused, "CLOSE", "gone.txt"));
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(dir.exists("gone.txt"));

  TempDir free_to_delete;
  e2e::Result plain = e2e::run(e2e::program("io_scenarios"), free_to_delete.path(), "", {"close_delete"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(free_to_delete.exists("gone.txt"));
}

// ---- names that lead nowhere -------------------------------------------------------------

TEST(Names, MissingDirectoryGivesF6416AndADirectoryF6414) {
  struct Case {
    const char* output;
    bool make_directory;
    io::Error number;
  } cases[] = {{"nodir/heads.arc", false, io::Error::FileMissing},
               {"sub", true, io::Error::AccessDenied},
               {"heads.arc/x", false, io::Error::FileMissing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    TempDir dir;
    write_task5(dir, c.output);
    if (c.make_directory) std::filesystem::create_directory(dir.file(c.output));
    e2e::Result r = brevonix(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(c.number, "OPEN", c.output));
  }
  {
    // an input that is a directory
    TempDir dir;
    write_task5(dir, "heads.arc");
    std::filesystem::remove(dir.file("model.hd"));
    std::filesystem::create_directory(dir.file("model.hd"));
    e2e::Result r = brevonix(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::AccessDenied, "OPEN", "model.hd"));
  }
  {
    TempDir dir;
    write_points(dir);
    e2e::Result r =
        e2e::run(e2e::program("xyzgrid"), dir.path(), xyzgrid_input("nodir/pts.xyz", "out.grd"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::FileMissing, "OPEN", "nodir/pts.xyz"));
  }
}

// ---- too many open files -----------------------------------------------------------------

using e2e::kSanitized;

// Runs `program` in `dir` with at most `files` open file descriptors.
e2e::Result run_limited(const std::string& program, const TempDir& dir, int files,
                        const std::string& input = "") {
  return e2e::run("/bin/sh", dir.path(), input,
                  {"-c", "ulimit -n " + std::to_string(files) + " && exec \"$0\"", e2e::program(program)});
}

// The limit is raised one descriptor at a time: each run fails with F6417 naming a file no
// earlier in the order the program opens its files, until the program has all it needs. How
// many descriptors the run holds besides its files (the standard streams and whatever the
// test runner passes on) is not assumed.
struct OpenOrder {
  const char* program;
  std::vector<std::string> files;  // in the order the program opens them
  void (*setup)(const TempDir&);
  std::string input;
};

TEST(OpenFiles, TooManyGivesF6417ForEachFileBeyondTheLimitInTurn) {
  if (kSanitized) {
    // The sanitizers' own checks open pipes; with no descriptor left they report memory they
    // cannot probe as invalid, a finding of the sanitizer's, not of the program's.
    GTEST_SKIP() << "not under the sanitizers: they need descriptors of their own";
  }
  const OpenOrder orders[] = {
      {"brevonix",
       {"brevonix.dat", "ghbdchar.dat", "ghbchar.dat", "temp.dat", "ghb.out", "model.hd", "model.bas"},
       [](const TempDir& dir) {
         dir.write("brevonix.dat", crlf({"1", "model", "1", "ghb.out"}));
         write_model(dir, 2, 2);
         dir.write("ghbchar.dat", lf({"1 1 1 10.0 5.0 0 0"}));
         dir.write("ghbdchar.dat", lf({"7 1 1 0.5"}));
       },
       ""},
      {"tarsolen",
       {"modbas.inp", "modohd.dat", "modihd.inp", "modhd.dat", "run.mod"},
       write_tarsolen,
       ""},
      {"xyzgrid", {"pts.xyz", "out.grd"}, write_points, xyzgrid_input("pts.xyz", "out.grd")},
  };
  for (const OpenOrder& o : orders) {
    SCOPED_TRACE(o.program);
    std::size_t next = 0;  // index of the file the last failing run named
    bool finished = false, refused = false;
    for (int limit = 4; limit <= 64 && !finished; ++limit) {
      SCOPED_TRACE("ulimit -n " + std::to_string(limit));
      TempDir dir;
      o.setup(dir);
      e2e::Result r = run_limited(o.program, dir, limit, o.input);
      if (r.status == 127 && !refused && r.err.find("error while loading shared libraries") !=
                                              std::string::npos)
        continue;  // too few descriptors for the system to start the program at all
      if (r.status == 0) {
        EXPECT_EQ(r.err, "");
        finished = true;
        continue;
      }
      ASSERT_EQ(r.status, 1) << r.err;
      // each refusal names the file the run before refused or a later one (the library may
      // hold a descriptor of its own for a moment, so one more does not always reach further)
      bool named = false;
      for (std::size_t k = next; k < o.files.size() && !named; ++k) {
        if (r.err != report(io::Error::TooManyFiles, "OPEN", o.files[k])) continue;
        named = refused = true;
        next = k;
      }
      ASSERT_TRUE(named) << "not F6417 for " << o.files[next] << " or a later file:\n" << r.err;
    }
    EXPECT_TRUE(finished) << "no run got all its files";
    EXPECT_EQ(next, o.files.size() - 1) << "the last file opened was never the one refused";
  }
}

// ---- tarsolen failing or killed at each of its output calls -------------------------------

// A weekly tarsolen run whose archive already holds weeks 1 to 3 of an earlier run: WEEK 3
// keeps weeks 1 and 2 and replaces week 3. The layers are NROW x NCOL with heads 1 to 999,
// their starting heads go to "modihd.inp" under (20F6.1).
struct WeeklyRun {
  const char* name;
  int NLAY, NROW, NCOL;
  static constexpr int WEEK = 3;

  std::vector<float> heads(int week, int lay) const {
    std::vector<float> h(static_cast<std::size_t>(NROW) * static_cast<std::size_t>(NCOL));
    for (std::size_t n = 0; n < h.size(); ++n)
      h[n] = static_cast<float>(1 + (n + 37 * static_cast<std::size_t>(lay) +
                                     101 * static_cast<std::size_t>(week)) % 999);
    return h;
  }
  // The layer records of `week` as saved by the model (KPER 1) or as archived (KPER week).
  std::vector<std::string> records(int week, bool archived) const {
    std::vector<std::string> r;
    for (int k = 1; k <= NLAY; ++k) {
      r.push_back(e2e::header(week, archived ? week : 1, 7.0f, 7.0f * static_cast<float>(week),
                              "            HEAD", NCOL, NROW, k));
      r.push_back(e2e::reals(heads(week, k)));
    }
    return r;
  }
  std::vector<std::string> archive_weeks(int weeks) const {
    std::vector<std::string> r;
    for (int w = 1; w <= weeks; ++w) {
      auto one = records(w, true);
      r.insert(r.end(), one.begin(), one.end());
    }
    return r;
  }

  void write_inputs(const TempDir& dir) const {
    char ctl[64];
    std::vector<std::string> lines = {"Weekly model", "  heading two", grid_line(NLAY, NROW, NCOL),
                                      " 11  0  0  0  0  0  0  0  0  0  0 22", "         0         1"};
    for (int k = 0; k < NLAY; ++k)
      lines.push_back("         0         1                             3");
    lines.push_back("    999.99");
    std::snprintf(ctl, sizeof ctl, "%10d%10s%-20s%10d", 22, "1.", "(20F6.1)", 3);
    for (int k = 0; k < NLAY; ++k) lines.push_back(ctl);
    dir.write("modbas.inp", lf(lines));
    dir.write("modohd.dat", e2e::framed(records(WEEK, false)));
    dir.write("modhd.dat", e2e::framed(archive_weeks(WEEK)));
    dir.write("modihd.inp", "starting heads of the run before\r\n");
    dir.write("run.mod", crlf({"weekly run control", "  GARB GARB WEEK", "  7.0 168.5 3"}));
    dir.write("PAT.DAT", note(WEEK - 1));
  }

  static std::string note(int week) {
    char s[64];
    std::snprintf(s, sizeof s, " %-20s%11d\r\n", "Brevonix completed", week);
    return s;
  }
  // "modihd.inp" of the run, worked out with printf's %6.1f (heads 1 to 999 need no sign and
  // keep their leading digit).
  std::string starting_heads() const {
    std::string s;
    char f[16];
    for (int k = 1; k <= NLAY; ++k) {
      std::vector<float> h = heads(WEEK, k);
      for (int i = 0; i < NROW; ++i) {
        for (int j = 0; j < NCOL; ++j) {
          std::snprintf(f, sizeof f, "%6.1f",
                        static_cast<double>(h[static_cast<std::size_t>(i * NCOL + j)]));
          s += f;
          if (j % 20 == 19 || j == NCOL - 1) s += "\r\n";
        }
      }
    }
    return s;
  }
  // The archive after the run: weeks 1 and 2 as they were, then this run's layers as week 3.
  std::string archive() const {
    auto r = archive_weeks(WEEK - 1);
    auto now = records(WEEK, true);
    r.insert(r.end(), now.begin(), now.end());
    return e2e::framed(r);
  }
};

// The output system calls of the library: writes (console, report, files), the patch of a
// provisional length byte, the cut of the first write, and the flush to disk.
const char* const kOutputCalls[] = {"write", "pwrite64", "ftruncate", "fsync"};

// Whether a file holds the bytes it should; on failure says how many it holds.
::testing::AssertionResult holds(const TempDir& dir, const std::string& name, const std::string& bytes) {
  const std::string got = dir.read(name);
  if (got == bytes) return ::testing::AssertionSuccess();
  std::size_t same = 0;
  while (same < got.size() && same < bytes.size() && got[same] == bytes[same]) ++same;
  return ::testing::AssertionFailure() << name << " holds " << got.size() << " bytes, not "
                                       << bytes.size() << "; they agree in the first " << same;
}

// Runs tarsolen in `dir` under strace with `inject` ("" for none); the calls of kOutputCalls
// are logged to `log` when it is given.
e2e::Result traced_tarsolen(const TempDir& dir, const std::string& inject,
                            const std::string& log = "") {
  return e2e::run_traced(dir.path(), "", {e2e::program("tarsolen")},
                         {std::begin(kOutputCalls), std::end(kOutputCalls)},
                         inject.empty() ? std::vector<std::string>{} : std::vector<std::string>{inject}, log);
}

TEST(TarsolenInterrupted, EachFailedOrKilledOutputCallLeavesNoFalseCompletionNote) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  const WeeklyRun runs[] = {
      {"two small layers", 2, 2, 3},
      // an array record over the 64 KB buffer whose last block starts before the buffer is
      // written out: its length byte is patched on disk; the starting heads take two buffers
      {"one layer over a buffer", 1, 47, 343},
  };
  for (const WeeklyRun& w : runs) {
    SCOPED_TRACE(w.name);
    const std::string heads = w.starting_heads(), archive = w.archive();
    std::string kept = e2e::framed(w.archive_weeks(WeeklyRun::WEEK - 1));
    kept.pop_back();  // the records of weeks 1 and 2, without the end-of-file byte
    const std::string banner = "\r\n" + std::string(20, '*') + " Archiving MOFLOW Aquifer Heads V3.0 " +
                               std::string(21, '*') + "\r\n";

    // The undisturbed run, its output calls listed: each is the n-th call of its kind. Calls
    // on descriptors other than the standard streams and the run's files (the sanitizers'
    // runtime writes to pipes of its own) are counted but not disturbed.
    TempDir logs;
    std::vector<std::pair<std::string, int>> output_calls;
    {
      TempDir dir;
      w.write_inputs(dir);
      e2e::Result r = traced_tarsolen(dir, "", logs.file("calls"));
      // strace itself refused (no right to trace here) says so first
      if (r.status != 0 && r.err.rfind("strace:", 0) == 0) GTEST_SKIP() << r.err;
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_EQ(r.out, banner);
      ASSERT_TRUE(holds(dir, "modihd.inp", heads));
      ASSERT_TRUE(holds(dir, "modhd.dat", archive));
      ASSERT_EQ(dir.read("PAT.DAT"), WeeklyRun::note(WeeklyRun::WEEK));
      std::map<std::string, int> count;
      std::istringstream calls(logs.read("calls"));
      for (std::string line; std::getline(calls, line);) {
        for (const char* c : kOutputCalls) {
          const std::string call = std::string(c) + "(";
          if (line.rfind(call, 0) != 0) continue;
          const int n = ++count[c];
          const std::string fd = line.substr(call.size(), line.find('>') - call.size());
          if (fd.rfind("1<", 0) == 0 || fd.rfind("2<", 0) == 0 ||
              fd.find("<" + dir.path() + "/") != std::string::npos)
            output_calls.emplace_back(c, n);
        }
      }
      ASSERT_EQ(count["fsync"], 2) << "the starting heads and the archive are put on disk";
    }

    for (const auto& [call, n] : output_calls) {
      for (const std::string fault : {"error=ENOSPC", "signal=KILL"}) {
        SCOPED_TRACE(call + " number " + std::to_string(n) + ": " + fault);
        TempDir dir;
        w.write_inputs(dir);
        e2e::Result r = traced_tarsolen(dir, call + ":" + fault + ":when=" + std::to_string(n));
        EXPECT_EQ(r.status, fault == "error=ENOSPC" ? 1 : 128 + 9) << r.err;

        // weeks 1 and 2 of the archive are untouched
        const std::string arc = dir.read("modhd.dat");
        EXPECT_TRUE(arc.compare(0, kept.size(), kept) == 0) << "weeks 1 and 2 changed";
        // the note names this week only when the starting heads and the archive are
        // complete (the archive's end-of-file byte may still be to come)
        const std::string note = dir.read("PAT.DAT");
        if (note == WeeklyRun::note(WeeklyRun::WEEK)) {
          EXPECT_TRUE(holds(dir, "modihd.inp", heads));
          if (arc.size() + 1 != archive.size()) {
            EXPECT_TRUE(holds(dir, "modhd.dat", archive));
          } else {
            EXPECT_TRUE(archive.compare(0, arc.size(), arc) == 0) << "all but the end-of-file byte";
          }
        } else {
          EXPECT_TRUE(note == WeeklyRun::note(WeeklyRun::WEEK - 1) || note.empty()) << note;
        }

        // the same run again, undisturbed, gives the files of an undisturbed run
        e2e::Result again = e2e::run(e2e::program("tarsolen"), dir.path());
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, banner);
        EXPECT_TRUE(holds(dir, "modihd.inp", heads));
        EXPECT_TRUE(holds(dir, "modhd.dat", archive));
        EXPECT_EQ(dir.read("PAT.DAT"), WeeklyRun::note(WeeklyRun::WEEK));
      }
    }
  }
}

// A binary record file is read in place through a mapping of the file where the system
// allows it. Where it refuses one (no memory for it), reading goes on through the buffer
// from the same byte: refused at the start, and refused when the next stretch of a long
// file is wanted while bytes of the last one are still held.
TEST(MappingRefused, BinaryRecordsAreReadThroughTheBufferInstead) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  if (e2e::kSanitized) GTEST_SKIP() << "the mapping to refuse cannot be told by its number under the sanitizers";
  std::string records;
  for (unsigned k = 0; k < 9; ++k) {
    std::string d(1000000, '\0');
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 7 + k * 31 + 3) % 251);
    records += d;
  }
  std::vector<std::string> each;
  for (std::size_t at = 0; at < records.size(); at += 1000000) each.push_back(records.substr(at, 1000000));
  const std::string file = e2e::framed(each);
  auto traced = [&](const TempDir& dir, const std::string& inject, const std::string& log) {
    return e2e::run_traced(dir.path(), "", {e2e::program("io_scenarios"), "read_long"}, {"mmap"},
                           inject.empty() ? std::vector<std::string>{} : std::vector<std::string>{inject}, log);
  };

  // the undisturbed run, and which of its mmap calls map the file
  TempDir logs, plain;
  plain.write("long.bin", file);
  e2e::Result want = traced(plain, "", logs.file("calls"));
  if (want.status != 0 && want.err.rfind("strace:", 0) == 0) GTEST_SKIP() << want.err;
  ASSERT_EQ(want.status, 0) << want.err;
  int read_records = 0;
  std::istringstream(want.out) >> read_records;
  ASSERT_EQ(read_records, 9) << want.out;
  std::vector<int> file_maps;
  std::istringstream calls(logs.read("calls"));
  int n = 0;
  for (std::string line; std::getline(calls, line);) {
    if (line.rfind("mmap(", 0) != 0) continue;
    ++n;
    if (line.find("/long.bin>") != std::string::npos) file_maps.push_back(n);
  }
  ASSERT_GE(file_maps.size(), 2u) << "the file is mapped a stretch at a time";

  for (std::size_t k : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE("the mapping of stretch " + std::to_string(k + 1) + " refused");
    TempDir dir;
    dir.write("long.bin", file);
    e2e::Result r = traced(dir, "mmap:error=ENOMEM:when=" + std::to_string(file_maps[k]), "/dev/null");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want.out);
    EXPECT_EQ(r.err, "");
  }
}

// A binary record file read again after REWIND is mapped whole at its second pass and the
// mapping kept: the third pass maps nothing. Every pass reads the same records; where the
// whole mapping is refused, the pass goes on through the buffer with the same result.
TEST(MappingKept, FileReadAgainIsMappedOnceForThePassesAfterTheFirst) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  if (e2e::kSanitized) GTEST_SKIP() << "the mapping to refuse cannot be told by its number under the sanitizers";
  std::vector<std::string> each;
  for (unsigned k = 0; k < 9; ++k) {
    std::string d(1000000, '\0');
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>((i * 13 + k * 17 + 5) % 251);
    each.push_back(d);
  }
  const std::string file = e2e::framed(each);
  auto traced = [&](const TempDir& dir, const std::string& inject, const std::string& log) {
    return e2e::run_traced(dir.path(), "", {e2e::program("io_scenarios"), "read_passes"},
                           {"mmap", "write"},
                           inject.empty() ? std::vector<std::string>{} : std::vector<std::string>{inject}, log);
  };
  TempDir logs, plain;
  plain.write("long.bin", file);
  e2e::Result want = traced(plain, "", logs.file("calls"));
  if (want.status != 0 && want.err.rfind("strace:", 0) == 0) GTEST_SKIP() << want.err;
  ASSERT_EQ(want.status, 0) << want.err;
  // three passes, each of the nine records with the same sum
  std::istringstream out(want.out);
  std::vector<std::pair<int, long long>> passes;
  for (int records; out >> records;) {
    long long sum = 0;
    out >> sum;
    passes.emplace_back(records, sum);
  }
  ASSERT_EQ(passes.size(), 3u) << want.out;
  EXPECT_EQ(passes[0].first, 9);
  EXPECT_EQ(passes[1], passes[0]);
  EXPECT_EQ(passes[2], passes[0]);

  // the file's mappings, by the pass they were made in (each pass ends with its line on
  // standard output); the whole file: a length of the file's size
  std::vector<int> maps_in(3, 0);
  std::vector<int> file_maps;
  int pass = 0, n = 0, whole = 0;
  std::istringstream calls(logs.read("calls"));
  for (std::string line; std::getline(calls, line);) {
    if (line.rfind("mmap(", 0) == 0) {
      ++n;
      if (line.find("/long.bin>") == std::string::npos) continue;
      file_maps.push_back(n);
      ++maps_in[std::min(pass, 2)];
      if (line.find(", " + std::to_string(file.size()) + ",") != std::string::npos) ++whole;
    }
    if (line.rfind("write(1", 0) == 0) ++pass;
  }
  EXPECT_GE(maps_in[0], 2) << "the first pass maps the file a stretch at a time";
  EXPECT_EQ(maps_in[1], 1) << "the second pass maps the whole file";
  EXPECT_EQ(whole, 1);
  EXPECT_EQ(maps_in[2], 0) << "the third pass finds it mapped";
  ASSERT_GE(pass, 3) << "each pass writes its line when it ends";

  SCOPED_TRACE("the mapping of the whole file refused");
  TempDir dir;
  dir.write("long.bin", file);
  e2e::Result r = traced(dir, "mmap:error=ENOMEM:when=" + std::to_string(file_maps.back()), "/dev/null");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want.out);
  EXPECT_EQ(r.err, "");
}

}  // namespace

namespace {

// A first run creates the archive and "modihd.inp": their directory entry is put on disk
// (fsync of the directory) after the files themselves and before "PAT.DAT" names the week, so
// that a crash after the note cannot leave the note without the files. When that sync fails,
// the run ends with the write error and writes no note.
TEST(TarsolenDurability, CreatedFilesHaveTheirDirectoryEntrySyncedBeforeTheNote) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  const WeeklyRun w{"first run", 2, 2, 3};
  const auto first_run = [&](const TempDir& dir) {
    w.write_inputs(dir);
    std::filesystem::remove(dir.file("modhd.dat"));
    std::filesystem::remove(dir.file("modihd.inp"));
    std::filesystem::remove(dir.file("PAT.DAT"));
    dir.write("run.mod", crlf({"weekly run control", "  GARB GARB WEEK", "  7.0 168.5 1"}));
  };
  TempDir logs, dir;
  first_run(dir);
  const e2e::Result r = e2e::run_traced(dir.path(), "", {e2e::program("tarsolen")}, {"openat", "fsync"}, {},
                                        logs.file("calls"));
  if (r.status != 0 && r.err.rfind("strace:", 0) == 0) GTEST_SKIP() << r.err;
  ASSERT_EQ(r.status, 0) << r.err;
  int at = 0, heads = 0, archive = 0, directory = 0, note = 0, fsyncs = 0, directory_fsync = 0;
  std::istringstream log(logs.read("calls"));
  for (std::string line; std::getline(log, line);) {
    ++at;
    if (line.rfind("fsync(", 0) == 0) {
      ++fsyncs;
      if (line.find("<" + dir.path() + "/modihd.inp>") != std::string::npos) heads = at;
      if (line.find("<" + dir.path() + "/modhd.dat>") != std::string::npos) archive = at;
      if (line.find("<" + dir.path() + ">") != std::string::npos && !directory) {
        directory = at;
        directory_fsync = fsyncs;
      }
    }
    if (line.rfind("openat(", 0) == 0 && line.find("\"PAT.DAT\"") != std::string::npos) note = at;
  }
  ASSERT_GT(heads, 0);
  ASSERT_GT(archive, 0);
  ASSERT_GT(directory, 0) << "the directory is not synced";
  EXPECT_GT(directory, heads);
  EXPECT_GT(note, archive);
  EXPECT_GT(note, directory);

  TempDir failed;
  first_run(failed);
  const e2e::Result f = e2e::run_traced(failed.path(), "", {e2e::program("tarsolen")}, {"fsync"},
                                        {"fsync:error=EIO:when=" + std::to_string(directory_fsync)});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, e2e::report(io::Error::WriteDenied, "WRITE", "modihd.inp"));
  EXPECT_FALSE(failed.exists("PAT.DAT"));
}

// Task 5 formats a large table on the processors the run may use. Where the system gives no
// thread (every clone refused), the table is formatted on the run's own thread: the same
// table, and no report.
TEST(ThreadsRefused, Task5WritesTheSameTableOnItsOwnThread) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  std::vector<e2e::LayerRecord> layers;
  for (int l = 1; l <= 4; ++l) {
    std::vector<float> v;
    for (int k = 0; k < 200 * 150; ++k) v.push_back(static_cast<float>(k % 977) * 0.25f - 40.0f * static_cast<float>(l));
    layers.push_back({1, 1, l, std::move(v)});
  }
  auto run = [&](const std::vector<std::string>& inject) {
    TempDir dir;
    dir.write("brevonix.dat", crlf({"5", "model", "1", "heads.arc"}));
    dir.write("model.bas", e2e::basic_package(4, 150, 200));
    dir.write("model.hd", e2e::head_file(layers, 200, 150));
    e2e::Result r = e2e::run_traced(dir.path(), "", {e2e::program("brevonix")}, {"clone", "clone3"}, inject);
    return std::make_pair(r, dir.read("heads.arc"));
  };
  auto [plain, table] = run({});
  if (plain.status != 0 && plain.err.rfind("strace:", 0) == 0) GTEST_SKIP() << plain.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(table.size(), 150u * 200u * 50u);
  auto [refused, refused_table] = run({"clone:error=EAGAIN", "clone3:error=EAGAIN"});
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_EQ(refused.err, "");
  EXPECT_TRUE(refused_table == table);
}

}  // namespace
