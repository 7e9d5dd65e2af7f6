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

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "headfile.hpp"
#include "output.hpp"
#include "textfile.hpp"

namespace {

using e2e::TempDir;

std::string rd(const std::string& rel) { return e2e::realdata_dir() + "/" + rel; }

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
      {"mf96-bcf2ss/bcf2ss.riv", "is a text file, not a binary array file of heads, drawdowns or concentrations"},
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
  for (std::size_t cut = rec; cut < whole.size(); cut += 7) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    dir.write("c.ucn", whole.substr(0, cut));
    headconv::ScanLimits partial;
    partial.partial = true;
    headconv::Summary s = detect_file(dir, "c.ucn", {}, partial);
    EXPECT_EQ(s.layout.name(), "ucn-markers-le-single");
    EXPECT_EQ(s.records, static_cast<std::int64_t>(cut / rec));
    EXPECT_EQ(s.complete_end, static_cast<std::int64_t>(cut / rec * rec));
    EXPECT_EQ(s.cut.has_value(), cut % rec != 0);
    // cut inside a record, NLAY is known once a record of a later time is complete; at a
    // boundary the file is a shorter one, whose first time may hold one layer only
    if (cut % rec == 0) {
      EXPECT_EQ(s.nlay, cut / rec >= 2 ? 2 : 1);
    } else {
      if (cut / rec >= 3)
        EXPECT_EQ(s.nlay, 2);
      else
        EXPECT_FALSE(s.nlay) << s.nlay_reason;
      EXPECT_THROW(detect_file(dir, "c.ucn"), headconv::DataError);  // and the whole scan fails
    }
  }
}

}  // namespace
