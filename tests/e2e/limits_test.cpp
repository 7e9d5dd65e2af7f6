// Limits of the data model not covered by the tests of the single tasks: the 80-character
// base names of brevonix (F6630), in every task, at the limit and beyond it by one. A breach
// ends the run with its report and exit status 1 before anything is written.

#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "errors.hpp"

namespace {

using e2e::crlf;
using e2e::lf;
using e2e::TempDir;

using e2e::report;

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    ::closedir(d);
  }
  return names;
}

// The files of a one-layer model of 2 x 2 cells named `base`, for the task `task`, with
// `hydbase` as the second base name of task 3.
std::map<std::string, std::string> task_files(int task, const std::string& base,
                                              const std::string& hydbase) {
  char grid[64];
  std::snprintf(grid, sizeof grid, "%10d%10d%10d%10d%10d", 1, 2, 2, 1, 4);
  const std::string hd = e2e::framed({e2e::header(1, 1, 1.0f, 1.0f, "            HEAD", 2, 2, 1),
                                      e2e::reals({1.0f, 2.0f, 3.0f, 4.0f})});
  const std::string output = task == 3 ? hydbase : "out.txt";
  std::vector<std::string> control = {std::to_string(task), base, "1", output};
  if (task == 2) control.push_back("1");
  std::map<std::string, std::string> f = {{"brevonix.dat", crlf(control)},
                                          {base + ".hd", hd},
                                          {base + ".bas", lf({"model", "grid", grid})}};
  switch (task) {
    case 1:
      f["ghbchar.dat"] = lf({"1 1 1 10.0 5.0 0 0"});
      f["ghbdchar.dat"] = lf({"7 1 1 0.5"});
      break;
    case 2:
      f["grd3char.dat"] = lf({"1 1 1 0 0", "2 1 2 1 0", "3 2 1 0 1", "4 2 2 1 1"});
      break;
    case 3:
      f[hydbase + ".whp"] = lf({"1 1 1"});
      break;
    case 4:
      f["statchar.dat"] = lf({"a", "b", "c", "d", "1 1", "  1Gauge", "reach", "1 1"});
      f[base + ".riv"] = lf({"        10         0", "1", "1 1 1 9.0 2.0 8.0 1"});
      break;
    default:
      break;
  }
  return f;
}

struct BaseNameCase {
  int task;
  std::string base, hydbase;
  std::string named;  // the base name in the report; "" for a run that ends normally
};

// Runs each case; a breach must end the run with its report before anything is written.
void run_cases(const std::vector<BaseNameCase>& cases) {
  for (const BaseNameCase& c : cases) {
    SCOPED_TRACE("task " + std::to_string(c.task) + ", base names of " +
                 std::to_string(c.base.size()) + " and " + std::to_string(c.hydbase.size()) +
                 " characters");
    TempDir dir;
    // files whose names would not fit are not written: the run must not get to them
    for (const auto& [name, bytes] : task_files(c.task, c.base, c.hydbase))
      if (name.size() <= 80) dir.write(name, bytes);
    const std::set<std::string> before = files_in(dir.path());
    e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
    if (c.named.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(6630, "OPEN", c.named));
    // files the task opened before it formed the names hold nothing
    for (const std::string& f : files_in(dir.path())) {
      if (!before.count(f)) {
        EXPECT_EQ(dir.read(f), "") << f << " was written";
      }
    }
  }
}

// A base name needs a blank after it within the 80 characters of its line and room for its
// longest extension (".bas", ".riv", ".whp", ".wp1": 4 characters) in front of that blank.
const std::string kFits(76, 'm');      // 76 + 4 = 80
const std::string kTooLong(77, 'm');   // 77 + 4 = 81: one over
const std::string kNoBlank(80, 'm');   // no blank within the 80 characters

TEST(BaseNameLimit, WithoutABlankWithinEightyCharactersGivesF6630) {
  std::vector<BaseNameCase> cases;
  for (int task = 1; task <= 5; ++task) {
    cases.push_back({task, kFits, "wells", ""});
    cases.push_back({task, kNoBlank, "wells", kNoBlank});
  }
  cases.push_back({3, "model", kFits, ""});
  cases.push_back({3, "model", kNoBlank, kNoBlank});
  run_cases(cases);
}

TEST(BaseNameLimit, WithoutRoomForTheExtensionGivesF6630) {
  std::vector<BaseNameCase> cases;
  for (int task = 1; task <= 5; ++task) cases.push_back({task, kTooLong, "wells", kTooLong});
  cases.push_back({3, "model", kTooLong, kTooLong});
  run_cases(cases);
}

}  // namespace
