// A test fixture for the library: each test runs in a fresh temporary directory with a
// fresh unit table.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "io/io.hpp"
#include "io_hooks.hpp"
#include "test_support.hpp"

namespace io {
// Tests name the library's errors: the number a call ended with compares equal to the
// error of that number, and a failed check shows it as its report does.
constexpr bool operator==(int number, Error e) { return number == static_cast<int>(e); }
inline void PrintTo(Error e, std::ostream* os) { *os << 'F' << static_cast<int>(e); }
}  // namespace io

namespace unit_test {

// What a case of a table expects a call to end with: a library error by its name, or 0 for
// none.
struct Expected {
  int number;
  constexpr Expected(io::Error e) : number(static_cast<int>(e)) {}  // NOLINT
  constexpr Expected(int none) : number(none) {}                    // NOLINT
  constexpr operator int() const { return number; }                 // NOLINT
};

// The number of the run-time error a call ends with (0 when it completes); `last`, when
// given, receives the error.
template <class F>
int error_of(F&& f, io::RunTimeError* last = nullptr) {
  try {
    f();
  } catch (const io::RunTimeError& e) {
    if (last) *last = e;
    return e.number();
  }
  return 0;
}

// The processors the test may use, restored at the end of the scope.
class Affinity {
 public:
  Affinity() { sched_getaffinity(0, sizeof saved_, &saved_); }
  ~Affinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
  int count() const { return CPU_COUNT(&saved_); }
  // Leaves the first `n` processors of the saved set.
  void limit(int n) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < n; ++c)
      if (CPU_ISSET(c, &saved_)) {
        CPU_SET(c, &set);
        ++taken;
      }
    sched_setaffinity(0, sizeof set, &set);
  }

 private:
  cpu_set_t saved_;
};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_.emplace("iolib");
    std::filesystem::current_path(dir_->path());
    io_hooks::reset();
  }
  void TearDown() override {
    io_hooks::reset();
    std::filesystem::current_path(old_);
    dir_.reset();
  }

  static void put(const std::string& name, const std::string& bytes) { support::spit(name, bytes); }
  // The bytes of a file ("" when there is none).
  static std::string get(const std::string& name) {
    return support::file_exists(name) ? support::slurp(name) : std::string();
  }
  static bool exists(const std::string& name) { return support::file_exists(name); }

  // The error number a call ends with (0 when it completes); the error is kept in last_.
  template <class F>
  static int error_of(F&& f) {
    return unit_test::error_of(std::forward<F>(f), &last_);
  }
  static inline io::RunTimeError last_{0};

  std::filesystem::path old_;
  std::optional<support::TempDir> dir_;
};

}  // namespace unit_test
