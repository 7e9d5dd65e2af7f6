// The run of a program that answers --help and --version: that word alone on the command line
// writes its text to standard output, byte for byte, without calling the main procedure; any
// other command line is the run's.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "unit_fixture.hpp"

namespace {

class RunTest : public unit_test::LibraryTest {};

int g_calls = 0;
void main_program() { ++g_calls; }

constexpr std::string_view kHelp = "Usage: prog\nline two\n";
constexpr std::string_view kVersion = "prog 1.0.0\n";

struct Outcome {
  int status;
  int calls;
  std::string out;
};

// The run with standard output sent to the file `to` (read back after it when `read_back`).
Outcome run_with(std::vector<std::string> words, const char* to, bool read_back) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 1);
  ::close(fd);
  g_calls = 0;
  const int status = io::run(static_cast<int>(words.size()), argv.data(), main_program, kHelp, kVersion);
  std::fflush(stdout);
  std::clearerr(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  return {status, g_calls, read_back ? support::slurp(to) : std::string()};
}

TEST_F(RunTest, HelpAndVersionAloneAnswerElseTheProgramRuns) {
  struct Case {
    std::vector<std::string> words;
    int calls;
    std::string_view out;
  } cases[] = {
      {{"prog", "--help"}, 0, kHelp},
      {{"prog", "--version"}, 0, kVersion},
      {{"prog"}, 1, ""},
      {{"prog", "--help", "more"}, 1, ""},
      {{"prog", "--version", "--help"}, 1, ""},
      {{"prog", "-h"}, 1, ""},
      {{"prog", "--Help"}, 1, ""},
      {{"prog", "--help "}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    const Outcome o = run_with(c.words, "out.txt", true);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.calls, c.calls);
    EXPECT_EQ(o.out, c.out);
  }
}

// Standard output that cannot take the text: exit status 1, and still no run.
TEST_F(RunTest, HelpToAFullDeviceEndsWithStatusOne) {
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    const Outcome o = run_with({"prog", word}, "/dev/full", false);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.calls, 0);
  }
}

}  // namespace
