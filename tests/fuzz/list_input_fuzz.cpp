// Fuzz target: list-directed input of arbitrary bytes into a mix of INTEGER, REAL and
// CHARACTER items. The first bytes choose the items of each READ; the rest is the file.
// Every run must end at the end of the file or with a run-time error of a READ, never
// crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"
#include "io/io.hpp"

namespace {

constexpr int kMaxStatements = 4096;

// One item of a statement, chosen by two bits of the selector and a length byte.
struct Slot {
  int kind = 0;  // 0 INTEGER, 1 REAL, 2 DOUBLE PRECISION, 3 CHARACTER
  std::uint32_t len = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // byte 0: items per READ (1..4) and CHARACTER lengths; byte 1: the item kinds
  const int count = 1 + (data[0] & 3);
  Slot slots[4];
  for (int k = 0; k < count; ++k) {
    slots[k].kind = (data[1] >> (2 * k)) & 3;
    slots[k].len = 1u + ((data[0] >> 2) * (k + 1)) % 40u;
  }
  const std::string path = fuzz::put_file("list.txt", data + 2, size - 2);

  io::int4 iv[4];
  io::real4 rv[4];
  io::real8 dv[4];
  char cv[4][40];
  try {
    io::OPEN(10, {.file = path, .status = io::Status::Old});
    for (int n = 0; n < kMaxStatements; ++n) {
      io::Read r(10, io::LIST, io::END);
      for (int k = 0; k < count; ++k) {
        switch (slots[k].kind) {
          case 0: r(iv[k]); break;
          case 1: r(rv[k]); break;
          case 2: r(dv[k]); break;
          default: r.chars(cv[k], slots[k].len); break;
        }
      }
      if (!r.end()) break;
    }
  } catch (const io::RunTimeError& e) {
    fuzz::require(e.operation() == "READ" || e.operation() == "OPEN");
    fuzz::require(!io::message_text(e.number()).empty());
  }
  io_hooks::reset();
  return 0;
}
