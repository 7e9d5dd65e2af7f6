// brevonix task 4: the river flux report. Each test runs the built program in a fresh
// directory on a small generated model (or a real one) and compares the report byte for
// byte, standard error and the exit status.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "brevonix.hpp"
#include "e2e.hpp"
#include "io/errors.hpp"

namespace {

using e2e::TempDir;

std::string bas(int nlay, int nrow, int ncol) {
  return e2e::basic_package(nlay, nrow, ncol, "Generated model", "for the river flux report");
}

using Layer = e2e::LayerRecord;

std::string heads_file(const std::vector<Layer>& layers, int ncol, int nrow) {
  return e2e::head_file(layers, ncol, nrow);
}

// "statchar.dat": four records passed over, NSTAT NRECH, the station records under (I3,A20),
// a record passed over, the reach records.
std::string statchar(const std::vector<std::string>& names, const std::vector<std::string>& reaches) {
  std::vector<std::string> lines = {"Stations of the river", "second line", "third line", "fourth line",
                                    std::to_string(names.size()) + " " + std::to_string(reaches.size())};
  for (std::size_t i = 0; i < names.size(); ++i) {
    char num[24];
    std::snprintf(num, sizeof num, "%3zu", i + 1);
    lines.push_back(num + names[i]);
  }
  lines.push_back("reach  flags");
  for (const auto& r : reaches) lines.push_back(r);
  return e2e::lf(lines);
}

// A river cell record: LAY ROW COL STAGE COND RBOT REACH.
std::string cell(int lay, int row, int col, const char* stage, const char* cond, const char* rbot,
                 int reach) {
  char line[128];
  std::snprintf(line, sizeof line, "%10d%10d%10d%10s%10s%10s%10d", lay, row, col, stage, cond, rbot,
                reach);
  return line;
}

// The river list: MAXRIV, then per stress period NRIV and its cells.
std::string river(const std::vector<std::vector<std::string>>& periods) {
  std::vector<std::string> lines = {"        50         0"};
  for (const auto& p : periods) {
    lines.push_back(std::to_string(p.size()));
    for (const auto& c : p) lines.push_back(c);
  }
  return e2e::lf(lines);
}

std::string control(int stress) { return e2e::crlf({"4", "model", std::to_string(stress), "flux.txt"}); }

using e2e::report;

// A report record: the 20-character name, then each field right-justified in 10 columns.
std::string row(std::string name, const std::vector<std::string>& fields) {
  name.resize(20, ' ');
  for (const std::string& f : fields) name += std::string(10 - f.size(), ' ') + f;
  return name;
}

e2e::Result run_in(const TempDir& dir) { return e2e::run(e2e::program("brevonix"), dir.path()); }

// A 2 x 2 model with one layer saved once in each of `periods` periods, every head `h`.
void one_layer_model(const TempDir& dir, int stress, std::vector<float> per_period) {
  dir.write("brevonix.dat", control(stress));
  dir.write("model.bas", bas(1, 2, 2));
  std::vector<Layer> layers;
  for (std::size_t p = 0; p < per_period.size(); ++p)
    layers.push_back({1, static_cast<int>(p + 1), 1, std::vector<float>(4, per_period[p])});
  dir.write("model.hd", heads_file(layers, 2, 2));
}

TEST(Task4, ReportOfOneStationOverTwoPeriods) {
  TempDir dir;
  one_layer_model(dir, 2, {4.77f, 10.13f});
  dir.write("statchar.dat", statchar({"Main stem upper"}, {"1 1"}));
  dir.write("model.riv", river({{cell(1, 1, 1, "20.", "100.", "0.", 1)},
                                {cell(1, 2, 2, "20.", "100.", "0.", 1)}}));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("flux.txt"), e2e::crlf({"       River station         1         2",
                                             "Main stem upper         -1523.     -987."}));
}

// STAGE 10, COND 100, RBOT 9: the head decides between (HEAD - STAGE) and (RBOT - STAGE).
TEST(Task4, FluxFromHeadAboveRiverbedBottomElseFromTheBottom) {
  struct Case {
    float head;
    const char* field;
  } cases[] = {{12.5f, "      250."}, {9.5f, "      -50."}, {9.0f, "     -100."}, {8.0f, "     -100."},
               {-40.0f, "     -100."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    TempDir dir;
    one_layer_model(dir, 1, {c.head});
    dir.write("statchar.dat", statchar({"Gauge"}, {"7 1"}));
    dir.write("model.riv", river({{cell(1, 2, 1, "10.0", "100.0", "9.0", 7)}}));
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("flux.txt"),
              e2e::crlf({"       River station         1", std::string("Gauge               ") + c.field}));
  }
}

// Flags other than 1 do not link, a reach may feed several stations, a later reach record
// replaces an earlier one, a negative reach number counts as its absolute value, a period
// with NRIV 0 or negative has no cells.
TEST(Task4, ReachesFeedTheStationsFlaggedWithOne) {
  TempDir dir;
  one_layer_model(dir, 3, {12.5f, 12.5f, 12.5f});
  dir.write("statchar.dat", statchar({"Upper", "Lower", "Tributary"},
                                     {"1 1 1 0", "2 2 -1 1", "3 1 0 0", "3 0 0 1"}));
  std::vector<std::string> lines = {"        50         0", "3",
                                    cell(1, 1, 1, "10.0", "100.0", "9.0", -1),  // 250
                                    cell(1, 1, 2, "10.0", "100.0", "9.0", 2),   // 250
                                    cell(1, 2, 1, "13.0", "100.0", "9.0", 3),   // -50
                                    "0", "-1"};
  dir.write("model.riv", e2e::lf(lines));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("flux.txt"), e2e::crlf({"       River station         1         2         3",
                                             row("Upper", {"250.", "0.", "0."}),
                                             row("Lower", {"250.", "0.", "0."}),
                                             row("Tributary", {"200.", "0.", "0."})}));
}

// A null value in a reach record leaves its item as it was: a null reach number keeps the
// reach of the record before, whose flags the record then sets; a null flag keeps its flag.
TEST(Task4, NullValuesInReachRecordsKeepTheirItems) {
  struct Case {
    const char* what;
    std::vector<std::string> reaches;
    int river_reach;
    const char* flux;
  } cases[] = {
      {"null reach after reach 3", {"3 0", ", 1"}, 3, "2."},
      {"null reach after reach 5", {"3 0", "5 0", ", 1"}, 5, "2."},
      {"null reach leaves reach 3 alone", {"3 1", "5 0", ", 0"}, 3, "2."},
      {"null flag keeps the flag", {"3 1", "3,,"}, 3, "2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", e2e::crlf({"4", "basin", "1", "river.txt"}));
    dir.write("basin.bas", bas(1, 1, 2));
    dir.write("basin.hd", heads_file({{1, 1, 1, {12.0f, 0.0f}}}, 2, 1));
    dir.write("statchar.dat", statchar({"north"}, c.reaches));
    dir.write("basin.riv", e2e::lf({"20 0", "1", "1 1 1 10.0 1.0 0.0 " + std::to_string(c.river_reach)}));
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("river.txt"),
              e2e::crlf({"       River station         1", row("north", {c.flux})}));
  }
}

// With no record for the period and layer the cell takes the head of the cell before it
// (0.0 before the first found); the first record in file order of a period wins.
TEST(Task4, HeadKeptWhenNoRecordMatchesAndFirstTimeStepWins) {
  TempDir dir;
  dir.write("brevonix.dat", control(2));
  dir.write("model.bas", bas(2, 1, 2));
  dir.write("model.hd", heads_file({{1, 1, 1, {12.5f, 11.0f}},
                                    {2, 1, 1, {99.0f, 99.0f}},
                                    {1, 2, 2, {9.5f, 30.0f}}},
                                   2, 1));
  dir.write("statchar.dat", statchar({"First", "Second"}, {"1 1 0", "2 0 1"}));
  dir.write("model.riv",
            river({{cell(2, 1, 1, "10.0", "100.0", "-1.0", 1),    // no layer 2 in period 1: 0.0
                    cell(1, 1, 1, "10.0", "100.0", "9.0", 2),     // time step 1: 12.5
                    cell(3, 1, 2, "10.0", "100.0", "9.0", 2)},    // no layer 3: 12.5 again
                   {cell(1, 1, 2, "10.0", "100.0", "9.0", 1),     // no layer 1 in period 2: 12.5
                    cell(2, 1, 1, "10.0", "100.0", "9.0", 2)}}));  // 9.5
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("flux.txt"), e2e::crlf({"       River station         1         2",
                                             row("First", {"-1000.", "250."}),
                                             row("Second", {"500.", "-50."})}));
}

// RIVFLX called twice in one process, each time in a run of its own, as the tests that link
// brevonix_lib do. The second run has fewer stations, a larger grid and no head for its first
// cell: it reports its own station with its own sums, the head of its first cell is 0.0 (not
// the last head of the first run) and its cells are looked up in a layer of its own grid.
TEST(Task4, SecondCallInOneProcessReadsOnlyItsOwnStations) {
  TempDir dir;
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  char program[] = "brevonix";
  char* argv[] = {program, nullptr};
  auto task4 = [] { brevonix::RIVFLX(brevonix::Name("model"), brevonix::Name("flux.txt"), 1); };
  dir.write("model.bas", bas(1, 2, 2));
  dir.write("model.hd", heads_file({{1, 1, 1, std::vector<float>(4, 12.5f)}}, 2, 2));
  dir.write("statchar.dat", statchar({"Upper", "Lower"}, {"1 1 0", "2 0 1"}));
  dir.write("model.riv", river({{cell(1, 1, 1, "10.0", "100.0", "9.0", 1),     // 250
                                 cell(1, 2, 2, "10.0", "100.0", "9.0", 2)}}));  // 250, head 12.5
  const int first = io::run(1, argv, task4);
  const std::string first_report = dir.read("flux.txt");
  dir.write("model.bas", bas(2, 3, 3));
  dir.write("model.hd", heads_file({{1, 1, 1, std::vector<float>(9, 20.0f)}}, 3, 3));
  dir.write("statchar.dat", statchar({"Only"}, {"2 1"}));
  dir.write("model.riv", river({{cell(2, 3, 3, "10.0", "100.0", "-1.0", 2),    // no layer 2: -1000
                                 cell(1, 3, 3, "10.0", "10.0", "9.0", -2)}}));  // 100
  const int second = io::run(1, argv, task4);
  std::filesystem::current_path(old);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(first_report, e2e::crlf({"       River station         1", row("Upper", {"250."}),
                                     row("Lower", {"250."})}));
  EXPECT_EQ(second, 0);
  EXPECT_EQ(dir.read("flux.txt"), e2e::crlf({"       River station         1", row("Only", {"-900."})}));
}

TEST(Task4, StressZeroWritesNamesAlone) {
  TempDir dir;
  one_layer_model(dir, 0, {});
  dir.write("statchar.dat", statchar({"Short", "A name of twenty ch"}, {"1 1 1"}));
  dir.write("model.riv", "        50\n");
  dir.write("flux.txt", "an older and much longer report that the run replaces\r\n");
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("flux.txt"),
            e2e::crlf({"       River station", "Short               ", "A name of twenty ch "}));
}

// Products and sums are single precision: 2^24 + 1 stays 2^24, so a hundred fluxes of 1.0
// added to 16777216 leave it there (a wider sum would show 16777320.). A sum too wide for ten
// columns is asterisks.
TEST(Task4, SingleRoundingOfStationSumsAndAsterisks) {
  TempDir dir;
  one_layer_model(dir, 1, {12.5f});
  dir.write("statchar.dat", statchar({"Wide", "Rounded"}, {"1 1 0", "2 0 1"}));
  std::vector<std::string> cells = {cell(1, 1, 1, "10.0", "1.0E9", "9.0", 1),
                                    cell(1, 2, 2, "10.5", "8388608.", "9.0", 2)};
  for (int i = 0; i < 100; ++i) cells.push_back(cell(1, 1 + i % 2, 1, "10.5", "0.5", "9.0", 2));
  dir.write("model.riv", river({cells}));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.read("flux.txt"), e2e::crlf({"       River station         1",
                                             row("Wide", {"**********"}),
                                             row("Rounded", {"16777220."})}));
}

// The real river list of a transient sample model: 27 cells in period 1, reuse (-1) after.
TEST(Task4, RealRiverListAndHeads) {
  REQUIRE_REALDATA();
  TempDir dir;
  const std::string src = std::string(REALDATA_DIR) + "/modpath32-demo/";
  dir.write("demo.bas", e2e::slurp(src + "demo-t.bas"));
  dir.write("demo.riv", e2e::slurp(src + "demo-t.riv"));
  dir.write("demo.hd", e2e::slurp(src + "demo-t.hed.k"));
  dir.write("brevonix.dat", e2e::crlf({"4", "demo", "3", "flux.txt"}));
  dir.write("statchar.dat", statchar({"East river", "Nothing"}, {"6 1 0", "7 1 1"}));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Sum over the 27 cells of (head - 280) x COND in single precision, heads of layer 1 of the
  // first record, all above RBOT 275.
  EXPECT_EQ(dir.read("flux.txt"), e2e::crlf({"       River station         1         2         3",
                                             row("East river", {"212297.", "0.", "0."}),
                                             row("Nothing", {"0.", "0.", "0."})}));
}

// Failures: which report, and what the report file holds by then.
TEST(Task4, FailuresReportAndLeaveTheReportAsItIs) {
  struct Case {
    const char* what;
    std::string drop;        // file removed before the run
    std::string riv;         // river list ("" keeps the good one)
    std::string hd;          // head file ("" keeps the good one)
    std::string err;
    bool report_exists;
  };
  const std::string good_riv = river({{cell(1, 1, 1, "10.0", "100.0", "9.0", 1)}});
  const std::string good_hd = heads_file({{1, 1, 1, {12.5f, 1, 2, 3}}}, 2, 2);
  std::string cut_hd = heads_file({{1, 1, 1, {12.5f, 1, 2, 3}}}, 2, 2);
  cut_hd = cut_hd.substr(0, 1 + 46) + "\x82";  // the header record alone
  std::string short_hd = e2e::framed({e2e::header(1, 1, 1, 1, "HEAD", 2, 2, 1), e2e::reals({1, 2, 3})});
  std::string bad_marker = good_hd;
  bad_marker[0] = 'L';
  const Case cases[] = {
      {"basic-package file missing", "model.bas", "", "", report(io::Error::FileMissing, "OPEN", "model.bas"), false},
      {"statchar.dat missing", "statchar.dat", "", "", report(io::Error::FileMissing, "OPEN", "statchar.dat"), false},
      {"river list missing", "model.riv", "", "", report(io::Error::FileMissing, "OPEN", "model.riv"), false},
      {"head file missing", "model.hd", "", "", report(io::Error::FileMissing, "OPEN", "model.hd"), true},
      {"river list ends early", "", "        50\n1\n", "", report(io::Error::EndOfFile, "READ", "model.riv"), true},
      {"bad value in river list", "", "50\n1\n1 1 1 10.0 100.0 9.x 1\n", "",
       report(io::Error::RealNotANumber, "READ", "model.riv"), true},
      {"head file ends after a header", "", "", cut_hd, report(io::Error::EndOfFile, "READ", "model.hd"), true},
      {"array record too short", "", "", short_hd, report(io::Error::RecordTooShort, "READ", "model.hd"), true},
      {"head file without its marker", "", "", bad_marker, report(io::Error::DamagedRecordFile, "READ", "model.hd"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", control(1));
    dir.write("model.bas", bas(1, 2, 2));
    dir.write("statchar.dat", statchar({"Gauge"}, {"1 1"}));
    dir.write("model.riv", c.riv.empty() ? good_riv : c.riv);
    dir.write("model.hd", c.hd.empty() ? good_hd : c.hd);
    if (!c.drop.empty()) std::remove(dir.file(c.drop).c_str());
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(dir.exists("flux.txt"), c.report_exists);
    if (c.report_exists) {
      EXPECT_EQ(dir.read("flux.txt"), "");
    }
  }
}

// Statchar.dat that ends before its announced records.
TEST(Task4, StationFileEndingEarly) {
  for (const std::string& text :
       {statchar({"Gauge"}, {}).substr(0, 60), std::string("1\n2\n3\n4\n2 1\n  1One\n")}) {
    TempDir dir;
    one_layer_model(dir, 1, {12.5f});
    dir.write("statchar.dat", text);
    dir.write("model.riv", river({{cell(1, 1, 1, "10.0", "100.0", "9.0", 1)}}));
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::EndOfFile, "READ", "statchar.dat"));
    EXPECT_EQ(dir.read("flux.txt"), "");
  }
}

// A river cell outside the grid ends the run at its lookup.
TEST(Task4, CellOutsideTheGrid) {
  struct Case {
    const char* what;
    int stress, nrow, ncol;
    std::string stat;
    std::string riv;
    std::string err;
  };
  const std::string one_station = statchar({"Gauge"}, {"1 1"});
  const std::string one_cell = river({{cell(1, 1, 1, "10.0", "100.0", "9.0", 1)}});
  const Case cases[] = {
      {"row 3 of 2", 1, 2, 2, one_station,
       river({{cell(1, 3, 1, "10.0", "100.0", "9.0", 1)}}), report(6609, "READ", "model.hd")},
      {"column 0", 1, 2, 2, one_station,
       river({{cell(1, 1, 0, "10.0", "100.0", "9.0", 1)}}), report(6609, "READ", "model.hd")},
      {"a grid of no rows", 1, 0, 2, one_station, one_cell, report(6609, "READ", "model.hd")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("brevonix.dat", control(c.stress));
    dir.write("model.bas", bas(1, c.nrow, c.ncol));
    dir.write("model.hd", heads_file({{1, 1, 1, std::vector<float>(4, 12.5f)}}, 2, 2));
    dir.write("statchar.dat", c.stat);
    dir.write("model.riv", c.riv);
    e2e::Result r = run_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.read("flux.txt"), "");
  }
}

// 50 stations, reach 50 and 12 stress periods fill the twelve fields of the report's formats;
// a reach without a reach record feeds no station.
TEST(Task4, AtTheLimits) {
  TempDir dir;
  one_layer_model(dir, 12, std::vector<float>(12, 12.5f));
  std::vector<std::string> names(50, "S");
  std::string flags = "50";
  for (int k = 0; k < 50; ++k) flags += k == 49 ? " 1" : " 0";
  dir.write("statchar.dat", statchar(names, {flags}));
  std::vector<std::vector<std::string>> periods(12, std::vector<std::string>{cell(1, 1, 1, "10.0", "100.0", "9.0", -50)});
  dir.write("model.riv", river(periods));
  e2e::Result r = run_in(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string heading = "       River station", zero = "S                   ", last = zero;
  for (int i = 1; i <= 12; ++i) {
    char f[16];
    std::snprintf(f, sizeof f, "%10d", i);
    heading += f;
    zero += "        0.";
    last += "      250.";
  }
  std::vector<std::string> lines = {heading};
  for (int k = 1; k < 50; ++k) lines.push_back(zero);
  lines.push_back(last);
  EXPECT_EQ(dir.read("flux.txt"), e2e::crlf(lines));

  TempDir none;
  one_layer_model(none, 1, {12.5f});
  none.write("statchar.dat", statchar({}, {}));
  none.write("model.riv", river({{cell(1, 1, 1, "10.0", "100.0", "9.0", 99)}}));
  r = run_in(none);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(none.read("flux.txt"), e2e::crlf({"       River station         1"}));
}

}  // namespace
