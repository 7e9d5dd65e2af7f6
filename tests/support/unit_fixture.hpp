// A test fixture for the library: each test runs in a fresh temporary directory with a
// fresh unit table.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "io.hpp"
#include "runtime.hpp"

namespace unit_test {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "iolib-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    io::detail::reset_for_tests();
  }
  void TearDown() override {
    io::detail::reset_for_tests();
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static void put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }

  // The error number a call ends with (0 when it completes).
  template <class F>
  static int error_of(F&& f) {
    try {
      f();
    } catch (const io::RunTimeError& e) {
      last_ = e;
      return e.number();
    }
    return 0;
  }
  static inline io::RunTimeError last_{0};

  std::filesystem::path old_, dir_;
};

}  // namespace unit_test
