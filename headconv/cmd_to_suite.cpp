// headconv to-suite: a head file of any layout written in the suite's framing, single precision.

#include <CLI/CLI.hpp>
#include <cmath>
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

}  // namespace

int run_to_suite(const ToSuiteOptions& o) {
  Input input(o.in, o.input);
  const Summary& s = input.summary;
  const Filter& f = input.filter;
  Output out(o.out);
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
      while (rd.next(h)) {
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
  std::printf("%s: %lld layer records of %s (%s) in the suite's framing\n", o.out.c_str(),
              static_cast<long long>(written), o.in.c_str(), s.layout.name().c_str());
  return 0;
}

Command add_to_suite_command(CLI::App& app) {
  auto o = std::make_shared<ToSuiteOptions>();
  auto* sub = app.add_subcommand("to-suite", "write the file in the suite's framing, single precision");
  sub->add_option("IN", o->in, "head file in any layout")->required();
  sub->add_option("OUT", o->out, "the file to write")->required();
  add_input_options(sub, o->input);
  return {sub, [o] { return o->in; }, [o] { return run_to_suite(*o); }};
}

}  // namespace headconv
