// Fuzz target: formatted input of arbitrary records under an arbitrary format text. Byte 0
// gives the length of the format text that follows byte 1; byte 1 chooses the items of
// each READ; the rest is the file. Every run must end at the end of the file or with a
// run-time error, never crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "io/io.hpp"

namespace {
constexpr int kMaxStatements = 4096;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t text_len = std::min<std::size_t>(data[0], size - 2);
  const std::string text(reinterpret_cast<const char*>(data + 2), text_len);
  // byte 1: 1..4 items, each INTEGER, REAL, CHARACTER*12 or LOGICAL
  const int count = 1 + (data[1] & 3);
  int kinds[4];
  for (int k = 0; k < count; ++k) kinds[k] = (data[1] >> (2 + 2 * k)) & 3;
  const std::string path =
      fuzz::put_file("formatted.txt", data + 2 + text_len, size - 2 - text_len);

  io::int4 iv[4];
  io::real4 rv[4];
  io::Chars<12> cv[4];
  io::Logical lv[4];
  try {
    io::OPEN(10, {.file = path, .status = io::Status::Old});
    for (int n = 0; n < kMaxStatements; ++n) {
      io::Read r(10, std::string_view(text), io::END);
      for (int k = 0; k < count; ++k) {
        switch (kinds[k]) {
          case 0: r(iv[k]); break;
          case 1: r(rv[k]); break;
          case 2: r(cv[k]); break;
          default: r(lv[k]); break;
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
