// make_example: writes the example model of the suite, the "valley aquifer", into a directory.
//
//     make_example DIR        (the committed copy is made with: make_example examples/model)
//
// The model is made up, not measured: two layers of 40 rows and 60 columns of 250 m cells,
// a river that enters at the east edge and leaves at the west edge, four pumping wells and 12
// monthly stress periods (January to December). The heads are a closed formula: the river
// stage plus a rise with the distance from the river, a seasonal recharge mound that grows away
// from the river, and a drawdown cone around each well whose depth follows the well's monthly
// pumping. Layer 2 is a little higher than layer 1 near the river (the river gains water from
// below) and is drawn down more by the wells, which are screened in it. Column 1 of layer 1 is
// a fixed-head boundary: the seasonal terms fade out towards it.
//
// Only +, -, *, / and sqrt (all rounded exactly by IEEE 754), fabs, floor and nearbyint enter
// the numbers, and
// every value is rounded to a fixed number of decimals before it is written, so the files are
// the same bytes on every machine. Text files end their lines with CR LF; the binary head files
// use the suite's framing: the byte "K", each record cut into blocks of at most 128 bytes framed
// by a length byte before and after (129 for a full block with more to come, 0 to 128 for the
// last block of a record), then the end byte 130.
//
// Files written (DIR/...):
//   valley.bas, valley.hd, valley.riv    basic-package file, heads of 12 stress periods, river list
//   valley6.riv, valley6.reaches         the river as a MODFLOW 6 package, its boundnames' reaches
//   valley2005.riv                       the river as a MODFLOW-2005 package (reach: AUX REACH)
//   statchar.dat                         the three river stations and their reaches (task 4)
//   wells.whp                            the twelve cells of the hydrographs (task 3)
//   ghbchar.dat, ghbdchar.dat            boundary cells of a site model and their links (task 1)
//   grd3char.dat                         the coordinates of every cell (task 2, xyzgrid)
//   control/task1.dat ... task5.dat      one brevonix.dat per task
//   control/xyzgrid.in                   the answers to xyzgrid's questions
//   weekly/modbas.inp                    basic-package file of the weekly model (tarsolen)
//   weekly/weekN/modohd.dat, run.mod     heads and run control of weeks 1, 2 and 3

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace {

constexpr int NLAY = 2;
constexpr int NROW = 40;
constexpr int NCOL = 60;
constexpr int NPER = 12;
constexpr double CELL = 250.0;    // cell size, metres
constexpr double X0 = 20000.0;    // x of the west edge of the grid
constexpr double Y0 = 50000.0;    // y of the south edge of the grid

constexpr int DAYS[NPER] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Seasonal rise of the river stage (m) and of the recharge mound (m, far from the river).
constexpr double STAGE_SEASON[NPER] = {0.3, 0.5, 0.8, 0.6, 0.3, 0.0, -0.3, -0.5, -0.6, -0.4, -0.1, 0.1};
constexpr double RECHARGE[NPER] = {0.6, 0.9, 1.2, 1.0, 0.6, 0.2, -0.2, -0.6, -0.9, -0.8, -0.4, 0.1};

// The river's course: row (fractional) at control columns, straight lines in between.
struct Point {
  double col, row;
};
constexpr Point COURSE[] = {{1, 24}, {8, 26}, {16, 22}, {24, 19}, {32, 20},
                            {40, 17}, {48, 15}, {54, 16}, {60, 13}};

// Pumping wells, screened in layer 2: the depth (m) of the drawdown cone in each month.
struct Well {
  const char* name;
  int row, col;
  double depth[NPER];
};
constexpr Well WELLS[] = {
    {"town supply", 8, 12, {1.2, 1.2, 1.2, 1.2, 1.3, 1.5, 1.6, 1.6, 1.4, 1.2, 1.2, 1.2}},
    {"irrigation south", 31, 20, {0, 0, 0, 0, 1.0, 2.5, 3.0, 2.8, 1.5, 0, 0, 0}},
    {"irrigation by the river", 22, 34, {0, 0, 0, 0, 0.8, 2.0, 2.6, 2.4, 1.2, 0, 0, 0}},
    {"creamery", 10, 47, {0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8}},
};

// Conductance of the riverbed (m2/d per cell) of reaches 1 (upstream, east) to 6 (west).
constexpr double REACH_COND[6] = {1800, 1500, 1600, 1200, 1400, 2000};

double river_row_exact(int c) {
  for (std::size_t i = 1; i < std::size(COURSE); ++i) {
    if (c <= COURSE[i].col) {
      const Point a = COURSE[i - 1], b = COURSE[i];
      return a.row + (b.row - a.row) * (c - a.col) / (b.col - a.col);
    }
  }
  return COURSE[std::size(COURSE) - 1].row;
}

int river_row(int c) { return static_cast<int>(std::floor(river_row_exact(c) + 0.5)); }

// Reach of the river cell in column c: 10 columns each, reach 1 at the east edge.
int reach_of(int c) { return (NCOL - c) / 10 + 1; }

// The seasonal terms fade out over the first five columns towards the fixed-head west edge.
double season_weight(int c) { return c >= 6 ? 1.0 : (c - 1) / 5.0; }

// Stage without and with its seasonal rise, metres above datum.
double base_stage(int c) { return 96.0 + 14.0 * (c - 1) / (NCOL - 1); }

double round_to(double v, double scale) { return std::nearbyint(v * scale) / scale; }

double river_stage(int c, double season) { return round_to(base_stage(c) + season * season_weight(c), 100.0); }

// Heads of both layers of one month. `stage_rise` and `recharge` are the seasonal terms,
// `depth[w]` the cone depth of well w.
struct Heads {
  std::vector<float> layer[NLAY];  // row by row, NCOL values per row
};

Heads heads_of(double stage_rise, double recharge, const double depth[std::size(WELLS)]) {
  Heads h;
  for (auto& l : h.layer) l.assign(NROW * NCOL, 0.0f);
  for (int r = 1; r <= NROW; ++r) {
    for (int c = 1; c <= NCOL; ++c) {
      const double w = season_weight(c);
      const double d = std::fabs(r - river_row_exact(c));  // distance from the river, cells
      const double base = base_stage(c) + stage_rise * w + 0.3 + 0.12 * d + 0.004 * d * d +
                          recharge * w * d / (d + 6.0);
      double s = 0.0;
      for (std::size_t k = 0; k < std::size(WELLS); ++k) {
        const double dr = r - WELLS[k].row, dc = c - WELLS[k].col;
        s += depth[k] / (1.0 + (dr * dr + dc * dc) / 9.0);
      }
      s *= w;
      const double h1 = base - s;
      const double h2 = base + 0.4 * 6.0 / (6.0 + d) - 1.4 * s;
      h.layer[0][(r - 1) * NCOL + (c - 1)] = static_cast<float>(round_to(h1, 100.0));
      h.layer[1][(r - 1) * NCOL + (c - 1)] = static_cast<float>(round_to(h2, 100.0));
    }
  }
  return h;
}

Heads month_heads(int p) {
  double depth[std::size(WELLS)];
  for (std::size_t k = 0; k < std::size(WELLS); ++k) depth[k] = WELLS[k].depth[p];
  return heads_of(STAGE_SEASON[p], RECHARGE[p], depth);
}

// ---- writing files -------------------------------------------------------------------------

std::filesystem::path out_dir;

void put(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = out_dir / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    std::cerr << "make_example: cannot write " << path.string() << "\n";
    std::exit(1);
  }
}

// A text file being assembled, each line ended with CR LF.
class Text {
 public:
  Text& line(const std::string& s) {
    bytes_ += s;
    bytes_ += "\r\n";
    return *this;
  }
  template <typename... Args>
  Text& linef(const char* fmt, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return line(buf);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// A binary record file in the suite's framing.
class Records {
 public:
  Records() : bytes_("K") {}
  void record(const std::string& data) { support::append_record(bytes_, data.data(), data.size()); }
  std::string finished() const { return bytes_ + static_cast<char>(130); }

 private:
  std::string bytes_;
};

void le32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void i4(std::string& s, std::int32_t v) { le32(s, static_cast<std::uint32_t>(v)); }
void r4(std::string& s, float v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  le32(s, u);
}

// One layer record: the 44-byte header and the array of heads.
void layer_record(Records& f, int kstp, int kper, float pertim, float totim, int ilay,
                  const std::vector<float>& heads) {
  std::string h;
  i4(h, kstp);
  i4(h, kper);
  r4(h, pertim);
  r4(h, totim);
  h += "            HEAD";
  i4(h, NCOL);
  i4(h, NROW);
  i4(h, ilay);
  f.record(h);
  std::string a;
  for (float v : heads) r4(a, v);
  f.record(a);
}

// ---- the model files -----------------------------------------------------------------------

// The basic-package file: grid, unit numbers, IBOUND and starting heads of both layers, then
// the stress periods. `shead` are the two starting-head control records.
std::string basic_package(const char* title2, int nper, const std::string shead[NLAY],
                          const std::vector<std::string>& periods) {
  Text t;
  t.line("VALLEY AQUIFER - example model of the suite, two layers");
  t.line(title2);
  t.linef("%10d%10d%10d%10d%10d", NLAY, NROW, NCOL, nper, 4);
  std::string iunit;
  const int units[24] = {11, 12, 0, 14, 0, 0, 0, 18, 19, 0, 0, 30};
  for (int u : units) {
    char b[8];
    std::snprintf(b, sizeof b, "%3d", u);
    iunit += b;
  }
  t.line(iunit);
  t.linef("%10d%10d", 0, 1);  // IAPART, ISTRT
  // IBOUND of layer 1 inline: column 1 holds fixed heads (-1), every other cell is active.
  t.linef("%10d%10d%-20s%10d", 20, 1, "(60I2)", 3);
  for (int r = 1; r <= NROW; ++r) {
    std::string row;
    for (int c = 1; c <= NCOL; ++c) row += c == 1 ? "-1" : " 1";
    t.line(row);
  }
  // IBOUND of layer 2: every cell active.
  t.linef("%10d%10d%-20s%10d", 0, 1, "(60I2)", 3);
  t.linef("%10.2f", -999.99);  // HNOFLO
  for (int k = 0; k < NLAY; ++k) t.line(shead[k]);
  for (const std::string& p : periods) t.line(p);
  return t.bytes();
}

void write_valley() {
  const std::string shead[NLAY] = {"         0     105.0(10F8.2)                   3",
                                   "         0     105.0(10F8.2)                   3"};
  std::vector<std::string> periods;
  for (int p = 0; p < NPER; ++p) {
    char b[64];
    std::snprintf(b, sizeof b, "%10.1f%10d%10.2f", static_cast<double>(DAYS[p]), 1, 1.0);
    periods.push_back(b);
  }
  put("valley.bas", basic_package("40 rows x 60 columns of 250 m, 12 monthly stress periods in days",
                                  NPER, shead, periods));

  // Heads saved once per stress period, at its single time step, both layers.
  Records hd;
  float totim = 0.0f;
  for (int p = 0; p < NPER; ++p) {
    const Heads h = month_heads(p);
    totim += static_cast<float>(DAYS[p]);
    for (int k = 0; k < NLAY; ++k)
      layer_record(hd, 1, p + 1, static_cast<float>(DAYS[p]), totim, k + 1, h.layer[k]);
  }
  put("valley.hd", hd.finished());

  // River list: the river input of the model with the reach number as an eighth column.
  Text riv;
  riv.linef("%10d%10d", NCOL, 0);  // MAXRIV, IRIVCB
  for (int p = 0; p < NPER; ++p) {
    riv.linef("%10d", NCOL);
    for (int c = NCOL; c >= 1; --c) {
      const int reach = reach_of(c);
      riv.linef("%10d%10d%10d%10.2f%10.1f%10.2f%10d", 1, river_row(c), c,
                river_stage(c, STAGE_SEASON[p]), REACH_COND[reach - 1],
                round_to(base_stage(c) - 1.5, 100.0), reach);
    }
  }
  put("valley.riv", riv.bytes());

  // The same river as MODFLOW 6 and MODFLOW-2005 river packages, for headconv riv: MODFLOW 6 with
  // the reach in each cell's boundname (and a map from boundnames to reach numbers),
  // MODFLOW-2005 with the reach as an auxiliary variable.
  Text riv6;
  riv6.line("# The river of the valley aquifer, one cell per column, named by its reach");
  riv6.line("BEGIN OPTIONS");
  riv6.line("  BOUNDNAMES");
  riv6.line("END OPTIONS");
  riv6.line("");
  riv6.line("BEGIN DIMENSIONS");
  riv6.linef("  MAXBOUND  %d", NCOL);
  riv6.line("END DIMENSIONS");
  Text riv2005;
  riv2005.line("# The river of the valley aquifer, one cell per column, the reach an auxiliary variable");
  riv2005.linef("%10d%10d  AUX REACH", NCOL, 0);
  for (int p = 0; p < NPER; ++p) {
    riv6.line("");
    riv6.linef("BEGIN PERIOD %d", p + 1);
    riv2005.linef("%10d%10d  ITMP NP, stress period %d", NCOL, 0, p + 1);
    for (int c = NCOL; c >= 1; --c) {
      const int reach = reach_of(c);
      const double stage = river_stage(c, STAGE_SEASON[p]), bottom = round_to(base_stage(c) - 1.5, 100.0);
      riv6.linef("  1 %2d %2d  %.2f  %.1f  %.2f  reach%d", river_row(c), c, stage, REACH_COND[reach - 1], bottom,
                 reach);
      riv2005.linef("%10d%10d%10d%10.2f%10.1f%10.2f%10d", 1, river_row(c), c, stage, REACH_COND[reach - 1], bottom,
                    reach);
    }
    riv6.linef("END PERIOD %d", p + 1);
  }
  put("valley6.riv", riv6.bytes());
  Text reaches;
  reaches.line("# boundname  reach");
  for (int r = 1; r <= 6; ++r) reaches.linef("reach%d  %d", r, r);
  put("valley6.reaches", reaches.bytes());
  put("valley2005.riv", riv2005.bytes());

  // River stations: each gauge sums the leakage of every reach upstream of it.
  Text st;
  st.line("River stations of the valley aquifer");
  st.line("Each station sums the leakage of the reaches flagged 1 for it;");
  st.line("reach 1 is the most upstream one (columns 60 to 51), reach 6 the last (10 to 1).");
  st.line("--------------------------------------------------------------------------------");
  st.line("  3  6        NSTAT NRECH");
  st.line("  1Mill bridge");
  st.line("  2Ferry crossing");
  st.line("  3Town gauge");
  st.line("reach  Mill  Ferry  Town");
  const int flags[6][3] = {{1, 1, 1}, {1, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 0, 1}, {0, 0, 1}};
  for (int r = 0; r < 6; ++r) st.linef("%5d%6d%6d%6d", r + 1, flags[r][0], flags[r][1], flags[r][2]);
  put("statchar.dat", st.bytes());

  // Cells of the hydrographs: the wells (layer 2), observation points beside them (layer 1),
  // the valley flanks, the fixed-head west end and the upstream east end.
  Text whp;
  const int cells[][3] = {{2, 8, 12},  {1, 8, 13},  {2, 31, 20}, {1, 31, 22},
                          {2, 22, 34}, {1, 20, 34}, {2, 10, 47}, {1, 12, 47},
                          {1, 3, 30},  {1, 38, 30}, {1, 24, 2},  {2, 14, 58}};
  for (const auto& cell : cells) whp.linef("%5d%5d%5d", cell[0], cell[1], cell[2]);
  put("wells.whp", whp.bytes());

  // Grid description: one record per cell, row 1 (north) first.
  Text grd;
  for (int r = 1; r <= NROW; ++r)
    for (int c = 1; c <= NCOL; ++c)
      grd.linef("%6d%5d%5d%12.1f%12.1f", (r - 1) * NCOL + c, r, c, X0 + CELL * (c - 0.5),
                Y0 + CELL * (NROW - r + 0.5));
  put("grd3char.dat", grd.bytes());
}

// A site model around the town well, 20 x 20 cells of 125 m whose north-west corner is the
// north-west corner of regional cell (row 4, column 8). Its boundary heads come from the
// regional heads at the four regional cells around each boundary cell, weighted by the inverse
// of the distance (per km).
void write_ghb() {
  struct Boundary {
    int l, r, c;
    double thead, cond;
    int tmp, id;
  };
  const Boundary cells[] = {
      {1, 1, 1, 0.0, 250.0, 1, 101},   {1, 1, 10, 0.0, 250.0, 1, 102},
      {1, 1, 20, 0.0, 250.0, 1, 103},  {1, 10, 20, 0.0, 250.0, 1, 104},
      {1, 20, 20, 0.0, 250.0, 1, 105}, {1, 20, 10, 0.0, 250.0, 1, 106},
      {1, 20, 1, 104.2, 400.0, 0, 0},  {2, 1, 1, 0.0, 600.0, 1, 201},
      {2, 20, 20, 0.0, 600.0, 1, 202}, {2, 10, 1, 105.1, 50.0, 0, 0},
  };
  Text ghb, links;
  for (const Boundary& b : cells) {
    ghb.linef("%5d%5d%5d%10.2f%10.1f%5d%6d", b.l, b.r, b.c, b.thead, b.cond, b.tmp, b.id);
    if (b.tmp <= 0) continue;
    // Position in regional columns and rows (cell centres at whole numbers).
    const double x = 7.0 + (b.c - 0.5) * 0.5 + 0.5;  // regional column, fractional
    const double y = 3.0 + (b.r - 0.5) * 0.5 + 0.5;  // regional row, fractional
    const int c0 = static_cast<int>(std::floor(x)), r0 = static_cast<int>(std::floor(y));
    for (int dr = 0; dr <= 1; ++dr) {
      for (int dc = 0; dc <= 1; ++dc) {
        const double ex = (c0 + dc - x) * CELL, ey = (r0 + dr - y) * CELL;
        const double dist = std::sqrt(ex * ex + ey * ey);
        links.linef("%6d%5d%5d%10.4f", b.id, r0 + dr, c0 + dc, round_to(1000.0 / dist, 10000.0));
      }
    }
  }
  put("ghbchar.dat", ghb.bytes());
  put("ghbdchar.dat", links.bytes());
}

void write_controls() {
  put("control/task1.dat", Text()
                               .line("1      task 1: GHB input with heads averaged from valley.hd")
                               .line("valley")
                               .line("12     stress periods written")
                               .line("site.ghb")
                               .bytes());
  put("control/task2.dat", Text()
                               .line("2      task 2: x-y-z list of one layer")
                               .line("valley")
                               .line("7      head set 7 (July)")
                               .line("layer1_jul.xyz")
                               .line("1      layer")
                               .bytes());
  put("control/task3.dat", Text()
                               .line("3      task 3: hydrographs of the cells in wells.whp")
                               .line("valley")
                               .line("12     head sets read")
                               .line("wells")
                               .bytes());
  put("control/task4.dat", Text()
                               .line("4      task 4: river leakage per station and stress period")
                               .line("valley")
                               .line("12     stress periods reported")
                               .line("river.flx")
                               .bytes());
  put("control/task5.dat", Text()
                               .line("5      task 5: head table of one saved time")
                               .line("valley")
                               .line("12     head set 12 (December)")
                               .line("heads_dec.arc")
                               .bytes());
  // xyzgrid: point file, grid file, nx ny x-column y-column z-column, no grd3char.dat, no more.
  put("control/xyzgrid.in",
      Text().line("layer1_jul.xyz").line("layer1_jul.grd").line("60 40 3 4 5").line("n").line("n").bytes());
}

// The weekly model: the same aquifer run one week at a time in January; its starting heads
// come from modihd.inp on unit 22, which tarsolen writes from the heads of the week before.
void write_weekly() {
  const std::string shead[NLAY] = {"        22       1.0(10F8.2)                   3",
                                   "        22       1.0(12F10.3)                  3"};
  put("weekly/modbas.inp",
      basic_package("weekly run: starting heads of both layers from modihd.inp (unit 22)", 1,
                    shead, {"       7.0         7      1.00"}));
  for (int w = 1; w <= 3; ++w) {
    // January pumping; the stage and the recharge mound rise a little from week to week.
    double depth[std::size(WELLS)];
    for (std::size_t k = 0; k < std::size(WELLS); ++k) depth[k] = WELLS[k].depth[0];
    const Heads h = heads_of(0.2 + 0.05 * w, 0.45 + 0.1 * w, depth);
    Records f;
    for (int k = 0; k < NLAY; ++k) layer_record(f, 7, 1, 7.0f, 7.0f, k + 1, h.layer[k]);
    const std::string dir = "weekly/week" + std::to_string(w) + "/";
    put(dir + "modohd.dat", f.finished());
    put(dir + "run.mod", Text()
                             .line("VALLEY AQUIFER weekly run")
                             .line("  start (days)  length (days)  week")
                             .linef("%14.1f%15.1f%6d", 7.0 * (w - 1), 7.0, w)
                             .bytes());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_example DIR   (writes the example model into DIR)\n";
    return 2;
  }
  out_dir = argv[1];
  write_valley();
  write_ghb();
  write_controls();
  write_weekly();
  return 0;
}
