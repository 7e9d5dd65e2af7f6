// Writing a binary head file through the library (the 44-byte header record, then the
// array record as one item of a whole layer, with its length given or not) against a plain
// write() of the same bytes, framed beforehand, in pieces of the same buffer size. Both
// leave the file in the page cache: 12 head sets of 10 layers of 500 x 500 reals, about
// 121 MB.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/io.hpp"
#include "io_hooks.hpp"

#include "bench_common.hpp"

namespace {

constexpr int kSets = 12, kLayers = 10, kRows = 500, kCols = 500;
constexpr io::int4 kBuffer = 1 << 20;

struct Layers {
  support::TempDir tmp{"binary_write_bench"};
  std::filesystem::path dir = tmp.path();
  std::vector<float> array = std::vector<float>(kRows * kCols);
  std::vector<unsigned char> framed;  // the whole file as the library must write it

  Layers() {
    for (int i = 0; i < kRows * kCols; ++i) array[i] = 100.0f + static_cast<float>(i % 977) * 0.01f;
    framed.push_back(75);
    for (int s = 0; s < kSets; ++s) {
      for (int l = 0; l < kLayers; ++l) {
        unsigned char h[44];
        header(h, s, l);
        bench::append_record(framed, h, sizeof h);
        bench::append_record(framed, reinterpret_cast<const unsigned char*>(array.data()),
                             array.size() * sizeof(float));
      }
    }
    framed.push_back(130);
  }

  static void header(unsigned char (&h)[44], int s, int l) {
    std::int32_t ints[2] = {1, s + 1};
    float times[2] = {1.0f, static_cast<float>(s + 1)};
    std::int32_t dims[3] = {kCols, kRows, l + 1};
    std::memcpy(h, ints, 8);
    std::memcpy(h + 8, times, 8);
    std::memcpy(h + 16, "            HEAD", 16);
    std::memcpy(h + 32, dims, 12);
  }
};

Layers& layers() {
  static Layers l;
  return l;
}

std::vector<unsigned char> file_bytes(const std::string& name) {
  std::vector<unsigned char> out(std::filesystem::file_size(name));
  int fd = ::open(name.c_str(), O_RDONLY);
  std::size_t got = fd >= 0 ? static_cast<std::size_t>(::read(fd, out.data(), out.size())) : 0;
  if (fd >= 0) ::close(fd);
  out.resize(got);
  return out;
}

// state.range(0): 1 when the array record's length is given.
void BM_LibraryWrite(benchmark::State& state) {
  Layers& L = layers();
  const bool known = state.range(0) == 1;
  const std::string path = (L.dir / "lib.hd").string();
  io_hooks::reset();
  for (auto _ : state) {
    std::filesystem::remove(path);
    io::OpenSpec specifiers;
    specifiers.file = path;
    specifiers.status = io::Status::New;
    specifiers.form = io::Form::Unformatted;
    specifiers.blocksize = kBuffer;
    io::OPEN(31, specifiers);
    for (int s = 0; s < kSets; ++s) {
      for (int l = 0; l < kLayers; ++l) {
        unsigned char h[44];
        Layers::header(h, s, l);
        {
          io::Write w(31, io::unformatted_length(44));
          w.add({io::Item::CH, reinterpret_cast<char*>(h), 44});
          w.end();
        }
        io::Write w(31, known ? io::unformatted_length(kRows * kCols * 4) : io::Ctl(io::UNFORMATTED));
        w.add({io::Item::R4, reinterpret_cast<char*>(L.array.data()), kRows * kCols});
        w.end();
      }
    }
    io::CLOSE(31);
  }
  if (file_bytes(path) != L.framed) state.SkipWithError("the file differs from the framed bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(L.framed.size()));
}

void BM_PlainWrite(benchmark::State& state) {
  Layers& L = layers();
  const std::string path = (L.dir / "plain.hd").string();
  for (auto _ : state) {
    std::filesystem::remove(path);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      state.SkipWithError("cannot create the file");
      return;
    }
    for (std::size_t at = 0; at < L.framed.size();) {
      std::size_t n = std::min<std::size_t>(kBuffer, L.framed.size() - at);
      ssize_t w = ::write(fd, L.framed.data() + at, n);
      if (w <= 0) {
        state.SkipWithError("write failed");
        break;
      }
      at += static_cast<std::size_t>(w);
    }
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(L.framed.size()));
}

BENCHMARK(BM_LibraryWrite)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
