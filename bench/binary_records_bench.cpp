// Reading a binary head file through the library (header record, then the array record as
// one item) against a plain fread of the same file. The file is made once, framed by
// hand: 12 head sets of 10 layers of 200 x 200 reals, about 19 MB.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "io/io.hpp"
#include "io_hooks.hpp"

#include "bench_common.hpp"

namespace {

constexpr int kSets = 12, kLayers = 10, kRows = 200, kCols = 200;

// Each term is a multiple of 0.25 and small enough for a float to hold exactly, so a value read
// back can be compared with ==. The last cell of the last layer is 11 * 1000 + 9 * 100 + 39999 *
// 0.25 = 21899.75.
float head_value(int set, int layer, int row, int col) {
  return static_cast<float>(set * 1000 + layer * 100) + static_cast<float>(row * kCols + col) * 0.25f;
}

// The constructor builds the whole file in memory and writes it in one call. The members
// initialise in declaration order, so tmp must stay ahead of dir, which is taken from it.
struct HeadFile {
  support::TempDir tmp{"binary_records_bench"};
  std::filesystem::path dir = tmp.path();
  std::string path;
  std::size_t size = 0;

  HeadFile() {
    path = (dir / "bench.hd").string();
    std::vector<unsigned char> bytes{75};
    std::vector<float> array(kRows * kCols);
    for (int s = 0; s < kSets; ++s) {
      for (int l = 0; l < kLayers; ++l) {
        std::int32_t ints[3] = {1, s + 1, 0};
        float times[2] = {1.0f, static_cast<float>(s + 1)};
        std::int32_t dims[3] = {kCols, kRows, l + 1};
        unsigned char header[44];
        // The parts fill 8 + 8 + 16 + 12 = 44 bytes with no padding, in the order
        // read_head_records takes them: columns come before rows, and set and layer numbers count
        // from 1.
        std::memcpy(header, ints, 8);
        std::memcpy(header + 8, times, 8);
        std::memcpy(header + 16, "            HEAD", 16);
        std::memcpy(header + 32, dims, 12);
        bench::append_record(bytes, header, sizeof header);
        for (int r = 0; r < kRows; ++r)
          for (int c = 0; c < kCols; ++c) array[r * kCols + c] = head_value(s, l, r, c);
        bench::append_record(bytes, reinterpret_cast<const unsigned char*>(array.data()),
                      array.size() * sizeof(float));
      }
    }
    // Closes the framing that the leading 75 opened, so it has to follow the last record.
    bytes.push_back(130);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    size = bytes.size();
  }
};

// The static is built on the first call and shared by both benchmarks. Each calls this ahead of
// its timing loop, which keeps the building out of the measurement.
const HeadFile& head_file() {
  static HeadFile f;
  return f;
}

void BM_LibraryRead(benchmark::State& state) {
  const HeadFile& hf = head_file();
  io_hooks::reset();
  std::vector<io::real4> array(kRows * kCols);
  int records = 0;
  for (auto _ : state) {
    io::OpenSpec specifiers;
    specifiers.file = hf.path;
    specifiers.status = io::Status::Old;
    specifiers.form = io::Form::Unformatted;
    // Opening and closing are timed here, as fopen and fclose are in the plain read.
    io::OPEN(30, specifiers);
    records = bench::read_head_records(30, array);
    io::CLOSE(30);
    benchmark::DoNotOptimize(array.data());
  }
  // Checked once after the loop: the last pass must have counted 12 * 10 = 120 records, and array
  // still holds the final layer.
  if (records != kSets * kLayers ||
      array.back() != head_value(kSets - 1, kLayers - 1, kRows - 1, kCols - 1))
    state.SkipWithError("the head file was not read back as written");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(hf.size));
}

void BM_PlainFread(benchmark::State& state) {
  const HeadFile& hf = head_file();
  std::vector<char> buf(64 * 1024);
  std::size_t total = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(hf.path.c_str(), "rb");
    // Restarts the count, so the check below sees one pass and not the sum of them.
    total = 0;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
      benchmark::DoNotOptimize(buf.data());
      total += n;
    }
    std::fclose(f);
  }
  if (total != hf.size) state.SkipWithError("short read");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(hf.size));
}

BENCHMARK(BM_LibraryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
