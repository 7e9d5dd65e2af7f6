// --help and --version as the only word on the command line: a short text on standard output,
// exit status 0, no file read or written. Any other command line is the run's, whose words
// serve as file names.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e.hpp"

namespace {

using e2e::crlf;
using e2e::TempDir;

std::size_t files_in(const TempDir& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++n;
  return n;
}

TEST(CommandLine, HelpAndVersionOfEachProgram) {
  struct Case {
    const char* program;
    const char* reads;  // a file the help names
  };
  const Case cases[] = {{"brevonix", "brevonix.dat"}, {"tarsolen", "modohd.dat"}, {"xyzgrid", "grd3char.dat"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    // a control file whose output line is blank: a run would take the word as the table's name
    dir.write("brevonix.dat", crlf({"5", "model", "1", ""}));
    const e2e::Result help = e2e::run(e2e::program(c.program), dir.path(), "", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind(std::string("Usage: ") + c.program + "\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find(c.reads), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("docs/guide.md"), std::string::npos) << help.out;
    const e2e::Result version = e2e::run(e2e::program(c.program), dir.path(), "", {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out.rfind(std::string(c.program) + " 1.0.0", 0), 0u) << version.out;
    EXPECT_EQ(version.out.back(), '\n');
    EXPECT_EQ(files_in(dir), 1u);  // nothing created
    EXPECT_EQ(dir.read("brevonix.dat"), crlf({"5", "model", "1", ""}));
  }
}

// With a second word, or another word, the command line is the run's as always.
TEST(CommandLine, OtherWordsAreFileNames) {
  TempDir dir;
  dir.write("brevonix.dat", crlf({"5", "model", "1", ""}));
  dir.write("model.bas", e2e::basic_package(1, 1, 2));
  dir.write("model.hd", e2e::head_file({{1, 1, 1, {1.5f, 2.5f}}}, 2, 1));
  e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path(), "", {"--help", "more"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("--help"), "    1001      1.50\r\n    1002      2.50\r\n");
  r = e2e::run(e2e::program("brevonix"), dir.path(), "", {"-h"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("-h"), "    1001      1.50\r\n    1002      2.50\r\n");

  TempDir empty;
  r = e2e::run(e2e::program("tarsolen"), empty.path(), "", {"--help", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, e2e::report(io::Error::FileMissing, "OPEN", "modbas.inp"));
}

}  // namespace
