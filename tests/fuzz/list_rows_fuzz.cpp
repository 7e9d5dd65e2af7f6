// Fuzz target: a run of list-directed READs of integers and reals (io::read_list_rows) over
// arbitrary bytes gives what one READ statement per record gives: the same values bit for
// bit, the same records read, the same error and the same position after the run. The first
// bytes choose the integers and reals of a record and the records of the run; the rest is the
// file, repeated so that the run is long enough to be read on threads.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "io/io.hpp"

namespace {

struct Reading {
  std::vector<io::int4> ints;
  std::vector<io::real4> reals;
  std::size_t done = 0;
  int error = 0;
  std::string next;
};

Reading read(const std::string& path, std::size_t ni, std::size_t nr, std::size_t count, bool rows) {
  Reading r;
  r.ints.assign(ni * count, -7);
  r.reals.assign(nr * count, 0.25f);
  try {
    io::OPEN(10, {.file = path, .status = io::Status::Old});
    if (rows) {
      io::read_list_rows(10, r.ints.data(), ni, r.reals.data(), nr, count, r.done);
    } else {
      for (; r.done < count; ++r.done)
        io::read(10, io::LIST, std::span<io::int4>(r.ints.data() + ni * r.done, ni),
                 std::span<io::real4>(r.reals.data() + nr * r.done, nr));
    }
    io::Chars<40> line;
    r.next = io::read_end(10, "(A)", line) ? std::string(line.view()) : "end";
  } catch (const io::RunTimeError& e) {
    r.error = e.number();
  }
  io_hooks::reset();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t ni = data[0] % 4, nr = 1 + data[1] % 4;
  // a few records, or (with the high bit) copies of the text for many thousand records
  const bool many = (data[2] & 0x80) != 0;
  const std::size_t count = many ? 15000 + (data[2] & 0x7f) : 1 + (data[2] & 0x7f);
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  if (many && !text.empty()) {
    std::string copies;
    while (copies.size() < 400000) copies += text;
    text = copies;
  }
  const std::string path = fuzz::put_file("rows.txt", reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const Reading want = read(path, ni, nr, count, false);
  const Reading got = read(path, ni, nr, count, true);
  fuzz::require(got.done == want.done);
  fuzz::require(got.error == want.error);
  fuzz::require(got.next == want.next);
  // the values bit for bit (ni may be 0: no integers)
  fuzz::require(want.ints.empty() ||
                std::memcmp(got.ints.data(), want.ints.data(), want.ints.size() * sizeof(io::int4)) == 0);
  fuzz::require(std::memcmp(got.reals.data(), want.reals.data(), want.reals.size() * sizeof(io::real4)) == 0);
  return 0;
}
