// Support of the fuzz targets that read files: one private temporary directory per process,
// the input bytes written to a file in it, and a fresh unit table for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io_hooks.hpp"
#include "test_support.hpp"

namespace fuzz {

// The directory lives for the whole process and is removed when it ends.
inline const std::string& temp_dir() {
  static const support::TempDir dir("iofuzz");
  return dir.path();
}

// Writes `bytes` to the file `name` in the temporary directory and returns its path, after
// forgetting every connection of the previous input.
inline std::string put_file(const char* name, const std::uint8_t* bytes, std::size_t n) {
  io_hooks::reset();
  std::string path = temp_dir() + "/" + name;
  support::spit(path, std::string(reinterpret_cast<const char*>(bytes), n));
  return path;
}

// A failed check of the target: a finding.
inline void require(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace fuzz
