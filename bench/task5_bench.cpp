// Task 5 of brevonix as a whole run: the built program is started in a temporary directory
// holding a model of 10 layers of 200 x 200 cells with 12 head sets, and exports the 12th
// head set as the head table (40,000 lines of 108 characters).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_common.hpp"

namespace {

using bench::append_record;
using bench::brevonix_path;
using bench::run_brevonix;
using bench::spit;

constexpr int kSets = 12, kLayers = 10, kRows = 200, kCols = 200;

// The model files in a temporary directory, made once.
struct Model {
  support::TempDir tmp{"task5-bench"};
  std::filesystem::path dir = tmp.path();
  Model() {
    std::string hd = "K";
    std::vector<float> heads(kRows * kCols);
    for (int set = 1; set <= kSets; ++set)
      for (int lay = 1; lay <= kLayers; ++lay) {
        const std::string h = bench::head_header(1, set, 1.0f, static_cast<float>(set), kCols, kRows, lay);
        append_record(hd, h.data(), h.size());
        for (int i = 0; i < kRows * kCols; ++i)
          heads[static_cast<std::size_t>(i)] =
              100.0f + static_cast<float>(set) - static_cast<float>(lay) * 2.5f +
              static_cast<float>(i % 977) * 0.037f;
        append_record(hd, reinterpret_cast<const char*>(heads.data()), heads.size() * 4);
      }
    hd += static_cast<char>(130);
    spit(dir / "model.hd", hd);
    char counts[64];
    std::snprintf(counts, sizeof counts, "%10d%10d%10d%10d%10d\n", kLayers, kRows, kCols, kSets, 4);
    spit(dir / "model.bas", std::string("Benchmark model\nten layers of 200 x 200\n") + counts);
    spit(dir / "brevonix.dat", "5\r\nmodel\r\n12\r\nheads.arc\r\n");
  }
};

void BM_Task5WholeRun(benchmark::State& state) {
  static Model model;
  const std::string exe = brevonix_path();
  for (auto _ : state) {
    if (run_brevonix(exe, model.dir) != 0) {
      state.SkipWithError("brevonix did not end normally");
      return;
    }
  }
  const auto size = std::filesystem::file_size(model.dir / "heads.arc");
  if (size != std::uintmax_t{kRows} * kCols * (8 + 10 * kLayers + 2))
    state.SkipWithError("the head table has the wrong size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}
BENCHMARK(BM_Task5WholeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
