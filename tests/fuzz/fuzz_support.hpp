// Support of the fuzz targets that read files: one private temporary directory per process,
// the input bytes written to a file in it, and a fresh unit table for every input.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "runtime.hpp"

namespace fuzz {

// The directory lives for the whole process (never destroyed, so the exit handler that
// removes it can still name it).
inline const std::string& temp_dir() {
  static const std::string* const dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "iofuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) __builtin_trap();
    auto* d = new std::string(tmpl);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(temp_dir(), ec);
    });
    return d;
  }();
  return *dir;
}

// Writes `bytes` to the file `name` in the temporary directory and returns its path, after
// forgetting every connection of the previous input.
inline std::string put_file(const char* name, const std::uint8_t* bytes, std::size_t n) {
  io::detail::reset_for_tests();
  std::string path = temp_dir() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  if (n > 0 && std::fwrite(bytes, 1, n, f) != n) __builtin_trap();
  std::fclose(f);
  return path;
}

// A failed check of the target: a finding.
inline void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace fuzz
