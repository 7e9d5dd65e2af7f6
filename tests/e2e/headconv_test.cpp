// headconv: layout detection, listing, conversion into the suite's framing and back, the
// grid file and the check against a grid, on the real model files and on small made files of
// every layout; the user's whole path through brevonix; failures that leave no output.

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "headfile.hpp"
#include "output.hpp"

namespace {

using e2e::TempDir;

e2e::Result headconv(const TempDir& dir, const std::vector<std::string>& args) {
  return e2e::run(e2e::program("headconv"), dir.path(), "", args);
}

std::string rd(const std::string& rel) { return e2e::realdata_dir() + "/" + rel; }

using e2e::names_in;

// ---- made files, byte by byte, independent of headconv's writers ----------------------------

struct Made {
  std::string framing;  // "suite", "markers", "stream"
  bool be = false;
  bool dbl = false;
  std::string name() const {
    if (framing == "suite") return "suite";
    return framing + (be ? "-be" : "-le") + (dbl ? "-double" : "-single");
  }
};

struct Rec {
  int kstp, kper;
  double pertim, totim;
  std::string text;
  int ncol, nrow, ilay;
  std::vector<double> v;
};

std::string bytes_of(const void* p, std::size_t n, bool be) {
  std::string s(static_cast<const char*>(p), n);
  if (be) std::reverse(s.begin(), s.end());
  return s;
}
std::string i4(std::int32_t v, bool be) { return bytes_of(&v, 4, be); }
std::string real(double v, bool dbl, bool be) {
  if (dbl) return bytes_of(&v, 8, be);
  float f = static_cast<float>(v);
  return bytes_of(&f, 4, be);
}

std::string header_bytes(const Rec& r, bool dbl, bool be) {
  return i4(r.kstp, be) + i4(r.kper, be) + real(r.pertim, dbl, be) + real(r.totim, dbl, be) + r.text +
         i4(r.ncol, be) + i4(r.nrow, be) + i4(r.ilay, be);
}
std::string array_bytes(const Rec& r, bool dbl, bool be) {
  std::string s;
  for (double v : r.v) s += real(v, dbl, be);
  return s;
}
std::string marked(const std::string& rec, bool be) {
  return i4(static_cast<std::int32_t>(rec.size()), be) + rec + i4(static_cast<std::int32_t>(rec.size()), be);
}

std::string make(const Made& m, const std::vector<Rec>& recs) {
  if (m.framing == "suite") {
    std::vector<std::string> r;
    for (const Rec& x : recs) {
      r.push_back(header_bytes(x, false, false));
      r.push_back(array_bytes(x, false, false));
    }
    return e2e::framed(r);
  }
  std::string s;
  for (const Rec& x : recs) {
    std::string h = header_bytes(x, m.dbl, m.be), a = array_bytes(x, m.dbl, m.be);
    s += m.framing == "markers" ? marked(h, m.be) + marked(a, m.be) : h + a;
  }
  return s;
}

// The suite's framing of the records, single precision, as to-suite writes them.
std::string suite_of(const std::vector<Rec>& recs) { return make(Made{"suite"}, recs); }

const std::string kRight = "            HEAD";  // MODFLOW-2005
const std::string kLeft = "HEAD            ";   // MODFLOW 6

std::vector<Rec> two_layers(const std::string& text) {
  return {{1, 1, 0.5, 0.5, text, 3, 2, 1, {1.5, -2.25, 100.125, 1e30, -1e30, 7.0}},
          {1, 1, 0.5, 0.5, text, 3, 2, 2, {0.1, 0.2, 0.3, 99.75, -3.5, 12.0}}};
}

std::vector<Made> every_layout() {
  std::vector<Made> v{{"suite"}};
  for (const char* f : {"markers", "stream"})
    for (bool be : {false, true})
      for (bool dbl : {false, true}) v.push_back({f, be, dbl});
  return v;
}

// ---- layouts of made files ------------------------------------------------------------------

TEST(HeadconvLayouts, EveryLayoutByteOrderAndPrecisionIsDetectedAndConverted) {
  for (const Made& m : every_layout())
    for (const std::string& text : {kRight, kLeft}) {
      SCOPED_TRACE(m.name() + " TEXT '" + text + "'");
      TempDir dir;
      std::vector<Rec> recs = two_layers(text);
      dir.write("in.hds", make(m, recs));
      e2e::Result l = headconv(dir, {"list", "in.hds"});
      ASSERT_EQ(l.status, 0) << l.err;
      EXPECT_EQ(l.out.substr(0, l.out.find(' ', 8)), "layout: " + m.name());
      EXPECT_NE(l.out.find("NLAY 2 (from the records at the first saved time): 1 head sets"), std::string::npos)
          << l.out;
      e2e::Result t = headconv(dir, {"to-suite", "in.hds", "out.k"});
      ASSERT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(t.err, "");
      EXPECT_EQ(dir.read("out.k"), suite_of(recs));  // TEXT kept byte for byte
    }
}

TEST(HeadconvLayouts, FromSuiteWritesEveryLayoutAndTheWayBackIsExact) {
  for (const Made& m : every_layout()) {
    if (m.framing == "suite") continue;
    SCOPED_TRACE(m.name());
    TempDir dir;
    std::vector<Rec> recs = two_layers(kLeft);
    dir.write("in.k", suite_of(recs));
    std::vector<std::string> args{"from-suite", "in.k", "out.hds", "--layout", m.framing};
    if (m.be) args.push_back("--big-endian");
    if (m.dbl) args.push_back("--double");
    e2e::Result r = headconv(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    // the singles widened to double are the values of the made file rounded to single
    std::vector<Rec> widened = recs;
    for (Rec& x : widened)
      for (double& v : x.v) v = static_cast<float>(v);
    EXPECT_EQ(dir.read("out.hds"), make(m, widened));
    ASSERT_EQ(headconv(dir, {"to-suite", "out.hds", "back.k"}).status, 0);
    EXPECT_EQ(dir.read("back.k"), dir.read("in.k"));
  }
}

TEST(HeadconvLayouts, EmptySuiteFileHasNoRecords) {
  TempDir dir;
  dir.write("in.k", std::string("K\x82", 2));
  e2e::Result r = headconv(dir, {"list", "in.k"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 13), "layout: suite");
  // an empty selection is nothing to convert
  r = headconv(dir, {"to-suite", "in.k", "out.k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no record is selected"), std::string::npos) << r.err;
  EXPECT_FALSE(dir.exists("out.k"));
}

// The values of a record in the suite's framing, read mapped and through the buffer, for every
// count of cells from 1 to 100 (arrays of 4 to 400 bytes: one to four blocks, the last full or
// not), and written out by from-suite: the bytes as stored, every time.
TEST(HeadconvLayouts, SuiteArraysOfEveryLengthOverFourBlocksReadBackExactly) {
  TempDir dir;
  for (int cells = 1; cells <= 100; ++cells) {
    SCOPED_TRACE(std::to_string(cells) + " cells");
    Rec r{1, 1, 0.5, 0.5, kRight, cells, 1, 1, {}};
    for (int i = 0; i < cells; ++i) r.v.push_back(i * 1.5 + 0.25);
    dir.write("in.k", suite_of({r, r}));
    const std::string stored = array_bytes(r, false, false);
    for (bool map : {true, false}) {
      headconv::InFile in(dir.file("in.k"), map);
      headconv::RecordReader rd(in, headconv::Layout{headconv::Framing::Suite, false, false});
      headconv::Header h;
      for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(rd.next(h));
        std::string got(stored.size(), '\0');
        rd.read_array(got.data());
        EXPECT_EQ(got, stored) << (map ? "mapped" : "through the buffer");
      }
      EXPECT_FALSE(rd.next(h));
    }
    e2e::Result f = headconv(dir, {"from-suite", "in.k", "out.hds", "--layout", "markers"});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(dir.read("out.hds"), make(Made{"markers"}, {r, r}));
  }
}

// gfortran cuts records longer than its limit into subrecords; a small limit shows the rule.
TEST(HeadconvLayouts, SubrecordsAreReadAndWrittenAsGfortranFramesThem) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    Rec r{2, 3, 1.0, 4.0, kRight, 5, 1, 1, {1, 2, 3, 4, 5}};
    std::string a = array_bytes(r, false, be);  // 20 bytes: subrecords of 8, 8 and 4
    std::string hand = marked(header_bytes(r, false, be), be) + i4(-8, be) + a.substr(0, 8) + i4(8, be) +
                       i4(-8, be) + a.substr(8, 8) + i4(-8, be) + i4(4, be) + a.substr(16) + i4(-4, be);
    TempDir dir;
    dir.write("sub.hds", hand);
    e2e::Result t = headconv(dir, {"to-suite", "sub.hds", "out.k"});
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(dir.read("out.k"), suite_of({r}));

    // the writer with a limit of 8 bytes (the header goes in subrecords as well)
    {
      headconv::RawWriter w(dir.file("w.hds"), headconv::Layout{headconv::Framing::Markers, be, false}, 8);
      headconv::Header h;
      h.kstp = 2, h.kper = 3, h.pertim4 = 1, h.totim4 = 4, h.ncol = 5, h.nrow = 1, h.ilay = 1;
      std::memcpy(h.text, kRight.data(), 16);
      float v[5] = {1, 2, 3, 4, 5};
      w.record(h, v);
      w.close();
    }
    std::string w = dir.read("w.hds");
    EXPECT_EQ(w.substr(w.size() - hand.size() + 52), hand.substr(52));  // the array as by hand
    headconv::InFile in(dir.file("w.hds"));
    headconv::Summary s = headconv::scan(in, {headconv::Framing::Markers, be, false}, {});
    EXPECT_EQ(s.records, 1);

    // a continued subrecord whose trailing marker does not say so
    std::string wrong = hand;
    std::string plus8 = i4(8, be);
    wrong.replace(52 + 4 + 8 + 4 + 4 + 8, 4, plus8);
    dir.write("wrong.hds", wrong);
    t = headconv(dir, {"list", "wrong.hds", "--input-layout", be ? "markers-be-single" : "markers-le-single"});
    EXPECT_EQ(t.status, 1);
    EXPECT_NE(t.err.find("at byte 80: does not fit the layout"), std::string::npos) << t.err;
    EXPECT_NE(t.err.find("disagrees with its leading marker -8"), std::string::npos) << t.err;
  }
}

// ---- files that do not fit --------------------------------------------------------------------

TEST(HeadconvLayouts, DamagedFilesEndWithTheOffsetAndLeaveNoOutput) {
  std::vector<Rec> recs = two_layers(kRight);
  std::string markers = make({"markers", false, false}, recs);  // records of 52 + 32 bytes
  std::string stream = make({"stream", false, true}, recs);     // 52 + 48 bytes each
  std::string suite = suite_of(recs);
  std::string bad_twin = markers;
  bad_twin[84 + 4 + 44] = 45;  // the trailing header marker of record 2
  std::string bad_len = suite;
  bad_len[1 + 1 + 44] = 43;  // the trailing length byte of the first header
  struct Case {
    const char* what;
    std::string bytes;
    std::string expect;
  } cases[] = {
      {"empty", "", "at byte 0: the file is empty"},
      {"cut in a header", stream.substr(0, 100 + 30),
       "at byte 100: fits no head-file layout; read as stream-le-double, which fits longest: the file ends inside "
       "the header of record 2: 30 bytes remain of 52"},
      {"cut in an array", stream.substr(0, 100 + 52 + 20),
       "at byte 152: fits no head-file layout; read as stream-le-double, which fits longest: the file ends inside "
       "the array of record 2"},
      {"cut in a marker", markers.substr(0, markers.size() - 2),
       "at byte 164: fits no head-file layout; read as markers-le-single, which fits longest: the file ends inside "
       "the marker of the array of record 2"},
      {"marker unlike its twin", bad_twin,
       "at byte 132: fits no head-file layout; read as markers-le-single, which fits longest: the trailing marker "
       "45 of the header of record 2 disagrees with its leading marker 44 at byte 84"},
      {"suite length byte unlike its twin", bad_len,
       "at byte 46: fits no head-file layout; read as suite, which fits longest: trailing length byte 43 differs "
       "from its leading byte 44 (at byte 1) in the header of record 1"},
      {"suite without its end byte", suite.substr(0, suite.size() - 1),
       "at byte 145: fits no head-file layout; read as suite, which fits longest: the file ends without the "
       "end-of-file byte 130"},
      {"text file", "3\r\nmodel\r\n", "is a text file, not a binary array file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.hds", c.bytes);
    dir.write("out.k", "old contents");
    e2e::Result r = headconv(dir, {"to-suite", "in.hds", "out.k"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("headconv: in.hds: " + c.expect), std::string::npos) << r.err;
    EXPECT_EQ(dir.read("out.k"), "old contents");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.hds", "out.k"}));
    r = headconv(dir, {"list", "in.hds"});
    EXPECT_EQ(r.status, 1);
  }
}

// Three records of 2 MB, 1000 by 500 cells: from-suite's buffer holds one record and 1 MB
// besides, so that each record is written out before the values of the next are read.
std::vector<Rec> records_over_the_buffer() {
  std::vector<Rec> recs;
  for (int ilay = 1; ilay <= 3; ++ilay) {
    Rec r{1, 1, 0.5, 0.5, kRight, 1000, 500, ilay, {}};
    r.v.assign(500000, 12.5 * ilay);
    recs.push_back(std::move(r));
  }
  return recs;
}

// from-suite writes each record as it reads it: a fault of the input, wherever it is found, is
// told as a scan of the whole file tells it, and what was written is removed (an older file of
// the output's name kept); when the output cannot be made either, the input's fault is told.
TEST(HeadconvLayouts, FromSuiteOfADamagedFileTellsTheFaultAndLeavesNoOutput) {
  std::vector<Rec> recs = two_layers(kRight);
  const std::string suite = suite_of(recs);  // records of 46 + 26 bytes from byte 1, the end byte at 145
  std::vector<Rec> regridded = recs;
  regridded[1].ncol = 2;
  regridded[1].nrow = 3;
  std::string spoiled = suite;
  spoiled[144] = 23;  // the trailing length byte of the second array
  // the first records written out before the fault in the last
  std::string large = suite_of(records_over_the_buffer());
  large[large.size() - 2] = 5;  // the trailing length byte of the last block (of 128 bytes)
  const std::string fault = "not in the suite's framing: ";
  struct Case {
    const char* what;
    std::string bytes;
    std::string expect;
  } cases[] = {
      {"a file of markers", make(Made{"markers"}, recs),
       "at byte 0: " + fault + "the first byte is 44, not the byte K (75) that begins the suite's framing (the "
       "file fits markers-le-single)"},
      {"a text file", "3\r\nmodel\r\n", "is a text file, not a binary array file"},
      {"a record of another grid", suite_of(regridded),
       "at byte 73: " + fault + "record 2 (TEXT 'HEAD') has NCOL 2 x NROW 3, record 1 of the same TEXT has 3 x 2"},
      {"a length byte unlike its twin", spoiled,
       "at byte 144: " + fault + "trailing length byte 23 differs from its leading byte 24 (at byte 119) in the "
       "array of record 2"},
      {"no end byte", suite.substr(0, suite.size() - 1),
       "at byte 145: " + fault + "the file ends without the end-of-file byte 130"},
      {"bytes after the end byte", suite + "xy", "at byte 146: " + fault + "2 bytes follow the end-of-file byte 130"},
      {"a length byte unlike its twin after a record written out", large,
       "at byte " + std::to_string(large.size() - 2) + ": " + fault + "trailing length byte 5 differs from its "
       "leading byte 128 (at byte " + std::to_string(large.size() - 131) + ") in the array of record 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("in.k", c.bytes);
    dir.write("out.hds", "old contents");
    e2e::Result r = headconv(dir, {"from-suite", "in.k", "out.hds", "--layout", "markers"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("headconv: in.k: " + c.expect, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.read("out.hds"), "old contents");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.k", "out.hds"}));
    e2e::Result nodir = headconv(dir, {"from-suite", "in.k", "nodir/out.hds", "--layout", "stream"});
    EXPECT_EQ(nodir.status, 1);
    EXPECT_EQ(nodir.err, r.err);
  }
}

// A file cut at any byte: only a cut between layer records leaves a file that fits (fewer
// records); every other cut names the offset. Any byte of a header spoiled: a clean end either
// way, never a crash.
TEST(HeadconvLayouts, EveryCutAndEverySpoiledHeaderByteEndsCleanly) {
  std::vector<Rec> recs = {{1, 1, 1, 1, kRight, 1, 1, 1, {5.0}}, {1, 1, 1, 1, kRight, 1, 1, 2, {6.0}}};
  for (const Made& m : {Made{"suite"}, Made{"markers", true, true}, Made{"stream", false, false}}) {
    SCOPED_TRACE(m.name());
    std::string whole = make(m, recs);
    std::string first = make(m, {recs[0]});
    std::size_t boundary = m.framing == "suite" ? std::string::npos : first.size();
    TempDir dir;
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      dir.write("in.hds", whole.substr(0, cut));
      e2e::Result r = headconv(dir, {"list", "in.hds", "--input-layout", m.name()});
      if (cut == boundary) {
        EXPECT_EQ(r.status, 0) << r.err;
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("headconv: in.hds: at byte ", 0), 0u) << r.err;
      }
    }
    if (m.framing != "markers") continue;  // the header's fields are read alike in every layout
    for (std::size_t i = 0; i < 52u; ++i) {
      SCOPED_TRACE("header byte " + std::to_string(i));
      std::string spoiled = whole;
      spoiled[4 + i] = static_cast<char>(spoiled[4 + i] ^ 0xA5);
      dir.write("in.hds", spoiled);
      e2e::Result r = headconv(dir, {"to-suite", "in.hds", "out.k"});
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
      if (r.status == 1) {
        EXPECT_EQ(r.err.rfind("headconv: in.hds: ", 0), 0u) << r.err;
        EXPECT_FALSE(dir.exists("out.k"));
      }
      std::remove(dir.file("out.k").c_str());
    }
  }
}

TEST(HeadconvLayouts, ValueBeyondSingleRangeNamesRecordAndCellAndWritesNothing) {
  std::vector<Rec> recs = two_layers(kLeft);
  recs[1].v[4] = 1e39;  // record 2, row 2, column 2
  TempDir dir;
  dir.write("in.hds", make({"stream", false, true}, recs));
  e2e::Result r = headconv(dir, {"to-suite", "in.hds", "out.k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "headconv: in.hds: at byte 184: record 2 (KSTP 1, KPER 1, ILAY 2), cell of row 2 and column 2: the "
            "value 1e+39 is beyond the single-precision range\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.hds"});

  // infinities and NaNs stay what they are; the largest doubles that round to FLT_MAX pass
  recs[1].v[4] = std::numeric_limits<double>::infinity();
  recs[1].v[3] = std::numeric_limits<double>::quiet_NaN();
  recs[1].v[2] = -static_cast<double>(std::numeric_limits<float>::max());
  dir.write("in.hds", make({"stream", false, true}, recs));
  r = headconv(dir, {"to-suite", "in.hds", "out.k"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> k = e2e::unframe(dir.read("out.k"));
  ASSERT_EQ(k.size(), 4u);
  EXPECT_TRUE(std::isinf(e2e::real_at(k[3], 4)));
  EXPECT_TRUE(std::isnan(e2e::real_at(k[3], 3)));
  EXPECT_EQ(e2e::real_at(k[3], 2), -std::numeric_limits<float>::max());
}

// One record whose counts read the same size either way round: NCOL 256 x NROW 65536
// little-endian, 65536 x 256 big-endian.
TEST(HeadconvLayouts, FileThatFitsTwoLayoutsAsksForTheChoice) {
  std::string s = std::string("\x01\x00\x00\x01\x01\x00\x00\x01", 8) + std::string(8, '\0') + kRight +
                  std::string("\x00\x01\x00\x00\x00\x00\x01\x00\x01\x00\x00\x01", 12);
  s.append(std::size_t(4) << 24, '\0');
  TempDir dir;
  dir.write("two.hds", s);
  e2e::Result r = headconv(dir, {"to-suite", "two.hds", "out.k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "headconv: two.hds: fits 2 layouts, stream-le-single and stream-be-single: choose one with "
            "--input-layout stream-le-single or --input-layout stream-be-single\n");
  EXPECT_FALSE(dir.exists("out.k"));
  r = headconv(dir, {"list", "two.hds", "--input-layout", "stream-be-single"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  65536    256 "), std::string::npos) << r.out;
}

// ---- the command line -----------------------------------------------------------------------

TEST(HeadconvCommandLine, UsageErrorsExitTwoAndHelpAndVersionZero) {
  TempDir dir;
  dir.write("in.k", suite_of(two_layers(kRight)));
  std::vector<std::vector<std::string>> bad = {
      {},
      {"convert", "in.k"},
      {"list"},
      {"list", "in.k", "extra"},
      {"to-suite", "in.k"},
      {"from-suite", "in.k", "out.hds"},
      {"from-suite", "in.k", "out.hds", "--layout", "tape"},
      {"list", "in.k", "--periods", "3-1"},
      {"list", "in.k", "--periods", "x"},
      {"list", "in.k", "--input-layout", "markers"},
      {"list", "in.k", "--nlay", "0"},
      {"list", "in.k", "--nlay", "2", "--bas", "m.bas"},
      {"check", "in.k"},
      {"list", "in.k", "--bogus"},
  };
  for (const auto& args : bad) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    e2e::Result r = headconv(dir, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err, "");
    EXPECT_FALSE(dir.exists("out.hds"));
  }
  e2e::Result h = headconv(dir, {"--help"});
  EXPECT_EQ(h.status, 0);
  for (const char* cmd : {"list", "to-suite", "from-suite", "grid", "check"})
    EXPECT_NE(h.out.find(cmd), std::string::npos) << cmd;
  h = headconv(dir, {"to-suite", "--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_NE(h.out.find("--last-step"), std::string::npos);
  e2e::Result v = headconv(dir, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.substr(0, 9), "headconv ");
  e2e::Result m = headconv(dir, {"list", "missing.hds"});
  EXPECT_EQ(m.status, 1);
  EXPECT_EQ(m.err, "headconv: missing.hds: cannot read: No such file or directory\n");
}

TEST(HeadconvCommandLine, OutputInAMissingDirectoryFailsCleanly) {
  TempDir dir;
  dir.write("in.k", suite_of(two_layers(kRight)));
  e2e::Result r = headconv(dir, {"from-suite", "in.k", "nodir/out.hds", "--layout", "stream"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("headconv: nodir/out.hds: cannot create: No such file or directory"), std::string::npos)
      << r.err;
  r = headconv(dir, {"to-suite", "in.k", "nodir/out.k"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("headconv: nodir/out.k: run-time error F6416: OPEN"), std::string::npos) << r.err;
  // a name the record I/O library would cut short
  std::string longname(240, 'n');
  r = headconv(dir, {"to-suite", "in.k", longname});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("the name is too long"), std::string::npos) << r.err;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.k"});
}

// A file over 100 MB shows its progress on standard error when that is a terminal, and only then.
TEST(HeadconvCommandLine, ProgressLineOnlyOnATerminalForLargeFiles) {
  TempDir dir;
  Rec r{1, 1, 1, 1, kRight, 5000, 5001, 1, {}};
  std::string big = header_bytes(r, false, false);
  big.append(std::size_t(4) * 5000 * 5001, '\0');
  ASSERT_GT(big.size(), 100'000'000u);
  dir.write("big.hds", big);
  big.clear();
  e2e::Result t = e2e::run_pty(e2e::program("headconv"), dir.path(), {}, {"to-suite", "big.hds", "big.k"});
  ASSERT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find("\rheadconv: to-suite big.hds: 100%"), std::string::npos) << t.out;
  e2e::Result p = headconv(dir, {"to-suite", "big.hds", "big2.k"});
  ASSERT_EQ(p.status, 0);
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(e2e::slurp(dir.file("big.k")), e2e::slurp(dir.file("big2.k")));
  // and a small file shows none on a terminal
  dir.write("small.hds", make({"stream", false, false}, two_layers(kRight)));
  t = e2e::run_pty(e2e::program("headconv"), dir.path(), {}, {"to-suite", "small.hds", "small.k"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out.find("%"), std::string::npos) << t.out;
}

// ---- selections -----------------------------------------------------------------------------

// One layer, three stress periods: period 1 saved at steps 1 and 2, period 2 at step 5 in
// HEAD and DRAWDOWN, period 3 at steps 1 to 3.
std::vector<Rec> periods_file() {
  std::vector<Rec> v;
  auto add = [&](int kstp, int kper, const std::string& text) {
    double x = kper * 10 + kstp;
    v.push_back({kstp, kper, 1.0 * kstp, 10.0 * kper + kstp, text, 2, 1, 1, {x, -x}});
  };
  add(1, 1, kRight);
  add(2, 1, kRight);
  add(5, 2, kRight);
  add(5, 2, "        DRAWDOWN");
  add(1, 3, kRight);
  add(2, 3, kRight);
  add(3, 3, kRight);
  return v;
}

TEST(HeadconvSelections, LastStepTextAndPeriodsKeepTheRightRecords) {
  std::vector<Rec> all = periods_file();
  auto pick = [&](std::vector<int> idx) {
    std::vector<Rec> v;
    for (int i : idx) v.push_back(all[static_cast<std::size_t>(i)]);
    return v;
  };
  // sets of one layer, unless the first time selected holds HEAD and DRAWDOWN (no sets)
  struct Case {
    std::vector<std::string> opts;
    std::vector<int> kept;
    bool sets = true;
  } cases[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6}},
      {{"--last-step"}, {1, 2, 3, 6}},
      {{"--text", "head"}, {0, 1, 2, 4, 5, 6}},
      {{"--text", "DRAWDOWN"}, {3}},
      {{"--last-step", "--text", "HEAD"}, {1, 2, 6}},
      {{"--periods", "2-3"}, {2, 3, 4, 5, 6}, false},
      {{"--periods", "3"}, {4, 5, 6}},
      {{"--periods", "1-2", "--last-step", "--text", "HEAD"}, {1, 2}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.opts) joined += a + " ";
    SCOPED_TRACE(joined);
    TempDir dir;
    dir.write("in.hds", make({"markers", true, false}, all));
    std::vector<std::string> args{"to-suite", "in.hds", "out.k"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    e2e::Result r = headconv(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dir.read("out.k"), suite_of(pick(c.kept)));
    // list shows the same records, numbered as sets of one layer
    args = {"list", "in.hds"};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    r = headconv(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t rows = 0;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line) && line.rfind(" record ", 0) != 0) {  // the lines before the table
    }
    while (std::getline(lines, line)) {
      const Rec& x = all[static_cast<std::size_t>(c.kept.at(rows))];
      ++rows;
      std::istringstream f(line);
      long rec, kstp, kper;
      std::string set;
      f >> rec >> set >> kstp >> kper;
      EXPECT_EQ(rec, static_cast<long>(rows));
      EXPECT_EQ(set, c.sets ? std::to_string(rows) : "-");
      EXPECT_EQ(kstp, x.kstp);
      EXPECT_EQ(kper, x.kper);
    }
    EXPECT_EQ(rows, c.kept.size());
  }
  TempDir dir;
  dir.write("in.hds", make({"stream", false, false}, all));
  e2e::Result r = headconv(dir, {"to-suite", "in.hds", "out.k", "--text", "CONCENTRATION"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no record is selected"), std::string::npos);
  EXPECT_FALSE(dir.exists("out.k"));
}

TEST(HeadconvSelections, ListLeavesInactiveValuesOutAndCountsThem) {
  TempDir dir;
  std::vector<Rec> recs = two_layers(kLeft);
  recs[1].v[3] = -999.0;
  dir.write("in.hds", make({"stream", false, true}, recs));
  e2e::Result r = headconv(dir, {"list", "in.hds", "--inactive", "-999"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[3].substr(rows[3].size() - 42), "           -2.25         100.125         2");
  EXPECT_EQ(rows[4].substr(rows[4].size() - 42), "            -3.5              12         1");
}

// ---- grid and check -------------------------------------------------------------------------

TEST(HeadconvGrid, WritesTheThreeLinesBrevonixReads) {
  TempDir dir;
  std::vector<Rec> recs = two_layers(kLeft);
  dir.write("in.hds", make({"stream", false, true}, recs));
  e2e::Result r = headconv(dir, {"grid", "in.hds", "model.bas"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("model.bas"),
            "Grid of in.hds written by headconv\r\nNLAY from the records at the first saved time, NROW and NCOL "
            "from the first head set\r\n         2         2         3\r\n");
  r = headconv(dir, {"grid", "in.hds", "--nlay", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(r.out.size() - 32), "         1         2         3\r\n");

  // records of the first set on other grids
  recs[1].ncol = 2;
  recs[1].nrow = 3;
  recs[1].text = "   CONCENTRATION";
  dir.write("odd.hds", make({"stream", false, true}, recs));
  r = headconv(dir, {"grid", "odd.hds", "odd.bas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "headconv: odd.hds: the records of the first head set do not all have the same NROW and NCOL:\n"
            "  record 2 (ILAY 2): NROW 3, NCOL 2; record 1: NROW 2, NCOL 3\n");
  EXPECT_FALSE(dir.exists("odd.bas"));
}

TEST(HeadconvCheck, ReportsWhatDoesNotFitTheGrid) {
  TempDir dir;
  // two sets of two layers, 3 x 2, saved at KPER 1 KSTP 1 and 2, then KPER 2 KSTP 1
  std::vector<Rec> recs;
  for (auto [kstp, kper] : {std::pair{1, 1}, {2, 1}, {1, 2}})
    for (int l = 1; l <= 2; ++l) recs.push_back({kstp, kper, 1, 1, kRight, 3, 2, l, {1, 2, 3, 4, 5, 6}});
  dir.write("in.hds", make({"markers", false, false}, recs));
  dir.write("good.bas", e2e::basic_package(2, 2, 3));
  e2e::Result r = headconv(dir, {"check", "in.hds", "good.bas"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "layout: markers-le-single (sequential records with 4-byte markers, little-endian, single precision)\n"
            "grid of good.bas: NLAY 2, NROW 2, NCOL 3\n"
            "6 layer records: 3 head sets of 2\n"
            "   set   KSTP   KPER\n"
            "     1      1      1\n"
            "     2      2      1\n"
            "     3      1      2\n"
            "  KPER  time steps  sets\n"
            "     1           2  1-2\n"
            "     2           1  3\n"
            "every record fits the grid of good.bas\n");

  dir.write("cols.bas", e2e::basic_package(2, 2, 2));
  r = headconv(dir, {"check", "in.hds", "cols.bas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("does not fit the grid of cols.bas:\n  record 1 (set 1, KSTP 1, KPER 1, ILAY 1): NCOL 3, "
                       "the grid file says 2\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err, "headconv: in.hds: 6 things do not fit the grid of cols.bas\n");

  dir.write("lays.bas", e2e::basic_package(4, 2, 3));
  r = headconv(dir, {"check", "in.hds", "lays.bas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("record 3 (set 1, KSTP 2, KPER 1, ILAY 1): taken as layer 3 of its set, but its ILAY is 1"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("record 3 (set 1, KSTP 2, KPER 1, ILAY 1): saved at another time than layer 1 of its set"),
            std::string::npos);
  EXPECT_NE(r.out.find("the last 2 records do not fill a head set of NLAY 4 records"), std::string::npos);
}

// ---- the real model files -------------------------------------------------------------------

struct RealFile {
  const char* path;
  const char* layout;
  int records;
  const char* from_suite;  // the way back to the original bytes ("" for double precision)
};

const RealFile kReal[] = {
    {"mf96-fhb/fhb.hd", "markers-be-single", 20, "markers --big-endian"},
    {"mf96-tlkp1/tlkp1.ddn", "markers-be-single", 43, "markers --big-endian"},
    {"mf2k-fhb/fhb.hds", "stream-le-single", 20, "stream"},
    {"modpath32-demo/demo-s.hed", "markers-be-single", 5, "markers --big-endian"},
    {"modpath32-demo/demo-t.hed", "markers-be-single", 50, "markers --big-endian"},
    {"modpath50-demo/demo-s.hed", "stream-le-single", 5, "stream"},
    {"modpath50-demo/demo-t.hed", "stream-le-single", 50, "stream"},
    {"mt3dms-p02/p2.ufh", "markers-le-single", 1, "markers"},
    {"mt3dms-p04/p4.ufh", "markers-le-single", 1, "markers"},
    {"mt3dms-p07/p7.ufh", "markers-le-single", 8, "markers"},
    {"mt3dms-p08/p8.ufh", "markers-le-single", 27, "markers"},
    {"mt3dms-p10/p10.ufh", "markers-le-single", 4, "markers"},
    {"mp6-example/EXAMPLE.HED", "stream-le-single", 60, "stream"},
    {"mf6-twri/twri.hds", "stream-le-double", 3, ""},
    {"mf6-bcf2ss/bcf2ss.hds", "stream-le-double", 4, ""},
    {"mf2005-testsfr2/testsfr2.hds", "stream-le-double", 12, ""},
};

std::int32_t int_at(const std::string& rec, std::size_t off) {
  std::int32_t v;
  std::memcpy(&v, rec.data() + off, 4);
  return v;
}

TEST(HeadconvRealData, EveryFileIsDetectedConvertedListedAndWrittenBack) {
  REQUIRE_REALDATA();
  for (const RealFile& f : kReal) {
    SCOPED_TRACE(f.path);
    TempDir dir;
    e2e::Result l = headconv(dir, {"list", rd(f.path)});
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.out.substr(0, l.out.find(' ', 8)), std::string("layout: ") + f.layout);

    e2e::Result t = headconv(dir, {"to-suite", rd(f.path), "out.k"});
    ASSERT_EQ(t.status, 0) << t.err;
    std::string k = dir.read("out.k");
    bool single = *f.from_suite != '\0';
    if (single) {
      EXPECT_EQ(k, e2e::slurp(rd(std::string(f.path) + ".k")));
    }

    // list agrees with the headers of the suite's copy, row by row
    std::vector<std::string> recs = e2e::unframe(k);
    ASSERT_EQ(recs.size(), 2u * static_cast<std::size_t>(f.records));
    std::istringstream lines(l.out);
    std::string line;
    while (std::getline(lines, line) && line.rfind(" record ", 0) != 0) {  // the lines before the table
    }
    int row = 0;
    while (std::getline(lines, line)) {
      const std::string& h = recs[2 * static_cast<std::size_t>(row)];
      ++row;
      std::istringstream fields(line);
      std::string rec, set, kstp, kper, pertim, totim, text;
      fields >> rec >> set >> kstp >> kper >> pertim >> totim;
      EXPECT_EQ(rec, std::to_string(row));
      EXPECT_EQ(std::stol(kstp), int_at(h, 0));
      EXPECT_EQ(std::stol(kper), int_at(h, 4));
      EXPECT_FLOAT_EQ(std::stof(pertim), e2e::real_at(h, 2));
      EXPECT_FLOAT_EQ(std::stof(totim), e2e::real_at(h, 3));
      std::size_t q = line.find('\'');
      ASSERT_NE(q, std::string::npos);
      EXPECT_EQ(line.substr(q + 1, 16), h.substr(16, 16));
      std::istringstream rest(line.substr(q + 18));
      long ncol, nrow, ilay;
      rest >> ncol >> nrow >> ilay;
      EXPECT_EQ(ncol, int_at(h, 32));
      EXPECT_EQ(nrow, int_at(h, 36));
      EXPECT_EQ(ilay, int_at(h, 40));
    }
    EXPECT_EQ(row, f.records);

    if (single) {
      std::vector<std::string> args{"from-suite", rd(std::string(f.path) + ".k"), "back.hds", "--layout"};
      std::istringstream opts(f.from_suite);
      for (std::string w; opts >> w;) args.push_back(w);
      e2e::Result b = headconv(dir, args);
      ASSERT_EQ(b.status, 0) << b.err;
      EXPECT_EQ(dir.read("back.hds"), e2e::slurp(rd(f.path)));
    }
  }
}

TEST(HeadconvRealData, SetNumbersFollowTheWayBrevonixCountsSets) {
  REQUIRE_REALDATA();
  TempDir dir;
  // drawdowns of layer 2 at 39 steps, then layers 1 to 4 at step 40: NLAY cannot be inferred
  e2e::Result r = headconv(dir, {"list", rd("mf96-tlkp1/tlkp1.ddn")});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("NLAY unknown (the 1 records saved at the first time (KSTP 1, KPER 1) have ILAY 2, not the "
                       "layers 1 to n in order)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n      1     -      1      1 "), std::string::npos);
  r = headconv(dir, {"grid", rd("mf96-tlkp1/tlkp1.ddn")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("give it with --nlay N or --bas FILE"), std::string::npos) << r.err;
  // with its basic-package file, sets of 4: ten sets and three records left over
  r = headconv(dir, {"list", rd("mf96-tlkp1/tlkp1.ddn"), "--bas", rd("mf96-tlkp1/tlkp1.bas")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("10 head sets of 4 layer records, and 3 records that do not fill a set"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n     40    10     40      1 "), std::string::npos);
  EXPECT_NE(r.out.find("\n     41     -     40      1 "), std::string::npos);

  // demo-t: set 1 is period 1, sets 2 to 9 the steps of period 2, set 10 period 3
  r = headconv(dir, {"check", rd("modpath32-demo/demo-t.hed"), rd("modpath32-demo/demo-t.bas")});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("  KPER  time steps  sets\n     1           1  1\n     2           8  2-9\n     3           1  10\n"),
            std::string::npos)
      << r.out;
  // a basic-package file of MODFLOW-2000 and later has no grid line; the grid file of headconv does
  r = headconv(dir, {"check", rd("mp6-example/EXAMPLE.HED"), rd("mp6-example/EXAMPLE.BA6")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("EXAMPLE.BA6: the third line does not begin with three counts NLAY NROW NCOL"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("headconv grid writes the three lines from the head file"), std::string::npos);
  ASSERT_EQ(headconv(dir, {"grid", rd("mp6-example/EXAMPLE.HED"), "example.bas"}).status, 0);
  r = headconv(dir, {"check", rd("mp6-example/EXAMPLE.HED"), "example.bas"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("grid of example.bas: NLAY 5, NROW 25, NCOL 25\n60 layer records: 12 head sets of 5\n"),
            std::string::npos)
      << r.out;
  // a grid file of 26 columns for the 27 of the heads, and 4 layers for 5
  dir.write("bad.bas", e2e::basic_package(4, 27, 26));
  r = headconv(dir, {"check", rd("modpath32-demo/demo-t.hed"), "bad.bas"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("NCOL 27, the grid file says 26"), std::string::npos);
  EXPECT_NE(r.out.find("taken as layer 1 of its set, but its ILAY is 5"), std::string::npos);
  EXPECT_NE(r.out.find("the last 2 records do not fill a head set of NLAY 4 records"), std::string::npos);
}

// ---- the whole path of a user ---------------------------------------------------------------

// The MODFLOW 6 file read here on its own: stream, 52-byte headers, doubles rounded to single.
std::vector<std::string> mf6_as_suite_records(const std::string& bytes) {
  std::vector<std::string> recs;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::int32_t ncol = int_at(bytes, at + 40), nrow = int_at(bytes, at + 44);
    double pertim, totim;
    std::memcpy(&pertim, bytes.data() + at + 8, 8);
    std::memcpy(&totim, bytes.data() + at + 16, 8);
    recs.push_back(e2e::header(int_at(bytes, at), int_at(bytes, at + 4), static_cast<float>(pertim),
                               static_cast<float>(totim), bytes.substr(at + 24, 16), ncol, nrow,
                               int_at(bytes, at + 48)));
    at += 52;
    std::vector<float> v;
    for (std::int32_t i = 0; i < ncol * nrow; ++i, at += 8) {
      double d;
      std::memcpy(&d, bytes.data() + at, 8);
      v.push_back(static_cast<float>(d));
    }
    recs.push_back(e2e::reals(v));
  }
  return recs;
}

// Fw.d of a value whose stored digits are not at a tie of the last decimal (checked): no
// leading zero before the point, asterisks when too wide.
std::string fixed(float v, int w, int d) {
  EXPECT_NE(std::fmod(std::fabs(static_cast<double>(v)) * std::pow(10.0, d + 1), 10.0), 5.0);
  return e2e::fixed_field(v, w, d);
}

TEST(HeadconvUserPath, Modflow6HeadsThroughBrevonixTasks5And3) {
  REQUIRE_REALDATA();
  // bcf2ss: two layers of 10 x 15, saved once in each of two stress periods
  TempDir dir;
  ASSERT_EQ(headconv(dir, {"to-suite", "--last-step", rd("mf6-bcf2ss/bcf2ss.hds"), "model.hd"}).status, 0);
  e2e::Result g = headconv(dir, {"grid", rd("mf6-bcf2ss/bcf2ss.hds"), "model.bas"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(dir.read("model.bas").substr(dir.read("model.bas").size() - 32), "         2        10        15\r\n");
  std::vector<std::string> recs = mf6_as_suite_records(e2e::slurp(rd("mf6-bcf2ss/bcf2ss.hds")));
  ASSERT_EQ(recs.size(), 8u);
  EXPECT_EQ(dir.read("model.hd"), e2e::framed(recs));

  // task 5, set 2 (stress period 2): one line per cell, the key and both layers' heads
  dir.write("brevonix.dat", e2e::crlf({"5", "model", "2", "heads.arc"}));
  e2e::Result b = e2e::run(e2e::program("brevonix"), dir.path());
  ASSERT_EQ(b.status, 0) << b.err;
  std::string table = dir.read("heads.arc");
  std::string expected;
  for (int row = 1; row <= 10; ++row)
    for (int col = 1; col <= 15; ++col) {
      char key[16];
      std::size_t i = static_cast<std::size_t>((row - 1) * 15 + col - 1);
      std::snprintf(key, sizeof key, "%8d", row * 1000 + col);
      expected += key + fixed(e2e::real_at(recs[5], i), 10, 2) + fixed(e2e::real_at(recs[7], i), 10, 2) + "\r\n";
    }
  EXPECT_EQ(table, expected);

  // task 3: hydrographs of three cells over both periods
  dir.write("brevonix.dat", e2e::crlf({"3", "model", "2", "cells"}));
  dir.write("cells.whp", e2e::lf({"1 1 1", "2 5 8", "1 10 15"}));
  b = e2e::run(e2e::program("brevonix"), dir.path());
  ASSERT_EQ(b.status, 0) << b.err;
  std::string wp1 = dir.read("cells.wp1");
  std::string tail;
  for (int set = 1; set <= 2; ++set) {
    auto head = [&](int lay, int row, int col) {
      return fixed(e2e::real_at(recs[static_cast<std::size_t>(4 * (set - 1) + 2 * (lay - 1) + 1)],
                                static_cast<std::size_t>((row - 1) * 15 + col - 1)),
                   8, 2);
    };
    tail += " " + std::to_string(set) + head(1, 1, 1) + head(2, 5, 8) + head(1, 10, 15) + "\r\n";
  }
  ASSERT_GT(wp1.size(), tail.size());
  EXPECT_EQ(wp1.substr(wp1.size() - tail.size()), tail);
}

TEST(HeadconvUserPath, TarsolenArchiveOutToAStreamOfDoubles) {
  TempDir dir;
  std::string archive = std::string(SOURCE_DIR) + "/examples/expected/weekly/modhd.dat";
  e2e::Result r = headconv(dir, {"from-suite", archive, "weeks.hds", "--layout", "stream", "--double"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = headconv(dir, {"list", "weeks.hds"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 25), "layout: stream-le-double ");
  // the archive holds the weeks as stress periods 1 to 3, each a set of the model's layers
  std::vector<std::string> recs = e2e::unframe(e2e::slurp(archive));
  std::istringstream lines(r.out);
  std::string line;
  for (int skip = 0; skip < 3; ++skip) std::getline(lines, line);
  std::vector<long> weeks;
  std::size_t row = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    long rec, set, kstp, kper;
    f >> rec >> set >> kstp >> kper;
    EXPECT_EQ(kper, int_at(recs[2 * row], 4));
    ++row;
    if (weeks.empty() || weeks.back() != kper) weeks.push_back(kper);
  }
  EXPECT_EQ(row, recs.size() / 2);
  EXPECT_EQ(weeks, (std::vector<long>{1, 2, 3}));
  ASSERT_EQ(headconv(dir, {"to-suite", "weeks.hds", "back.k"}).status, 0);
  EXPECT_EQ(dir.read("back.k"), e2e::slurp(archive));
}


// ---- failed system calls, and a run killed at one ---------------------------------------------

// The calls by which a run opens, measures, maps, reads, writes, flushes, renames, removes and
// closes its files.
const char* const kFileCalls[] = {"openat", "read",   "pread64", "write",  "pwrite64",  "lseek",    "fstat",
                                  "newfstatat", "mmap", "munmap", "madvise", "fsync", "fdatasync", "rename",
                                  "renameat", "renameat2", "unlink", "unlinkat", "close", "ftruncate"};

// A run of one command on files of a fresh directory: its arguments name them as "@NAME".
struct FaultRun {
  std::string what;
  std::vector<std::pair<std::string, std::string>> inputs;  // name, bytes
  std::vector<std::string> args;
  std::string out;  // the file it writes, "" for none
  int status = 0;   // of the undisturbed run
  // the mapping of the head file refused in every run (no memory for it), so that it is read
  // through the buffer
  bool unmapped = false;
  // a run that succeeds with a note on standard error (what --salvage left out)
  bool tells = false;
};

// headconv under strace from the root directory (so that no call on the working directory is
// taken for one on the run's files), the file arguments made absolute; `inject` "" for none,
// the calls logged to `log` when it is given.
e2e::Result traced_headconv(const TempDir& dir, const FaultRun& run, const std::vector<std::string>& inject,
                            const std::string& log) {
  std::vector<std::string> argv = {e2e::program("headconv")};
  for (const std::string& a : run.args) argv.push_back(a.rfind('@', 0) == 0 ? dir.file(a.substr(1)) : a);
  return e2e::run_traced("/", "", argv, {std::begin(kFileCalls), std::end(kFileCalls)}, inject, log);
}

// Each call of an undisturbed run on its files (and on standard output and error) fails in
// turn with EIO (a write also with ENOSPC), and the run is killed at each in turn. Failed,
// the run ends with status 1 and one line naming the file and what failed, no output under
// its final name but a complete one, and no temporary file left; or the failure did not
// matter and the run gives what an undisturbed one gives, byte for byte. Killed, the output
// under its final name is absent or complete. A run that fails undisturbed (status 1, no
// output) fails disturbed too, with its own message or one about the failed call, and
// leaves no temporary file either.
void sweep_faults(const FaultRun& run) {
  SCOPED_TRACE(run.what);
  // what a run printed, its directory's name taken out
  auto printed = [](const TempDir& dir, std::string text) {
    for (std::size_t at; (at = text.find(dir.path())) != std::string::npos;) text.replace(at, dir.path().size(), "DIR");
    return text;
  };
  auto fill = [&run](const TempDir& dir) {
    for (const auto& [name, bytes] : run.inputs) dir.write(name, bytes);
  };
  std::vector<std::string> inputs;
  std::optional<std::string> old;  // an older file under the output's name, when there is one
  for (const auto& in : run.inputs) {
    inputs.push_back(in.first);
    if (in.first == run.out) old = in.second;
  }
  std::sort(inputs.begin(), inputs.end());

  TempDir logs, undisturbed;
  std::vector<std::string> refused;  // the mapping of the head file, when it is refused
  int refused_at = 0;                // which mmap call that is
  if (run.unmapped) {
    TempDir mapped;
    fill(mapped);
    traced_headconv(mapped, run, {}, logs.file("mapped"));
    std::istringstream log(logs.read("mapped"));
    int n = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("mmap(", 0) != 0) continue;
      ++n;
      if (line.find("<" + mapped.path() + "/") != std::string::npos) {
        refused.push_back("mmap:error=ENOMEM:when=" + std::to_string(n));
        refused_at = n;
      }
    }
    ASSERT_EQ(refused.size(), 1u) << "the head file is mapped once";
  }
  fill(undisturbed);
  e2e::Result want = traced_headconv(undisturbed, run, refused, logs.file("calls"));
  if (want.status != 0 && want.err.rfind("strace:", 0) == 0) GTEST_SKIP() << want.err;
  ASSERT_EQ(want.status, run.status) << want.err;
  ASSERT_EQ(want.err.empty(), run.status == 0 && !run.tells) << want.err;
  // the output as written (a grid file names the grid file its NLAY came from)
  const std::string output = run.out.empty() ? "" : printed(undisturbed, undisturbed.read(run.out));
  ASSERT_FALSE(run.status == 0 && run.out.empty() && want.out.empty()) << "a run that shows nothing";
  const std::vector<std::string> names = names_in(undisturbed.path());

  // the n-th call of its kind, for the calls on the run's files: those naming a file of the
  // directory, and the unmappings and advice on the mappings of its files; each with the file
  // a failure of it concerns (the output for its temporary file and its directory)
  struct FileCall {
    std::string call;
    int n;
    std::string file;
  };
  std::vector<FileCall> file_calls;
  std::map<std::string, int> count;
  std::map<std::string, std::string> mappings;  // address, file
  bool past_refusal = false;
  const std::string in_dir = undisturbed.path() + "/";
  std::istringstream log(logs.read("calls"));
  for (std::string line; std::getline(log, line);) {
    const std::string call = line.substr(0, line.find('('));
    if (std::find_if(std::begin(kFileCalls), std::end(kFileCalls), [&](const char* c) { return call == c; }) ==
        std::end(kFileCalls))
      continue;
    const int n = ++count[call];
    // the calls up to the refused mapping are those of the mapped run (and a run that fails
    // one of them makes other calls, of which the refusal would hit another)
    if (call == "mmap" && n == refused_at) past_refusal = true;
    if (run.unmapped && (!past_refusal || call == "mmap")) continue;
    std::string file;
    if (line.rfind("write(1<", 0) == 0) {
      file = "standard output";
    } else if (line.rfind("write(2<", 0) == 0) {
      file = "standard error";
    } else if (std::size_t at = line.find(in_dir); at != std::string::npos) {
      at += in_dir.size();
      file = line.substr(at, line.find_first_of(">\",)", at) - at);
      if (file.find(".headconv-") != std::string::npos) file = run.out;
    } else if (line.find("<" + undisturbed.path() + ">") != std::string::npos) {
      file = run.out;
    }
    if (call == "mmap" && !file.empty()) mappings[line.substr(line.rfind("= ") + 2)] = file;
    if (call == "munmap" || call == "madvise") {
      auto m = mappings.find(line.substr(call.size() + 1, line.find(',') - call.size() - 1));
      if (m != mappings.end()) file = m->second;
    }
    // under the sanitizers the mappings of their own runtime come in a varying number: the
    // n-th could be one of theirs, refused
    if (e2e::kSanitized && (call == "mmap" || call == "munmap" || call == "madvise")) continue;
    if (!file.empty()) file_calls.push_back({call, n, file});
  }
  ASSERT_GE(count["close"], 1);
  if (run.unmapped) {
    ASSERT_GE(count["pread64"], 1) << "the head file is read through the buffer";
  }

  for (const auto& [call, n, file] : file_calls) {
    std::vector<std::string> faults = {"error=EIO", "signal=KILL"};
    if (call == "write" || call == "pwrite64") faults.push_back("error=ENOSPC");
    for (const std::string& fault : faults) {
      SCOPED_TRACE(call + " number " + std::to_string(n) + " (" + file + "): " + fault);
      TempDir dir;
      fill(dir);
      std::vector<std::string> inject = refused;
      inject.push_back(call + ":" + fault + ":when=" + std::to_string(n));
      e2e::Result r = traced_headconv(dir, run, inject, "");
      const bool has_out = !run.out.empty() && dir.exists(run.out);
      if (has_out) {
        const std::string got = dir.read(run.out);
        if (got != old) {
          EXPECT_EQ(printed(dir, got), output) << "an incomplete output under its final name";
        }
      }
      if (fault == "signal=KILL") {
        EXPECT_EQ(r.status, 128 + 9) << r.err;
        continue;
      }
      if (r.status == 0 && run.status == 0) {
        EXPECT_EQ(printed(dir, r.out), printed(undisturbed, want.out));
        if (file != "standard error") {  // else the note may be lost
          EXPECT_EQ(printed(dir, r.err), printed(undisturbed, want.err));
        }
        EXPECT_EQ(names_in(dir.path()), names);
        continue;
      }
      EXPECT_EQ(r.status, 1) << r.err;
      // one line that names the file whose call failed and says what failed (unless that was
      // the message itself, or the run's own failure came first)
      const bool own_failure = run.status != 0 && printed(dir, r.err) == printed(undisturbed, want.err);
      if (file != "standard error" && !own_failure) {
        // a note told once the output was in place comes before a failure of standard output
        std::string err = r.err;
        if (run.tells && printed(dir, err).rfind(printed(undisturbed, want.err), 0) == 0)
          err.erase(0, err.find('\n') + 1);
        const std::string named = file == "standard output" ? file : dir.file(file);
        EXPECT_EQ(err.rfind("headconv: " + named + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << r.err;
        const std::string why = fault == "error=EIO" ? std::strerror(EIO) : std::strerror(ENOSPC);
        EXPECT_TRUE(err.find(why) != std::string::npos || err.find("run-time error F") != std::string::npos) << r.err;
      }
      // no temporary file stays behind
      std::vector<std::string> left = inputs;
      if (has_out && !old) left.push_back(run.out);
      std::sort(left.begin(), left.end());
      EXPECT_EQ(names_in(dir.path()), left);
    }
  }
}

// A MODFLOW 6 DIS file of 2 rows and 3 columns, DELC read from delc.txt beside it.
const char* const kSmallDis =
    "BEGIN OPTIONS\n XORIGIN 100\nEND OPTIONS\nBEGIN DIMENSIONS\n NLAY 1\n NROW 2\n NCOL 3\nEND DIMENSIONS\n"
    "BEGIN GRIDDATA\n DELR\n  INTERNAL\n 10 20 30\n DELC\n  OPEN/CLOSE delc.txt\nEND GRIDDATA\n";

// Two small records in 4-byte markers, and a grid file that fits them.
std::vector<std::pair<std::string, std::string>> small_markers() {
  return {{"in.hds", make(Made{"markers"}, two_layers(kRight))},
          {"model.bas", "grid\nof two layers\n         2         2         3\n"}};
}

// Two layers of 400 by 400 cells in the suite's framing: over one buffer of the reading, so
// that the records are read again from the file after the scan.
std::string large_suite_file() {
  std::vector<Rec> recs;
  for (int ilay = 1; ilay <= 2; ++ilay) {
    Rec r{1, 1, 0.5, 0.5, kRight, 400, 400, ilay, {}};
    for (int i = 0; i < 400 * 400; ++i) r.v.push_back((i * 7 + ilay) % 1009 * 0.25);
    recs.push_back(std::move(r));
  }
  return suite_of(recs);
}

TEST(HeadconvSystemFaults, ToSuite) {
  sweep_faults({"to-suite", small_markers(), {"to-suite", "@in.hds", "@out.k"}, "out.k"});
  // the second record holds a double beyond the single range: the output written so far is
  // removed
  std::vector<Rec> recs = two_layers(kRight);
  recs[1].v[3] = 1e300;
  sweep_faults({"to-suite of a value it cannot take", {{"in.hds", make(Made{"markers", false, true}, recs)}},
                {"to-suite", "@in.hds", "@out.k"}, "", 1});
}

TEST(HeadconvSystemFaults, FromSuiteToMarkers) {
  sweep_faults({"from-suite to markers", {{"in.k", large_suite_file()}},
                {"from-suite", "@in.k", "@out.hds", "--layout", "markers"}, "out.hds"});
}

TEST(HeadconvSystemFaults, FromSuiteToBigEndianDoubleStream) {
  // over an older file of that name, which stays as it is until the new one replaces it
  sweep_faults({"from-suite to a stream", {{"in.k", suite_of(two_layers(kRight))}, {"out.hds", "older\n"}},
                {"from-suite", "@in.k", "@out.hds", "--layout", "stream", "--big-endian", "--double"}, "out.hds"});
}

TEST(HeadconvSystemFaults, Grid) {
  sweep_faults({"grid, NLAY from the file", small_markers(), {"grid", "@in.hds", "@out.bas"}, "out.bas"});
  sweep_faults({"grid, NLAY from --bas", small_markers(), {"grid", "@in.hds", "@out.bas", "--bas", "@model.bas"},
                "out.bas"});
  sweep_faults({"grid to standard output", small_markers(), {"grid", "@in.hds"}, ""});
  sweep_faults({"grid of a DIS file", {{"model.dis", kSmallDis}}, {"grid", "@model.dis", "@out.bas"}, "out.bas"});
}

// coords: the DIS file, the files its arrays name, and grd3char.dat written.
TEST(HeadconvSystemFaults, Coords) {
  sweep_faults({"coords of a MODFLOW 6 DIS file", {{"model.dis", kSmallDis}, {"delc.txt", "5 15\n"}},
                {"coords", "@model.dis", "@grd3char.dat"}, "grd3char.dat"});
  sweep_faults({"coords of a MODFLOW-2000/2005 DIS file and its name file",
                {{"model.dis", "    1    2    3    1    4    2\n 0\nEXTERNAL 40 1. (FREE) 1\nCONSTANT 5.\n"},
                 {"model.nam", "DIS 10 model.dis\nDATA 40 delr.txt\n"},
                 {"delr.txt", "10 20 30\n"}},
                {"coords", "@model.dis", "@out.dat", "--nam", "@model.nam"}, "out.dat"});
}

// A file cut inside its fifth record: --salvage writes the two complete head sets before the
// cut and tells what it dropped; list shows the four records and fails.
TEST(HeadconvSystemFaults, SalvageAndListOfACutFile) {
  std::vector<Rec> recs = two_layers(kRight), later = two_layers(kRight);
  for (Rec& r : later) r.kstp = 2;
  recs.insert(recs.end(), later.begin(), later.end());
  std::string cut = make(Made{"markers"}, recs) + make(Made{"markers"}, {recs[0]}).substr(0, 60);
  sweep_faults({"to-suite --salvage", {{"in.hds", cut}}, {"to-suite", "@in.hds", "@out.k", "--salvage"}, "out.k", 0,
                false, true});
  sweep_faults({"list of a cut file", {{"in.hds", cut}}, {"list", "@in.hds"}, "", 1});
}

TEST(HeadconvSystemFaults, List) {
  sweep_faults({"list", small_markers(), {"list", "@in.hds", "--bas", "@model.bas"}, ""});
  sweep_faults({"list of the suite's framing", {{"in.k", large_suite_file()}}, {"list", "@in.k"}, ""});
}

// A failed run whose unfinished output the system refuses to remove names that file, after its
// own message, and the file is there: no file is left behind untold.
TEST(HeadconvSystemFaults, UnfinishedOutputThatCannotBeRemovedIsNamed) {
  std::vector<Rec> beyond = two_layers(kRight);
  beyond[1].v[3] = 1e300;
  const struct {
    FaultRun run;
    std::string fault;
    std::string first;  // the start of the run's own message
  } cases[] = {
      {{"to-suite of a value it cannot take", {{"in.hds", make(Made{"markers", false, true}, beyond)}},
        {"to-suite", "@in.hds", "@out.k"}, ""},
       "",
       "in.hds: at byte "},
      {{"from-suite, its rename failed", {{"in.k", suite_of(two_layers(kRight))}},
        {"from-suite", "@in.k", "@out.hds", "--layout", "markers"}, ""},
       "rename:error=EIO",
       "out.hds: cannot rename the written file "},
      {{"grid, its flush to disk failed", small_markers(), {"grid", "@in.hds", "@out.bas"}, ""},
       "fsync:error=EIO:when=1",
       "out.bas: cannot put the written file on disk: " + std::string(std::strerror(EIO))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run.what);
    TempDir dir;
    for (const auto& [name, bytes] : c.run.inputs) dir.write(name, bytes);
    std::vector<std::string> inject = {"unlink:error=EIO"};
    if (!c.fault.empty()) inject.push_back(c.fault);
    e2e::Result r = traced_headconv(dir, c.run, inject, "");
    if (r.status != 0 && r.err.rfind("strace:", 0) == 0) GTEST_SKIP() << r.err;
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.err.rfind("headconv: " + dir.path() + "/" + c.first, 0), 0u) << r.err;
    const std::string second = r.err.substr(r.err.find('\n') + 1);
    const std::string prefix = "headconv: " + dir.path() + "/";
    const std::string suffix =
        ": the unfinished output could not be removed: " + std::string(std::strerror(EIO)) + "\n";
    ASSERT_EQ(second.rfind(prefix, 0), 0u) << second;
    ASSERT_TRUE(second.ends_with(suffix)) << second;
    const std::string temp = second.substr(prefix.size(), second.size() - prefix.size() - suffix.size());
    std::vector<std::string> left;
    for (const auto& in : c.run.inputs) left.push_back(in.first);
    left.push_back(temp);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(names_in(dir.path()), left);
  }
}

// The same, the head file read through the buffer: over one buffer, it is read again after
// the scan.
TEST(HeadconvSystemFaults, UnmappedHeadFile) {
  // the sanitizers' runtime maps memory a varying number of times: the refusal by number could
  // hit one of those
  if (e2e::kSanitized) GTEST_SKIP() << "the mapping to refuse cannot be told by its number under the sanitizers";
  const std::vector<std::pair<std::string, std::string>> large = {{"in.k", large_suite_file()}};
  sweep_faults({"to-suite", large, {"to-suite", "@in.k", "@out.k"}, "out.k", 0, true});
  sweep_faults({"from-suite", large, {"from-suite", "@in.k", "@out.hds", "--layout", "markers"}, "out.hds", 0, true});
  sweep_faults({"list", large, {"list", "@in.k"}, "", 0, true});
  sweep_faults({"grid", large, {"grid", "@in.k", "@out.bas", "--nlay", "2"}, "out.bas", 0, true});
  sweep_faults({"check", {{"in.hds", small_markers()[0].second}, {"model.bas", small_markers()[1].second}},
                {"check", "@in.hds", "@model.bas"}, "", 0, true});
}

// The head file cut short while from-suite reads it mapped: the first write of the output is
// held back (under strace) until the file is cut, so that the records after the first are read
// after the cut. The run ends naming the input, and leaves no output.
TEST(HeadconvSystemFaults, FromSuiteOfAFileCutWhileItIsRead) {
  if (e2e::kSanitized) GTEST_SKIP() << "the sanitizers' runtime takes the bus error for its own";
  // three records of 2 MB: the writer's buffer holds one record and 1 MB besides, so that the
  // first is written out before the values of the second are read
  TempDir dir;
  dir.write("in.k", suite_of(records_over_the_buffer()));
  const std::string script =
      "/usr/bin/strace -qq -o /dev/null -e trace=write -e inject=write:delay_enter=3000000:when=1 \"$0\" "
      "from-suite in.k out.hds --layout markers & "
      "for i in $(seq 500); do ls .out.hds.headconv-*.tmp >/dev/null 2>&1 && break; sleep 0.01; done; "
      "truncate -s 100 in.k; wait $!";
  e2e::Result r = e2e::run("/bin/sh", dir.path(), "", {"-c", script, e2e::program("headconv")});
  if (r.status != 0 && r.err.rfind("strace:", 0) == 0) GTEST_SKIP() << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "headconv: in.k: the file became shorter while it was read\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in.k"}));
}

TEST(HeadconvSystemFaults, Check) {
  sweep_faults({"check", small_markers(), {"check", "@in.hds", "@model.bas"}, ""});
}

// riv reads the package, a list it names (OPEN/CLOSE) and the reach map, and writes the river
// list.
TEST(HeadconvSystemFaults, Riv) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"m.riv", e2e::lf({"BEGIN OPTIONS", "  BOUNDNAMES", "END OPTIONS", "BEGIN PERIOD 1", "  OPEN/CLOSE list.txt",
                         "END PERIOD"})},
      {"list.txt", e2e::lf({"1 1 1 10.0 100.0 9.0 upper", "1 2 1 9.5 100.0 8.5 lower"})},
      {"map.txt", e2e::lf({"upper 1", "lower 2"})}};
  sweep_faults({"riv", files, {"riv", "@m.riv", "@out.riv", "--periods", "2", "--reach-map", "@map.txt"}, "out.riv"});
  sweep_faults({"riv to standard output", files, {"riv", "@m.riv", "--periods", "2", "--reach-map", "@map.txt"}, ""});
}

}  // namespace
