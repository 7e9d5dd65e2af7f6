// headconv from-suite: a file of the suite's framing written as Fortran records with markers
// or as a stream, in either byte order and precision.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "commands.hpp"
#include "output.hpp"
#include "textfile.hpp"

namespace headconv {
namespace {

const Layout kSuite{Framing::Suite, false, false};

// A file that is not in the suite's framing, told as the scan finds it: with the layout it
// fits, or as the text file it is. Returns when the scan finds it whole.
void refuse_input(InFile& in, const std::string& name) {
  try {
    scan(in, kSuite, Filter{});
  } catch (const DataError& e) {
    std::string other;
    try {
      other = detect(in, std::nullopt, Filter{}).layout.name();
    } catch (const DataError&) {
      if (auto text = text_file_description(in)) fail_data(name, DataError{-1, *text});
    }
    fail_data(name, DataError{e.offset, "not in the suite's framing: " + e.what +
                                            (other.empty() ? "" : " (the file fits " + other + ")")});
  }
}

}  // namespace

// One pass over the input: each record checked as the scan checks it and written as it is
// read, its values taken from the input's blocks straight into the writer's buffer. A fault of
// the input found on the way is told as the scan tells it (the output written so far removed),
// and so is one found when the output cannot be made.
int run_from_suite(const FromSuiteOptions& o) {
  Output out(o.out, {o.in});
  InFile in(o.in);
  Layout to{o.layout == "markers" ? Framing::Markers : Framing::Stream, o.big_endian, o.dbl};
  std::int64_t written = 0;
  // a FileError of the writing names the output; one of the reading goes on to name the input
  auto writing = [&o](auto&& step) {
    try {
      step();
    } catch (const FileError& e) {
      throw Failure{o.out, -1, e.what};
    }
  };
  std::optional<RawWriter> w;
  try {
    w.emplace(out.temp(), to);
  } catch (const FileError& e) {
    refuse_input(in, o.in);
    throw Failure{o.out, -1, e.what};
  }
  RecordReader rd(in, kSuite);
  GridCheck grids(kSuite);
  Progress prog("from-suite " + o.in, in.size());
  Header h;
  std::vector<float> values;
  try {
    while (rd.next(h)) {
      grids.check(h, rd);
      char* dst = nullptr;
      writing([&] { dst = w->begin_values(h); });
      if (dst) {
        rd.read_array(dst);
        writing([&] { w->end_values(); });
      } else {
        values.resize(static_cast<std::size_t>(h.cells()));
        rd.read_array(reinterpret_cast<char*>(values.data()));
        writing([&] { w->record(h, values.data()); });
      }
      ++written;
      prog.at(in.pos());
    }
  } catch (const DataError& e) {
    w.reset();
    refuse_input(in, o.in);
    fail_data(o.in, e);  // the file changed under the reading
  }
  writing([&] {
    w->close();
    out.commit();
  });
  std::printf("%s: %lld layer records of %s as %s\n", o.out.c_str(), static_cast<long long>(written), o.in.c_str(),
              to.name().c_str());
  return 0;
}

Command add_from_suite_command(CLI::App& app) {
  auto o = std::make_shared<FromSuiteOptions>();
  auto* sub = app.add_subcommand("from-suite", "write a file of the suite's framing as markers or stream");
  sub->add_option("IN", o->in, "head file in the suite's framing")->required();
  sub->add_option("OUT", o->out, "the file to write")->required();
  sub->add_option("--layout", o->layout, "stream (no markers) or markers (4-byte markers)")
      ->required()
      ->check(CLI::IsMember({"stream", "markers"}));
  sub->add_flag("--big-endian", o->big_endian, "big-endian numbers (and markers)");
  sub->add_flag("--double", o->dbl, "double-precision reals");
  return {sub, [o] { return o->in; }, [o] { return run_from_suite(*o); }};
}

}  // namespace headconv
