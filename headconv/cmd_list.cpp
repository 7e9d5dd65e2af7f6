// headconv list: a table of the layer records, as the suite's programs count them, with the
// smallest and largest value of each.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "commands.hpp"

namespace headconv {
namespace {

// Rounded for reading, not for an exact round trip: 7 significant digits for single precision and
// 10 for double, so a stored 12.3456789 shows as 12.34568 or 12.3456789.
std::string real_text(double v, bool dbl) {
  char b[48];
  std::snprintf(b, sizeof b, dbl ? "%.10g" : "%.7g", v);
  return b;
}

// The smallest and largest value of an array, leaving out the inactive marks (and NaNs).
struct Stats {
  // Starting from the opposite infinities, the first counted value replaces both. They remain when
  // nothing is counted, so a caller must test counted before using them.
  double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
  // A NaN raises neither count, so the two can add up to less than the number of cells.
  std::int64_t counted = 0, inactive = 0;
};

// Precision and byte order are template parameters, so value_stats chooses once per record and the
// loop does not test them for every value. The bytes go through memcpy because raw need not be
// aligned for the number type. Big-endian bytes 41 20 00 00 load as 0x00002041 on a little-endian
// machine and swap to 0x41200000, which is 10.
template <bool Double, bool BigEndian>
Stats value_stats_of(const char* raw, std::int64_t cells, const double* marks, int nmarks) {
  Stats st;
  constexpr std::size_t w = Double ? 8 : 4;
  for (std::int64_t i = 0; i < cells; ++i) {
    double v;
    if constexpr (Double) {
      std::uint64_t b;
      std::memcpy(&b, raw + w * i, 8);
      if constexpr (BigEndian) b = __builtin_bswap64(b);
      std::memcpy(&v, &b, 8);
    } else {
      std::uint32_t b;
      std::memcpy(&b, raw + w * i, 4);
      if constexpr (BigEndian) b = __builtin_bswap32(b);
      float f;
      std::memcpy(&f, &b, 4);
      v = f;
    }
    // The comparison is exact, so the marks must already be in the file's precision. marks[2]
    // counts just when nmarks is 3. The v == v test that follows is false for a NaN alone.
    if (v == marks[0] || v == marks[1] || (nmarks > 2 && v == marks[2])) {
      ++st.inactive;
    } else if (v == v) {
      st.lo = std::min(st.lo, v);
      st.hi = std::max(st.hi, v);
      ++st.counted;
    }
  }
  return st;
}

Stats value_stats(const char* raw, std::int64_t cells, const Layout& l, const double* marks, int nmarks) {
  if (l.dbl) return l.big_endian ? value_stats_of<true, true>(raw, cells, marks, nmarks)
                                 : value_stats_of<true, false>(raw, cells, marks, nmarks);
  return l.big_endian ? value_stats_of<false, true>(raw, cells, marks, nmarks)
                      : value_stats_of<false, false>(raw, cells, marks, nmarks);
}

}  // namespace

// The summary supplies the counts for the heading lines before the table starts; a RecordReader
// then goes through the records for their values. For a file cut short the Failure is thrown after
// the loop, so the complete records are already listed.
int run_list(const ListOptions& o) {
  ScanLimits limits;
  limits.partial = true;  // a file cut short: its complete records, then the failure
  Input input(o.file, o.input, limits);
  const Summary& s = input.summary;
  const Filter& f = input.filter;
  Nlay nl = nlay_of(o.input, s);
  std::printf("layout: %s (%s)\n", s.layout.name().c_str(), s.layout.describe().c_str());
  std::string other;
  for (const auto& [text, count] : s.texts)
    if (!holds_heads(text)) other += (other.empty() ? "'" : ", '") + text + "' (" + num(count) + ")";
  if (!other.empty()) std::printf("TEXT %s, not HEAD: the suite's programs take the values for heads\n", other.c_str());
  const std::int64_t kept = s.kept;
  // Integer division gives the full sets and the remainder the rest: 10 kept records with NLAY 4
  // are 2 sets and 2 records over.
  if (nl.value)
    std::printf("NLAY %d (from %s): %lld head sets of %d layer records%s\n", *nl.value, nl.from.c_str(),
                static_cast<long long>(kept / *nl.value), *nl.value,
                kept % *nl.value ? (", and " + num(kept % *nl.value) + " records that do not fill a set").c_str() : "");
  else
    std::printf("NLAY unknown (%s): no set numbers; give --nlay or --bas\n", nl.from.c_str());
  // The kind chooses the columns here and again for each row below, so a change of column or width
  // must be made in both places. Unstructured files get 9 places for node numbers instead of 6.
  const Kind kind = s.layout.kind;
  // the header's own fields: NTRANS, KSTP, KPER, TIME2 of a concentration file; NSTRT and NEND
  // of an unstructured one
  if (kind == Kind::Concentrations)
    std::printf("%7s %5s %6s %6s %6s %15s  %-18s %6s %6s %5s %15s %15s %9s\n", "record", "set", "NTRANS", "KSTP",
                "KPER", "TIME2", "TEXT", "NCOL", "NROW", "ILAY", "minimum", "maximum", "inactive");
  else
    std::printf("%7s %5s %6s %6s %15s %15s  %-18s %*s %*s %5s %15s %15s %9s\n", "record", "set", "KSTP", "KPER",
                "PERTIM", "TOTIM", "TEXT", kind == Kind::Unstructured ? 9 : 6,
                kind == Kind::Unstructured ? "NSTRT" : "NCOL", kind == Kind::Unstructured ? 9 : 6,
                kind == Kind::Unstructured ? "NEND" : "NROW", "ILAY", "minimum", "maximum", "inactive");
  RecordReader rd(input.in, s.layout);
  Header h;
  std::vector<char> raw;
  std::int64_t k = 0;
  const bool dbl = s.layout.dbl;
  // the inactive marks as the stored values hold them: 1e30 and -1e30 in the file's precision
  auto stored = [dbl](double v) { return dbl ? v : static_cast<double>(static_cast<float>(v)); };
  // As a float, 1e30 becomes about 1.000000015e30, so the plain double would match no
  // single-precision value. The 0.0 in the third place is a filler: with nmarks at 2 it is not
  // compared, and real zeros stay in the statistics.
  double marks[3] = {stored(1e30), stored(-1e30), o.inactive ? stored(*o.inactive) : 0.0};
  int nmarks = o.inactive ? 3 : 2;
  try {
    // The count is tested before next, so the reader stops after the last complete record and does
    // not run into the broken one.
    while (rd.number() < s.records && rd.next(h)) {
      if (!keeps(f, s, h)) continue;
      // Counts the selected records, not those of the file, so the numbers in the table have no
      // gaps where a filter skips records.
      ++k;
      Stats st = value_stats(stored_array(rd, h, raw), h.cells(), s.layout, marks, nmarks);
      double lo = st.lo, hi = st.hi;
      bool any = st.counted > 0;
      std::int64_t inactive = st.inactive;
      std::string set = "-";
      // Records past the last full set keep "-". With NLAY 4 and 10 kept, record 8 gives 7 / 4 =
      // 1, below 2, and shows set 2; record 9 gives 8 / 4 = 2 and shows "-".
      if (nl.value && (k - 1) / *nl.value < kept / *nl.value) set = num((k - 1) / *nl.value + 1);
      std::string text = "'" + std::string(h.text_view()) + "'";
      std::string lo_text = any ? real_text(lo, dbl) : "-", hi_text = any ? real_text(hi, dbl) : "-";
      if (kind == Kind::Concentrations)
        std::printf("%7lld %5s %6d %6d %6d %15s  %-18s %6d %6d %5d %15s %15s %9lld\n", static_cast<long long>(k),
                    set.c_str(), h.ntrans, h.kstp, h.kper, real_text(h.totim, dbl).c_str(), text.c_str(), h.ncol,
                    h.nrow, h.ilay, lo_text.c_str(), hi_text.c_str(), static_cast<long long>(inactive));
      else
        std::printf("%7lld %5s %6d %6d %15s %15s  %-18s %*d %*d %5d %15s %15s %9lld\n", static_cast<long long>(k),
                    set.c_str(), h.kstp, h.kper, real_text(h.pertim, dbl).c_str(), real_text(h.totim, dbl).c_str(),
                    text.c_str(), kind == Kind::Unstructured ? 9 : 6, kind == Kind::Unstructured ? h.nstrt : h.ncol,
                    kind == Kind::Unstructured ? 9 : 6, kind == Kind::Unstructured ? h.nend : h.nrow, h.ilay,
                    lo_text.c_str(), hi_text.c_str(), static_cast<long long>(inactive));
    }
  } catch (const DataError& e) {
    fail_data(o.file, e);
  }
  if (s.cut)
    throw Failure{o.file, s.cut->offset,
                  s.cut->what + " (cut short: listed above is what the " + num(s.records) +
                      " complete layer records before hold; to-suite --salvage converts their complete head sets)"};
  return 0;
}

// The lambdas share ownership of the options, which must outlive this function because CLI11 fills
// them later.
Command add_list_command(CLI::App& app) {
  auto o = std::make_shared<ListOptions>();
  auto* sub = app.add_subcommand("list", "a table of the layer records, as the suite's programs count them");
  sub->add_option("FILE", o->file, "head file")->required();
  add_input_options(sub, o->input);
  add_nlay_options(sub, o->input);
  sub->add_option("--inactive", o->inactive, "a value left out of the minimum and maximum (besides 1e30 and -1e30)");
  return {sub, [o] { return o->file; }, [o] { return run_list(*o); }};
}

}  // namespace headconv
