// brevonix's control file, the dispatch on the task number, and the names MKNAME forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e.hpp"

namespace {

const std::string BREVONIX = e2e::program("brevonix");

// A one-layer model of 1 row and 2 columns with one head set: basic-package file and head file.
void one_cell_model(const e2e::TempDir& d, const std::string& base) {
  d.write(base + ".bas", e2e::lf({"title", "", "1 1 2"}));
  d.write(base + ".hd", e2e::framed({e2e::header(1, 1, 1, 1, "HEAD", 2, 1, 1), e2e::reals({1.5f, 2.25f})}));
}

const std::string kTable = "    1001      1.50\r\n    1002      2.25\r\n";

TEST(brevonixControl, TaskNumbersOutsideOneToFiveDoNothing) {
  for (const char* task : {"0", "7", "-3", "6 and a comment"}) {
    SCOPED_TRACE(task);
    e2e::TempDir d;
    d.write("brevonix.dat", e2e::lf({task, "basin", "1", "out.txt"}));
    auto r = e2e::run(BREVONIX, d.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(d.exists("out.txt"));
  }
}

TEST(brevonixControl, ControlFileFailures) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // empty: no control file
    std::string report;
  } cases[] = {
      {"missing", {}, "\r\nrun-time error F6416: OPEN(brevonix.dat)\r\n- the file does not exist\r\n"},
      {"short", {"5", "basin", "1"}, "\r\nrun-time error F6501: READ(brevonix.dat)\r\n- end of file\r\n"},
      {"task 2 without its layer", {"2", "basin", "1", "out.xyz"},
       "\r\nrun-time error F6501: READ(brevonix.dat)\r\n- end of file\r\n"},
      {"task not a number", {"five", "basin", "1", "out"},
       "\r\nrun-time error F6101: READ(brevonix.dat)\r\n- integer value with a character that is not a digit of its base\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::TempDir d;
    if (!c.lines.empty()) d.write("brevonix.dat", e2e::lf(c.lines));
    auto r = e2e::run(BREVONIX, d.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.report);
  }
}

TEST(brevonixControl, TaskFiveNeedsNoFifthLine) {
  e2e::TempDir d;
  one_cell_model(d, "basin");
  d.write("brevonix.dat", "5\r\nbasin\r\n1\r\nout.txt");  // CR LF lines, the last one unended
  auto r = e2e::run(BREVONIX, d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("out.txt"), kTable);
}

TEST(brevonixControl, NamesFormedFromTheBaseName) {
  // The characters after the first blank that the extension does not cover stay in the name.
  e2e::TempDir d;
  one_cell_model(d, "basin");
  d.write("basin.hdn2", d.read("basin.hd"));
  d.write("basin.bas2", d.read("basin.bas"));
  d.write("brevonix.dat", e2e::lf({"5", "basin run2", "1", "out.txt"}));
  auto r = e2e::run(BREVONIX, d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("out.txt"), kTable);
}

TEST(brevonixControl, BaseNameBeginningWithABlank) {
  // the first blank is the first character: the names are the extension and the rest
  e2e::TempDir d;
  one_cell_model(d, "x");
  d.write(".hdsin", d.read("x.hd"));
  d.write(".basin", d.read("x.bas"));
  d.write("brevonix.dat", e2e::lf({"5", " basin", "1", "out.txt"}));
  auto r = e2e::run(BREVONIX, d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("out.txt"), kTable);
}

// The base name is read as the first 80 characters of its line, and ends at the first blank
// among them: other white space belongs to the name, characters after the 80th are never
// seen, and a line of blanks gives the bare extensions.
TEST(brevonixControl, BaseNameIsTheTextBeforeTheFirstBlankOfEightyCharacters) {
  struct Case {
    const char* what;
    std::string line;  // line 2 of the control file
    std::string base;  // the model files the run must find
  } cases[] = {
      {"a tab is not a blank", "basin\tx", "basin\tx"},
      {"characters after the 80th are ignored", "basin" + std::string(75, ' ') + "ZZZ", "basin"},
      {"a base name of 76 characters and the 81st character", std::string(76, 'b') + "    Z", std::string(76, 'b')},
      {"a blank line", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e2e::TempDir d;
    one_cell_model(d, c.base);
    d.write("brevonix.dat", e2e::lf({"5", c.line, "1", "out.txt"}));
    auto r = e2e::run(BREVONIX, d.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(d.read("out.txt"), kTable);
  }
}

// Task 5 connects unit 20, which holds the control file, to its table. Named as the control
// file itself, the connection stays as it is, after the four lines read, and the table
// replaces what follows them.
TEST(brevonixControl, TableNamedAsTheControlFileFollowsTheLinesRead) {
  e2e::TempDir d;
  one_cell_model(d, "basin");
  d.write("brevonix.dat", e2e::lf({"5", "basin", "1", "brevonix.dat", "a fifth line"}));
  auto r = e2e::run(BREVONIX, d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("brevonix.dat"), e2e::lf({"5", "basin", "1", "brevonix.dat"}) + kTable);
}

TEST(brevonixControl, BaseNameWithoutRoomForTheExtension) {
  e2e::TempDir d;
  const std::string name(78, 'b');  // a blank at position 79 leaves room for 2 characters only
  d.write("brevonix.dat", e2e::lf({"5", name, "1", "out.txt"}));
  auto r = e2e::run(BREVONIX, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6630: OPEN(" + name + ")\r\n- " +
                       "base name too long: it needs a blank within 80 characters and room for the extension\r\n");
  const std::string full(80, 'c');
  d.write("brevonix.dat", e2e::lf({"5", full, "1", "out.txt"}));
  r = e2e::run(BREVONIX, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("F6630"), std::string::npos);
}

TEST(brevonixControl, BlankOutputNameFromTheCommandLineOrTheQuestion) {
  {
    e2e::TempDir d;
    one_cell_model(d, "basin");
    d.write("brevonix.dat", e2e::lf({"5", "basin", "1", ""}));
    auto r = e2e::run(BREVONIX, d.path(), "", {"fromword.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(d.read("fromword.txt"), kTable);
  }
  {
    e2e::TempDir d;
    one_cell_model(d, "basin");
    d.write("brevonix.dat", e2e::lf({"5", "basin", "1", "    "}));
    auto r = e2e::run(BREVONIX, d.path(), "asked.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "File name missing or blank - please enter file name\r\nUNIT 20? \r\n");
    EXPECT_EQ(d.read("asked.txt"), kTable);
  }
}

TEST(brevonixControl, GridCountsMayRunOnAndCarryMoreValues) {
  e2e::TempDir d;
  one_cell_model(d, "basin");
  d.write("basin.bas", e2e::lf({"t", "t", "1 1", "2 1 4", "rest"}));
  d.write("brevonix.dat", e2e::lf({"5", "basin", "1", "out.txt"}));
  auto r = e2e::run(BREVONIX, d.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(d.read("out.txt"), kTable);
  d.write("basin.bas", e2e::lf({"only one line"}));
  r = e2e::run(BREVONIX, d.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6501: READ(basin.bas)\r\n- end of file\r\n");
}

}  // namespace
