// The demo on the example model. tools/demo.sh runs the five brevonix tasks, xyzgrid and three
// weekly tarsolen runs on examples/model in a temporary directory; every result must equal,
// byte for byte, the copy kept in examples/expected (made on purpose with
// tools/demo.sh --update-expected). The generator must remake examples/model byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace {

namespace fs = std::filesystem;

// The results of the demo, relative to its directory (the list in tools/demo.sh).
const std::vector<std::string> kResults = {
    "valley/heads_dec.arc",         "valley/layer1_jul.grd",        "valley/layer1_jul.xyz",
    "valley/river.flx",             "valley/site.ghb",              "valley/temp.dat",
    "valley/wells.wp1",             "valley/wells.wp2",             "valley/xyzgrid.console",
    "weekly/modhd.dat",             "weekly/week1/PAT.DAT",         "weekly/week1/modihd.inp",
    "weekly/week1/tarsolen.console", "weekly/week2/PAT.DAT",        "weekly/week2/modihd.inp",
    "weekly/week2/tarsolen.console", "weekly/week3/PAT.DAT",        "weekly/week3/modihd.inp",
    "weekly/week3/tarsolen.console",
};

// Every regular file under `dir`, as sorted paths relative to it.
std::vector<std::string> files_under(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).generic_string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string shown(const std::string& s) {
  std::string o;
  for (unsigned char c : s) {
    if (c == '\r') o += "\\r";
    else if (c == '\n') o += "\\n";
    else if (c < 32 || c > 126) o += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else o += static_cast<char>(c);
  }
  return o;
}

// Empty when equal; else where the two first differ, with the line (or bytes) around it.
std::string first_difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t line = static_cast<std::size_t>(std::count(want.begin(), want.begin() + at, '\n')) + 1;
  std::size_t from = 0;
  if (at > 0) {
    const std::size_t nl = want.rfind('\n', at - 1);
    if (nl != std::string::npos) from = nl + 1;
  }
  auto piece = [&](const std::string& s) { return shown(s.substr(std::min(from, s.size()), at - from + 40)); };
  return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size()) +
         " bytes; first difference at byte " + std::to_string(at) + " (line " + std::to_string(line) +
         ")\n  got:      " + piece(got) + "\n  expected: " + piece(want);
}

TEST(Demo, ExpectedResultsAreKeptForEveryResult) {
  EXPECT_EQ(files_under(fs::path(SOURCE_DIR) / "examples/expected"), kResults);
}

TEST(Demo, ResultsEqualTheKeptCopiesByteForByte) {
  e2e::TempDir dir;
  const std::string out = dir.file("demo");
  e2e::Result r = e2e::run("/bin/bash", dir.path(), "",
                           {std::string(SOURCE_DIR) + "/tools/demo.sh", "--bin", BIN_DIR, "--out", out,
                            "--no-plots", "--quiet"},
                           120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("All runs ended normally"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  // The scratch copy holds the results and the model copied in, nothing of the example changed.
  const fs::path expected = fs::path(SOURCE_DIR) / "examples/expected";
  for (const std::string& f : kResults) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(fs::is_regular_file(fs::path(out) / f)) << "the demo did not make " << f;
    const std::string got = e2e::slurp(out + "/" + f);
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(first_difference(got, e2e::slurp((expected / f).string())), "");
  }
}

TEST(Demo, AFailingRunIsReportedAndTheOthersStillRun) {
  e2e::TempDir dir;
  // A bin directory whose brevonix fails as a run-time error does; the others are the real ones.
  fs::create_directory(dir.file("bin"));
  for (const char* p : {"tarsolen", "xyzgrid"}) fs::create_symlink(e2e::program(p), dir.file(std::string("bin/") + p));
  dir.write("bin/brevonix", "#!/bin/sh\nprintf '\\r\\nrun-time error F6416: OPEN(valley.hd)\\r\\n- the file does not exist\\r\\n' >&2\nexit 1\n");
  fs::permissions(dir.file("bin/brevonix"), fs::perms::owner_all);
  const std::string out = dir.file("demo");
  e2e::Result r = e2e::run("/bin/bash", dir.path(), "",
                           {std::string(SOURCE_DIR) + "/tools/demo.sh", "--bin", dir.file("bin"), "--out", out,
                            "--no-plots", "--quiet"},
                           120);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("FAILED: brevonix"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("run-time error F6416: OPEN(valley.hd)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Some runs failed"), std::string::npos) << r.out;
  // tarsolen does not depend on brevonix: its weeks are still archived.
  EXPECT_EQ(e2e::slurp(out + "/weekly/modhd.dat"),
            e2e::slurp(std::string(SOURCE_DIR) + "/examples/expected/weekly/modhd.dat"));
  EXPECT_FALSE(fs::exists(out + "/valley/heads_dec.arc"));
}

TEST(Demo, GeneratorRemakesTheCommittedModel) {
  e2e::TempDir dir;
  e2e::Result r = e2e::run(e2e::program("make_example"), dir.path(), "", {dir.file("model")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const fs::path committed = fs::path(SOURCE_DIR) / "examples/model";
  const std::vector<std::string> names = files_under(committed);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(files_under(dir.file("model")), names);
  for (const std::string& f : names) {
    SCOPED_TRACE(f);
    EXPECT_EQ(first_difference(e2e::slurp(dir.file("model/" + f)), e2e::slurp((committed / f).string())), "");
  }
}

TEST(Demo, GeneratorWithoutDirectoryExplainsItself) {
  e2e::TempDir dir;
  e2e::Result r = e2e::run(e2e::program("make_example"), dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: make_example DIR"), std::string::npos) << r.err;
  EXPECT_TRUE(files_under(dir.path()).empty());
}

}  // namespace
