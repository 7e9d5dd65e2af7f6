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

namespace {

constexpr int kSets = 12, kLayers = 10, kRows = 200, kCols = 200;

void append_record(std::string& out, const char* data, std::size_t n) {
  do {
    std::size_t take = n > 128 ? 128 : n;
    out += static_cast<char>(n > 128 ? 129 : n);
    out.append(data, take);
    out += static_cast<char>(n > 128 ? 129 : n);
    data += take;
    n -= take;
  } while (n > 0);
}

void put(std::string& s, const void* p, std::size_t n) { s.append(static_cast<const char*>(p), n); }

void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                             static_cast<std::streamsize>(bytes.size()));
}

// The model files in a temporary directory, made once.
struct Model {
  std::filesystem::path dir;
  Model() {
    char tmpl[] = "/tmp/task5-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    std::string hd = "K";
    std::vector<float> heads(kRows * kCols);
    for (int set = 1; set <= kSets; ++set)
      for (int lay = 1; lay <= kLayers; ++lay) {
        std::string h;
        const std::int32_t kstp = 1, kper = set, ncol = kCols, nrow = kRows, ilay = lay;
        const float pertim = 1.0f, totim = static_cast<float>(set);
        put(h, &kstp, 4);
        put(h, &kper, 4);
        put(h, &pertim, 4);
        put(h, &totim, 4);
        h += "            HEAD";
        put(h, &ncol, 4);
        put(h, &nrow, 4);
        put(h, &ilay, 4);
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
  ~Model() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

std::string brevonix_path() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "brevonix").string();
}

// Runs brevonix in `dir`; returns its exit status (-1 when it did not exit normally).
int run_brevonix(const std::string& exe, const std::filesystem::path& dir) {
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    ::execv(exe.c_str(), argv);
    ::_exit(127);
  }
  int st = 0;
  ::waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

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
