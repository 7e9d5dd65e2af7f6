// End-to-end runs of tarsolen, the weekly head archive, in fresh temporary directories:
// "modbas.inp", "modohd.dat", "run.mod" and an archive "modhd.dat" in; "modihd.inp", the
// archive, "PAT.DAT", the console and standard error compared byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "io/io.hpp"

namespace {

using e2e::crlf;
using e2e::framed;
using e2e::lf;
using e2e::TempDir;

const std::string TARSOLEN = std::string(BIN_DIR) + "/tarsolen";
const std::string REALDATA = REALDATA_DIR;

// The banner through a pipe: the empty record shows nothing and owes a line end, the
// asterisk record's first character is carriage control (20 of its 21 asterisks show), and
// the owed line end is written at the end of the run.
const std::string BANNER = "\r\n" + std::string(20, '*') + " Archiving MOFLOW Aquifer Heads V3.0 " +
                           std::string(21, '*') + "\r\n";

// Right-justified in `width` columns.
std::string right(const std::string& s, std::size_t width) {
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}
std::string left(const std::string& s, std::size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}
std::string i10(int v) { return right(std::to_string(v), 10); }

// A control record: LOCAT (I10), CNSTNT or ICONST (10 columns), FMTIN (A20), IPRN (I10).
std::string control(int LOCAT, const std::string& FMTIN, const std::string& middle = "        1.",
                    int IPRN = 3) {
  return i10(LOCAT) + right(middle, 10) + left(FMTIN, 20) + i10(IPRN);
}

// A basic-package file: headings, grid line, two records, the integer arrays, the HNOFLO
// record, the starting-head arrays and a stress-period record that is never read.
std::string modbas(int NLAY, int NROW, int NCOL, const std::vector<std::string>& IBOUND,
                   const std::vector<std::string>& STRT) {
  std::vector<std::string> lines = {"Weekly model of the valley aquifer", "  test heading two",
                                    i10(NLAY) + i10(NROW) + i10(NCOL) + i10(1) + i10(4),
                                    " 11  0  0  0  0  0  0  0  0  0  0 22", i10(0) + i10(1)};
  lines.insert(lines.end(), IBOUND.begin(), IBOUND.end());
  lines.push_back("    999.99");
  lines.insert(lines.end(), STRT.begin(), STRT.end());
  lines.push_back("        7.         1        1.");
  return lf(lines);
}

// A control record of an integer array: ICONST in columns 11 to 20.
std::string int_control(int LOCAT, const std::string& FMTIN, int ICONST = 1, int IPRN = 3) {
  return i10(LOCAT) + i10(ICONST) + left(FMTIN, 20) + i10(IPRN);
}

// NLAY constant integer arrays.
std::vector<std::string> constant_ibound(int NLAY) {
  return std::vector<std::string>(static_cast<std::size_t>(NLAY), int_control(0, ""));
}

std::string run_mod(int WEEK) {
  return crlf({"weekly run control", "  GARB GARB WEEK", "  7.0 168.5 " + std::to_string(WEEK)});
}

// "PAT.DAT": a list-directed record of the 20-character text and WEEK (I11, no separator
// after a text).
std::string pat(int WEEK) {
  std::string note = " ";
  note += left("Brevonix completed", 20) + right(std::to_string(WEEK), 11) + "\r\n";
  return note;
}

// One layer record of a binary head file.
struct Layer {
  int KSTP, KPER;
  float PERTIM, TOTIM;
  std::string TEXT;
  int NCOL, NROW, ILAY;
  std::vector<float> HEAD;
  // Its two records, with KPER replaced when `week` is given (as archived).
  std::vector<std::string> records(std::optional<int> week = {}) const {
    return {e2e::header(KSTP, week.value_or(KPER), PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY),
            e2e::reals(HEAD)};
  }
};

std::vector<std::string> records_of(const std::vector<Layer>& layers,
                                    std::optional<int> week = {}) {
  std::vector<std::string> r;
  for (const Layer& l : layers) {
    auto two = l.records(week);
    r.insert(r.end(), two.begin(), two.end());
  }
  return r;
}

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Six archived layer records of the 2-layer, 2-row, 3-column model: weeks 1, 2 and 3.
std::vector<Layer> archived_weeks() {
  std::vector<Layer> v;
  for (int week = 1; week <= 3; ++week)
    for (int lay = 1; lay <= 2; ++lay)
      v.push_back({1, week, 168.f, 168.f * static_cast<float>(week), "            HEAD", 3, 2, lay,
                   {10.f * static_cast<float>(week) + static_cast<float>(lay), 2, 3, 4, 5, 6}});
  return v;
}

// This run's heads of the same model ("modohd.dat"); TEXT of layer 2 holds odd bytes.
std::vector<Layer> last_run() {
  return {{5, 1, 7.f, 7.f, "            HEAD", 3, 2, 1, {1.5f, 22.25f, -3.125f, 0.f, 40.f, 5.5f}},
          {5, 1, 7.f, 7.f, std::string("\x01HEAD\xff  tail \x00x", 16), 3, 2, 2,
           {100.125f, -2.5f, -0.004f, 1234567.89f, 99.995f, 12345678.f}}};
}

// The text rows of last_run() layer 1 and layer 2 under (3F10.2).
const std::vector<std::string> LAYER1_3F102 = {"      1.50     22.25     -3.13",
                                               "       .00     40.00      5.50"};
const std::vector<std::string> LAYER2_3F102 = {"    100.13     -2.50       .00",
                                               "1234568.00    100.00**********"};

using e2e::report;

e2e::Result run(const TempDir& dir) { return e2e::run(TARSOLEN, dir.path()); }

// Week 1 of last_run() over the model of `dir` (its modbas.inp written, layer 2 under
// (3F10.2)): a run without fault, whose starting heads are `layer1` and layer 2's rows.
void expect_week_one(const TempDir& dir, const std::vector<std::string>& layer1) {
  dir.write("modohd.dat", framed(records_of(last_run())));
  dir.write("run.mod", run_mod(1));
  auto r = run(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(dir.read("modihd.inp"), crlf(cat(layer1, LAYER2_3F102)));
  EXPECT_EQ(dir.read("modhd.dat"), framed(records_of(last_run(), 1)));
  EXPECT_EQ(dir.read("PAT.DAT"), pat(1));
}

// The 2 x 2 x 3 model with layer 1 constant and layer 2 on unit 22 under (3F10.2).
std::string two_layer_model(const std::string& strt2_format = "(3F10.2)") {
  return modbas(2, 2, 3, constant_ibound(2), {control(0, "", "      10.0"), control(22, strt2_format)});
}

TEST(TarsolenRun, ArchivesWeekFourAndWritesTheLayerWhoseHeadsLieElsewhere) {
  TempDir dir;
  dir.write("modbas.inp", two_layer_model());
  dir.write("modohd.dat", framed(records_of(last_run())));
  dir.write("modhd.dat", framed(records_of(archived_weeks())));
  dir.write("run.mod", run_mod(4));
  dir.write("modihd.inp", "old starting heads of an earlier run, longer than the new ones\r\n");
  dir.write("PAT.DAT", " an earlier completion note that is longer than the new one\r\n");

  auto r = run(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(dir.read("modihd.inp"), crlf(LAYER2_3F102));
  EXPECT_EQ(dir.read("modhd.dat"),
            framed(cat(records_of(archived_weeks()), records_of(last_run(), 4))));
  EXPECT_EQ(dir.read("PAT.DAT"), pat(4));
  EXPECT_EQ(dir.read("modohd.dat"), framed(records_of(last_run())));
}

// The archive keeps its first (WEEK - 1) x NLAY layer records and ends with this run's.
TEST(TarsolenRun, PositionsTheArchiveAfterTheWeekBefore) {
  struct Case {
    int WEEK;
    int stored;  // layer records in the archive before the run; -1: no archive
    int kept;
  } cases[] = {{3, 6, 4}, {4, 6, 6}, {2, 6, 2}, {1, 6, 0}, {0, 6, 0}, {-2, 6, 0}, {1, -1, 0},
               {2, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE("WEEK " + std::to_string(c.WEEK) + ", stored " + std::to_string(c.stored));
    TempDir dir;
    dir.write("modbas.inp", two_layer_model());
    dir.write("modohd.dat", framed(records_of(last_run())));
    auto weeks = archived_weeks();
    if (c.stored >= 0) dir.write("modhd.dat", framed(records_of({weeks.begin(), weeks.begin() + c.stored})));
    dir.write("run.mod", run_mod(c.WEEK));

    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(dir.read("modhd.dat"),
              framed(cat(records_of({weeks.begin(), weeks.begin() + c.kept}),
                         records_of(last_run(), c.WEEK))));
    EXPECT_EQ(dir.read("modihd.inp"), crlf(LAYER2_3F102));
    EXPECT_EQ(dir.read("PAT.DAT"), pat(c.WEEK));
  }
}

// Which starting-head control records make layer 1 go to "modihd.inp", and that the readers
// step over inline values so that layer 2's control record is found behind them.
TEST(TarsolenRun, WritesALayerExactlyWhenItsStartingHeadsAreNeitherConstantNorInline) {
  struct Case {
    const char* name;
    std::vector<std::string> IBOUND1;  // integer array of layer 1
    std::vector<std::string> STRT1;    // starting-head array of layer 1
    std::vector<std::string> written;  // its rows in "modihd.inp"
  } cases[] = {
      {"constant", {int_control(0, "")}, {control(0, "(3F10.2)", "     12.5")}, {}},
      {"constant with a bad format text", {int_control(0, "")}, {control(0, "(FREE)")}, {}},
      {"blank control record", {int_control(0, "")}, {""}, {}},
      {"inline values",
       {int_control(0, "")},
       {control(20, "(3F10.2)"), "      1.00      2.00      3.00", "4 5 6"},
       {}},
      {"inline values, each row over two records",
       {int_control(0, "")},
       {control(20, "(2F10.2)", "   1.5E+02", -5), "        1.        2.", "        3.",
        "4.,5", "6"},
       {}},
      {"inline integer array",
       {int_control(20, "(3I3)"), "  1  1  1", " -1  0  1"},
       {control(0, "")},
       {}},
      {"inline integer array, each row over two records",
       {int_control(20, "(2I3)", 7, 0), "  1  1", "  1", "  0  0", "  0"},
       {control(0, "")},
       {}},
      {"integer array elsewhere", {int_control(5, "(3I3)")}, {control(0, "")}, {}},
      {"unit 22", {int_control(0, "")}, {control(22, "(3F10.3)")},
       {"     1.500    22.250    -3.125", "      .000    40.000     5.500"}},
      {"another unit", {int_control(0, "")}, {control(7, "(1X,3F9.1)", "", 0)},
       {"       1.5     22.3     -3.1", "        .0     40.0      5.5"}},
      {"negative unit", {int_control(0, "")}, {control(-65, "(3F10.1)", "        1.", -1)},
       {"       1.5      22.3      -3.1", "        .0      40.0       5.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto IBOUND = cat(c.IBOUND1, {int_control(0, "")});
    auto STRT = cat(c.STRT1, {control(22, "(3F10.2)")});
    dir.write("modbas.inp", modbas(2, 2, 3, IBOUND, STRT));
    expect_week_one(dir, c.written);
  }
}

// The fields of a starting-head control record as (I10,F10.0,A20,I10) reads them: by
// columns, blanks ignored, a comma ending a numeric field early (the next field starts after
// it), a short record read as if padded with blanks and what lies beyond column 50 ignored.
// LOCAT alone decides; CNSTNT and IPRN have no effect whatever their values. Layer 1 is
// written under its format, or its values (one record of three) are stepped over so that
// layer 2's control record is found behind them.
TEST(TarsolenRun, ControlRecordFieldsAsTheFixedFormatReadsThem) {
  const std::string VALUES = "      1.00      2.00      3.00";
  const std::vector<std::string> ROWS_3F102 = LAYER1_3F102;
  const std::vector<std::string> ROWS_3F101 = {"       1.5      22.3      -3.1",
                                               "        .0      40.0       5.5"};
  // Columns 11 to 50 of a control record: CNSTNT 1., the format text, IPRN 3.
  auto rest = [](const std::string& FMTIN) { return right("1.", 10) + left(FMTIN, 20) + i10(3); };
  struct Case {
    const char* name;
    std::vector<std::string> STRT1;    // the control record of layer 1 and its value records
    std::vector<std::string> written;  // its rows in "modihd.inp"
  } cases[] = {
      {"LOCAT with a plus sign", {right("+20", 10) + rest("(3F10.2)"), VALUES, VALUES}, {}},
      {"LOCAT at the left of its columns", {left("20", 10) + rest("(3F10.2)"), VALUES, VALUES}, {}},
      {"LOCAT with a blank between its digits", {"   2    0 " + rest("(3F10.2)"), VALUES, VALUES}, {}},
      {"LOCAT in radix form", {right("16#14", 10) + rest("(3F10.2)"), VALUES, VALUES}, {}},
      {"LOCAT minus zero", {right("-0", 10) + rest("(3F10.2)")}, {}},
      {"fields ended by commas, inline", {"20,1.,(3F10.2)", VALUES, VALUES}, {}},
      {"fields ended by commas, unit 22", {"22,,(3F10.1)"}, ROWS_3F101},
      {"a record of 28 characters", {i10(22) + right("1.", 10) + "(3F10.1)"}, ROWS_3F101},
      {"characters beyond column 50", {control(22, "(3F10.1)") + "(5F2.0) 99"}, ROWS_3F101},
      {"format text at the right of its columns",
       {i10(22) + right("1.", 10) + right("(3F10.1)", 20) + i10(3)},
       ROWS_3F101},
      {"extreme CNSTNT and IPRN", {control(22, "(3F10.2)", " -1.5E+30", -2147483647)}, ROWS_3F102},
      {"CNSTNT without a point, IPRN blank", {i10(22) + right("1234", 10) + "(3F10.2)"}, ROWS_3F102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("modbas.inp",
              modbas(2, 2, 3, constant_ibound(2), cat(c.STRT1, {control(22, "(3F10.2)")})));
    expect_week_one(dir, c.written);
  }
  // Fields read and not used still have to be values of their type.
  struct Fault {
    const char* name;
    std::string record;
    int number;
  } faults[] = {
      {"letters in CNSTNT", control(22, "(3F10.2)", "high"), 6103},
      {"CNSTNT beyond single precision", control(22, "(3F10.2)", "1E+39"), 6104},
      {"letters in IPRN", control(22, "(3F10.2)").substr(0, 40) + right("all", 10), 6101},
      {"LOCAT beyond 31 bits", "3000000000" + control(22, "(3F10.2)").substr(10), 6100},
      {"letters in ICONST", "", 6101},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    const bool integer = f.record.empty();
    dir.write("modbas.inp",
              modbas(1, 2, 3,
                     {integer ? i10(0) + right("none", 10) + left("", 20) + i10(3) : int_control(0, "")},
                     {integer ? control(0, "") : f.record}));
    dir.write("modohd.dat", framed(records_of(last_run())));
    dir.write("run.mod", run_mod(1));

    auto r = run(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(f.number, "READ", "modbas.inp"));
    EXPECT_EQ(r.out, BANNER);
    EXPECT_FALSE(dir.exists("modihd.inp"));
    EXPECT_FALSE(dir.exists("PAT.DAT"));
  }
}

// Inline arrays are read one formatted READ per row: a row of no values (NCOL 0) still takes
// one record, and with no rows (NROW 0) nothing is read, so the format text is never compiled
// and even a blank one does no harm.
TEST(TarsolenRun, InlineArraysTakeOneReadPerRowEvenWithoutValues) {
  // 2 rows of no values: the integer array and the starting heads of layer 1 are inline, one
  // record per row; layer 2's rows are written, one record each, under a format that only
  // writes its literal before the first descriptor.
  {
    TempDir dir;
    std::vector<Layer> layers = {{1, 1, 1.f, 1.f, "            HEAD", 0, 2, 1, {}},
                                 {1, 1, 1.f, 1.f, "            HEAD", 0, 2, 2, {}}};
    dir.write("modbas.inp",
              modbas(2, 2, 0,
                     {int_control(20, "(3I3)"), "row 1 of no values", "row 2 of no values",
                      int_control(0, "")},
                     {control(20, "(3F10.2)"), "row 1: not read", "row 2: not read",
                      control(22, "('row',F10.2)")}));
    dir.write("modohd.dat", framed(records_of(layers)));
    dir.write("run.mod", run_mod(1));

    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("modihd.inp"), crlf({"row", "row"}));
    EXPECT_EQ(dir.read("modhd.dat"), framed(records_of(layers, 1)));
    EXPECT_EQ(dir.read("PAT.DAT"), pat(1));
  }
  // No rows: inline arrays with blank format texts read nothing and compile nothing; the
  // starting heads of layer 1 count as inline (not written), those of layer 2 lie elsewhere
  // but have no rows to write.
  {
    TempDir dir;
    std::vector<Layer> layers = {{1, 1, 1.f, 1.f, "            HEAD", 3, 0, 1, {}},
                                 {1, 1, 1.f, 1.f, "            HEAD", 3, 0, 2, {}}};
    dir.write("modbas.inp", modbas(2, 0, 3, {int_control(20, ""), int_control(20, "")},
                                   {control(20, ""), control(22, "")}));
    dir.write("modohd.dat", framed(records_of(layers)));
    dir.write("modihd.inp", "kept\r\n");
    dir.write("run.mod", run_mod(1));

    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("modihd.inp"), "kept\r\n");
    EXPECT_EQ(dir.read("modhd.dat"), framed(records_of(layers, 1)));
  }
}

// A model of no layers: nothing is read from the archive and nothing written to it or to the
// starting heads, so both keep their bytes (a missing archive is created empty); the
// completion note names the week.
TEST(TarsolenRun, NoLayersLeaveTheArchiveAsItWas) {
  for (bool archive_exists : {true, false}) {
    SCOPED_TRACE(archive_exists ? "archive of three weeks" : "no archive");
    TempDir dir;
    const std::string before = framed(records_of(archived_weeks()));
    dir.write("modbas.inp", modbas(0, 2, 3, {}, {}));
    dir.write("modohd.dat", framed(records_of(last_run())));
    if (archive_exists) dir.write("modhd.dat", before);
    dir.write("modihd.inp", "kept\r\n");
    dir.write("run.mod", run_mod(3));

    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(dir.read("modhd.dat"), archive_exists ? before : framed({}));
    EXPECT_EQ(dir.read("modihd.inp"), "kept\r\n");
    EXPECT_EQ(dir.read("PAT.DAT"), pat(3));
  }
}

// A layer's format text compiled for each row; a format with fewer value descriptors than
// the row has values continues the row on further records.
TEST(TarsolenRun, WritesEachRowUnderTheLayersFormatContinuingOverRecords) {
  auto row_of = [](int n) {
    std::vector<float> v;
    for (int j = 1; j <= n; ++j) v.push_back(static_cast<float>(j));
    return v;
  };
  // 25 values under F8.2: "    1.00" to "   25.00".
  auto f82 = [](int from, int to) {
    std::string s;
    for (int j = from; j <= to; ++j) s += right(std::to_string(j) + ".00", 8);
    return s;
  };
  struct Case {
    std::string FMTIN;
    int NCOL;
    std::vector<std::string> row;  // the records of one row of 1, 2, ... NCOL
  } cases[] = {
      {"(10F8.2)", 25, {f82(1, 10), f82(11, 20), f82(21, 25)}},
      {"( 10 f 8 . 2 )", 25, {f82(1, 10), f82(11, 20), f82(21, 25)}},
      {"(10F8.2,)", 20, {f82(1, 10), f82(11, 20)}},
      {"(5F8.2)", 5, {f82(1, 5)}},
      {"(25F8.2)", 3, {f82(1, 3)}},
      {"(1X,2(F6.1))", 5, {"    1.0   2.0", "   3.0   4.0", "   5.0"}},
      {"(2F8.2,' m')", 3, {f82(1, 2) + " m", f82(3, 3)}},
      {"(I5,2(F8.2))", 0, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FMTIN + " with " + std::to_string(c.NCOL) + " columns");
    const int NROW = 3;
    std::vector<float> heads;
    for (int i = 0; i < NROW; ++i) {
      auto row = row_of(c.NCOL);
      heads.insert(heads.end(), row.begin(), row.end());
    }
    std::vector<Layer> layers = {{1, 1, 1.f, 1.f, "            HEAD", c.NCOL, NROW, 1, heads}};
    TempDir dir;
    dir.write("modbas.inp", modbas(1, NROW, c.NCOL, constant_ibound(1), {control(22, c.FMTIN)}));
    dir.write("modohd.dat", framed(records_of(layers)));
    dir.write("run.mod", run_mod(1));

    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected;
    for (int i = 0; i < NROW; ++i) expected = cat(expected, c.row);
    EXPECT_EQ(dir.read("modihd.inp"), crlf(expected));
    EXPECT_EQ(dir.read("modhd.dat"), framed(records_of(layers, 1)));
  }
}

// Inline values under (10F8.2) for 3 rows of 25 columns: nine value records stepped over.
TEST(TarsolenRun, StepsOverInlineRowsThatSpanSeveralRecords) {
  std::vector<std::string> STRT = {control(20, "(10F8.2)")};
  for (int i = 1; i <= 3; ++i) {
    std::string all;
    for (int j = 1; j <= 25; ++j) all += right(std::to_string(100 * i + j) + ".25", 8);
    STRT.push_back(all.substr(0, 80));
    STRT.push_back(all.substr(80, 80));
    STRT.push_back(all.substr(160));
  }
  STRT.push_back(control(22, "(10F8.2)"));
  std::vector<float> heads(75, 2.5f);
  std::vector<Layer> layers = {{1, 1, 1.f, 1.f, "            HEAD", 25, 3, 1, heads},
                               {1, 1, 1.f, 1.f, "            HEAD", 25, 3, 2, heads}};
  TempDir dir;
  dir.write("modbas.inp", modbas(2, 3, 25, constant_ibound(2), STRT));
  dir.write("modohd.dat", framed(records_of(layers)));
  dir.write("run.mod", run_mod(2));
  dir.write("modhd.dat", framed(records_of(layers)));

  auto r = run(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string ten, five;
  for (int j = 0; j < 10; ++j) ten += "    2.50";
  for (int j = 0; j < 5; ++j) five += "    2.50";
  EXPECT_EQ(dir.read("modihd.inp"), crlf({ten, ten, five, ten, ten, five, ten, ten, five}));
  EXPECT_EQ(dir.read("modhd.dat"), framed(cat(records_of(layers), records_of(layers, 2))));
}

// A row of inline values takes the records its format walks through: a slash starts a record,
// the format is used again from its reversion point (the last group directly inside the
// outer parentheses, else the start) on a new record, and the walk after the last value
// stops at once while the current descriptor has repetitions left, else goes on to the next
// descriptor, colon or the end. The control record of layer 2 must be found behind them.
TEST(TarsolenRun, InlineRowsTakeTheRecordsTheirFormatWalks) {
  struct Case {
    const char* FMTIN;
    int NCOL;
    int records;  // value records of the one row
  } cases[] = {
      {"(10F2.0/5F2.0)", 15, 2}, {"(10F2.0/5F2.0)", 16, 3}, {"(10F2.0/5F2.0)", 20, 3},
      {"(5F2.0/)", 5, 2},        {"(5F2.0/)", 7, 3},        {"(5F2.0/)", 10, 4},
      {"(2(3F2.0)/)", 6, 2},     {"(2(3F2.0)/)", 7, 3},     {"(F2.0,2(2F2.0))", 9, 2},
      {"(F2.0,2(2F2.0))", 10, 3}, {"(F2.0,2(2F2.0))", 14, 4}, {"(3F2.0,:,/)", 3, 1},
      {"(3F2.0,/,:)", 3, 2},     {"(//3F2.0)", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.FMTIN) + " with " + std::to_string(c.NCOL) + " values");
    std::vector<std::string> STRT = {control(20, c.FMTIN)};
    std::string values;
    for (int j = 0; j < 20; ++j) values += " 1";
    for (int n = 0; n < c.records; ++n) STRT.push_back(values);
    STRT.push_back(control(22, "(99F4.1)"));
    const auto heads = [&](float h) { return std::vector<float>(static_cast<std::size_t>(c.NCOL), h); };
    std::vector<Layer> layers = {{1, 1, 1.f, 1.f, "            HEAD", c.NCOL, 1, 1, heads(1.f)},
                                 {1, 1, 1.f, 1.f, "            HEAD", c.NCOL, 1, 2, heads(2.f)}};
    TempDir dir;
    dir.write("modbas.inp", modbas(2, 1, c.NCOL, constant_ibound(2), STRT));
    dir.write("modohd.dat", framed(records_of(layers)));
    dir.write("run.mod", run_mod(1));

    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string row;
    for (int j = 0; j < c.NCOL; ++j) row += " 2.0";
    EXPECT_EQ(dir.read("modihd.inp"), crlf({row}));
  }
}

// An archive without the layer records of weeks 1 to WEEK - 1 ends the run in the archive
// read; nothing has been written, so every file keeps its contents.
TEST(TarsolenRun, ShortArchiveEndsTheRunBeforeAnythingIsWritten) {
  auto weeks = archived_weeks();
  auto first = [&](int n) { return records_of({weeks.begin(), weeks.begin() + n}); };
  std::string cut_array = framed(first(4));
  cut_array = cut_array.substr(0, cut_array.size() - 10);  // inside the fourth array record
  struct Case {
    const char* name;
    int WEEK;
    bool exists;
    std::string before, after;
  } cases[] = {
      {"three of four layer records", 3, true, framed(first(3)), framed(first(3))},
      {"array record cut short", 3, true, cut_array, cut_array},
      {"an empty archive", 2, true, framed({}), framed({})},
      {"no archive: created empty", 2, false, "", framed({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("modbas.inp", two_layer_model());
    dir.write("modohd.dat", framed(records_of(last_run())));
    dir.write("run.mod", run_mod(c.WEEK));
    if (c.exists) dir.write("modhd.dat", c.before);
    dir.write("modihd.inp", "old heads\r\n");
    dir.write("PAT.DAT", " old note\r\n");

    auto r = run(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::EndOfFile, "READ", "modhd.dat"));
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(dir.read("modhd.dat"), c.after);
    EXPECT_EQ(dir.read("modihd.inp"), "old heads\r\n");
    EXPECT_EQ(dir.read("PAT.DAT"), " old note\r\n");
  }
}

// Faults in the format text of a written layer end the run when that layer is written:
// layer 1 is in "modihd.inp" and in the archive, which is closed with its end-of-file byte.
// A fault met in the middle of a row leaves the fields written before it as the row's
// record, completed and written out.
TEST(TarsolenRun, BadFormatOfAWrittenLayerEndsTheRunAtThatLayer) {
  struct Case {
    std::string FMTIN;
    io::Error number;
    std::vector<std::string> layer2;  // the records of layer 2 before the fault
  } cases[] = {{"", io::Error::FormatNoParenthesis, {}},
               {"3F10.2", io::Error::FormatNoParenthesis, {}},
               {"(FREE)", io::Error::FormatNumberMissing, {}},
               {"(F8)", io::Error::FormatPointMissing, {}},
               {"(0F8.2)", io::Error::FormatBadRepeat, {}},
               {"(Q3F10.2)", io::Error::FormatUnexpected, {}},
               {"(I5,2('x'))", io::Error::RealNeedsDEFG, {}},
               {"(2F10.2,I5)", io::Error::RealNeedsDEFG, {"    100.13     -2.50"}},
               {"(F10.2,'|',Q)", io::Error::FormatUnexpected, {"    100.13|"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("FMTIN " + c.FMTIN);
    TempDir dir;
    dir.write("modbas.inp",
              modbas(2, 2, 3, constant_ibound(2), {control(22, "(3F10.2)"), control(22, c.FMTIN)}));
    dir.write("modohd.dat", framed(records_of(last_run())));
    dir.write("modhd.dat", framed(records_of(archived_weeks())));
    dir.write("run.mod", run_mod(2));
    dir.write("PAT.DAT", " old note\r\n");

    auto r = run(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(c.number, "WRITE", "modihd.inp"));
    EXPECT_EQ(r.out, BANNER);
    auto weeks = archived_weeks();
    auto lay1 = last_run()[0];
    EXPECT_EQ(dir.read("modhd.dat"),
              framed(cat(records_of({weeks.begin(), weeks.begin() + 2}), lay1.records(2))));
    std::vector<std::string> rows = LAYER1_3F102;
    rows.insert(rows.end(), c.layer2.begin(), c.layer2.end());
    EXPECT_EQ(dir.read("modihd.inp"), crlf(rows));
    EXPECT_EQ(dir.read("PAT.DAT"), " old note\r\n");
  }
}

// Faults in the basic-package file end the run before any output file is opened.
TEST(TarsolenRun, FaultsInTheBasicPackageFileEndTheRunBeforeAnyOutput) {
  struct Case {
    const char* name;
    std::string modbas;
    int number;
  } cases[] = {
      {"blank format text of inline heads",
       modbas(1, 2, 3, constant_ibound(1), {control(20, ""), "1 2 3", "4 5 6"}), 6981},
      {"blank format text of inline integers",
       modbas(1, 2, 3, {int_control(20, ""), "1 2 3", "4 5 6"}, {control(0, "")}), 6981},
      {"letters in LOCAT", modbas(1, 2, 3, constant_ibound(1), {"      22x"}), 6101},
      {"end of file inside the starting heads",
       [] {
         std::string s = modbas(1, 2, 3, constant_ibound(1), {control(20, "(3F10.2)"), "1 2 3"});
         return s.substr(0, s.rfind("        7."));  // no stress-period record: row 2 missing
       }(),
       6501},
      {"a real NLAY", "h1\nh2\n        2.5         2         3\n", 6101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("modbas.inp", c.modbas);
    dir.write("modohd.dat", framed(records_of(last_run())));
    dir.write("run.mod", run_mod(1));

    auto r = run(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(c.number, "READ", "modbas.inp"));
    EXPECT_EQ(r.out, BANNER);
    EXPECT_FALSE(dir.exists("modihd.inp"));
    EXPECT_FALSE(dir.exists("modhd.dat"));
    EXPECT_FALSE(dir.exists("PAT.DAT"));
  }
}

// Three weekly runs in a row on one archive, then week 2 run again.
TEST(TarsolenRun, WeeklyRunsInARowGrowTheArchiveAndARerunReplacesTheWeek) {
  TempDir dir;
  dir.write("modbas.inp", two_layer_model());
  // Week w: KSTP w, layer 2 heads w * 100 + n + 0.25 for its six cells n = 0 to 5.
  auto heads_of_week = [](int week) {
    auto layers = last_run();
    for (Layer& l : layers) {
      l.KSTP = week;
      for (std::size_t n = 0; n < l.HEAD.size(); ++n)
        l.HEAD[n] = static_cast<float>(week * 100 + static_cast<int>(n)) + 0.25f;
    }
    return layers;
  };
  auto rows_of_layer2 = [](int week) -> std::vector<std::string> {
    std::vector<std::string> rows(2);
    for (int n = 0; n < 6; ++n) rows[n / 3] += right(std::to_string(week * 100 + n) + ".25", 10);
    return rows;
  };
  std::vector<std::string> archive;
  for (int week : {1, 2, 3, 2}) {
    SCOPED_TRACE("week " + std::to_string(week));
    dir.write("modohd.dat", framed(records_of(heads_of_week(week))));
    dir.write("run.mod", run_mod(week));
    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, BANNER);
    archive.resize(static_cast<std::size_t>(4 * (week - 1)));
    archive = cat(archive, records_of(heads_of_week(week), week));
    EXPECT_EQ(dir.read("modhd.dat"), framed(archive));
    EXPECT_EQ(dir.read("modihd.inp"), crlf(rows_of_layer2(week)));
    EXPECT_EQ(dir.read("PAT.DAT"), pat(week));
  }
}

// "modohd.dat" with fewer layer records or values than wanted: the layers copied so far
// stay in "modihd.inp" and in the archive, which gets its end-of-file byte.
TEST(TarsolenRun, ShortLastRunKeepsTheLayersCopiedSoFar) {
  auto layers = last_run();
  auto short_array = layers[1].records();
  short_array[1] = e2e::reals({1, 2, 3, 4, 5});
  struct Case {
    const char* name;
    std::vector<std::string> modohd;
    int number;
  } cases[] = {
      {"one layer record of two", layers[0].records(), 6501},
      {"a header without its array", cat(layers[0].records(), {short_array[0]}), 6501},
      {"an array record of five values of six", cat(layers[0].records(), short_array), 6508},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("modbas.inp",
              modbas(2, 2, 3, constant_ibound(2), {control(22, "(3F10.2)"), control(22, "(3F10.2)")}));
    dir.write("modohd.dat", framed(c.modohd));
    dir.write("run.mod", run_mod(1));

    auto r = run(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(c.number, "READ", "modohd.dat"));
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(dir.read("modihd.inp"), crlf(LAYER1_3F102));
    EXPECT_EQ(dir.read("modhd.dat"), framed(layers[0].records(1)));
    EXPECT_FALSE(dir.exists("PAT.DAT"));
  }
}

// Missing input files: the OPEN error; the files opened before it are left as opened.
TEST(TarsolenRun, MissingInputFileEndsTheRunAtItsOpen) {
  struct Case {
    std::string missing;
    bool outputs_created;
  } cases[] = {{"modbas.inp", false}, {"modohd.dat", false}, {"run.mod", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    TempDir dir;
    if (c.missing != "modbas.inp") dir.write("modbas.inp", two_layer_model());
    if (c.missing != "modohd.dat") dir.write("modohd.dat", framed(records_of(last_run())));
    if (c.missing != "run.mod") dir.write("run.mod", run_mod(1));

    auto r = run(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, report(io::Error::FileMissing, "OPEN", c.missing));
    EXPECT_EQ(r.out, BANNER);
    EXPECT_EQ(dir.exists("modihd.inp"), c.outputs_created);
    if (c.outputs_created) {
      EXPECT_EQ(dir.read("modihd.inp"), "");
      EXPECT_EQ(dir.read("modhd.dat"), framed({}));
    } else {
      EXPECT_FALSE(dir.exists("modhd.dat"));
    }
    EXPECT_FALSE(dir.exists("PAT.DAT"));
  }
}

// Beyond the old limits of 80 layers: 81 layers, each of 1 row and 2 columns with heads K and
// K + 0.5, whose integer arrays are inline for even K, and whose starting heads are constant,
// inline or on unit 22 in turn; layer 81 has a format of its own. Week 2 skips the 81 layer
// records of week 1 and replaces an older week 2. The text rows are worked out with printf.
TEST(TarsolenBeyondOldLimits, EightyOneLayers) {
  const int NLAY = 81;
  auto layers_of = [](int KPER, float shift) {
    std::vector<Layer> v;
    for (int k = 1; k <= NLAY; ++k)
      v.push_back({1, KPER, 1.f, 1.f, "            HEAD", 2, 1, k,
                   {static_cast<float>(k) + shift, static_cast<float>(k) + shift + 0.5f}});
    return v;
  };
  std::vector<std::string> IBOUND, STRT, expected;
  char text[64];
  for (int k = 1; k <= NLAY; ++k) {
    if (k % 2 == 0) {
      IBOUND.push_back(int_control(20, "(2I3)"));
      IBOUND.push_back("  1  1");
    } else {
      IBOUND.push_back(int_control(0, ""));
    }
    if (k == NLAY) {
      STRT.push_back(control(22, "(F8.3)"));
      expected.push_back("  81.000");
      expected.push_back("  81.500");
    } else if (k % 3 == 0) {
      STRT.push_back(control(0, "(2F6.1)"));
    } else if (k % 3 == 1) {
      STRT.push_back(control(20, "(2F6.1)"));
      STRT.push_back("   9.0   9.5");
    } else {
      STRT.push_back(control(22, "(2F6.1)"));
      std::snprintf(text, sizeof text, "%6.1f%6.1f", k + 0.0, k + 0.5);
      expected.push_back(text);
    }
  }
  TempDir dir;
  dir.write("modbas.inp", modbas(NLAY, 1, 2, IBOUND, STRT));
  dir.write("modohd.dat", framed(records_of(layers_of(1, 0.f))));
  dir.write("modhd.dat", framed(cat(records_of(layers_of(1, 100.f), 1), records_of(layers_of(1, 200.f), 2))));
  dir.write("run.mod", run_mod(2));

  auto r = run(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(dir.read("modihd.inp"), crlf(expected));
  EXPECT_EQ(dir.read("modhd.dat"),
            framed(cat(records_of(layers_of(1, 100.f), 1), records_of(layers_of(1, 0.f), 2))));
  EXPECT_EQ(dir.read("PAT.DAT"), pat(2));
}

// Beyond the old limits of 500 rows and columns: 501 x 501. The basic-package file gives
// layer 1's integers inline under (501I1) and its starting heads inline under (250F2.0), each
// row over three records; layer 2's starting heads go to unit 22 under (250F2.0). Week 2
// skips the two 501 x 501 layer records of week 1. Row I, column J of layer 2 holds the digit
// (7I + J) mod 10, so each written row is three records of "d." fields.
TEST(TarsolenBeyondOldLimits, FiveHundredAndOneRowsAndColumns) {
  const int N = 501;
  auto digit = [](int i, int j) { return (7 * i + j) % 10; };
  auto layer = [&](int KPER, int ilay, int shift) {
    std::vector<float> h;
    for (int i = 1; i <= N; ++i)
      for (int j = 1; j <= N; ++j) h.push_back(static_cast<float>((digit(i, j) + shift) % 10));
    return Layer{1, KPER, 1.f, 1.f, "            HEAD", N, N, ilay, h};
  };
  std::vector<std::string> IBOUND = {int_control(20, "(501I1)")}, STRT = {control(20, "(250F2.0)")};
  for (int i = 1; i <= N; ++i) {
    std::string ints, reals;
    for (int j = 1; j <= N; ++j) {
      ints += static_cast<char>('0' + (i + j) % 2);
      reals += std::to_string(digit(i, j)) + ".";
    }
    IBOUND.push_back(ints);
    STRT.insert(STRT.end(), {reals.substr(0, 500), reals.substr(500, 500), reals.substr(1000)});
  }
  IBOUND.push_back(int_control(0, ""));
  STRT.push_back(control(22, "(250F2.0)"));
  std::vector<std::string> expected;
  for (int i = 1; i <= N; ++i) {
    std::string row;
    for (int j = 1; j <= N; ++j) row += std::to_string(digit(i, j)) + ".";
    expected.insert(expected.end(), {row.substr(0, 500), row.substr(500, 500), row.substr(1000)});
  }
  const std::vector<Layer> week1 = {layer(1, 1, 3), layer(1, 2, 4)};
  const std::vector<Layer> now = {layer(1, 1, 5), layer(1, 2, 0)};
  TempDir dir;
  dir.write("modbas.inp", modbas(2, N, N, IBOUND, STRT));
  dir.write("modohd.dat", framed(records_of(now)));
  dir.write("modhd.dat", framed(records_of(week1)));
  dir.write("run.mod", run_mod(2));

  auto r = run(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, BANNER);
  EXPECT_TRUE(dir.read("modihd.inp") == crlf(expected)) << "the text rows of layer 2 differ";
  EXPECT_TRUE(dir.read("modhd.dat") == framed(cat(records_of(week1), records_of(now, 2))))
      << "the archive differs";
  EXPECT_EQ(dir.read("PAT.DAT"), pat(2));
}

TEST(TarsolenLimits, EightyLayersAndFiveHundredRowsAndColumnsFit) {
  // 80 layers of 1 row and 500 columns, all constant.
  {
    TempDir dir;
    std::vector<Layer> layers;
    for (int k = 1; k <= 80; ++k)
      layers.push_back({1, 1, 1.f, 1.f, "            HEAD", 500, 1, k,
                        std::vector<float>(500, static_cast<float>(k))});
    dir.write("modbas.inp", modbas(80, 1, 500, constant_ibound(80),
                                   std::vector<std::string>(80, control(0, ""))));
    dir.write("modohd.dat", framed(records_of(layers)));
    dir.write("run.mod", run_mod(1));
    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("modhd.dat"), framed(records_of(layers, 1)));
    EXPECT_EQ(dir.read("modihd.inp"), "");
  }
  // One layer of 500 rows and 500 columns, written under (500F2.0) one record per row.
  {
    TempDir dir;
    std::vector<float> heads(500 * 500);
    for (int i = 0; i < 500; ++i)
      for (int j = 0; j < 500; ++j) heads[static_cast<std::size_t>(i * 500 + j)] = static_cast<float>(i % 10);
    std::vector<Layer> layers = {{1, 1, 1.f, 1.f, "            HEAD", 500, 500, 1, heads}};
    dir.write("modbas.inp", modbas(1, 500, 500, constant_ibound(1), {control(-1, "(500F2.0)")}));
    dir.write("modohd.dat", framed(records_of(layers)));
    dir.write("run.mod", run_mod(1));
    auto r = run(dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> rows;
    for (int i = 0; i < 500; ++i) {
      std::string row;
      for (int j = 0; j < 500; ++j) row += std::to_string(i % 10) + ".";
      rows.push_back(row);
    }
    EXPECT_EQ(dir.read("modihd.inp"), crlf(rows));
    EXPECT_EQ(dir.read("modhd.dat"), framed(records_of(layers, 1)));
  }
}

// On a terminal the banner shows the same; the terminal turns each LF into CR LF.
TEST(TarsolenConsole, BannerOnATerminal) {
  TempDir dir;
  dir.write("modbas.inp", two_layer_model());
  dir.write("modohd.dat", framed(records_of(last_run())));
  dir.write("run.mod", run_mod(1));
  auto r = e2e::run_pty(TARSOLEN, dir.path(), {});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\r\n" + std::string(20, '*') + " Archiving MOFLOW Aquifer Heads V3.0 " +
                       std::string(21, '*') + "\r\r\n");
  EXPECT_EQ(dir.read("PAT.DAT"), pat(1));
}

// ---- real model files ---------------------------------------------------------------------

// MT3DMS problem 8 with its integer arrays' LOCAT changed from the model's own unit 1 to 20:
// 27 layers of 1 row and 50 columns on unit 90 under (12f12.0), five records per row.
TEST(TarsolenRealData, Mt3dmsProblem8WritesEveryLayerUnderItsFormat) {
  REQUIRE_REALDATA();
  std::string bas = e2e::slurp(REALDATA + "/mt3dms-p08/p8.bas");
  const std::string from = "\r\n         1         0(6x,20i3)";
  const std::string to = "\r\n        20         0(6x,20i3)";
  int changed = 0;
  for (auto p = bas.find(from); p != std::string::npos; p = bas.find(from, p + 1), ++changed)
    bas.replace(p, from.size(), to);
  ASSERT_EQ(changed, 27);
  const std::string heads = e2e::slurp(REALDATA + "/mt3dms-p08/p8.ufh.k");
  TempDir dir;
  dir.write("modbas.inp", bas);
  dir.write("modohd.dat", heads);
  dir.write("run.mod", run_mod(1));

  auto r = run(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, BANNER);
  // KPER of every saved record is 1, so the archive of week 1 is the head file itself.
  EXPECT_EQ(dir.read("modhd.dat"), heads);
  EXPECT_EQ(dir.read("PAT.DAT"), pat(1));

  std::vector<std::string> lines;
  std::string text = dir.read("modihd.inp");
  for (std::size_t p = 0, q; (q = text.find("\r\n", p)) != std::string::npos; p = q + 2)
    lines.push_back(text.substr(p, q - p));
  ASSERT_EQ(lines.size(), 27u * 5u);
  for (std::size_t n = 0; n < lines.size(); ++n)
    EXPECT_EQ(lines[n].size(), n % 5 == 4 ? 24u : 144u) << "line " << n + 1;
  // Layer 1: a head of 6.6638 in column 1, and 25 cells of HNOFLO -999 in its 50.
  EXPECT_EQ(lines[0].substr(0, 12), "          7.");
  int hnoflo = 0;
  for (std::size_t n = 0; n < 5; ++n)
    for (std::size_t f = 0; f + 12 <= lines[n].size(); f += 12)
      hnoflo += lines[n].substr(f, 12) == "       -999.";
  EXPECT_EQ(hnoflo, 25);
}

// MODFLOW-96 bcf2ss, unchanged: every array constant, so "modihd.inp" keeps its contents.
TEST(TarsolenRealData, Bcf2ssLeavesTheStartingHeadsAlone) {
  REQUIRE_REALDATA();
  std::vector<Layer> layers;
  for (int k = 1; k <= 2; ++k)
    layers.push_back({1, 1, 1.f, 1.f, "            HEAD", 15, 10, k, std::vector<float>(150, 3.25f)});
  TempDir dir;
  dir.write("modbas.inp", e2e::slurp(REALDATA + "/mf96-bcf2ss/bcf2ss.bas"));
  dir.write("modohd.dat", framed(records_of(layers)));
  dir.write("modhd.dat", framed(records_of(layers)));
  dir.write("modihd.inp", "kept\r\n");
  dir.write("run.mod", run_mod(2));

  auto r = run(dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(dir.read("modihd.inp"), "kept\r\n");
  EXPECT_EQ(dir.read("modhd.dat"), framed(cat(records_of(layers), records_of(layers, 2))));
  EXPECT_EQ(dir.read("PAT.DAT"), pat(2));
}

// MODPATH 3.2 demo-t, unchanged: starting heads on unit -65 with a blank format text, so the
// first layer written fails with F6981; the archive has received nothing.
TEST(TarsolenRealData, DemoTransientFailsOnItsBlankFormatText) {
  REQUIRE_REALDATA();
  TempDir dir;
  dir.write("modbas.inp", e2e::slurp(REALDATA + "/modpath32-demo/demo-t.bas"));
  dir.write("modohd.dat", e2e::slurp(REALDATA + "/modpath32-demo/demo-t.hed.k"));
  dir.write("run.mod", run_mod(1));

  auto r = run(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, report(io::Error::FormatNoParenthesis, "WRITE", "modihd.inp"));
  EXPECT_EQ(r.out, BANNER);
  EXPECT_EQ(dir.read("modihd.inp"), "");
  EXPECT_EQ(dir.read("modhd.dat"), framed({}));
  EXPECT_FALSE(dir.exists("PAT.DAT"));
}

}  // namespace
