// The short way of F fields and of list-directed REAL*4 texts against the exact decimal
// expansion: every bit pattern given must produce the same characters both ways, with the
// floating-point traps of the programs enabled (a NaN or an infinity that reached a
// floating-point operation would end the test with SIGFPE).
//
// Each field is made three ways: alone, as a run of one field (the loop an array item under a
// repeated descriptor takes) and by the exact routine. CI runs 10^7 random patterns.
// EDITING_ALL_PATTERNS=1 runs every one of the 2^32 REAL*4 patterns under F8.2, F10.2, F10.0
// and the list-directed text, on EDITING_THREADS threads (default: the number of cores), and
// prints the time taken.

#include <fenv.h>
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editing.hpp"

namespace {

using namespace io::detail;
using i64 = std::int64_t;

struct Desc {
  i64 w, d;
  bool sp;
};

// The fields of the programs' formats, and narrow, wide and signed ones around them.
const Desc kProgramFields[] = {{8, 2, false}, {10, 2, false}, {10, 0, false}};
const Desc kMoreFields[] = {{1, 0, false},  {2, 0, true},   {3, 1, false}, {4, 2, false},
                            {5, 2, true},   {6, 1, false},  {7, 3, false}, {9, 4, true},
                            {12, 5, false}, {12, 6, false}, {13, 6, true}, {15, 6, false},
                            {20, 6, true},  {30, 3, false}, {8, 7, false}, {10, 0, true}};

// Compares the short ways (one field, and a run of fields of one) with the exact routine for
// one pattern; returns a description of the first difference, or "".
std::string compare(std::uint32_t bits, const Desc* descs, std::size_t n, bool list) {
  float v = std::bit_cast<float>(bits);
  char a[40], b[40], c[40];
  for (std::size_t i = 0; i < n; ++i) {
    const Desc& d = descs[i];
    std::memset(a, '?', sizeof a);
    std::memset(b, '?', sizeof b);
    std::memset(c, '?', sizeof c);
    edit_F(a, {d.w, d.d}, {0, d.sp}, v);
    edit_F_exact(b, {d.w, d.d}, {0, d.sp}, v);
    edit_F_run(c, {d.w, d.d}, {0, d.sp}, reinterpret_cast<const char*>(&bits), 1);
    for (const char* got : {a, c}) {
      if (std::memcmp(got, b, sizeof b) != 0) {
        char msg[160];
        std::snprintf(msg, sizeof msg, "F%lld.%lld%s%s of %08x: \"%.*s\" exact \"%.*s\"",
                      static_cast<long long>(d.w), static_cast<long long>(d.d), d.sp ? " SP" : "",
                      got == c ? " (run)" : "", bits, static_cast<int>(d.w), got,
                      static_cast<int>(d.w), b);
        return msg;
      }
    }
  }
  if (list) {
    std::size_t la = list_text_real(a, v), lb = list_text_real_exact(b, v);
    if (la != lb || std::memcmp(a, b, la) != 0) {
      char msg[160];
      std::snprintf(msg, sizeof msg, "list-directed of %08x: \"%.*s\" exact \"%.*s\"", bits,
                    static_cast<int>(la), a, static_cast<int>(lb), b);
      return msg;
    }
  }
  return "";
}

class Traps {
 public:
  Traps() {
    feclearexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  }
  ~Traps() { fedisableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW); }
};

// A pattern whose value lies where the short way applies for some d: |v| below 10^7.
std::uint32_t moderate(std::mt19937_64& rng) {
  std::uint64_t r = rng();
  std::uint32_t be = static_cast<std::uint32_t>(r % 151);  // up to 2^23..2^24
  return (static_cast<std::uint32_t>(r >> 32) & 0x807FFFFFu) | be << 23;
}

TEST(FixedFields, ShortWayMatchesExactOnRandomPatterns) {
  Traps traps;
  std::mt19937_64 rng(16);
  std::vector<std::uint32_t> edge = {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu,
                                     0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u,
                                     0x7F800001u, 0xFFFFFFFFu, 0x7F7FFFFFu, 0x3F000000u,
                                     0xBF000000u, 0x4B189680u, 0x4B18967Fu, 0x3C23D70Au};
  int failures = 0;
  auto check = [&](std::uint32_t bits, const Desc* descs, std::size_t n) {
    std::string diff = compare(bits, descs, n, true);
    if (!diff.empty() && ++failures <= 20) ADD_FAILURE() << diff;
  };
  for (std::uint32_t b : edge) {
    check(b, kProgramFields, std::size(kProgramFields));
    check(b, kMoreFields, std::size(kMoreFields));
  }
  // Ties of the field: values k / 2^j near a half of the last decimal place.
  for (std::uint32_t k = 1; k < 4000; ++k)
    for (float step : {0.5f, 0.25f, 0.125f, 0.005f, 0.0005f, 0.05f}) {
      std::uint32_t b = std::bit_cast<std::uint32_t>(static_cast<float>(k) * step);
      for (std::uint32_t delta : {0u, 1u, 0xFFFFFFFFu}) {
        check(b + delta, kProgramFields, std::size(kProgramFields));
        check((b + delta) ^ 0x80000000u, kMoreFields, std::size(kMoreFields));
      }
    }
  // 10^7 patterns: half of them any bits (NaNs, infinities, huge and tiny values), half
  // with magnitudes below 2^24, where the short way is taken.
  for (int i = 0; i < 5000000; ++i) {
    check(static_cast<std::uint32_t>(rng()), kProgramFields, std::size(kProgramFields));
    check(moderate(rng), kProgramFields, std::size(kProgramFields));
  }
  for (int i = 0; i < 500000; ++i) {
    check(static_cast<std::uint32_t>(rng()), kMoreFields, std::size(kMoreFields));
    check(moderate(rng), kMoreFields, std::size(kMoreFields));
  }
  // Runs of fields side by side, as an array item under a repeated descriptor writes them.
  for (int i = 0; i < 100000; ++i) {
    std::uint32_t bits[10];
    for (auto& b : bits) b = i % 2 ? static_cast<std::uint32_t>(rng()) : moderate(rng);
    const std::size_t pick = static_cast<std::size_t>(i) % (std::size(kProgramFields) + std::size(kMoreFields));
    const Desc& d = pick < std::size(kProgramFields) ? kProgramFields[pick]
                                                     : kMoreFields[pick - std::size(kProgramFields)];
    const i64 k = i % 7 == 0 ? 1 : 0;  // a scale factor takes the exact way
    std::string run(static_cast<std::size_t>(10 * d.w), '?'), one(run);
    const Field fd{d.w, d.d};
    const EditModes m{k, d.sp};
    edit_F_run(run.data(), fd, m, reinterpret_cast<const char*>(bits), 10);
    for (int j = 0; j < 10; ++j)
      edit_F_exact(one.data() + j * d.w, fd, m, std::bit_cast<float>(bits[j]));
    if (run != one && ++failures <= 20)
      ADD_FAILURE() << "run of F" << d.w << "." << d.d << ": \"" << run << "\" exact \"" << one << "\"";
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);
}

// Opt-in: all 2^32 patterns.
TEST(FixedFields, ShortWayMatchesExactOnEveryPattern) {
  if (!std::getenv("EDITING_ALL_PATTERNS")) GTEST_SKIP() << "set EDITING_ALL_PATTERNS=1 to run";
  unsigned threads = std::thread::hardware_concurrency();
  if (const char* t = std::getenv("EDITING_THREADS")) threads = static_cast<unsigned>(std::atoi(t));
  if (threads == 0) threads = 1;
  constexpr std::uint64_t kAll = std::uint64_t(1) << 32, kChunk = std::uint64_t(1) << 22;
  std::atomic<std::uint64_t> next{0};
  std::atomic<int> failures{0};
  std::atomic<int> trapped{0};
  std::vector<std::string> first(threads);
  auto t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      Traps traps;  // the floating-point environment belongs to each thread
      for (;;) {
        std::uint64_t from = next.fetch_add(kChunk);
        if (from >= kAll) break;
        for (std::uint64_t b = from; b < from + kChunk; ++b) {
          std::string diff = compare(static_cast<std::uint32_t>(b), kProgramFields,
                                     std::size(kProgramFields), true);
          if (!diff.empty() && failures.fetch_add(1) == 0) first[t] = diff;
        }
      }
      if (fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW)) trapped.fetch_add(1);
    });
  for (auto& th : pool) th.join();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("every REAL*4 pattern under F8.2, F10.2, F10.0 and list-directed: %.1f s on %u "
              "threads\n", s, threads);
  for (const auto& f : first)
    if (!f.empty()) ADD_FAILURE() << f;
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(trapped.load(), 0);
}

}  // namespace
