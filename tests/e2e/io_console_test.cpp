// The console and the run as a real program sees them: prompts and answers through a pipe
// and on a pseudo-terminal, carriage control, the file-name question, error reports with
// their exact bytes, floating-point errors and the end-of-run closing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "e2e.hpp"

namespace {

std::string scenarios() { return e2e::program("io_scenarios"); }

std::string without_cr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

TEST(Console, DialogueThroughAPipe) {
  e2e::TempDir d;
  auto r = e2e::run(scenarios(), d.path(), "my.xyz\n3 4\n", {"dialogue"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Enter the name of the xyz file\r\nEnter two numbers\r\n          7\r\n");
  EXPECT_EQ(r.err, "");
}

TEST(Console, DialogueOnATerminal) {
  e2e::TempDir d;
  auto r = e2e::run_pty(scenarios(), d.path(), {"my.xyz", "3 4"}, {"dialogue"});
  EXPECT_EQ(r.status, 0);
  // each prompt at the start of a line, the typed answer on the line below, no empty lines
  EXPECT_EQ(without_cr(r.out), "Enter the name of the xyz file\nmy.xyz\nEnter two numbers\n3 4\n          7\n");
}

// A list-directed READ waits for further lines until it has its values and drops what is
// typed beyond them; an answer under (A) into one character is the first character typed, a
// blank when the answer is empty.
TEST(Console, AnswersOverSeveralLinesAndOneLetterAnswers) {
  e2e::TempDir d;
  auto r = e2e::run(scenarios(), d.path(), "1\n2 3 4\n\nyes\n", {"answers"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Enter three numbers\r\nContinue?\r\nSure?\r\n  1  2  3  y|\r\n");
  auto t = e2e::run_pty(scenarios(), d.path(), {"1", "2 3 4", "", "yes"}, {"answers"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(without_cr(t.out), "Enter three numbers\n1\n2 3 4\nContinue?\n\nSure?\nyes\n  1  2  3  y|\n");
}

TEST(Console, EndOfInputAndLongTerminalLines) {
  {
    // a line whose last character is Ctrl-Z is the end of the console input
    e2e::TempDir d;
    auto r = e2e::run(scenarios(), d.path(), "name\x1a\n", {"dialogue"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(CON)\r\n- end of file\r\n");
  }
  {
    // through a pipe a long line is read whole; at a terminal 130 characters are the limit
    e2e::TempDir d;
    auto r = e2e::run(scenarios(), d.path(), std::string(131, 'n') + "\n1 2\n", {"dialogue"});
    EXPECT_EQ(r.status, 0);
    auto t = e2e::run_pty(scenarios(), d.path(), {std::string(130, 'n'), "1 2"}, {"dialogue"});
    EXPECT_EQ(t.status, 0);
    auto l = e2e::run_pty(scenarios(), d.path(), {std::string(131, 'n')}, {"dialogue"});
    EXPECT_EQ(l.status, 1);
    EXPECT_NE(without_cr(l.out).find("run-time error F6407: READ(CON)\n"), std::string::npos);
  }
}

TEST(Console, CarriageControl) {
  e2e::TempDir d;
  auto r = e2e::run(scenarios(), d.path(), "", {"carriage"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "plain\r\n\r\nafter an empty line\r\n\f\b \rnew page\rover\r\n\r\nopen xcontinued\r\n");
}

// The first record of a run follows no line end; only the first character of a long record
// is carriage control; a record left open at the end of the run owes no line end.
TEST(Console, CarriageControlFromTheFirstRecord) {
  e2e::TempDir d;
  auto r = e2e::run(scenarios(), d.path(), "", {"carriage_from_start"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\nfirst\r\n\f\b \rpage\r\nzero\r\n" + std::string(300, 'w') +
                       "+\r\nleft open");
}

TEST(Console, BlankNamesFromTheCommandLineThenTheQuestion) {
  e2e::TempDir d;
  auto r = e2e::run(scenarios(), d.path(), "\n   \n c.txt \n", {"blank_names", "a.txt", "b.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string q = "File name missing or blank - please enter file name\r\nUNIT 22? ";
  EXPECT_EQ(r.out, q + q + q + "\r\n");
  EXPECT_EQ(d.read("a.txt"), "          20\r\n");
  EXPECT_EQ(d.read("b.txt"), "          21\r\n");
  EXPECT_EQ(d.read("c.txt"), "          22\r\n");
}

TEST(Console, QuestionOnATerminal) {
  e2e::TempDir d;
  auto r = e2e::run_pty(scenarios(), d.path(), {"c.txt"}, {"blank_names", "a.txt", "b.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(without_cr(r.out), "File name missing or blank - please enter file name\nUNIT 22? c.txt\n");
  EXPECT_EQ(d.read("c.txt"), "          22\r\n");
}

TEST(Run, ErrorReportAndWhatTheClosingKeeps) {
  e2e::TempDir d;
  auto r = e2e::run(scenarios(), d.path(), "", {"error_after_write"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6416: OPEN(missing.txt)\r\n- the file does not exist\r\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(d.read("written.txt"), "kept\r\n");
  EXPECT_EQ(d.read("bin.dat"), e2e::framed({e2e::i4(1)}));
}

// The file is cut by another program between two READs of the same unit: the second READ
// is reported as a read failure of the file, not left to kill the run.
TEST(Run, BinaryFileCutWhileReadIsAReadFailure) {
  e2e::TempDir d;
  auto r = e2e::run(scenarios(), d.path(), "", {"cut_while_reading"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, e2e::report(io::Error::ReadFailure, "READ", "cut.dat"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(d.read("cut.dat").size(), 100u);
}

// The buffer of a unit cannot be obtained: the report names the OPEN and its file, the
// units connected before are closed as at any run-time error.
TEST(Run, BufferRefusedAtOpenNamesTheOpen) {
  if (e2e::kSanitized) GTEST_SKIP() << "the sanitizers' allocator ends the run itself";
  e2e::TempDir d;
  auto r = e2e::run("/bin/sh", d.path(), "",
                    {"-c", "ulimit -v 400000 && exec \"$0\" large_buffer", scenarios()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, e2e::report(io::Error::OutOfMemory, "OPEN", "large.txt"));
  EXPECT_EQ(d.read("small.txt"), "kept\r\n");
}

TEST(Run, FloatingPointErrors) {
  struct Case {
    const char* scenario;
    const char* report;
  } cases[] = {
      {"divide", "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by zero\r\n"},
      {"invalid", "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n"},
      {"overflow", "\r\nrun-time error M6104: MATH\r\n- floating-point error: overflow\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    e2e::TempDir d;
    auto r = e2e::run(scenarios(), d.path(), "", {c.scenario});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.report);
    EXPECT_EQ(r.out, "");
    // the end of the run still closed the units: the records before the error are kept
    EXPECT_EQ(d.read("before.txt"), "kept\r\n");
    EXPECT_EQ(d.read("before.dat"), e2e::framed({e2e::i4(1)}));
  }
}

}  // namespace
