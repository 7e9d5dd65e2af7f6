// headconv to-suite: a head file of any layout written in the suite's framing, single precision.

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "commands.hpp"
#include "io/errors.hpp"
#include "output.hpp"

namespace headconv {
namespace {

// The stored values as single precision little-endian into dst. A finite value beyond the
// single range is an error naming the record and cell.
void to_single(const char* src, const Header& h, const RecordReader& rd, const Layout& l, float* dst) {
  const std::int64_t cells = h.cells();
  if (!l.dbl) {
    std::memcpy(dst, src, static_cast<std::size_t>(cells) * 4);
    if (l.big_endian) {
      auto* w = reinterpret_cast<std::uint32_t*>(dst);
      for (std::int64_t i = 0; i < cells; ++i) w[i] = __builtin_bswap32(w[i]);
    }
    return;
  }
  for (std::int64_t i = 0; i < cells; ++i) {
    double v = value_at(src, i, l);
    float f = static_cast<float>(v);
    if (std::isinf(f) && std::isfinite(v)) {
      char b[40];
      for (int digits = 1; digits <= 17; ++digits) {  // the shortest text that reads back as v
        std::snprintf(b, sizeof b, "%.*g", digits, v);
        if (std::strtod(b, nullptr) == v) break;
      }
      throw DataError{rd.array_offset() + 8 * i,
                      "record " + num(rd.number()) + " (KSTP " + num(h.kstp) + ", KPER " + num(h.kper) + ", ILAY " +
                          num(h.ilay) + "), cell of row " + num(i / h.ncol + 1) + " and column " + num(i % h.ncol + 1) +
                          ": the value " + b + " is beyond the single-precision range"};
    }
    dst[i] = f;
  }
}

void check_times(const Header& h, const RecordReader& rd) {
  if ((std::isinf(h.pertim4) && std::isfinite(h.pertim)) || (std::isinf(h.totim4) && std::isfinite(h.totim)))
    throw DataError{rd.record_offset(), "record " + num(rd.number()) +
                                            ": PERTIM or TOTIM is beyond the single-precision range"};
}

// What --salvage keeps: the number of the file's first layer records that hold the complete
// head sets among the selected records (sets of NLAY counted by position, as brevonix counts
// them), -1 when nothing is left out, and the note that tells what is. A file cut short loses
// the record the cut broke and an incomplete last set; a whole file an incomplete last set (it
// may have been cut between two records), when NLAY is known.
struct Salvage {
  std::int64_t records = -1;
  std::string note;
};

Salvage salvaged_records(const ToSuiteOptions& o, Input& input) {
  const Summary& s = input.summary;
  Nlay nl = nlay_of(o.input, s);
  if (!nl.value) {
    if (!s.cut) return {};
    throw Failure{o.in, -1, "cut short, and cannot tell how many layers a head set has: " + nl.from +
                                "; give it with --nlay N or --bas FILE"};
  }
  const std::int64_t nlay = *nl.value;
  const std::int64_t whole = s.selected / nlay * nlay;
  const std::int64_t incomplete = s.selected - whole;
  if (!s.cut && incomplete == 0) return {};
  // the bytes after the complete records: a record the cut broke (none when the suite's framing
  // lost only its end byte)
  const std::int64_t broken = s.cut && input.in.size() > s.complete_end ? 1 : 0;
  const std::string where =
      s.cut ? "at byte " + num(s.cut->offset) + ": " + s.cut->what
            : "the last " + num(incomplete) + " layer records do not fill a head set of " + num(nlay) +
                  " (the file may be cut between two records)";
  if (whole == 0)
    throw Failure{o.in, -1, where + "; no complete head set of " + num(nlay) + " layer records: nothing to salvage"};
  // the record of the file that ends the last complete set
  std::int64_t upto = 0;
  {
    RecordReader rd(input.in, s.layout);
    Header h;
    std::int64_t k = 0;
    while (k < whole && rd.next(h))
      if (passes(input.filter, h)) ++k, upto = rd.number();
  }
  std::string dropped = broken ? "the one the cut broke" : "";
  if (incomplete) dropped += (broken ? " and " : "") + num(incomplete) + " of an incomplete last head set";
  return {upto, "headconv: " + o.in + ": " + where + "; salvaged " + num(whole / nlay) + " complete head sets of " +
                    num(nlay) + " layer records, dropped " + num(broken + incomplete) + " layer records" +
                    (dropped.empty() ? "" : " (" + dropped + ")")};
}

}  // namespace

int run_to_suite(const ToSuiteOptions& o) {
  Output out(o.out, {o.in, o.input.bas});
  ScanLimits limits;
  limits.partial = o.salvage;
  Input input(o.in, o.input, limits);
  limits.partial = false;
  Salvage salvage;
  if (o.salvage) salvage = salvaged_records(o, input);
  limits.records = salvage.records;
  if (limits.records >= 0) {
    // the complete head sets, read as a file that ends after them
    try {
      input.summary = scan(input.in, input.summary.layout, input.filter, limits);
    } catch (const DataError& e) {
      fail_data(o.in, e);
    }
  }
  const Summary& s = input.summary;
  const Filter& f = input.filter;
  // the record I/O library takes file names of up to 260 characters, without trailing blanks
  if (out.temp().size() > 250 || out.temp().back() == ' ')
    throw Failure{o.out, -1, "the name is too long, or ends in a blank, for a file of the suite's framing"};
  std::int64_t written = 0;
  try {
    SuiteWriter w(out.temp());
    RecordReader rd(input.in, s.layout);
    Progress prog("to-suite " + o.in, input.in.size());
    Header h;
    std::vector<char> raw;
    std::vector<float> single;
    try {
      while ((limits.records < 0 || rd.number() < limits.records) && rd.next(h)) {
        if (!keeps(f, s, h)) continue;
        check_times(h, rd);
        const char* stored = stored_array(rd, h, raw);
        const void* values = stored;  // single precision little-endian: written as stored
        if (s.layout.dbl || s.layout.big_endian) {
          single.resize(static_cast<std::size_t>(h.cells()));
          to_single(stored, h, rd, s.layout, single.data());
          values = single.data();
        }
        w.record(h, values);
        ++written;
        prog.at(input.in.pos());
      }
    } catch (const DataError& e) {
      fail_data(o.in, e);
    }
    if (written == 0) throw Failure{o.in, -1, "no record is selected: nothing to write"};
    w.close();
  } catch (const io::RunTimeError& e) {
    throw Failure{o.out, -1, io_failure_text(e)};
  }
  try {
    out.commit();
  } catch (const FileError& e) {
    throw Failure{o.out, -1, e.what};
  }
  // what was left out, and what the records hold, told once the output is in place
  if (!salvage.note.empty()) std::fprintf(stderr, "%s\n", salvage.note.c_str());
  tell_text(o.in, s);
  std::printf("%s: %lld layer records of %s (%s) in the suite's framing\n", o.out.c_str(),
              static_cast<long long>(written), o.in.c_str(), s.layout.name().c_str());
  return 0;
}

Command add_to_suite_command(CLI::App& app) {
  auto o = std::make_shared<ToSuiteOptions>();
  auto* sub = app.add_subcommand("to-suite", "write the file in the suite's framing, single precision");
  sub->footer(
      "Concentrations of MT3DMS and MT3D-USGS (NTRANS, KSTP, KPER, TIME2) become head records with their KSTP and "
      "KPER and TIME2 as both PERTIM and TOTIM, the values as they are. A layer record of a MODFLOW-USG "
      "unstructured grid (nodes NSTRT to NEND) becomes one row of NEND - NSTRT + 1 columns: NCOL NEND - NSTRT + 1, "
      "NROW 1.");
  sub->add_option("IN", o->in, "head file in any layout")->required();
  sub->add_option("OUT", o->out, "the file to write")->required();
  add_input_options(sub, o->input);
  auto* salvage = sub->add_flag("--salvage", o->salvage,
                                "a file cut short: write its complete head sets, and say on standard error how "
                                "many layer records are dropped");
  add_nlay_options(sub, o->input);
  for (const char* opt : {"--nlay", "--bas"}) sub->get_option(opt)->needs(salvage);
  return {sub, [o] { return o->in; }, [o] { return run_to_suite(*o); }};
}

}  // namespace headconv
