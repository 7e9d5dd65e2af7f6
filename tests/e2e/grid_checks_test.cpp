// Head files of another grid than the basic-package file. Every task of brevonix reads each
// array record as NROW x NCOL values of the .bas file: a record that holds more is F6633, one
// that holds fewer F6508, both naming the head file, and the task's output files are left as
// they were. tarsolen compares every layer header of "modohd.dat" with the grid of
// "modbas.inp" before anything of the week is written: another grid is F6634, and the archive,
// "modihd.inp" and "PAT.DAT" keep every byte they had. The real basic-package files with the
// head file of another real model end the same way.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e.hpp"

namespace {

using e2e::crlf;
using e2e::lf;
using e2e::TempDir;

struct Grid {
  int nlay, nrow, ncol;
};

// A head file of three head sets of `g`, whose heads tell set, layer and cell apart.
std::string heads_of(const Grid& g, int sets = 3) {
  std::vector<e2e::LayerRecord> layers;
  for (int s = 1; s <= sets; ++s)
    for (int k = 1; k <= g.nlay; ++k) {
      std::vector<float> h(static_cast<std::size_t>(g.nrow * g.ncol));
      for (std::size_t i = 0; i < h.size(); ++i) h[i] = 100.0f * s + 10.0f * k + 0.25f * static_cast<float>(i);
      layers.push_back({1, s, k, h});
    }
  return e2e::head_file(layers, g.ncol, g.nrow);
}

// A brevonix task: its control file and the files it reads besides the model's, and the
// files it writes, each present with older contents before the run; `heading`: what the task
// writes into them before it reads the first head (none: they keep the older contents).
struct Task {
  const char* name;
  std::function<void(const TempDir&)> files;
  std::vector<std::string> outputs;
  std::optional<std::string> heading;
};

const std::string kOld = "older contents\r\n";

// The heading of a hydrograph file of task 3: the numbers 1 to 26, list-directed.
std::string hydrograph_heading() {
  std::string s;
  char line[32];
  for (int k = 1; k <= 26; ++k) {
    std::snprintf(line, sizeof line, "%12d\r\n", k);
    s += line;
  }
  return s;
}

// Records of "grd3char.dat" for a grid of up to 30 cells.
std::string grid_file() {
  std::vector<std::string> lines;
  for (int n = 1; n <= 30; ++n) lines.push_back(std::to_string(n) + " 1 1 10.0 20.0");
  return lf(lines);
}

const Task kTasks[] = {
    {"task1",
     [](const TempDir& d) {
       d.write("brevonix.dat", crlf({"1", "model", "2", "out.ghb"}));
       d.write("ghbchar.dat", lf({"1 1 1 0.0 100. 1 7", "2 2 2 55.5 0.4 0 7"}));
       d.write("ghbdchar.dat", lf({"7 1 1 1.0", "7 1 2 3.0"}));
     },
     {"out.ghb", "temp.dat"},
     std::nullopt},
    {"task2",
     [](const TempDir& d) {
       d.write("brevonix.dat", crlf({"2", "model", "2", "layer.xyz", "2"}));
       d.write("grd3char.dat", grid_file());
     },
     {"layer.xyz"},
     std::nullopt},
    {"task3",
     [](const TempDir& d) {
       d.write("brevonix.dat", crlf({"3", "model", "2", "cells"}));
       d.write("cells.whp", lf({"1 1 1", "2 2 2", "1 2 1"}));
     },
     {"cells.wp1"},
     hydrograph_heading()},
    {"task4",
     [](const TempDir& d) {
       d.write("brevonix.dat", crlf({"4", "model", "2", "flux.txt"}));
       d.write("statchar.dat", lf({"Stations of the river", "second line", "third line", "fourth line", "1 2",
                                   "  1Upper", "reach  flags", "1 1", "2 1"}));
       d.write("model.riv", lf({"        50         0", "2",
                                "         1         1         1     110.0     100.0     100.0         1",
                                "         2         2         2     120.0      50.0     100.0         2", "-1"}));
     },
     {"flux.txt"},
     std::nullopt},
    {"task5",
     [](const TempDir& d) { d.write("brevonix.dat", crlf({"5", "model", "2", "heads.arc"})); },
     {"heads.arc"},
     std::nullopt},
};

// A .bas file of other counts than the head file's records.
struct Mismatch {
  const char* name;
  Grid bas, heads;
  int error;           // 6633: the records hold more values; 6508: fewer
  std::string detail;  // the figures of F6633
};

const Mismatch kMismatches[] = {
    {"FewerColumns", {2, 3, 3}, {2, 3, 4}, 6633, "12 values, 9 cells (NROW 3 x NCOL 3)"},
    {"MoreColumns", {2, 3, 5}, {2, 3, 4}, 6508, ""},
    {"FewerRows", {2, 2, 4}, {2, 3, 4}, 6633, "12 values, 8 cells (NROW 2 x NCOL 4)"},
    {"MoreRows", {2, 4, 4}, {2, 3, 4}, 6508, ""},
    {"FewerCells", {2, 2, 5}, {2, 3, 4}, 6633, "12 values, 10 cells (NROW 2 x NCOL 5)"},
    {"MoreCells", {2, 5, 3}, {2, 3, 4}, 6508, ""},
    // a .bas file of 2 x 10 x 15 given with the head file of a model of 3 x 15 x 15
    {"AnotherModel", {2, 10, 15}, {3, 15, 15}, 6633, "225 values, 150 cells (NROW 10 x NCOL 15)"},
};

std::string expected_report(int error, const std::string& detail, const std::string& file) {
  if (error == 6633) return e2e::report(6633, "READ", file, detail);
  return e2e::report(error, "READ", file);
}

void PrintTo(const Task& t, std::ostream* os) { *os << t.name; }
void PrintTo(const Mismatch& m, std::ostream* os) { *os << m.name; }

class BrevonixGrids : public ::testing::TestWithParam<std::tuple<Task, Mismatch>> {};

TEST_P(BrevonixGrids, ReportTheRecordAndLeaveTheOutputsAsTheyWere) {
  const auto& [task, m] = GetParam();
  TempDir dir;
  task.files(dir);
  dir.write("model.bas", e2e::basic_package(m.bas.nlay, m.bas.nrow, m.bas.ncol));
  dir.write("model.hd", heads_of(m.heads));
  for (const std::string& f : task.outputs) dir.write(f, kOld);
  const e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, expected_report(m.error, m.detail, "model.hd"));
  EXPECT_EQ(r.out, "");
  for (const std::string& f : task.outputs) EXPECT_EQ(dir.read(f), task.heading.value_or(kOld)) << f;
}

INSTANTIATE_TEST_SUITE_P(EveryTask, BrevonixGrids,
                         ::testing::Combine(::testing::ValuesIn(kTasks), ::testing::ValuesIn(kMismatches)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Within consistent files nothing changes: each task on the grid of its head file ends
// normally (the tasks' own tests compare their outputs byte for byte).
TEST(BrevonixGrids, FittingGridsStillRun) {
  for (const Task& task : kTasks) {
    SCOPED_TRACE(task.name);
    TempDir dir;
    task.files(dir);
    dir.write("model.bas", e2e::basic_package(2, 3, 4));
    dir.write("model.hd", heads_of({2, 3, 4}));
    const e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// ---- tarsolen ----------------------------------------------------------------------------

// "modbas.inp" of grid `g`: constant boundary arrays, starting heads written to unit 22.
std::string modbas(const Grid& g) {
  char line[64];
  std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d", g.nlay, g.nrow, g.ncol, 1, 4);
  std::vector<std::string> lines = {"Weekly model", "  heading two", line, " 11  0  0  0  0  0  0  0  0  0  0 22",
                                    "         0         1"};
  for (int k = 0; k < g.nlay; ++k) lines.push_back("         0         1                             3");
  lines.push_back("    999.99");
  for (int k = 0; k < g.nlay; ++k) lines.push_back("        22        1.(10F10.2)                  3");
  return lf(lines);
}

std::string note(int week) {
  char s[64];
  std::snprintf(s, sizeof s, " %-20s%11d\r\n", "Brevonix completed", week);
  return s;
}

std::string run_mod(int week) { return crlf({"weekly run control", "  GARB GARB WEEK", "  7.0 168.5 " + std::to_string(week)}); }

const std::string BANNER =
    "\r\n******************** Archiving MOFLOW Aquifer Heads V3.0 *********************\r\n";

struct Week {
  const char* name;
  Grid bas;
  std::string heads;  // "modohd.dat"
  std::string detail;
};

std::string layers_of(const std::vector<Grid>& grids) {
  std::vector<std::string> recs;
  int k = 0;
  for (const Grid& g : grids) {
    ++k;
    recs.push_back(e2e::header(1, 1, 7.0f, 7.0f, "            HEAD", g.ncol, g.nrow, k));
    recs.push_back(e2e::reals(std::vector<float>(static_cast<std::size_t>(g.nrow * g.ncol), 5.5f)));
  }
  return e2e::framed(recs);
}

void PrintTo(const Week& w, std::ostream* os) { *os << w.name; }

class TarsolenGrids : public ::testing::TestWithParam<std::tuple<Week, int>> {};

// Week 2 of an archive of three weeks (the week lies inside it) and week 1: the archive,
// "modihd.inp" and "PAT.DAT" keep every byte; absent, the starting heads and the note stay
// absent or empty, and a new archive holds no record.
TEST_P(TarsolenGrids, ReportTheLayerBeforeAnythingOfTheWeekIsWritten) {
  const auto& [w, week] = GetParam();
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "files of earlier weeks" : "first run");
    TempDir dir;
    dir.write("modbas.inp", modbas(w.bas));
    dir.write("modohd.dat", w.heads);
    dir.write("run.mod", run_mod(week));
    std::vector<Grid> three(static_cast<std::size_t>(3 * w.bas.nlay), Grid{1, w.bas.nrow, w.bas.ncol});
    const std::string archive = layers_of(three);
    if (existing) {
      dir.write("modhd.dat", archive);
      dir.write("modihd.inp", "starting heads of the run before\r\n");
      dir.write("PAT.DAT", note(1));
    } else if (week > 1) {
      continue;  // no archive to skip: the run ends on its end of file, as always
    }
    const e2e::Result r = e2e::run(e2e::program("tarsolen"), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, e2e::report(6634, "READ", "modohd.dat", w.detail));
    EXPECT_EQ(r.out, BANNER);
    if (existing) {
      EXPECT_EQ(dir.read("modhd.dat"), archive);
      EXPECT_EQ(dir.read("modihd.inp"), "starting heads of the run before\r\n");
      EXPECT_EQ(dir.read("PAT.DAT"), note(1));
    } else {
      EXPECT_EQ(dir.read("modhd.dat"), e2e::framed({}));
      EXPECT_EQ(dir.exists("modihd.inp") ? dir.read("modihd.inp") : "", "");
      EXPECT_FALSE(dir.exists("PAT.DAT"));
    }
  }
}

const Week kWeeks[] = {
    {"FewerColumns", {2, 3, 4}, layers_of({{1, 3, 3}, {1, 3, 3}}),
     "layer record 1 has NROW 3 x NCOL 3, modbas.inp NROW 3 x NCOL 4"},
    {"MoreColumns", {2, 3, 4}, layers_of({{1, 3, 5}, {1, 3, 5}}),
     "layer record 1 has NROW 3 x NCOL 5, modbas.inp NROW 3 x NCOL 4"},
    {"FewerRows", {2, 3, 4}, layers_of({{1, 2, 4}, {1, 2, 4}}),
     "layer record 1 has NROW 2 x NCOL 4, modbas.inp NROW 3 x NCOL 4"},
    {"MoreRows", {2, 3, 4}, layers_of({{1, 4, 4}, {1, 4, 4}}),
     "layer record 1 has NROW 4 x NCOL 4, modbas.inp NROW 3 x NCOL 4"},
    {"SameCellsRowsAndColumnsSwapped", {2, 3, 4}, layers_of({{1, 4, 3}, {1, 4, 3}}),
     "layer record 1 has NROW 4 x NCOL 3, modbas.inp NROW 3 x NCOL 4"},
    {"MoreCells", {2, 3, 4}, layers_of({{1, 5, 5}, {1, 5, 5}}),
     "layer record 1 has NROW 5 x NCOL 5, modbas.inp NROW 3 x NCOL 4"},
    // the first layer fits: nothing of it is written either
    {"SecondLayerOfAnotherGrid", {2, 3, 4}, layers_of({{1, 3, 4}, {1, 3, 2}}),
     "layer record 2 has NROW 3 x NCOL 2, modbas.inp NROW 3 x NCOL 4"},
    {"ThirdOfFiveLayers", {5, 2, 2}, layers_of({{1, 2, 2}, {1, 2, 2}, {1, 1, 2}, {1, 2, 2}, {1, 2, 2}}),
     "layer record 3 has NROW 1 x NCOL 2, modbas.inp NROW 2 x NCOL 2"},
};

INSTANTIATE_TEST_SUITE_P(EveryMismatch, TarsolenGrids, ::testing::Combine(::testing::ValuesIn(kWeeks), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_week" +
                                  std::to_string(std::get<1>(info.param));
                         });

// A "modohd.dat" that ends before NLAY layer records, or is damaged, but whose records fit the
// grid, is copied as before up to where it fails: the check leaves its errors to the copy.
TEST(TarsolenGrids, ShortHeadsOfTheGridStillCopyTheLayersBeforeTheEnd) {
  TempDir dir;
  dir.write("modbas.inp", modbas({2, 3, 4}));
  dir.write("modohd.dat", layers_of({{1, 3, 4}}));
  dir.write("run.mod", run_mod(1));
  const e2e::Result r = e2e::run(e2e::program("tarsolen"), dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, e2e::report(io::Error::EndOfFile, "READ", "modohd.dat"));
  EXPECT_EQ(dir.read("modhd.dat"), layers_of({{1, 3, 4}}).substr(0, dir.read("modhd.dat").size()));
  EXPECT_GT(dir.read("modhd.dat").size(), 2u);  // the first layer was archived
  EXPECT_EQ(dir.read("modihd.inp").size(), 3u * 42);  // its three rows of four heads
}

// ---- the real model files ---------------------------------------------------------------

std::string real(const std::string& name) { return e2e::slurp(e2e::realdata_dir() + "/" + name); }

// The real .bas files with the head file of another real model, through task 5: the record
// longer than the grid is F6633, the shorter F6508; the table stays as it was.
TEST(RealData, BasicPackageFilesWithAnotherModelsHeads) {
  REQUIRE_REALDATA();
  struct Case {
    const char* bas;
    const char* heads;
    int error;
    std::string detail;
  };
  const Case cases[] = {
      {"mf96-bcf2ss/bcf2ss.bas", "modpath32-demo/demo-s.hed.k", 6633, "729 values, 150 cells (NROW 10 x NCOL 15)"},
      {"mt3dms-p08/p8.bas", "mt3dms-p07/p7.ufh.k", 6633, "315 values, 50 cells (NROW 1 x NCOL 50)"},
      {"mt3dms-p10/p10.bas", "mt3dms-p04/p4.ufh.k", 6633, "10000 values, 2440 cells (NROW 61 x NCOL 40)"},
      {"mt3dms-p02/p2.bas", "mf96-fhb/fhb.hd.k", 6508, ""},
      {"modpath32-demo/demo-s.bas", "mp6-example/EXAMPLE.HED.k", 6508, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bas) + " with " + c.heads);
    TempDir dir;
    dir.write("brevonix.dat", crlf({"5", "model", "1", "heads.arc"}));
    dir.write("model.bas", real(c.bas));
    dir.write("model.hd", real(c.heads));
    dir.write("heads.arc", kOld);
    const e2e::Result r = e2e::run(e2e::program("brevonix"), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, expected_report(c.error, c.detail, "model.hd"));
    EXPECT_EQ(dir.read("heads.arc"), kOld);
  }
}

// tarsolen with the real modbas.inp of a 5 x 27 x 27 model and the heads of a 1 x 3 x 10 one,
// and the other way round: nothing reaches the archive, the starting heads or the note.
TEST(RealData, TarsolenWithAnotherModelsHeads) {
  REQUIRE_REALDATA();
  struct Case {
    const char* bas;
    const char* heads;
    std::string detail;
  };
  const Case cases[] = {
      {"modpath32-demo/demo-s.bas", "mf96-fhb/fhb.hd.k", "layer record 1 has NROW 3 x NCOL 10, modbas.inp NROW 27 x NCOL 27"},
      {"mf96-bcf2ss/bcf2ss.bas", "modpath32-demo/demo-s.hed.k",
       "layer record 1 has NROW 27 x NCOL 27, modbas.inp NROW 10 x NCOL 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bas) + " with " + c.heads);
    TempDir dir;
    dir.write("modbas.inp", real(c.bas));
    dir.write("modohd.dat", real(c.heads));
    const std::string archive = real("modpath32-demo/demo-t.hed.k");
    dir.write("modhd.dat", archive);
    dir.write("modihd.inp", kOld);
    dir.write("PAT.DAT", note(4));
    dir.write("run.mod", run_mod(1));
    const e2e::Result r = e2e::run(e2e::program("tarsolen"), dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, e2e::report(6634, "READ", "modohd.dat", c.detail));
    EXPECT_EQ(dir.read("modhd.dat"), archive);
    EXPECT_EQ(dir.read("modihd.inp"), kOld);
    EXPECT_EQ(dir.read("PAT.DAT"), note(4));
  }
}

}  // namespace
