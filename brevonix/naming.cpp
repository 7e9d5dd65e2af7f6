// File names of a model (MKNAME), its grid size (RDGRID), and the arrays sized from it.

#include <sys/sysinfo.h>

#include <cstdint>
#include <new>
#include <stdexcept>

#include "brevonix.hpp"

namespace brevonix {

std::string_view trimmed(const Name& n) {
  std::string_view v = n.view();
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

Name MKNAME(const Name& NAME, std::string_view EXT) {
  std::size_t P = NAME.view().find(' ');  // 0-based position of the first blank
  // The base name needs a blank after it within the 80 characters, and room for EXT.
  if (P == std::string_view::npos || P + EXT.size() > Name::size())
    io::fail_program(E6630, "OPEN", trimmed(NAME));
  Name result = NAME;
  for (std::size_t i = 0; i < EXT.size(); ++i) result[P + i] = EXT[i];
  return result;
}

void RDGRID(const Name& BASNAME, int4& NLAY, int4& NROW, int4& NCOL) {
  io::OPEN(24, {.file = BASNAME.view(), .status = io::Status::Old});
  io::read(24, io::LIST);
  io::read(24, io::LIST);
  io::read(24, io::LIST, NLAY, NROW, NCOL);
  io::CLOSE(24);
}

namespace {

// The bytes of memory and swap of the machine (0 when the system does not tell).
std::uint64_t machine_memory() {
  struct sysinfo si {};
  if (::sysinfo(&si) != 0) return 0;
  return (static_cast<std::uint64_t>(si.totalram) + si.totalswap) * si.mem_unit;
}

// Arrays of at least this many bytes take their pages in before they are first written, and
// give them back before they are freed, on the threads the run may use (io::take_in,
// io::give_back), rather than one page at a time on the program's thread.
constexpr std::size_t kLargeArray = std::size_t{8} << 20;

}  // namespace

void ALLOC(std::vector<real4>& v, int4 a, int4 b, int4 c, std::string_view file) {
  std::size_t n = 1;
  bool fits = true;
  for (int4 d : {a, b, c}) {
    std::size_t m = d > 0 ? static_cast<std::size_t>(d) : 0;
    fits = fits && !__builtin_mul_overflow(n, m, &n);
  }
  fits = fits && n <= v.max_size();
  // An array larger than the machine's memory and swap is not asked for: where the system
  // promises memory it does not have, filling it would end the run without a report.
  const std::uint64_t memory = machine_memory();
  fits = fits && (memory == 0 || n <= memory / sizeof(real4));
  try {
    if (!fits) throw std::bad_alloc();
    v.clear();
    v.reserve(n);
    if (n * sizeof(real4) >= kLargeArray) io::take_in(v.data(), n * sizeof(real4));
    v.assign(n, 0.0f);
  } catch (const std::bad_alloc&) {
    v = std::vector<real4>();
    io::fail(io::Error::OutOfMemory, "READ", file);
  } catch (const std::length_error&) {
    v = std::vector<real4>();
    io::fail(io::Error::OutOfMemory, "READ", file);
  }
}

void RELEASE(std::vector<real4>& v) {
  if (v.size() * sizeof(real4) >= kLargeArray) io::give_back(v.data(), v.size() * sizeof(real4));
  std::vector<real4>().swap(v);
}

}  // namespace brevonix
