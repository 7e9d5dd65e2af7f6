// Faults of the system under the programs: a full disk, a directory that may not be written,
// a missing directory in a name, a name that is a directory, and too many open files. Each
// run ends with the one report of the fault and exit status 1.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "errors.hpp"

namespace {

using e2e::crlf;
using e2e::lf;
using e2e::TempDir;

std::string report(int number, const std::string& op, const std::string& file) {
  return "\r\nrun-time error F" + std::to_string(number) + ": " + op + "(" + file + ")\r\n- " +
         std::string(io::message_text(number)) + "\r\n";
}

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
    EXPECT_EQ(r.err, report(6422, "WRITE", "/dev/full"));
  }
  {
    TempDir dir;
    write_tarsolen(dir);
    std::filesystem::create_symlink("/dev/full", dir.file("modihd.inp"));
    e2e::Result r = e2e::run(e2e::program("tarsolen"), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(6422, "WRITE", "modihd.inp"));
  }
  {
    TempDir dir;
    write_points(dir);
    e2e::Result r = e2e::run(e2e::program("xyzgrid"), dir.path(), xyzgrid_input("pts.xyz", "/dev/full"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(6422, "WRITE", "/dev/full"));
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
  EXPECT_EQ(r.err, report(6422, "WRITE", "disk/heads.arc"));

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
  EXPECT_EQ(r.err, report(6414, "OPEN", "heads.arc"));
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
    EXPECT_EQ(r.err, report(6414, "OPEN", "ro/heads.arc"));
  }
  {
    write_points(dir);
    e2e::Result r = e2e::run(e2e::program("xyzgrid"), dir.path(), xyzgrid_input("pts.xyz", "ro/out.grd"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(6414, "OPEN", "ro/out.grd"));
  }
}

// ---- names that lead nowhere -------------------------------------------------------------

TEST(Names, MissingDirectoryGivesF6416AndADirectoryF6414) {
  struct Case {
    const char* output;
    bool make_directory;
    int number;
  } cases[] = {{"nodir/heads.arc", false, 6416}, {"sub", true, 6414}, {"heads.arc/x", false, 6416}};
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
    EXPECT_EQ(r.err, report(6414, "OPEN", "model.hd"));
  }
  {
    TempDir dir;
    write_points(dir);
    e2e::Result r =
        e2e::run(e2e::program("xyzgrid"), dir.path(), xyzgrid_input("nodir/pts.xyz", "out.grd"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(6416, "OPEN", "nodir/pts.xyz"));
  }
}

// ---- too many open files -----------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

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
        if (r.err != report(6417, "OPEN", o.files[k])) continue;
        named = refused = true;
        next = k;
      }
      ASSERT_TRUE(named) << "not F6417 for " << o.files[next] << " or a later file:\n" << r.err;
    }
    EXPECT_TRUE(finished) << "no run got all its files";
    EXPECT_EQ(next, o.files.size() - 1) << "the last file opened was never the one refused";
  }
}

}  // namespace
