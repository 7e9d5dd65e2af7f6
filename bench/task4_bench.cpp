// Task 4 of brevonix as a whole run: the built program is started in a temporary directory
// holding a model of 10 layers with 12 head sets (one per stress period) and a river list of
// 5,000 cells in each of 12 stress periods, on a grid of 200 x 200 cells and on one of
// 20 x 20 cells with the same river list. Every river cell is one head lookup, so the run on
// the large grid shows whether the cost of a lookup grows with the head file (19 MB against
// 0.2 MB). The benchmark BM_Task4LargeOverSmall runs both and reports the ratio of their
// times.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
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

constexpr int kSets = 12, kLayers = 10, kCells = 5000, kStations = 10;

// The model files of one grid size in a temporary directory, made once.
struct Model {
  support::TempDir tmp;
  std::filesystem::path dir;
  explicit Model(int size) : tmp("task4-bench-" + std::to_string(size)), dir(tmp.path()) {
    const int rows = size, cols = size;
    std::string hd = "K";
    std::vector<float> heads(static_cast<std::size_t>(rows) * cols);
    for (int set = 1; set <= kSets; ++set)
      for (int lay = 1; lay <= kLayers; ++lay) {
        const std::string h = bench::head_header(1, set, 1.0f, static_cast<float>(set), cols, rows, lay);
        append_record(hd, h.data(), h.size());
        for (std::size_t i = 0; i < heads.size(); ++i)
          heads[i] = 100.0f + static_cast<float>(set) - static_cast<float>(lay) * 0.5f +
                     static_cast<float>(i % 97) * 0.031f;
        append_record(hd, reinterpret_cast<const char*>(heads.data()), heads.size() * 4);
      }
    hd += static_cast<char>(130);
    spit(dir / "model.hd", hd);

    char line[128];
    std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d\n", kLayers, rows, cols, kSets, 4);
    spit(dir / "model.bas", std::string("Benchmark model\nriver fluxes\n") + line);
    spit(dir / "brevonix.dat", "4\r\nmodel\r\n12\r\nflux.txt\r\n");

    // Ten stations, each fed by five of the 50 reaches.
    std::string stat = "River stations\nof the benchmark\nmodel\n\n";
    stat += std::to_string(kStations) + " 50\n";
    for (int k = 1; k <= kStations; ++k) {
      std::snprintf(line, sizeof line, "%3dStation %d\n", k, k);
      stat += line;
    }
    stat += "reach flags\n";
    for (int r = 1; r <= 50; ++r) {
      stat += std::to_string(r);
      for (int k = 1; k <= kStations; ++k) stat += (r - 1) / 5 + 1 == k ? " 1" : " 0";
      stat += "\n";
    }
    spit(dir / "statchar.dat", stat);

    // The same river list on both grids: cells in rows and columns 1 to 20, in every layer
    // in turn.
    std::string riv = "      5000        50\n";
    for (int per = 1; per <= kSets; ++per) {
      riv += "      5000\n";
      for (int n = 0; n < kCells; ++n) {
        std::snprintf(line, sizeof line, "%10d%10d%10d%10.2f%10.1f%10.2f%10d\n", n % kLayers + 1,
                      n / kLayers % 20 + 1, n / 200 % 20 + 1, 100.5 + (n % 7) * 0.1,
                      50.0 + n % 11, 95.0, (n % 50 + 1) * (n % 3 == 0 ? -1 : 1));
        riv += line;
      }
    }
    spit(dir / "model.riv", riv);
  }
};

Model& model(int size) {
  static Model large(200), small(20);
  return size == 200 ? large : small;
}

void BM_Task4WholeRun(benchmark::State& state) {
  Model& m = model(static_cast<int>(state.range(0)));
  const std::string exe = brevonix_path();
  for (auto _ : state) {
    if (run_brevonix(exe, m.dir) != 0) {
      state.SkipWithError("brevonix did not end normally");
      return;
    }
  }
  const auto size = std::filesystem::file_size(m.dir / "flux.txt");
  if (size != std::uintmax_t{kStations + 1} * (20 + 12 * 10 + 2))
    state.SkipWithError("the report has the wrong size");
  state.counters["lookups"] = benchmark::Counter(
      static_cast<double>(kCells) * kSets * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Task4WholeRun)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both grids in turn; the counter "ratio" is the time on 200 x 200 over the time on 20 x 20,
// each the best of the iterations (the bound is 3).
void BM_Task4LargeOverSmall(benchmark::State& state) {
  const std::string exe = brevonix_path();
  double best[2] = {1e30, 1e30};
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (run_brevonix(exe, model(i == 0 ? 200 : 20).dir) != 0) {
        state.SkipWithError("brevonix did not end normally");
        return;
      }
      double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (t < best[i]) best[i] = t;
    }
  }
  state.counters["large_ms"] = best[0] * 1e3;
  state.counters["small_ms"] = best[1] * 1e3;
  state.counters["ratio"] = best[0] / best[1];
}
BENCHMARK(BM_Task4LargeOverSmall)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
