// headconv on the array files that are not plain head files: concentrations of MT3DMS and
// MT3D-USGS (NTRANS, KSTP, KPER, TIME2 headers), unstructured arrays of MODFLOW-USG (NSTRT,
// NEND), drawdowns; an input named as the output refused by every command that writes; text
// files named for what they are; files cut short, listed and salvaged.
//
// No file of the two new kinds is among the real model files, so the files here are made
// byte by byte from the layouts as MODFLOW's file descriptions give them: a concentration
// header is NTRANS, KSTP, KPER (int32), TIME2 (real), TEXT, NCOL, NROW, ILAY (MT3DMS and
// MT3D-USGS write it single precision, with 4-byte markers or as a stream); an unstructured
// header is KSTP, KPER, PERTIM, TOTIM, TEXT, NSTRT, NEND, ILAY, followed by NEND - NSTRT + 1
// values. The first header of each is also written out in hexadecimal below, by hand.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "headfile.hpp"
#include "output.hpp"
#include "textfile.hpp"

namespace {

using e2e::TempDir;

std::string rd(const std::string& rel) { return e2e::realdata_dir() + "/" + rel; }

e2e::Result headconv(const TempDir& dir, const std::vector<std::string>& args) {
  return e2e::run(e2e::program("headconv"), dir.path(), "", args);
}

using e2e::names_in;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    v.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return v;
}

// The rows of a listing: the lines after its column heads.
std::vector<std::string> table_rows(const std::string& out) {
  std::vector<std::string> l = lines_of(out), rows;
  auto head = std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.rfind(" record ", 0) == 0; });
  if (head != l.end()) rows.assign(head + 1, l.end());
  return rows;
}

// ---- made files ---------------------------------------------------------------------------

std::string word(std::uint32_t v, bool be) {
  std::string s(reinterpret_cast<const char*>(&v), 4);
  if (be) std::reverse(s.begin(), s.end());
  return s;
}
std::string i4(std::int32_t v, bool be) { return word(static_cast<std::uint32_t>(v), be); }
std::string f4(float f, bool be) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  return word(b, be);
}
std::string f8(double d, bool be) {
  std::string s(reinterpret_cast<const char*>(&d), 8);
  if (be) std::reverse(s.begin(), s.end());
  return s;
}

std::string hex(const char* digits) {
  std::string s;
  for (const char* p = digits; *p && p[1]; p += 2) {
    while (*p == ' ') ++p;
    s += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
  }
  return s;
}

struct Frame {
  bool markers;
  bool be;
  std::string name(const char* kind, bool dbl = false) const {
    return std::string(kind) + (markers ? "markers" : "stream") + (be ? "-be" : "-le") + (dbl ? "-double" : "-single");
  }
};
const Frame kFrames[] = {{true, false}, {true, true}, {false, false}, {false, true}};

std::string framed_record(const Frame& f, const std::string& bytes) {
  if (!f.markers) return bytes;
  std::string n = i4(static_cast<std::int32_t>(bytes.size()), f.be);
  return n + bytes + n;
}

const std::string kConc = "CONCENTRATION   ";  // as MT3DMS and MT3D-USGS write it
const std::string kHeadU = "           HEADU";  // MODFLOW-USG, right-justified
const std::string kRight = "            HEAD";

// One concentration record: NTRANS, KSTP, KPER, TIME2, TEXT, NCOL, NROW, ILAY and the values.
struct Conc {
  int ntrans, kstp, kper;
  float time2;
  std::string text;
  int ncol, nrow, ilay;
  std::vector<float> v;
};

std::string conc_header(const Conc& c, bool be) {
  return i4(c.ntrans, be) + i4(c.kstp, be) + i4(c.kper, be) + f4(c.time2, be) + c.text + i4(c.ncol, be) +
         i4(c.nrow, be) + i4(c.ilay, be);
}
std::string values(const std::vector<float>& v, bool be) {
  std::string s;
  for (float x : v) s += f4(x, be);
  return s;
}
std::string conc_file(const Frame& f, const std::vector<Conc>& recs) {
  std::string s;
  for (const Conc& c : recs) s += framed_record(f, conc_header(c, f.be)) + framed_record(f, values(c.v, f.be));
  return s;
}

// One unstructured record: KSTP, KPER, PERTIM, TOTIM, TEXT, NSTRT, NEND, ILAY and the values.
struct Usg {
  int kstp, kper;
  double pertim, totim;
  std::string text;
  int nstrt, nend, ilay;
  std::vector<double> v;
};

std::string usg_header(const Usg& u, bool be, bool dbl) {
  std::string t = dbl ? f8(u.pertim, be) + f8(u.totim, be)
                      : f4(static_cast<float>(u.pertim), be) + f4(static_cast<float>(u.totim), be);
  return i4(u.kstp, be) + i4(u.kper, be) + t + u.text + i4(u.nstrt, be) + i4(u.nend, be) + i4(u.ilay, be);
}
std::string usg_file(const Frame& f, bool dbl, const std::vector<Usg>& recs) {
  std::string s;
  for (const Usg& u : recs) {
    std::string a;
    for (double x : u.v) a += dbl ? f8(x, f.be) : f4(static_cast<float>(x), f.be);
    s += framed_record(f, usg_header(u, f.be, dbl)) + framed_record(f, a);
  }
  return s;
}

// A transport run of two layers: period 1 saved at time step 1 (transport steps 1 and 3) and
// at time step 2 (transport step 2); period 2 at time step 1 (transport step 4).
std::vector<Conc> transport_run() {
  std::vector<Conc> v;
  auto add = [&v](int ntrans, int kstp, int kper, float time2) {
    for (int lay = 1; lay <= 2; ++lay) {
      float x = static_cast<float>(100 * kper + 10 * kstp + ntrans) + 0.25f * static_cast<float>(lay);
      v.push_back({ntrans, kstp, kper, time2, kConc, 2, 1, lay, {x, -x}});
    }
  };
  add(1, 1, 1, 0.5f);
  add(3, 1, 1, 1.5f);
  add(2, 2, 1, 2.75f);
  add(4, 1, 2, 10.0f);
  return v;
}

// A grid of two layers, 5 nodes in layer 1 and 3 in layer 2, saved at two times.
std::vector<Usg> unstructured_run(const std::string& text = kHeadU) {
  return {{1, 1, 1.0, 1.0, text, 1, 5, 1, {10.5, 11.0, 11.5, 12.0, 1e30}},
          {1, 1, 1.0, 1.0, text, 6, 8, 2, {9.0, 9.25, 9.5}},
          {1, 2, 3.0, 4.0, text, 1, 5, 1, {10.0, 10.5, 11.0, 11.5, 1e30}},
          {1, 2, 3.0, 4.0, text, 6, 8, 2, {8.5, 8.75, 9.0}}};
}

// ---- the headers worked out by hand ----------------------------------------------------------

TEST(HeadconvNewLayouts, MadeHeadersAreTheBytesOfTheLayouts) {
  Conc c{3, 2, 1, 1.5f, kConc, 4, 2, 1, {}};
  // NTRANS 3, KSTP 2, KPER 1, TIME2 1.5 (0x3FC00000), TEXT, NCOL 4, NROW 2, ILAY 1
  EXPECT_EQ(conc_header(c, false), hex("03000000 02000000 01000000 0000C03F") + kConc +
                                       hex("04000000 02000000 01000000"));
  EXPECT_EQ(conc_header(c, true), hex("00000003 00000002 00000001 3FC00000") + kConc +
                                      hex("00000004 00000002 00000001"));
  EXPECT_EQ(framed_record({true, true}, conc_header(c, true)).substr(0, 4), hex("0000002C"));
  Usg u{1, 1, 10.0, 10.0, kHeadU, 6, 9, 2, {}};
  // KSTP 1, KPER 1, PERTIM and TOTIM 10 (0x41200000), TEXT, NSTRT 6, NEND 9, ILAY 2
  EXPECT_EQ(usg_header(u, false, false), hex("01000000 01000000 00002041 00002041") + kHeadU +
                                             hex("06000000 09000000 02000000"));
  EXPECT_EQ(usg_header(u, true, true), hex("00000001 00000001 4024000000000000 4024000000000000") + kHeadU +
                                           hex("00000006 00000009 00000002"));
}

// ---- detection, in the library --------------------------------------------------------------

headconv::Summary detect_file(const TempDir& dir, const std::string& name, std::optional<std::string> layout = {},
                              headconv::ScanLimits limits = {}) {
  headconv::InFile in(dir.file(name));
  std::optional<headconv::Layout> l;
  if (layout) l = headconv::layout_named(*layout);
  return headconv::detect(in, l, {}, limits);
}

std::string detect_error(const TempDir& dir, const std::string& name, std::optional<std::string> layout = {}) {
  try {
    detect_file(dir, name, layout);
  } catch (const headconv::DataError& e) {
    return (e.offset >= 0 ? "at byte " + std::to_string(e.offset) + ": " : "") + e.what;
  }
  return "(fits)";
}

TEST(HeadconvNewLayouts, ConcentrationsAreToldFromHeadsByTheirHeader) {
  for (const Frame& f : kFrames) {
    SCOPED_TRACE(f.name("ucn-"));
    TempDir dir;
    dir.write("c.ucn", conc_file(f, transport_run()));
    headconv::Summary s = detect_file(dir, "c.ucn");
    EXPECT_EQ(s.layout.name(), f.name("ucn-"));
    EXPECT_EQ(s.records, 8);
    EXPECT_EQ(s.nlay, 2);
    // the last saved time of each period: KSTP 2 of period 1, KSTP 1 of period 2
    EXPECT_EQ(s.last_time.at(1), (headconv::SavedTime{1, 2, 2}));
    EXPECT_EQ(s.last_time.at(2), (headconv::SavedTime{2, 1, 4}));
    // taken as heads, the third word (KPER 1) is PERTIM: a denormal
    std::string as_heads = f.name("");
    EXPECT_EQ(detect_error(dir, "c.ucn", as_heads),
              "at byte 0: does not fit the layout " + as_heads +
                  ": the header of record 1 has PERTIM 1.40129846e-45, a denormal: no time a model saves, but "
                  "the bits of the small integer 1 (in a concentration file of MT3DMS or MT3D-USGS the third word is "
                  "KPER)");
  }
  // and heads taken as concentrations: PERTIM 0.5 is KPER 1056964608
  TempDir dir;
  std::string h = i4(1, false) + i4(1, false) + f4(0.5f, false) + f4(0.5f, false) + kRight + i4(1, false) +
                  i4(1, false) + i4(1, false);
  dir.write("h.hds", h + f4(3.0f, false));
  EXPECT_EQ(detect_file(dir, "h.hds").layout.name(), "stream-le-single");
  std::string e = detect_error(dir, "h.hds", std::string("ucn-stream-le-single"));
  EXPECT_EQ(e.rfind("at byte 0: does not fit the layout ucn-stream-le-single: the header of record 1 has KPER "
                    "1056964608 (",
                    0),
            0u)
      << e;
}

TEST(HeadconvNewLayouts, UnstructuredArraysHoldTheirNodeRange) {
  for (const Frame& f : kFrames)
    for (bool dbl : {false, true}) {
      SCOPED_TRACE(f.name("usg-", dbl));
      TempDir dir;
      dir.write("u.hds", usg_file(f, dbl, unstructured_run()));
      headconv::Summary s = detect_file(dir, "u.hds");
      EXPECT_EQ(s.layout.name(), f.name("usg-", dbl));
      EXPECT_EQ(s.records, 4);
      EXPECT_EQ(s.nlay, 2);
      EXPECT_EQ(s.first_grid, (std::vector<std::pair<std::int32_t, std::int32_t>>{{5, 1}, {3, 1}}));
      // one layer from node 1 reads as heads of one column too; HEADU says which it is
      dir.write("one.hds", usg_file(f, dbl, {unstructured_run()[0]}));
      EXPECT_EQ(detect_file(dir, "one.hds").layout.name(), f.name("usg-", dbl));
      EXPECT_EQ(detect_file(dir, "one.hds", f.name("", dbl)).first_grid,
                (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 5}}));
    }
  TempDir dir;
  // a layer whose nodes change from one time to the next
  std::vector<Usg> u = unstructured_run();
  u[3].nend = 9;
  u[3].v.push_back(1.0);
  dir.write("u.hds", usg_file({false, false}, false, u));
  EXPECT_NE(detect_error(dir, "u.hds", std::string("usg-stream-le-single"))
                .find("record 4 (TEXT 'HEADU', ILAY 2) holds the nodes 6 to 9, record 2 of the same TEXT and layer "
                      "holds 6 to 8"),
            std::string::npos);
  // NEND before NSTRT, and a TEXT that is not one of an unstructured grid
  u = unstructured_run();
  u[0].nend = 0;
  dir.write("u.hds", usg_file({false, false}, false, u));
  EXPECT_EQ(detect_error(dir, "u.hds", std::string("usg-stream-le-single")),
            "at byte 0: does not fit the layout usg-stream-le-single: the header of record 1 has NEND 0 before its "
            "NSTRT 1");
  dir.write("u.hds", usg_file({false, false}, false, unstructured_run(kRight)));
  EXPECT_NE(detect_error(dir, "u.hds", std::string("usg-stream-le-single")).find("which does not end in U"),
            std::string::npos);
}

// ---- the same file as input and output --------------------------------------------------------

TEST(HeadconvInputAsOutput, SameFileByAnyPathIsRefusedAndOthersPass) {
  TempDir dir;
  dir.write("in.hds", "bytes");
  dir.write("other.hds", "bytes");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0777), 0);
  ASSERT_EQ(::link(dir.file("in.hds").c_str(), dir.file("hard.hds").c_str()), 0);
  ASSERT_EQ(::symlink("in.hds", dir.file("soft.hds").c_str()), 0);
  ASSERT_EQ(::symlink("../in.hds", dir.file("sub/up.hds").c_str()), 0);
  const std::string in = dir.file("in.hds");
  struct Case {
    std::string output, input;
    const char* how;  // empty: not refused
  } cases[] = {
      {in, in, "is the input itself"},
      {dir.path() + "/./in.hds", in, "by another path"},
      {dir.path() + "/sub/../in.hds", in, "by another path"},
      {dir.file("hard.hds"), in, "(a hard link to it)"},
      {dir.file("soft.hds"), in, "is a symbolic link to the input"},
      {dir.file("sub/up.hds"), in, "is a symbolic link to the input"},
      {in, dir.file("soft.hds"), "by another path"},  // the input a link to the output
      {dir.file("other.hds"), in, ""},
      {dir.file("new.hds"), in, ""},
      {dir.file("sub/in.hds"), in, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " for " + c.input);
    try {
      headconv::refuse_input_as_output(c.output, {dir.file("other-input.k"), c.input});
      EXPECT_STREQ(c.how, "");
    } catch (const headconv::InputAsOutput& e) {
      EXPECT_EQ(e.output, c.output);
      EXPECT_NE(e.what.find(c.how), std::string::npos) << e.what;
      EXPECT_NE(*c.how, '\0') << e.what;
      EXPECT_NE(e.what.find("writing it would destroy the input"), std::string::npos);
    }
  }
  // the output under construction is refused before it is created
  EXPECT_THROW(headconv::Output(dir.file("hard.hds"), {in}), headconv::InputAsOutput);
  EXPECT_EQ(e2e::slurp(in), "bytes");
  EXPECT_EQ(e2e::slurp(dir.file("hard.hds")), "bytes");
}

// ---- text files ------------------------------------------------------------------------------

TEST(HeadconvTextFiles, RealInputFilesAreNamedForWhatTheyAre) {
  REQUIRE_REALDATA();
  struct Case {
    const char* file;
    const char* looks;
  } cases[] = {
      {"mf96-fhb/fhb.bas", "a basic-package file of MODFLOW-88 or 96 (NLAY 1, NROW 3, NCOL 10 on its third line"},
      {"mf96-tlkp1/tlkp1.bas", "a basic-package file of MODFLOW-88 or 96 (NLAY 4, NROW 1, NCOL 13"},
      {"mt3dms-p04/p4.bas", "a basic-package file of MODFLOW-88 or 96 (NLAY 1, NROW 100, NCOL 100"},
      {"mf2000-freyberg/freyberg.bas", "a basic-package file (BAS6) of MODFLOW-2000 or later"},
      {"mp6-example/EXAMPLE.BA6", "a basic-package file (BAS6) of MODFLOW-2000 or later"},
      {"mf2000-freyberg/freyberg.dis", "a DIS file of MODFLOW-2000 or later (NLAY 1, NROW 40, NCOL 20"},
      {"mf2005-tc1/tc1-true.dis", "a DIS file of MODFLOW-2000 or later (NLAY 2, NROW 18, NCOL 18"},
      {"mp6-example/EXAMPLE.DIS", "a DIS file of MODFLOW-2000 or later (NLAY 5, NROW 25, NCOL 25"},
      {"mf96-fhb/fhb.nam", "a name file of MODFLOW (FTYPE, unit and file of each file of the model): its binary "
                           "files, one of them the heads that the output control saves, are fhb.hd, fhb.cbc"},
      {"mf2k-fhb/fhb.nam", "are fhb.hds"},
      {"mt3dms-p08/p8mf.nam", "are p8.UFH"},
      {"mf96-ibs/ibs.nam", "a name file of MODFLOW (FTYPE, unit and file of each file of the model)"},
      {"mf6-advgw-tidal/AdvGW_tidal.nam", "a MODFLOW 6 input file of BEGIN blocks (OPTIONS, PACKAGES): the name "
                                          "file of a model"},
      {"mf6-advgw-tidal/AdvGW_tidal.dis", "a MODFLOW 6 input file of BEGIN blocks (OPTIONS, DIMENSIONS, GRIDDATA): "
                                          "a DIS grid file"},
      {"mf6-gwfs-disv/model.disv", ": a DISV grid file"},
      {"mf6-advgw-tidal/simulation.tdis", ": a TDIS file of the stress periods"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::optional<std::string> d = headconv::text_description(e2e::slurp(rd(c.file)));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->rfind("is a text file, not a binary array file of heads, drawdowns or concentrations", 0), 0u);
    EXPECT_NE(d->find(c.looks), std::string::npos) << *d;
  }
  // the river list looks like none of them
  EXPECT_EQ(*headconv::text_description(e2e::slurp(rd("mf96-bcf2ss/bcf2ss.riv"))),
            "is a text file, not a binary array file of heads, drawdowns or concentrations");
  // and no binary file is taken for text
  for (const char* f : {"mf96-fhb/fhb.hd", "mf2k-fhb/fhb.hds", "mf6-twri/twri.hds", "mf96-fhb/fhb.hd.k",
                        "mf6-advgw-tidal/advgw_tidal.dis.grb"})
    EXPECT_FALSE(headconv::text_description(e2e::slurp(rd(f)))) << f;
}

// ---- files cut short, in the library ----------------------------------------------------------

TEST(HeadconvCutFiles, PartialScanCountsTheCompleteRecordsBeforeTheCut) {
  std::vector<Conc> run = transport_run();
  std::string whole = conc_file({true, false}, run);
  const std::size_t rec = whole.size() / run.size();  // every record of the same size
  TempDir dir;
  for (std::size_t cut = rec; cut < whole.size(); cut += 3) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    dir.write("c.ucn", whole.substr(0, cut));
    headconv::ScanLimits partial;
    partial.partial = true;
    headconv::Summary s = detect_file(dir, "c.ucn", {}, partial);
    EXPECT_EQ(s.layout.name(), "ucn-markers-le-single");
    EXPECT_EQ(s.records, static_cast<std::int64_t>(cut / rec));
    EXPECT_EQ(s.complete_end, static_cast<std::int64_t>(cut / rec * rec));
    EXPECT_EQ(s.cut.has_value(), cut % rec != 0);
    // cut inside a record, NLAY is known once the header of a record of a later time is
    // complete (52 bytes with its markers); at a boundary the file is a shorter one, whose first
    // time may hold one layer only
    if (cut % rec == 0) {
      EXPECT_EQ(s.nlay, cut / rec >= 2 ? 2 : 1);
    } else {
      if (cut / rec >= 3 || (cut / rec == 2 && cut % rec >= 52))
        EXPECT_EQ(s.nlay, 2);
      else
        EXPECT_FALSE(s.nlay) << s.nlay_reason;
      EXPECT_THROW(detect_file(dir, "c.ucn"), headconv::DataError);  // and the whole scan fails
    }
  }
}

// ---- concentrations through the commands ---------------------------------------------------------

// The suite's framing of concentration records: KSTP, KPER, and TIME2 as PERTIM and TOTIM.
std::string suite_of(const std::vector<Conc>& recs, const std::vector<int>& pick) {
  std::vector<std::string> r;
  for (int i : pick) {
    const Conc& c = recs[static_cast<std::size_t>(i)];
    r.push_back(e2e::header(c.kstp, c.kper, c.time2, c.time2, c.text, c.ncol, c.nrow, c.ilay));
    r.push_back(e2e::reals(c.v));
  }
  return e2e::framed(r);
}

TEST(HeadconvConcentrations, ListedConvertedAndSelectedByTheirOwnHeader) {
  const std::vector<Conc> run = transport_run();
  for (const Frame& f : kFrames) {
    SCOPED_TRACE(f.name("ucn-"));
    TempDir dir;
    dir.write("c.ucn", conc_file(f, run));
    e2e::Result l = headconv(dir, {"list", "c.ucn"});
    ASSERT_EQ(l.status, 0) << l.err;
    std::vector<std::string> lines = lines_of(l.out);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(0, lines[0].find(' ', 8)), "layout: " + f.name("ucn-"));
    EXPECT_EQ(lines[1], "TEXT 'CONCENTRATION' (8), not HEAD: the suite's programs take the values for heads");
    EXPECT_EQ(lines[2], "NLAY 2 (from the records at the first saved time): 4 head sets of 2 layer records");
    EXPECT_EQ(lines[3].substr(0, 50), " record   set NTRANS   KSTP   KPER           TIME2");
    std::vector<std::string> rows = table_rows(l.out);
    ASSERT_EQ(rows.size(), run.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      long rec = 0, ntrans = 0, kstp = 0, kper = 0;
      std::string set;
      double time2 = 0;
      std::istringstream fields(rows[i]);
      fields >> rec >> set >> ntrans >> kstp >> kper >> time2;
      EXPECT_EQ(rec, static_cast<long>(i + 1));
      EXPECT_EQ(set, std::to_string(i / 2 + 1));
      EXPECT_EQ(ntrans, run[i].ntrans);
      EXPECT_EQ(kstp, run[i].kstp);
      EXPECT_EQ(kper, run[i].kper);
      EXPECT_EQ(time2, run[i].time2);
    }
    // check names the transport step of each set
    dir.write("c.bas", e2e::basic_package(2, 1, 2));
    e2e::Result c = headconv(dir, {"check", "c.ucn", "c.bas"});
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_NE(c.out.find("   set NTRANS   KSTP   KPER\n     1      1      1      1\n     2      3      1      1\n"
                         "     3      2      2      1\n     4      4      1      2\n"),
              std::string::npos)
        << c.out;
    e2e::Result t = headconv(dir, {"to-suite", "c.ucn", "c.k"});
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(dir.read("c.k"), suite_of(run, {0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(t.err,
              "headconv: c.ucn: the records hold TEXT 'CONCENTRATION' (8 records), not HEAD: the suite's programs "
              "take the values for heads\n");
    // the selections by KPER and KSTP; --last-step keeps the set saved last in each period
    struct Sel {
      std::vector<std::string> opts;
      std::vector<int> kept;
    } sels[] = {
        {{"--last-step"}, {4, 5, 6, 7}},
        {{"--periods", "2"}, {6, 7}},
        {{"--periods", "1", "--last-step"}, {4, 5}},
        {{"--periods", "1-2"}, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Sel& sel : sels) {
      SCOPED_TRACE(sel.opts[0] + " " + sel.opts.back());
      std::vector<std::string> args{"to-suite", "c.ucn", "sel.k"};
      args.insert(args.end(), sel.opts.begin(), sel.opts.end());
      ASSERT_EQ(headconv(dir, args).status, 0);
      EXPECT_EQ(dir.read("sel.k"), suite_of(run, sel.kept));
      args[0] = "list";
      args.erase(args.begin() + 2);
      e2e::Result ls = headconv(dir, args);
      ASSERT_EQ(ls.status, 0) << ls.err;
      EXPECT_EQ(table_rows(ls.out).size(), sel.kept.size());
    }
  }
}

// Fw.d as the tasks of brevonix write it, for values not at a tie of the last decimal.
std::string fixed(float v, int w, int d) { return e2e::fixed_field(v, w, d); }

// Converted, a concentration file gives brevonix a concentration table (task 5) and
// breakthrough curves at wells (task 3).
TEST(HeadconvConcentrations, ThroughBrevonixTasks5And3) {
  const std::vector<Conc> run = transport_run();
  TempDir dir;
  dir.write("plume.ucn", conc_file({false, false}, run));
  ASSERT_EQ(headconv(dir, {"to-suite", "plume.ucn", "plume.hd"}).status, 0);
  ASSERT_EQ(headconv(dir, {"grid", "plume.ucn", "plume.bas"}).status, 0);
  EXPECT_EQ(lines_of(dir.read("plume.bas"))[2], "         2         1         2\r");
  // set 3: transport step 2 of time step 2 of period 1
  dir.write("brevonix.dat", e2e::crlf({"5", "plume", "3", "conc.arc"}));
  e2e::Result b = e2e::run(e2e::program("brevonix"), dir.path());
  ASSERT_EQ(b.status, 0) << b.err;
  std::string table;
  for (int col = 1; col <= 2; ++col) {
    char key[16];
    std::snprintf(key, sizeof key, "%8d", 1000 + col);
    table += key + fixed(run[4].v[static_cast<std::size_t>(col - 1)], 10, 2) +
             fixed(run[5].v[static_cast<std::size_t>(col - 1)], 10, 2) + "\r\n";
  }
  EXPECT_EQ(dir.read("conc.arc"), table);
  // two wells, all four saved times
  dir.write("brevonix.dat", e2e::crlf({"3", "plume", "4", "wells"}));
  dir.write("wells.whp", e2e::lf({"1 1 1", "2 1 2"}));
  b = e2e::run(e2e::program("brevonix"), dir.path());
  ASSERT_EQ(b.status, 0) << b.err;
  std::string curves;
  for (int set = 1; set <= 4; ++set)
    curves += " " + std::to_string(set) + fixed(run[static_cast<std::size_t>(2 * set - 2)].v[0], 8, 2) +
              fixed(run[static_cast<std::size_t>(2 * set - 1)].v[1], 8, 2) + "\r\n";
  std::string wp1 = dir.read("wells.wp1");
  ASSERT_GT(wp1.size(), curves.size());
  EXPECT_EQ(wp1.substr(wp1.size() - curves.size()), curves);
}

// ---- unstructured arrays through the commands ----------------------------------------------------

TEST(HeadconvUnstructured, ListedWithTheirNodesAndConvertedAsOneRowPerLayer) {
  const std::vector<Usg> run = unstructured_run();
  auto suite = [](const std::vector<Usg>& recs) {
    std::vector<std::string> r;
    for (const Usg& u : recs) {
      r.push_back(e2e::header(u.kstp, u.kper, static_cast<float>(u.pertim), static_cast<float>(u.totim), u.text,
                              u.nend - u.nstrt + 1, 1, u.ilay));
      std::vector<float> v(u.v.begin(), u.v.end());
      r.push_back(e2e::reals(v));
    }
    return e2e::framed(r);
  };
  for (const Frame& f : kFrames)
    for (bool dbl : {false, true}) {
      SCOPED_TRACE(f.name("usg-", dbl));
      TempDir dir;
      dir.write("u.hds", usg_file(f, dbl, run));
      e2e::Result l = headconv(dir, {"list", "u.hds"});
      ASSERT_EQ(l.status, 0) << l.err;
      std::vector<std::string> lines = lines_of(l.out);
      EXPECT_EQ(lines[0].substr(0, lines[0].find(' ', 8)), "layout: " + f.name("usg-", dbl));
      EXPECT_EQ(lines[1], "NLAY 2 (from the records at the first saved time): 2 head sets of 2 layer records");
      EXPECT_NE(lines[2].find("  TEXT                   NSTRT      NEND  ILAY "), std::string::npos) << lines[2];
      std::vector<std::string> rows = table_rows(l.out);
      ASSERT_EQ(rows.size(), 4u);
      for (std::size_t i = 0; i < rows.size(); ++i) {
        std::size_t q = rows[i].rfind('\'');
        std::istringstream rest(rows[i].substr(q + 1));
        long nstrt = 0, nend = 0, ilay = 0;
        rest >> nstrt >> nend >> ilay;
        EXPECT_EQ(nstrt, run[i].nstrt);
        EXPECT_EQ(nend, run[i].nend);
        EXPECT_EQ(ilay, run[i].ilay);
      }
      e2e::Result t = headconv(dir, {"to-suite", "u.hds", "u.k"});
      ASSERT_EQ(t.status, 0) << t.err;
      EXPECT_EQ(t.err, "");  // HEADU: heads
      EXPECT_EQ(dir.read("u.k"), suite(run));
      // layers of 5 and 3 nodes: no grid of NLAY x 1 x NCOL holds them
      e2e::Result g = headconv(dir, {"grid", "u.hds"});
      EXPECT_EQ(g.status, 1);
      EXPECT_NE(g.err.find("record 2 (ILAY 2): NROW 1, NCOL 3; record 1: NROW 1, NCOL 5"), std::string::npos) << g.err;
      EXPECT_NE(g.err.find("the layers of this unstructured grid hold different numbers of nodes"), std::string::npos);
    }
  // layers of 4 nodes each: NLAY 2, one row, 4 columns; drawdowns told as not heads
  std::vector<Usg> even = {{1, 1, 1.0, 1.0, "       DRAWDOWNU", 1, 4, 1, {0.5, 0.25, 0.0, 1.0}},
                           {1, 1, 1.0, 1.0, "       DRAWDOWNU", 5, 8, 2, {0.1, 0.2, 0.3, 0.4}}};
  TempDir dir;
  dir.write("d.ddn", usg_file({true, true}, false, even));
  e2e::Result g = headconv(dir, {"grid", "d.ddn", "d.bas"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.err,
            "headconv: d.ddn: the records hold TEXT 'DRAWDOWNU' (2 records), not HEAD: the suite's programs take "
            "the values for heads\n");
  EXPECT_EQ(lines_of(dir.read("d.bas"))[2], "         2         1         4\r");
  e2e::Result t = headconv(dir, {"to-suite", "d.ddn", "d.k"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(dir.read("d.k"), suite(even));
  // one layer from node 1 fits heads of one column too: converted as unstructured, one row
  dir.write("one.hds", usg_file({false, false}, false, {unstructured_run()[0]}));
  ASSERT_EQ(headconv(dir, {"to-suite", "one.hds", "one.k"}).status, 0);
  EXPECT_EQ(dir.read("one.k"), suite({unstructured_run()[0]}));
}

// ---- drawdowns among the real files ------------------------------------------------------------

TEST(HeadconvRealText, DrawdownsAreToldAndHeadsAreNot) {
  REQUIRE_REALDATA();
  TempDir dir;
  const std::string told =
      ": the records hold TEXT 'DRAWDOWN' (43 records), not HEAD: the suite's programs take the values for heads\n";
  e2e::Result t = headconv(dir, {"to-suite", rd("mf96-tlkp1/tlkp1.ddn"), "d.k"});
  ASSERT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.err, "headconv: " + rd("mf96-tlkp1/tlkp1.ddn") + told);
  EXPECT_EQ(dir.read("d.k"), e2e::slurp(rd("mf96-tlkp1/tlkp1.ddn.k")));
  e2e::Result g = headconv(dir, {"grid", rd("mf96-tlkp1/tlkp1.ddn"), "--nlay", "4"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(g.err, "headconv: " + rd("mf96-tlkp1/tlkp1.ddn") + told);
  e2e::Result l = headconv(dir, {"list", rd("mf96-tlkp1/tlkp1.ddn")});
  ASSERT_EQ(l.status, 0);
  EXPECT_EQ(lines_of(l.out)[1], "TEXT 'DRAWDOWN' (43), not HEAD: the suite's programs take the values for heads");
  EXPECT_EQ(l.err, "");
  // heads, of either justification, are told nothing
  for (const char* f : {"mf96-fhb/fhb.hd", "mf6-twri/twri.hds"}) {
    SCOPED_TRACE(f);
    t = headconv(dir, {"to-suite", rd(f), "h.k"});
    ASSERT_EQ(t.status, 0) << t.err;
    EXPECT_EQ(t.err, "");
    l = headconv(dir, {"list", rd(f)});
    EXPECT_EQ(lines_of(l.out)[1].substr(0, 5), "NLAY ");
  }
}

// ---- the input refused as output by every command that writes -----------------------------------

TEST(HeadconvInputAsOutput, EveryWritingCommandRefusesItByAnyPathAndWritesNothing) {
  const std::string heads = conc_file({true, false}, transport_run());
  std::vector<std::string> suite_recs;
  for (const Conc& c : transport_run()) {
    suite_recs.push_back(e2e::header(c.kstp, c.kper, c.time2, c.time2, kRight, c.ncol, c.nrow, c.ilay));
    suite_recs.push_back(e2e::reals(c.v));
  }
  const std::string suite = e2e::framed(suite_recs);
  const std::string bas = e2e::basic_package(2, 1, 2);
  const std::string dis = e2e::lf({"BEGIN DIMENSIONS", " NLAY 1", " NROW 2", " NCOL 3", "END DIMENSIONS",
                                   "BEGIN GRIDDATA", " DELR", " CONSTANT 10.0", " DELC", " CONSTANT 5.0",
                                   "END GRIDDATA"});
  const std::string riv =
      e2e::lf({"         1         0", "         1", "         1         1         1      10.0     100.0       9.0"});
  struct Cmd {
    std::vector<std::string> args;  // IN and OUT for the names; the input is "in"
    std::string bytes;
    std::string in;  // the input the output is made to be
  } cmds[] = {
      {{"to-suite", "IN", "OUT"}, heads, "in"},
      {{"from-suite", "IN", "OUT", "--layout", "stream"}, suite, "in"},
      {{"grid", "IN", "OUT"}, heads, "in"},
      {{"grid", "in", "OUT", "--bas", "IN"}, bas, "IN"},
      {{"to-suite", "in", "OUT", "--salvage", "--bas", "IN"}, bas, "IN"},
      {{"grid", "IN", "OUT"}, dis, "in"},
      {{"coords", "IN", "OUT"}, dis, "in"},
      {{"riv", "IN", "OUT", "--periods", "1", "--reach", "1"}, riv, "in"},
      {{"riv", "in", "OUT", "--periods", "1", "--reach", "1", "--grid", "IN"}, dis, "IN"},
  };
  struct Way {
    const char* name;
    std::string out;    // how the output is named
    std::string how;    // the message's words
  } ways[] = {
      {"the same name", "data.x", "is the input itself"},
      {"through ./", "./data.x", "is the input data.x by another path"},
      {"a hard link", "hard.x", "is the input data.x under another name (a hard link to it)"},
      {"a symbolic link", "soft.x", "is a symbolic link to the input data.x"},
  };
  for (const Cmd& c : cmds)
    for (const Way& w : ways) {
      SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back() + ", " + w.name);
      TempDir dir;
      // the input named "data.x"; the other input of a two-input command is "in"
      dir.write("data.x", c.bytes);
      if (c.in == "IN") dir.write("in", c.args[0] == "riv" ? riv : heads);
      ASSERT_EQ(::link(dir.file("data.x").c_str(), dir.file("hard.x").c_str()), 0);
      ASSERT_EQ(::symlink("data.x", dir.file("soft.x").c_str()), 0);
      const std::vector<std::string> before = names_in(dir.path());
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(a == "IN" ? "data.x" : a == "OUT" ? w.out : a);
      e2e::Result r = headconv(dir, args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "headconv: " + w.out + ": " + w.how +
                           ": writing it would destroy the input; give the output another name\n");
      EXPECT_EQ(dir.read("data.x"), c.bytes);
      EXPECT_EQ(names_in(dir.path()), before);
      // and another name is written
      for (std::size_t i = 0; i < args.size(); ++i)
        if (c.args[i] == "OUT") args[i] = "fresh.x";
      EXPECT_EQ(headconv(dir, args).status, 0);
      EXPECT_TRUE(dir.exists("fresh.x"));
    }
  // every command of the help is one that only reads, or has its rows above
  TempDir dir;
  e2e::Result help = headconv(dir, {"--help"});
  ASSERT_EQ(help.status, 0);
  std::vector<std::string> lines = lines_of(help.out);
  auto sub = std::find(lines.begin(), lines.end(), "Subcommands:");
  ASSERT_NE(sub, lines.end()) << help.out;
  int named = 0;
  for (auto it = sub + 1; it != lines.end() && it->rfind("  ", 0) == 0; ++it) {
    std::string name = it->substr(2, it->find(' ', 2) - 2);
    ++named;
    bool rows = std::any_of(std::begin(cmds), std::end(cmds), [&name](const Cmd& c) { return c.args[0] == name; });
    EXPECT_TRUE(rows || name == "list" || name == "check")
        << "headconv " << name << ": a command that writes a file needs its rows in this test";
  }
  EXPECT_GE(named, 5);
}

// ---- messages ----------------------------------------------------------------------------

TEST(HeadconvMessages, NoCommandAndAWordThatIsNoCommandNameTheCommands) {
  TempDir dir;
  e2e::Result r = headconv(dir, {"convert", "a", "b"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "headconv: convert is not a command of headconv; the commands are list, to-suite, from-suite, grid, "
            "coords, riv, check (headconv --help says what each does)\n");
  r = headconv(dir, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "headconv: give a command: list, to-suite, from-suite, grid, coords, riv, check (headconv --help says "
            "what each does)\n");
  // the help of to-suite says what becomes of the times of a concentration file
  r = headconv(dir, {"to-suite", "--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("KPER and TIME2 as both PERTIM and TOTIM"), std::string::npos) << r.out;
  // a command's own errors stay those of the parser
  r = headconv(dir, {"list"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find("not a command"), std::string::npos) << r.err;
}

// (grid and coords take a DIS file as the model's grid; their messages on other files are their own)
TEST(HeadconvMessages, TextFilesAreNamedAsTextByEveryCommandThatReadsHeads) {
  TempDir dir;
  // a DIS file of MODFLOW 6, as a user might give it
  dir.write("model.dis", e2e::lf({"# made for this test", "BEGIN OPTIONS", "END OPTIONS", "BEGIN DIMENSIONS",
                                  "  NLAY 1", "  NROW 3", "  NCOL 4", "END DIMENSIONS", "BEGIN GRIDDATA",
                                  "  delr", "    CONSTANT 10.0", "END GRIDDATA"}));
  const std::string said =
      "headconv: model.dis: is a text file, not a binary array file of heads, drawdowns or concentrations: it looks "
      "like a MODFLOW 6 input file of BEGIN blocks (OPTIONS, DIMENSIONS, GRIDDATA): a DIS grid file (headconv grid "
      "and coords take it as the model's grid)\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list", "model.dis"}, {"to-suite", "model.dis", "out.k"},
        {"from-suite", "model.dis", "out.hds", "--layout", "stream"},
        {"list", "model.dis", "--input-layout", "stream-le-single"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    e2e::Result r = headconv(dir, args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, said);
  }
  e2e::Result c = headconv(dir, {"check", "model.dis", "model.dis"});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"model.dis"});
}

// ---- files cut short: listed, and salvaged ------------------------------------------------------

// A file of three head sets of two layers, in one layout, with the offsets where its records
// end and the suite's framing of its first records.
struct CutCase {
  std::string name;
  std::string bytes;
  std::vector<std::size_t> ends;  // ends[k]: the offset after k complete records
  std::vector<std::string> suite_records;  // header and array of each record as to-suite writes them
};

std::vector<CutCase> cut_cases() {
  std::vector<CutCase> v;
  const std::vector<Conc> run = transport_run();  // 4 times of 2 layers; the first 3 used
  auto heads = [&](const Frame& f, bool dbl) {
    CutCase c{f.name("", dbl), "", {0}, {}};
    for (std::size_t i = 0; i < 6; ++i) {
      const Conc& r = run[i];
      std::vector<double> vals(r.v.begin(), r.v.end());
      // a heads record (time steps 1 to 3 of period 1), with the bytes of one of an unstructured
      // grid but NCOL and NROW in place of NSTRT and NEND
      const int kstp = static_cast<int>(i / 2 + 1);
      Usg u{kstp, 1, r.time2, r.time2 + 1.0, kRight, r.ncol, r.nrow, r.ilay, vals};
      c.bytes += usg_file(f, dbl, {u});
      c.ends.push_back(c.bytes.size());
      c.suite_records.push_back(e2e::header(kstp, 1, r.time2, r.time2 + 1.0f, kRight, 2, 1, r.ilay));
      c.suite_records.push_back(e2e::reals(r.v));
    }
    return c;
  };
  v.push_back(heads({true, false}, false));
  v.push_back(heads({false, true}, true));
  CutCase ucn{"ucn-markers-be-single", "", {0}, {}};
  for (std::size_t i = 0; i < 6; ++i) {
    ucn.bytes += conc_file({true, true}, {run[i]});
    ucn.ends.push_back(ucn.bytes.size());
    ucn.suite_records.push_back(
        e2e::header(run[i].kstp, run[i].kper, run[i].time2, run[i].time2, kConc, 2, 1, run[i].ilay));
    ucn.suite_records.push_back(e2e::reals(run[i].v));
  }
  v.push_back(ucn);
  // the suite's framing: its records end before the end byte
  CutCase suite{"suite", "", {}, heads({true, false}, false).suite_records};
  for (std::size_t k = 0; k <= 6; ++k) {
    std::vector<std::string> first(suite.suite_records.begin(), suite.suite_records.begin() + 2 * k);
    suite.ends.push_back(e2e::framed(first).size() - 1);
  }
  suite.bytes = e2e::framed(suite.suite_records);
  v.push_back(suite);
  return v;
}

TEST(HeadconvCutFiles, ListShowsTheCompleteRecordsAndSalvageWritesTheCompleteSetsAtEveryCut) {
  for (const CutCase& c : cut_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      // the complete records before the cut, and whether the cut falls between two of them
      std::size_t complete = 0;
      while (complete + 1 < c.ends.size() && c.ends[complete + 1] <= cut) ++complete;
      const bool between = cut == c.ends[complete] && c.name != "suite";
      dir.write("in.hds", c.bytes.substr(0, cut));
      e2e::Result l = headconv(dir, {"list", "in.hds"});
      e2e::Result s = headconv(dir, {"to-suite", "in.hds", "out.k", "--salvage", "--nlay", "2"});
      auto first = [&c](std::size_t n) {
        return e2e::framed(std::vector<std::string>(c.suite_records.begin(), c.suite_records.begin() + 2 * n));
      };
      if (between && complete > 0) {  // a shorter file, whole but for a set it may not fill
        EXPECT_EQ(l.status, 0) << l.err;
        EXPECT_EQ(table_rows(l.out).size(), complete);
        if (complete % 2 == 0) {
          EXPECT_EQ(s.status, 0) << s.err;
          EXPECT_EQ(s.err.find("salvaged"), std::string::npos) << s.err;
          EXPECT_EQ(dir.read("out.k"), first(complete));
        } else if (complete > 1) {
          EXPECT_EQ(s.status, 0) << s.err;
          EXPECT_NE(s.err.find(": the last 1 layer records do not fill a head set of 2 (the file may be cut between "
                               "two records); salvaged " + std::to_string(complete / 2) + " complete head sets of 2 "
                               "layer records, dropped 1 layer records (1 of an incomplete last head set)\n"),
                    std::string::npos)
              << s.err;
          EXPECT_EQ(dir.read("out.k"), first(complete - 1));
        } else {
          EXPECT_EQ(s.status, 1);
          EXPECT_NE(s.err.find("no complete head set of 2 layer records: nothing to salvage"), std::string::npos);
        }
        // without --salvage every record of the shorter file is converted
        ASSERT_EQ(headconv(dir, {"to-suite", "in.hds", "all.k"}).status, 0);
        EXPECT_EQ(dir.read("all.k"), first(complete));
        std::remove(dir.file("all.k").c_str());
      } else {
        EXPECT_EQ(l.status, 1);
        EXPECT_EQ(l.err.rfind("headconv: in.hds: ", 0), 0u) << l.err;
        if (complete > 0) {
          EXPECT_EQ(l.out.substr(0, 8 + c.name.size()), "layout: " + c.name);
          EXPECT_EQ(table_rows(l.out).size(), complete);
          EXPECT_NE(l.err.find("(cut short: listed above is what the " + std::to_string(complete) +
                               " complete layer records before hold; to-suite --salvage converts their complete "
                               "head sets)\n"),
                    std::string::npos)
              << l.err;
        } else {  // nothing to show: the file is told as one that fits no layout
          EXPECT_EQ(l.out, "");
          EXPECT_NE(l.err.find(cut ? ": fits no head-file layout; read as " : ": the file is empty"), std::string::npos)
              << l.err;
        }
        const std::size_t sets = complete / 2;
        if (sets > 0) {
          EXPECT_EQ(s.status, 0) << s.err;
          EXPECT_EQ(dir.read("out.k"), first(2 * sets));
          const bool broken = cut != c.ends[complete];
          const std::size_t dropped = (broken ? 1 : 0) + complete % 2;
          EXPECT_NE(s.err.find("; salvaged " + std::to_string(sets) + " complete head sets of 2 layer records, "
                               "dropped " + std::to_string(dropped) + " layer records"),
                    std::string::npos)
              << s.err;
        } else {
          EXPECT_EQ(s.status, 1);
          EXPECT_FALSE(dir.exists("out.k"));
        }
      }
      std::remove(dir.file("out.k").c_str());
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.hds"});
    }
  }
}

TEST(HeadconvCutFiles, SalvageMessagesAndTheLayersOfASetFromTheFile) {
  const CutCase c = cut_cases()[0];  // markers-le-single, records of 52 + 16 bytes
  TempDir dir;
  // cut inside the array of record 5: records 1 to 4 are two sets, record 5 is the one broken
  dir.write("in.hds", c.bytes.substr(0, c.ends[4] + 60));
  e2e::Result s = headconv(dir, {"to-suite", "in.hds", "out.k", "--salvage"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(s.out, "out.k: 4 layer records of in.hds (markers-le-single) in the suite's framing\n");
  EXPECT_EQ(s.err,
            "headconv: in.hds: at byte " + std::to_string(c.ends[4] + 60) +
                ": the file ends inside the array of record 5: its marker at byte " + std::to_string(c.ends[4] + 52) +
                " says 8 bytes, 4 remain; salvaged 2 complete head sets of 2 layer records, dropped 1 layer "
                "records (the one the cut broke)\n");
  e2e::Result l = headconv(dir, {"list", "in.hds"});
  EXPECT_EQ(l.status, 1);
  EXPECT_EQ(l.err,
            "headconv: in.hds: at byte " + std::to_string(c.ends[4] + 60) +
                ": the file ends inside the array of record 5: its marker at byte " + std::to_string(c.ends[4] + 52) +
                " says 8 bytes, 4 remain (cut short: listed above is what the 4 complete layer records before hold; "
                "to-suite --salvage converts their complete head sets)\n");
  // cut in the header of record 4: the third record, of set 2, dropped with the broken one; the
  // last step of the one period is then the first (the layers of its set cannot be told from a
  // period the cut may still have been in)
  dir.write("in.hds", c.bytes.substr(0, c.ends[3] + 10));
  s = headconv(dir, {"to-suite", "in.hds", "out.k", "--salvage", "--last-step"});
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.err.find("the file ends inside the records saved at the first stress period"), std::string::npos);
  s = headconv(dir, {"to-suite", "in.hds", "out.k", "--salvage", "--last-step", "--nlay", "2"});
  ASSERT_EQ(s.status, 0) << s.err;
  EXPECT_EQ(dir.read("out.k"), e2e::framed({c.suite_records.begin(), c.suite_records.begin() + 4}));
  std::remove(dir.file("out.k").c_str());
  EXPECT_NE(s.err.find("salvaged 1 complete head sets of 2 layer records, dropped 2 layer records (the one the cut "
                       "broke and 1 of an incomplete last head set)"),
            std::string::npos)
      << s.err;
  // cut inside the second record: the first time is not known to be complete
  dir.write("in.hds", c.bytes.substr(0, c.ends[1] + 30));
  s = headconv(dir, {"to-suite", "in.hds", "out.k", "--salvage"});
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.err.find("cut short, and cannot tell how many layers a head set has: the file ends inside the records "
                       "saved at the first time"),
            std::string::npos)
      << s.err;
  s = headconv(dir, {"to-suite", "in.hds", "out.k", "--salvage", "--nlay", "2"});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, "headconv: in.hds: at byte " + std::to_string(c.ends[1] + 30) +
                       ": the file ends inside the header of record 2: its marker at byte " +
                       std::to_string(c.ends[1]) + " says 44 bytes, 26 remain; no complete head set of 2 layer "
                       "records: nothing to salvage\n");
  // without --salvage a cut file is refused as before, and --nlay needs --salvage
  s = headconv(dir, {"to-suite", "in.hds", "out.k"});
  EXPECT_EQ(s.status, 1);
  EXPECT_NE(s.err.find("fits no head-file layout"), std::string::npos) << s.err;
  EXPECT_EQ(headconv(dir, {"to-suite", "in.hds", "out.k", "--nlay", "2"}).status, 2);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"in.hds"});
}

}  // namespace
