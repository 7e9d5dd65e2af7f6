// The documents run as written. Every fenced block of docs/guide.md, docs/troubleshooting.md
// and README.md whose info string is "console" is a piece of a terminal session:
//
//   ```console
//   $ a command
//   the output it must print (standard output and standard error together)
//   ```
//
// Each document is one session, its blocks in document order: it starts in the repository's
// root with an empty directory as HOME and the built programs first on PATH, and the working
// directory and the files carry over from one command to the next, as in a terminal. A
// command is one line after "$ "; the lines up to the next command or the end of the block
// are its output. The output is compared line by line with the CR of CR LF line ends
// removed; a line "..." stands for any number of lines. A command shown without output must
// print nothing. Beside the sessions, every run-time error the README lists must have its entry
// in the guide.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"

namespace {

namespace fs = std::filesystem;

struct Command {
  int line = 0;                       // line of the document where the command stands
  std::string text;                   // the command, without "$ "
  std::vector<std::string> expected;  // its output, line by line
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// The commands of the "console" blocks of a markdown text, in order.
std::vector<Command> commands_of(const std::string& markdown) {
  std::vector<Command> cmds;
  const std::vector<std::string> lines = lines_of(markdown);
  bool in_block = false, in_console = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("```", 0) == 0) {
      if (!in_block) {
        in_block = true;
        in_console = l == "```console";
      } else {
        in_block = in_console = false;
      }
      continue;
    }
    if (!in_console) continue;
    if (l.rfind("$ ", 0) == 0) {
      cmds.push_back({static_cast<int>(i + 1), l.substr(2), {}});
    } else if (!cmds.empty()) {
      cmds.back().expected.push_back(l);
    } else {
      ADD_FAILURE() << "line " << i + 1 << ": output before the first command of a console block";
    }
  }
  EXPECT_FALSE(in_block) << "a fenced block is not closed";
  return cmds;
}

// Whether `got` matches `want`, where a line "..." of `want` matches any run of lines.
bool matches(const std::vector<std::string>& got, std::size_t g, const std::vector<std::string>& want,
             std::size_t w) {
  if (w == want.size()) return g == got.size();
  if (want[w] == "...") {
    for (std::size_t k = g; k <= got.size(); ++k)
      if (matches(got, k, want, w + 1)) return true;
    return false;
  }
  return g < got.size() && got[g] == want[w] && matches(got, g + 1, want, w + 1);
}

bool matches(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  return matches(got, 0, want, 0);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += "    |" + l + "\n";
  return s;
}

// Runs the console session of one document and checks every command's output.
void run_document(const std::string& relative) {
  SCOPED_TRACE(relative);
  const std::vector<Command> cmds = commands_of(e2e::slurp(std::string(SOURCE_DIR) + "/" + relative));
  ASSERT_FALSE(cmds.empty()) << relative << " shows no console block";

  e2e::TempDir dir;
  fs::create_directory(dir.file("home"));
  fs::create_directory(dir.file("out"));
  std::string script = "export HOME='" + dir.file("home") + "'\nexport PATH='" + BIN_DIR +
                       "':\"$PATH\"\nexport LC_ALL=C\ncd '" + SOURCE_DIR + "' || exit 97\n";
  for (std::size_t i = 0; i < cmds.size(); ++i)
    script += "{\n" + cmds[i].text + "\n} >'" + dir.file("out/" + std::to_string(i)) + "' 2>&1 </dev/null\n";
  dir.write("session.sh", script);

  e2e::Result r = e2e::run("/bin/bash", dir.path(), "", {dir.file("session.sh")}, 300);
  ASSERT_NE(r.status, 97) << "cannot enter " << SOURCE_DIR;
  ASSERT_LT(r.status, 128) << "the session was killed or crashed\n" << r.out << r.err;
  EXPECT_EQ(r.err, "") << "the session itself wrote to standard error";

  for (std::size_t i = 0; i < cmds.size(); ++i) {
    const fs::path out = dir.file("out/" + std::to_string(i));
    ASSERT_TRUE(fs::exists(out)) << relative << ":" << cmds[i].line << ": the session ended before $ "
                                 << cmds[i].text;
    const std::vector<std::string> got = lines_of(e2e::slurp(out.string()));
    EXPECT_TRUE(matches(got, cmds[i].expected))
        << relative << ":" << cmds[i].line << ": $ " << cmds[i].text << "\n  shown in the document:\n"
        << joined(cmds[i].expected) << "  printed:\n"
        << joined(got);
  }
}

TEST(Documents, TheGuideRunsAsShown) { run_document("docs/guide.md"); }
TEST(Documents, TheTroubleshootingPageRunsAsShown) { run_document("docs/troubleshooting.md"); }
TEST(Documents, TheReadmeRunsAsShown) { run_document("README.md"); }

// Every report number of the README's table of run-time errors has its entry in a table of
// the guide (what it means and how to mend the input), so that a number added to the
// programs cannot be left unexplained.
TEST(Documents, EveryErrorOfTheReadmeIsExplainedInTheGuide) {
  auto numbers_in_table_rows = [](const std::string& markdown, bool first_cell_only) {
    std::vector<std::string> found;
    for (const std::string& l : lines_of(markdown)) {
      if (l.rfind("| ", 0) != 0) continue;
      const std::string cells = first_cell_only ? l.substr(0, l.find('|', 1)) : l;
      for (std::size_t at = 0; (at = cells.find_first_of("FM", at)) != std::string::npos; ++at) {
        if (at + 5 > cells.size()) break;
        const std::string n = cells.substr(at, 5);
        bool digits = true;
        for (std::size_t k = 1; k < 5; ++k) digits = digits && n[k] >= '0' && n[k] <= '9';
        if (digits && (at == 0 || !std::isalnum(static_cast<unsigned char>(cells[at - 1])))) found.push_back(n);
      }
    }
    return found;
  };
  const std::vector<std::string> listed =
      numbers_in_table_rows(e2e::slurp(std::string(SOURCE_DIR) + "/README.md"), true);
  const std::vector<std::string> explained =
      numbers_in_table_rows(e2e::slurp(std::string(SOURCE_DIR) + "/docs/guide.md"), true);
  ASSERT_FALSE(listed.empty()) << "the README's table of run-time errors was not found";
  for (const std::string& n : listed)
    EXPECT_NE(std::find(explained.begin(), explained.end(), n), explained.end())
        << n << " is in the README's table but has no entry in a table of docs/guide.md";
}

// The README's table of run-time errors lists each error of the library's list
// (io/errors.def) with the number and the message text the list gives it, on a row of its
// own, so that the table and the reports cannot part.
TEST(Documents, TheReadmeListsEveryErrorOfTheLibraryWithItsText) {
  struct Listed {
    int number;
    const char* text;
  };
  const Listed listed[] = {
#define IO_ERROR(name, number, text) {number, text},
#include "io/errors.def"
  };
  const std::vector<std::string> rows = lines_of(e2e::slurp(std::string(SOURCE_DIR) + "/README.md"));
  for (const Listed& l : listed) {
    const std::string number = "| F" + std::to_string(l.number) + " |";
    const std::string text = "| " + std::string(l.text) + " |";
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const std::string& r) {
      return r.rfind(number, 0) == 0 && r.size() >= text.size() &&
             r.compare(r.size() - text.size(), text.size(), text) == 0;
    });
    EXPECT_NE(row, rows.end()) << "the README has no row " << number << " ... " << text;
  }
}

// The installed programs and documents: every link of an installed document to another
// file (README, guide, troubleshooting page, examples) leads to a file that is installed.
TEST(Documents, InstalledDocumentsLinkToInstalledFiles) {
  e2e::TempDir prefix;
  e2e::Result r = e2e::run(CMAKE_PROGRAM, prefix.path(), "",
                           {"--install", BUILD_DIR, "--prefix", prefix.path()}, 120);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const char* program : {"brevonix", "tarsolen", "xyzgrid", "headconv"})
    EXPECT_TRUE(fs::exists(fs::path(prefix.path()) / "bin" / program)) << program;
  const fs::path docs = fs::path(prefix.path()) / "share" / "doc" / "modflow_suite";
  int documents = 0, links = 0;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(docs)) {
    if (e.path().extension() != ".md") continue;
    ++documents;
    const std::string text = e2e::slurp(e.path().string());
    for (std::size_t at = 0; (at = text.find("](", at)) != std::string::npos;) {
      at += 2;
      std::string target = text.substr(at, text.find(')', at) - at);
      if (target.find("://") != std::string::npos || target.rfind('#', 0) == 0) continue;
      target = target.substr(0, target.find('#'));
      if (target.empty()) continue;
      ++links;
      EXPECT_TRUE(fs::exists(e.path().parent_path() / target))
          << fs::relative(e.path(), docs).string() << " links to " << target << ", which is not installed";
    }
  }
  EXPECT_GE(documents, 4) << "README, guide, troubleshooting page and the examples' README";
  EXPECT_GT(links, 0);
}

// The reading of the blocks and the "..." lines, on which the three tests above rely.
TEST(Documents, ConsoleBlocksAreReadAsCommandsAndTheirOutput) {
  const std::vector<Command> cmds = commands_of(
      "text\n```sh\n$ not run\n```\n```console\n$ one\nout 1\n\nout 3\n$ two\n```\n"
      "    $ indented, not run\n```console\n$ three\n...\n```\n");
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].text, "one");
  EXPECT_EQ(cmds[0].line, 6);
  EXPECT_EQ(cmds[0].expected, (std::vector<std::string>{"out 1", "", "out 3"}));
  EXPECT_EQ(cmds[1].text, "two");
  EXPECT_TRUE(cmds[1].expected.empty());
  EXPECT_EQ(cmds[2].text, "three");
  EXPECT_EQ(cmds[2].expected, (std::vector<std::string>{"..."}));
}

TEST(Documents, EllipsisLinesStandForAnyRunOfLines) {
  using V = std::vector<std::string>;
  struct Case {
    V got, want;
    bool match;
  };
  const Case cases[] = {
      {{"a", "b"}, {"a", "b"}, true},
      {{"a", "b"}, {"a"}, false},             // output beyond what is shown
      {{"a"}, {"a", "b"}, false},             // output missing
      {{}, {}, true},
      {{"x"}, {}, false},                     // a command shown without output printed something
      {{"a", "b", "c", "d"}, {"a", "...", "d"}, true},
      {{"a", "d"}, {"a", "...", "d"}, true},  // "..." may stand for no line
      {{"a", "b", "c"}, {"a", "...", "d"}, false},
      {{"a", "b", "c"}, {"...", "c"}, true},
      {{"a", "b", "c"}, {"...", "b"}, false},
      {{"a", "b"}, {"a", "..."}, true},
      {{"a "}, {"a"}, false},                 // trailing blanks count
  };
  for (const Case& c : cases) EXPECT_EQ(matches(c.got, c.want), c.match) << joined(c.got) << "vs\n" << joined(c.want);
}

}  // namespace
