// Formatted output through the library against snprintf and std::to_chars, all writing the
// same values to a file:
//  - 10 million REAL*4 values under (10F8.2): one WRITE statement per record of 10 values,
//    and all of them in one WRITE statement (the format's reversion makes the records);
//  - 40,000 records under (I8,12F10.2) of an integer key and 10 values (the head table of
//    brevonix task 5).
// Every writer puts CR LF after a record, so the files are compared byte for byte: the
// counter `same_as_to_chars` is 1 when the file equals the one std::to_chars wrote.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "bench_common.hpp"
#include "io/io.hpp"
#include "io_hooks.hpp"

namespace {

// Times three ways of producing the same text files: library WRITE statements, snprintf, and
// std::to_chars. The benchmarks draw their input from one Data object, built on first use, and
// write to files of their own in its temporary directory. Opening and closing the file falls
// inside the timed loop. After the loop, check reads back the file left by the last iteration and
// compares it with a reference text that is made once per layout and kept in Data.
constexpr std::size_t kValues = 10'000'000;
constexpr int kRows = 200, kCols = 200, kLayers = 10;

// tmp must stay declared before dir, because members are initialized in declaration order and dir
// takes its value from tmp.path().
struct Data {
  support::TempDir tmp{"format_bench"};
  std::filesystem::path dir = tmp.path();
  std::vector<float> values = bench::values(kValues);
  std::vector<float> table;  // kRows * kCols records of kLayers values
  std::string f82_reference, table_reference;

  Data() {
    // The layer index runs fastest, so the values of one record are contiguous and can be passed
    // as a single span. Row 1, column 2, layer 3 (counted from 0) is element (1 * 200 + 2) * 10 +
    // 3 = 2023.
    table.resize(static_cast<std::size_t>(kRows) * kCols * kLayers);
    for (int r = 0; r < kRows; ++r)
      for (int c = 0; c < kCols; ++c)
        for (int l = 0; l < kLayers; ++l)
          table[(static_cast<std::size_t>(r) * kCols + c) * kLayers + l] = bench::head(11, l, r, c);
  }
  std::string path(const char* name) const { return (dir / name).string(); }
};

Data& data() {
  static Data d;
  return d;
}

void open_output(const std::string& path) {
  io::OpenSpec open;
  open.file = path;
  open.status = io::Status::Unknown;
  io::OPEN(20, open);
}

// Compares a written file with the std::to_chars one (made on first use).
void check(benchmark::State& state, const std::string& path, std::string& reference,
           void (*make_reference)(const std::string&)) {
  // An empty string means the reference has not been made yet, so whichever benchmark of a layout
  // finishes first pays for it, outside its timed loop. Both layouts can share the name
  // reference.txt because the text is read into memory straight after it is written.
  if (reference.empty()) {
    std::string ref = data().path("reference.txt");
    make_reference(ref);
    reference = bench::slurp(ref.c_str());
  }
  std::string got = bench::slurp(path.c_str());
  state.counters["same_as_to_chars"] = got == reference ? 1 : 0;
  state.counters["MB"] = static_cast<double>(got.size()) / 1e6;
}

void f82_reference(const std::string& path) { bench::write_f82_to_chars(path.c_str(), data().values); }

void BM_F82_Library_RecordPerStatement(benchmark::State& state) {
  Data& d = data();
  io_hooks::reset();
  std::string path = d.path("lib1.txt");
  for (auto _ : state) {
    open_output(path);
    // Ten values use up (10F8.2) exactly, giving a record of 80 characters plus CR LF. The step
    // and the span length are both 10, so kValues must stay a multiple of 10 or the last span
    // would run past the vector.
    for (std::size_t i = 0; i < kValues; i += 10)
      io::Write(20, "(10F8.2)")(std::span<const float>(d.values.data() + i, 10)).end();
    io::CLOSE(20);
  }
  check(state, path, d.f82_reference, f82_reference);
}

void BM_F82_Library_OneStatement(benchmark::State& state) {
  Data& d = data();
  io_hooks::reset();
  std::string path = d.path("lib2.txt");
  for (auto _ : state) {
    open_output(path);
    io::Write(20, "(10F8.2)")(std::span<const float>(d.values)).end();
    io::CLOSE(20);
  }
  check(state, path, d.f82_reference, f82_reference);
}

void BM_F82_Snprintf(benchmark::State& state) {
  Data& d = data();
  std::string path = d.path("snprintf.txt");
  for (auto _ : state) bench::write_f82_snprintf(path.c_str(), d.values);
  check(state, path, d.f82_reference, f82_reference);
}

void BM_F82_ToChars(benchmark::State& state) {
  Data& d = data();
  std::string path = d.path("to_chars.txt");
  for (auto _ : state) bench::write_f82_to_chars(path.c_str(), d.values);
  check(state, path, d.f82_reference, f82_reference);
}

// Row * 1000 + column, both counted from 1: cell 0 gives 1001, cell 201 gives 2002 and the last
// cell, 39999, gives 200200. Keys are unique only while kCols is below 1000.
int key(std::size_t cell) {
  return static_cast<int>(cell / kCols + 1) * 1000 + static_cast<int>(cell % kCols + 1);
}

void table_reference(const std::string& path) {
  const Data& d = data();
  bench::Out out(path.c_str());
  for (std::size_t cell = 0; cell < static_cast<std::size_t>(kRows) * kCols; ++cell) {
    // A record takes 8 + 10 * 10 + 2 = 110 bytes, which fits the 128 requested.
    char* p = out.room(128);
    char* q = bench::put_i(p, 8, key(cell));
    for (int l = 0; l < kLayers; ++l) q = bench::put_f2(q, 10, d.table[cell * kLayers + l]);
    *q++ = '\r';
    *q++ = '\n';
    out.advance(static_cast<std::size_t>(q - p));
  }
}

void BM_Table_Library(benchmark::State& state) {
  Data& d = data();
  io_hooks::reset();
  std::string path = d.path("table_lib.txt");
  for (auto _ : state) {
    open_output(path);
    // The format allows 12 reals but the list supplies 10; output stops at the first descriptor
    // left without an item, so the record ends after the tenth value.
    for (std::size_t cell = 0; cell < static_cast<std::size_t>(kRows) * kCols; ++cell)
      io::Write(20, "(I8,12F10.2)")(key(cell))(
          std::span<const float>(d.table.data() + cell * kLayers, kLayers))
          .end();
    io::CLOSE(20);
  }
  check(state, path, d.table_reference, table_reference);
}

void BM_Table_Snprintf(benchmark::State& state) {
  Data& d = data();
  std::string path = d.path("table_snprintf.txt");
  for (auto _ : state) {
    bench::Out out(path.c_str());
    for (std::size_t cell = 0; cell < static_cast<std::size_t>(kRows) * kCols; ++cell) {
      // More room than the 110 bytes of a record, since snprintf is told it may use 32 bytes per
      // field: the last field starts at offset 98 and could reach 130. The terminating null of a
      // field is overwritten by the next field or by the CR, so it never counts in q - p.
      char* p = out.room(256);
      char* q = p + std::snprintf(p, 32, "%8d", key(cell));
      for (int l = 0; l < kLayers; ++l)
        q += std::snprintf(q, 32, "%10.2f", static_cast<double>(d.table[cell * kLayers + l]));
      *q++ = '\r';
      *q++ = '\n';
      out.advance(static_cast<std::size_t>(q - p));
    }
  }
  check(state, path, d.table_reference, table_reference);
}

void BM_Table_ToChars(benchmark::State& state) {
  Data& d = data();
  std::string path = d.path("table_to_chars.txt");
  // The timed writer is also the function that makes the reference, so here the comparison shows
  // only that two runs give the same bytes.
  for (auto _ : state) table_reference(path);
  check(state, path, d.table_reference, table_reference);
}

BENCHMARK(BM_F82_Library_RecordPerStatement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F82_Library_OneStatement)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F82_Snprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F82_ToChars)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_Snprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Table_ToChars)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
