// Each system call by which a run opens, measures, maps, reads, moves in, writes, cuts, flushes,
// closes or removes one of its files, or reads or writes the console, may fail. Failed at each
// such call in turn (with EIO; the calls that put bytes on disk also with ENOSPC; a move also as
// on a descriptor that cannot be moved), a run of brevonix tasks 2 to 5, of xyzgrid or of
// tarsolen either ends with a run-time error report naming the file of the failed call and exit
// status 1, or it ends normally with exactly the files and console output of an undisturbed
// run: never with exit status 0 and anything else. tarsolen is also killed at each such call:
// its completion note never claims a week whose heads are not on disk.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e.hpp"

namespace {

using e2e::crlf;
using e2e::lf;
using e2e::TempDir;

// The calls swept. Those in kWriting also fail with ENOSPC.
const char* const kCalls[] = {"openat", "newfstatat", "fstat", "lseek", "read", "pread64", "mmap", "munmap",
                              "write", "pwrite64", "ftruncate", "fsync", "close", "unlink", "unlinkat", "dup"};
const std::set<std::string> kWriting = {"write", "pwrite64", "ftruncate", "fsync"};

// The refusals each call is failed with: EIO for every call, ENOSPC for those that put bytes
// on disk, and for a move the refusal of a descriptor that cannot be moved at all.
std::vector<std::string> faults_of(const std::string& call) {
  std::vector<std::string> f = {"error=EIO"};
  if (kWriting.count(call)) f.push_back("error=ENOSPC");
  if (call == "lseek") f.push_back("error=ESPIPE");
  return f;
}

// Whether a file holds the bytes it should; on failure says how many it holds.
::testing::AssertionResult holds(const TempDir& dir, const std::string& name, const std::string& bytes) {
  if (!dir.exists(name)) return ::testing::AssertionFailure() << name << " is missing";
  const std::string got = dir.read(name);
  if (got == bytes) return ::testing::AssertionSuccess();
  std::size_t same = 0;
  while (same < got.size() && same < bytes.size() && got[same] == bytes[same]) ++same;
  return ::testing::AssertionFailure() << name << " holds " << got.size() << " bytes, not " << bytes.size()
                                       << "; they agree in the first " << same;
}

struct Sweep {
  const char* name;
  const char* program;
  std::function<void(const TempDir&)> inputs;
  std::string input;                 // standard input
  std::vector<std::string> outputs;  // the files the run writes, compared byte for byte
  // What a run that was stopped may leave (given that and the undisturbed run's directory);
  // also checked after runs killed at each call, when it is given.
  std::function<void(const TempDir&, const TempDir&)> stopped;
};

// tarsolen: week 3 of a 2-layer 2 x 3 model whose archive holds weeks 1 to 3 of an earlier
// run; "PAT.DAT" notes week 2.
std::string tarsolen_note(int week) {
  char s[64];
  std::snprintf(s, sizeof s, " %-20s%11d\r\n", "Brevonix completed", week);
  return s;
}

std::vector<std::string> tarsolen_week(int week, int kper) {
  std::vector<std::string> r;
  for (int k = 1; k <= 2; ++k) {
    std::vector<float> h(6);
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = 10.0f * week + static_cast<float>(k) + 0.5f * static_cast<float>(i);
    r.push_back(e2e::header(week, kper, 7.0f, 7.0f * static_cast<float>(week), "            HEAD", 3, 2, k));
    r.push_back(e2e::reals(h));
  }
  return r;
}

void tarsolen_inputs(const TempDir& dir) {
  const std::string ictl = "         0         1                             3";
  const std::string sctl = "        22        1.(3F10.2)                   3";
  dir.write("modbas.inp", lf({"Weekly model", "  heading two", "         2         2         3         1         4",
                              " 11  0  0  0  0  0  0  0  0  0  0 22", "         0         1", ictl, ictl,
                              "    999.99", sctl, sctl}));
  dir.write("modohd.dat", e2e::framed(tarsolen_week(3, 1)));
  std::vector<std::string> archive;
  for (int w = 1; w <= 3; ++w) {
    auto one = tarsolen_week(w, w);
    archive.insert(archive.end(), one.begin(), one.end());
  }
  dir.write("modhd.dat", e2e::framed(archive));
  dir.write("modihd.inp", "starting heads of the run before\r\n");
  dir.write("run.mod", crlf({"weekly run control", "  GARB GARB WEEK", "  7.0 168.5 3"}));
  dir.write("PAT.DAT", tarsolen_note(2));
}

// The completion note names week 3 only when the starting heads and the archive are on disk
// (the archive's end-of-file byte, written when the run ends, may still be to come).
void tarsolen_stopped(const TempDir& dir, const TempDir& undisturbed) {
  const std::string note = dir.read("PAT.DAT");
  if (note == tarsolen_note(3)) {
    EXPECT_TRUE(holds(dir, "modihd.inp", undisturbed.read("modihd.inp")));
    const std::string arc = dir.read("modhd.dat"), whole = undisturbed.read("modhd.dat");
    EXPECT_TRUE(arc == whole || (arc.size() + 1 == whole.size() && whole.compare(0, arc.size(), arc) == 0))
        << "the archive holds " << arc.size() << " bytes, not " << whole.size();
  } else {
    EXPECT_TRUE(note == tarsolen_note(2) || note.empty()) << note;
  }
}

// A 2-layer 3 x 4 model with three head sets whose heads tell set, layer and cell apart.
void model(const TempDir& dir, int nlay = 2, int nrow = 3, int ncol = 4, int sets = 3) {
  dir.write("model.bas", e2e::basic_package(nlay, nrow, ncol));
  std::vector<e2e::LayerRecord> layers;
  for (int s = 1; s <= sets; ++s)
    for (int k = 1; k <= nlay; ++k) {
      std::vector<float> h(static_cast<std::size_t>(nrow * ncol));
      for (std::size_t i = 0; i < h.size(); ++i) h[i] = 100.0f * s + 10.0f * k + 0.25f * static_cast<float>(i);
      layers.push_back({1, s, k, h});
    }
  dir.write("model.hd", e2e::head_file(layers, ncol, nrow));
}

std::string grid_records(int nrow, int ncol) {
  std::vector<std::string> lines;
  int n = 0;
  for (int r = 1; r <= nrow; ++r)
    for (int c = 1; c <= ncol; ++c)
      lines.push_back(std::to_string(++n) + " " + std::to_string(r) + " " + std::to_string(c) + " " +
                      std::to_string(500 + 10 * c) + ".5 " + std::to_string(-30 - 10 * r) + ".25");
  return lf(lines);
}

const Sweep kSweeps[] = {
    {"brevonix task 2", "brevonix",
     [](const TempDir& dir) {
       // a head file, a grid file and a list each longer than the 64 KB buffer
       dir.write("brevonix.dat", crlf({"2", "model", "2", "layer.xyz", "2"}));
       model(dir, 2, 60, 100);
       dir.write("grd3char.dat", grid_records(60, 100));
       dir.write("layer.xyz", std::string(3000, 'o'));  // an older, longer list
     },
     "",
     {"layer.xyz"},
     {}},
    {"brevonix task 3", "brevonix",
     [](const TempDir& dir) {
       dir.write("brevonix.dat", crlf({"3", "model", "3", "cells"}));
       model(dir);
       std::vector<std::string> cells;
       for (int n = 0; n < 11; ++n)
         cells.push_back(std::to_string(n % 2 + 1) + " " + std::to_string(n % 3 + 1) + " " +
                         std::to_string(n % 4 + 1));
       dir.write("cells.whp", lf(cells));
       dir.write("cells.wp1", std::string(3000, 'o'));
     },
     "",
     {"cells.wp1", "cells.wp2"},
     {}},
    {"brevonix task 4", "brevonix",
     [](const TempDir& dir) {
       dir.write("brevonix.dat", crlf({"4", "model", "2", "flux.txt"}));
       model(dir);
       dir.write("statchar.dat", lf({"Stations of the river", "second line", "third line", "fourth line", "2 3",
                                     "  1Upper", "  2Lower", "reach  flags", "1 1 0", "2 1 1", "3 0 1"}));
       dir.write("model.riv", lf({"        50         0", "2",
                                  "         1         1         1     110.0     100.0     100.0         1",
                                  "         2         3         4     120.0      50.0     100.0         3", "1",
                                  "         1         2         2     200.0     100.0     100.0         2"}));
       dir.write("flux.txt", std::string(3000, 'o'));
     },
     "",
     {"flux.txt"},
     {}},
    {"brevonix task 5", "brevonix",
     [](const TempDir& dir) {
       dir.write("brevonix.dat", crlf({"5", "model", "2", "heads.arc"}));
       model(dir, 2, 60, 100);
       dir.write("heads.arc", std::string(3000, 'o'));
     },
     "",
     {"heads.arc"},
     {}},
    {"xyzgrid", "xyzgrid",
     [](const TempDir& dir) {
       // a point file and a grid longer than the 64 KB buffer
       std::vector<std::string> points;
       for (int n = 0; n < 8000; ++n)
         points.push_back(std::to_string(n % 100) + " " + std::to_string(n / 100) + " " + std::to_string(n) + ".5");
       dir.write("a.xyz", lf(points));
       dir.write("b.xyz", lf({"1 0 0.5 7", "2 0 1 8", "3 0 1234567 9", "4 0 -0.25 1"}));
       dir.write("grd3char.dat", grid_records(2, 2));
       dir.write("a.grd", std::string(3000, 'o'));
     },
     lf({"a.xyz", "a.grd", "100 80 1 2 3", "n", "y", "b.xyz", "b.grd", "2 2 1 2 4", "y", "n"}),
     {"a.grd", "b.grd"},
     {}},
    {"tarsolen", "tarsolen", tarsolen_inputs, "", {"modihd.inp", "modhd.dat", "PAT.DAT"}, tarsolen_stopped},
};

// Runs the sweep's program in `dir` under strace with the injections `inject`; the calls of
// kCalls are logged to `log` when it is given.
e2e::Result traced(const Sweep& s, const TempDir& dir, const std::vector<std::string>& inject,
                   const std::string& log) {
  return e2e::run_traced(dir.path(), s.input, {e2e::program(s.program)}, {std::begin(kCalls), std::end(kCalls)},
                         inject, log);
}

// A call of the run on one of its files: the n-th call of its kind, and the file's name as
// the run gives it (relative to the run's directory; "CON" for the console).
struct FileCall {
  std::string call;
  int n;
  std::string file;
};

// The text between `<` and `>` of a descriptor shown as `3</dir/name>` or `3<pipe:[7]>`.
std::string shown(const std::string& text) {
  const auto at = text.find('<');
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('>', at) - at - 1);
}

// The quoted name of a call such as openat(AT_FDCWD</dir>, "name", ...): relative names and
// those in `dir` are the run's files.
std::string named(const std::string& line, const std::string& dir) {
  const auto q = line.find('"');
  if (q == std::string::npos) return "";
  const std::string name = line.substr(q + 1, line.find('"', q + 1) - q - 1);
  if (name.empty()) return "";
  if (name[0] != '/') return name;
  return name.rfind(dir + "/", 0) == 0 ? name.substr(dir.size() + 1) : "";
}

// The calls of a run's log on its files and on the console (the pipes of its standard input
// and output). Calls on other descriptors (the sanitizers' runtime has pipes and files of its
// own) are counted but are not the run's.
std::vector<FileCall> file_calls(const std::string& log, const std::string& dir) {
  std::vector<FileCall> calls;
  std::map<std::string, int> count;
  std::map<std::string, std::string> mapped;  // address of a mapping of a run's file -> file
  std::set<std::string> console;              // the pipes of standard input and output
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("dup(0<", 0) == 0 || line.rfind("write(1<", 0) == 0) console.insert(shown(line));
    for (const char* c : kCalls) {
      const std::string name = c;
      if (line.rfind(name + "(", 0) != 0) continue;
      const int n = ++count[name];
      std::string file;
      if (name == "openat" || name == "unlink" || name == "unlinkat" ||
          (name == "newfstatat" && line.find("AT_FDCWD") != std::string::npos)) {
        file = named(line, dir);
      } else if (name == "munmap") {
        const std::string addr = line.substr(name.size() + 1, line.find(',') - name.size() - 1);
        if (auto m = mapped.find(addr); m != mapped.end()) file = m->second;
      } else {
        // the descriptor: the first argument, of mmap the fifth
        std::string args = line.substr(name.size() + 1);
        if (name == "mmap")
          for (int k = 0; k < 4 && args.find(',') != std::string::npos; ++k) args = args.substr(args.find(',') + 1);
        const std::string fd = shown(args.substr(0, args.find_first_of(",)")));
        if (fd.rfind(dir + "/", 0) == 0) file = fd.substr(dir.size() + 1);
        else if (!fd.empty() && console.count(fd)) file = "CON";
        if (name == "mmap" && !file.empty()) {
          const auto eq = line.rfind("= ");
          if (eq != std::string::npos) mapped[line.substr(eq + 2)] = file;
        }
      }
      if (!file.empty()) calls.push_back({name, n, file});
      break;
    }
  }
  return calls;
}

// Fails each call of the run on its files in turn, with the injections `base` in force in
// every run (the undisturbed one too); a call of a kind that `base` already injects into is
// left alone. With `after_maps`, only the calls after the last mapping of a run's file are
// failed: a run failed earlier takes another way, on which the call that `base` refuses by
// its number may be another (under the sanitizers, one of their own).
void sweep(const Sweep& s, const std::vector<std::string>& base, bool after_maps = false) {
  TempDir logs, undisturbed;
  s.inputs(undisturbed);
  const e2e::Result want = traced(s, undisturbed, base, logs.file("calls"));
  if (want.status != 0 && want.err.rfind("strace:", 0) == 0) GTEST_SKIP() << want.err;
  ASSERT_EQ(want.status, 0) << want.err;
  ASSERT_EQ(want.err, "");
  for (const std::string& f : s.outputs) ASSERT_TRUE(undisturbed.exists(f)) << f;
  const std::vector<FileCall> calls = file_calls(logs.read("calls"), undisturbed.path());
  std::set<std::string> kinds;
  for (const FileCall& c : calls) kinds.insert(c.call);
  for (const char* must : {"openat", "read", "write", "close"}) EXPECT_TRUE(kinds.count(must)) << must;
  if (std::getenv("SWEEP_LIST"))
    for (const FileCall& c : calls) std::fprintf(stderr, "%s %d %s\n", c.call.c_str(), c.n, c.file.c_str());

  std::size_t first = 0;
  if (after_maps)
    for (std::size_t k = 0; k < calls.size(); ++k)
      if (calls[k].call == "mmap") first = k + 1;
  for (std::size_t k = first; k < calls.size(); ++k) {
    const FileCall& c = calls[k];
    bool injected = false;
    for (const std::string& b : base) injected = injected || b.rfind(c.call + ":", 0) == 0;
    if (injected) continue;
    // The sanitizers' runtime maps and unmaps memory a varying number of times, so a mapping
    // of a run's file has no stable number there: refusing "the n-th mmap" would refuse one of
    // the runtime's own now and then. The normal build fails those calls.
    if (e2e::kSanitized && (c.call == "mmap" || c.call == "munmap")) continue;
    std::vector<std::string> faults = faults_of(c.call);
    if (s.stopped) faults.push_back("signal=KILL");
    for (const std::string& fault : faults) {
      SCOPED_TRACE(c.call + " number " + std::to_string(c.n) + " on " + c.file + ": " + fault);
      TempDir dir;
      s.inputs(dir);
      std::vector<std::string> inject = base;
      inject.push_back(c.call + ":" + fault + ":when=" + std::to_string(c.n));
      const e2e::Result r = traced(s, dir, inject, "");
      if (fault == "signal=KILL") {
        EXPECT_EQ(r.status, 128 + 9) << r.err;
        s.stopped(dir, undisturbed);
      } else if (r.status == 0) {
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, want.out);
        for (const std::string& f : s.outputs) EXPECT_TRUE(holds(dir, f, undisturbed.read(f)));
      } else {
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.err.rfind("\r\nrun-time error F", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("(" + c.file + ")"), std::string::npos) << "the report names " << c.file << ":\n"
                                                                     << r.err;
        if (s.stopped) s.stopped(dir, undisturbed);
      }
    }
  }
}

class FailedCalls : public ::testing::TestWithParam<Sweep> {};

TEST_P(FailedCalls, EachIsReportedNamingItsFileOrChangesNothing) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  sweep(GetParam(), {});
}

// A head file is read in place through a mapping where the system allows it. With the
// mapping refused it is read through the buffer, by other calls, swept in turn (those before
// the mapping are the calls of the run above).
class FailedCallsUnmapped : public ::testing::TestWithParam<Sweep> {};

TEST_P(FailedCallsUnmapped, WithTheMappingRefusedEachIsReportedOrChangesNothing) {
  if (!std::filesystem::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  // the sanitizers' runtime maps memory a varying number of times: the mapping to refuse
  // cannot be told by its number there (the normal build runs this sweep)
  if (e2e::kSanitized) GTEST_SKIP() << "the mapping to refuse cannot be told by its number under the sanitizers";
  const Sweep& s = GetParam();
  TempDir logs, dir;
  s.inputs(dir);
  const e2e::Result r = traced(s, dir, {}, logs.file("calls"));
  if (r.status != 0 && r.err.rfind("strace:", 0) == 0) GTEST_SKIP() << r.err;
  std::vector<int> maps;
  for (const FileCall& c : file_calls(logs.read("calls"), dir.path()))
    if (c.call == "mmap") maps.push_back(c.n);
  ASSERT_FALSE(maps.empty()) << "the run maps none of its files";
  // the mappings of the run's files, refused: each is the next at the same step
  std::string when = std::to_string(maps.front());
  if (maps.size() > 1) {
    const int step = maps[1] - maps[0];
    for (std::size_t k = 1; k < maps.size(); ++k) ASSERT_EQ(maps[k] - maps[k - 1], step) << "mmap number " << maps[k];
    when += ".." + std::to_string(maps.back()) + "+" + std::to_string(step);
  }
  const std::string refused = "mmap:error=ENOMEM:when=" + when;
  {
    TempDir check;
    s.inputs(check);
    const e2e::Result r2 = traced(s, check, {refused}, logs.file("refused"));
    ASSERT_EQ(r2.status, 0) << r2.err;
    std::istringstream log(logs.read("refused"));
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("mmap(", 0) == 0 && line.find("<" + check.path() + "/") != std::string::npos) {
        EXPECT_NE(line.find("ENOMEM"), std::string::npos) << "not refused: " << line;
      }
    }
  }
  sweep(s, {refused}, true);
}

void PrintTo(const Sweep& s, std::ostream* os) { *os << s.name; }

std::string test_name(const ::testing::TestParamInfo<Sweep>& i) {
  std::string n = i.param.name;
  for (char& ch : n)
    if (ch == ' ') ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Programs, FailedCalls, ::testing::ValuesIn(kSweeps), test_name);

// The runs that read head files (xyzgrid reads text only).
std::vector<Sweep> head_file_readers() {
  std::vector<Sweep> v;
  for (const Sweep& s : kSweeps)
    if (std::string(s.program) != "xyzgrid") v.push_back(s);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Programs, FailedCallsUnmapped, ::testing::ValuesIn(head_file_readers()), test_name);

}  // namespace
