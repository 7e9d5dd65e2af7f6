// The end of a run closes every unit, whatever fails on the way, and a close that the system
// fails is reported: runs under strace with a full disk at the first unit the closing writes
// out, and with close() failed (as a network file system reports a delayed write error) on an
// output file of brevonix and of xyzgrid.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace {

using e2e::crlf;
using e2e::lf;
using e2e::TempDir;

// The number of the first call `call` (counted over the whole run, as strace counts for
// `when=`) whose descriptor is the file `name` of the run's directory; 0 when there is none.
int first_call_on(const std::string& log, const std::string& call, const std::string& dir, const std::string& name) {
  std::istringstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(call + "(", 0) != 0) continue;
    ++n;
    if (line.find("<" + dir + "/" + name + ">") != std::string::npos) return n;
  }
  return 0;
}

bool have_strace() { return std::filesystem::exists("/usr/bin/strace"); }

// brevonix task 3 with 25 cells: three hydrograph files, each held in its unit's buffer until
// the end of the run.
void task3(const TempDir& dir) {
  dir.write("brevonix.dat", crlf({"3", "model", "2", "cells"}));
  dir.write("model.bas", e2e::basic_package(1, 2, 3));
  std::vector<e2e::LayerRecord> layers;
  for (int s = 1; s <= 2; ++s) layers.push_back({1, s, 1, {1.5f * s, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f}});
  dir.write("model.hd", e2e::head_file(layers, 3, 2));
  std::vector<std::string> cells;
  for (int n = 0; n < 25; ++n) cells.push_back("1 " + std::to_string(n % 2 + 1) + " " + std::to_string(n % 3 + 1));
  dir.write("cells.whp", lf(cells));
}

// The disk is full when the closing writes out the first hydrograph file: the error is
// reported once, and the files after it still receive what their units held.
TEST(Closing, GoesOnAfterAnErrorOnTheFirstUnit) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  TempDir logs, undisturbed;
  task3(undisturbed);
  const e2e::Result want =
      e2e::run_traced(undisturbed.path(), "", {e2e::program("brevonix")}, {"write"}, {}, logs.file("calls"));
  if (want.status != 0 && want.err.rfind("strace:", 0) == 0) GTEST_SKIP() << want.err;
  ASSERT_EQ(want.status, 0) << want.err;
  const int first = first_call_on(logs.read("calls"), "write", undisturbed.path(), "cells.wp1");
  ASSERT_GT(first, 0);
  for (const char* f : {"cells.wp2", "cells.wp3"})
    ASSERT_GT(first_call_on(logs.read("calls"), "write", undisturbed.path(), f), first) << f;

  TempDir dir;
  task3(dir);
  const e2e::Result r = e2e::run_traced(dir.path(), "", {e2e::program("brevonix")}, {"write"},
                                        {"write:error=ENOSPC:when=" + std::to_string(first)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, e2e::report(io::Error::DiskFull, "WRITE", "cells.wp1"));
  EXPECT_EQ(dir.read("cells.wp1"), "");
  for (const char* f : {"cells.wp2", "cells.wp3"}) EXPECT_EQ(dir.read(f), undisturbed.read(f)) << f;
}

// close() failed on the file a run has written: the run-time error of the closing operation
// naming the file, exit status 1 (the bytes were written before the close).
TEST(Closing, AFailedCloseIsTheErrorOfTheOperationThatClosed) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  struct Case {
    const char* name;
    const char* program;
    std::function<void(const TempDir&)> files;
    std::string input;
    std::string file;   // the file whose close fails
    int number;         // the error: the fault EIO is F6421, ENOSPC F6422
    std::string fault;
  };
  const auto task5 = [](const TempDir& d) {
    d.write("brevonix.dat", crlf({"5", "model", "1", "heads.arc"}));
    d.write("model.bas", e2e::basic_package(1, 1, 2));
    d.write("model.hd", e2e::head_file({{1, 1, 1, {1.5f, 2.5f}}}, 2, 1));
  };
  const auto points = [](const TempDir& d) { d.write("a.xyz", lf({"1 0 0.5", "2 0 1", "3 0 1.5", "4 0 2"})); };
  const Case cases[] = {
      {"brevonix end of run", "brevonix", task5, "", "heads.arc", 6421, "EIO"},
      {"brevonix disk full at close", "brevonix", task5, "", "heads.arc", 6422, "ENOSPC"},
      {"xyzgrid", "xyzgrid", points, lf({"a.xyz", "a.grd", "2 2 1 2 3", "n", "n"}), "a.grd", 6421, "EIO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir logs, undisturbed;
    c.files(undisturbed);
    const e2e::Result want =
        e2e::run_traced(undisturbed.path(), c.input, {e2e::program(c.program)}, {"close"}, {}, logs.file("calls"));
    if (want.status != 0 && want.err.rfind("strace:", 0) == 0) GTEST_SKIP() << want.err;
    ASSERT_EQ(want.status, 0) << want.err;
    const int n = first_call_on(logs.read("calls"), "close", undisturbed.path(), c.file);
    ASSERT_GT(n, 0);

    TempDir dir;
    c.files(dir);
    const e2e::Result r = e2e::run_traced(dir.path(), c.input, {e2e::program(c.program)}, {"close"},
                                          {"close:error=" + c.fault + ":when=" + std::to_string(n)});
    EXPECT_EQ(r.status, 1);
    // the run ends at the close: what it showed on the console until then
    EXPECT_EQ(want.out.compare(0, r.out.size(), r.out), 0) << r.out;
    EXPECT_EQ(r.err, e2e::report(c.number, "CLOSE", c.file));
    EXPECT_EQ(dir.read(c.file), undisturbed.read(c.file));
  }
}

}  // namespace
