/*
 * Gives tests a scratch directory that lives as long as its object, and reads or writes whole
 * files in one call. The TempDir members turn a name into a path under path_ and pass it to the
 * free functions, which also take other paths. Bytes pass untranslated both ways, so line ends
 * stay as crlf() and lf() build them.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "test_support.hpp"

namespace support {

TempDir::TempDir(const std::string& prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp fills in the six X's in place, so tmpl must be writable and holds the real name only
  // after success.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // a test may have made a directory read-only: give the rights back before removing it
  for (auto& p : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(p.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const { spit(file(name), bytes); }
std::string TempDir::read(const std::string& name) const { return slurp(file(name)); }
bool TempDir::exists(const std::string& name) const { return file_exists(file(name)); }

std::string slurp(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot read " + path);
  std::string s;
  char buf[1 << 16];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
  // fread returns 0 both at the end and on an error; only this flag tells them apart, and it must
  // be read before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw std::runtime_error("cannot read " + path);
  return s;
}

void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Forces buffered bytes out now, so that a failed write shows in the check below instead of
  // being lost in the destructor.
  out.flush();
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

std::string lf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

}  // namespace support
