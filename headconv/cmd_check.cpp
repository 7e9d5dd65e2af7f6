// headconv check: every header of a head file against the grid of a basic-package file, with
// the head sets and stress periods as the suite's programs would count them.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "commands.hpp"

namespace headconv {

// Reads the head file's layer records one by one, numbers them by position into sets of NLAY
// layers, and compares each header with the grid and with the first layer of its set. Mismatches
// are collected, not printed, while the loop also gathers the time of each set and the runs of
// stress periods. The tables therefore come first and the faults last, with a return of 0 when
// there are none and 1 otherwise. The command registered at the end binds the parsed options to
// this check.
int run_check(const CheckOptions& o) {
  BasGrid g = read_bas(o.bas);
  Input input(o.file, o.input);
  const Summary& s = input.summary;
  std::printf("layout: %s (%s)\n", s.layout.name().c_str(), s.layout.describe().c_str());
  std::printf("grid of %s: NLAY %d, NROW %d, NCOL %d\n", o.bas.c_str(), g.nlay, g.nrow, g.ncol);

  std::vector<std::string> problems;
  std::int64_t more = 0;
  auto problem = [&](std::string p) {
    // Only the first 40 record faults keep their text; later ones are just counted in more, so a
    // wholly mismatched file still gives a short report and a full total.
    if (problems.size() < 40)
      problems.push_back(std::move(p));
    else
      ++more;
  };
  // One run of consecutive records with the same KPER; a KPER that returns after another one gets
  // a second entry.
  struct Period {
    std::int32_t kper;
    std::int64_t steps = 0, first_set = 0, last_set = 0;
    std::int32_t last_kstp = 0;
  };
  std::vector<Period> periods;
  std::vector<SavedTime> set_times;  // the time of each set
  RecordReader rd(input.in, s.layout);
  Header h, set_first;
  std::int64_t k = 0;
  try {
    while (rd.next(h)) {
      // Records the filter drops do not advance k, so record and set numbers count kept records
      // only.
      if (!keeps(input.filter, s, h)) continue;
      ++k;
      // Set and layer follow from position alone: with NLAY 2, record 5 gives set 4 / 2 + 1 = 3
      // and layer 4 % 2 + 1 = 1.
      std::int64_t set = (k - 1) / g.nlay + 1;
      int i = static_cast<int>((k - 1) % g.nlay) + 1;
      std::string where = "record " + num(k) + " (set " + num(set) + ", KSTP " + num(h.kstp) + ", KPER " + num(h.kper) +
                          ", ILAY " + num(h.ilay) + ")";
      if (h.ncol != g.ncol) problem(where + ": NCOL " + num(h.ncol) + ", the grid file says " + num(g.ncol));
      if (h.nrow != g.nrow) problem(where + ": NROW " + num(h.nrow) + ", the grid file says " + num(g.nrow));
      if (h.ilay != i) problem(where + ": taken as layer " + num(i) + " of its set, but its ILAY is " + num(h.ilay));
      if (i == 1) {
        set_first = h;
        set_times.push_back(saved_time(h));
      } else if (saved_time(h) != saved_time(set_first)) {
        problem(where + ": saved at another time than layer 1 of its set (" +
                (s.layout.kind == Kind::Concentrations ? "NTRANS " + num(set_first.ntrans) + ", " : std::string()) +
                "KSTP " + num(set_first.kstp) + ", KPER " + num(set_first.kper) + ")");
      }
      if (periods.empty() || periods.back().kper != h.kper) periods.push_back(Period{h.kper});
      Period& p = periods.back();
      // The test for zero steps counts the first record even when its KSTP equals the initial 0.
      if (p.steps == 0 || p.last_kstp != h.kstp) {
        ++p.steps;
        p.last_kstp = h.kstp;
      }
      if (p.first_set == 0) p.first_set = set;
      p.last_set = set;
    }
  } catch (const DataError& e) {
    fail_data(o.file, e);
  }
  std::int64_t sets = k / g.nlay;
  // the counts of the whole file are always shown, after the first of the record faults
  if (k == 0) problems.push_back("the file holds no layer record");
  if (k % g.nlay)
    problems.push_back("the last " + num(k % g.nlay) + " records do not fill a head set of NLAY " + num(g.nlay) + " records");
  std::printf("%lld layer records: %lld head sets of %d\n", static_cast<long long>(k), static_cast<long long>(sets),
              g.nlay);
  // a concentration file saves several sets in one time step, at its transport steps NTRANS
  const bool ntrans = s.layout.kind == Kind::Concentrations;
  if (ntrans)
    std::printf("%6s %6s %6s %6s\n", "set", "NTRANS", "KSTP", "KPER");
  else
    std::printf("%6s %6s %6s\n", "set", "KSTP", "KPER");
  for (std::size_t i = 0; i < set_times.size(); ++i) {
    // An unfinished last set has already stored its time: 5 records with NLAY 2 give 3 times but 2
    // full sets, so the third is not listed.
    if (static_cast<std::int64_t>(i) >= sets) continue;
    const SavedTime& t = set_times[i];
    if (ntrans)
      std::printf("%6zu %6d %6d %6d\n", i + 1, t.ntrans, t.kstp, t.kper);
    else
      std::printf("%6zu %6d %6d\n", i + 1, t.kstp, t.kper);
  }
  std::printf("%6s %11s  %s\n", "KPER", "time steps", "sets");
  for (const Period& p : periods) {
    // Ranges are cut to the full sets: with 2 full sets, a period over sets 1 to 3 shows 1-2, and
    // one that starts in set 3 shows a dash.
    std::string range = p.first_set > sets ? "-"
                        : p.first_set == std::min(p.last_set, sets)
                            ? num(p.first_set)
                            : num(p.first_set) + "-" + num(std::min(p.last_set, sets));
    std::printf("%6d %11lld  %s\n", p.kper, static_cast<long long>(p.steps), range.c_str());
  }
  if (problems.empty()) {
    std::printf("every record fits the grid of %s\n", o.bas.c_str());
    return 0;
  }
  std::printf("does not fit the grid of %s:\n", o.bas.c_str());
  for (const auto& p : problems) std::printf("  %s\n", p.c_str());
  if (more) std::printf("  ... and %lld more\n", static_cast<long long>(more));
  // Flushed so that the report comes out ahead of the closing message on stderr.
  std::fflush(stdout);
  std::fprintf(stderr, "headconv: %s: %lld things do not fit the grid of %s\n", o.file.c_str(),
               static_cast<long long>(problems.size() + more), o.bas.c_str());
  return 1;
}

Command add_check_command(CLI::App& app) {
  auto o = std::make_shared<CheckOptions>();
  auto* sub = app.add_subcommand("check", "compare every header with the grid of a .bas file");
  sub->add_option("FILE", o->file, "head file")->required();
  sub->add_option("BAS", o->bas, "basic-package or grid file")->required();
  add_input_options(sub, o->input);
  // Both lambdas hold the shared pointer, which keeps the options alive after this function
  // returns; parsing fills them before they are read.
  return {sub, [o] { return o->file; }, [o] { return run_check(*o); }};
}

}  // namespace headconv
