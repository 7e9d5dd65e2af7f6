// Fuzz target: the binary record reader over arbitrary bytes. Byte 0 gives the number of
// operation bytes that follow; each chooses READ (with the number and size of its items),
// BACKSPACE or REWIND; the rest is the file. The operations run in turn until the run
// ends with a run-time error, or for a fixed number of steps. Nothing may crash, hang or
// leak, and a READ never stores beyond its items.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.hpp"
#include "io/io.hpp"

namespace {
constexpr int kSteps = 256;
constexpr std::size_t kItemBytes[8] = {0, 1, 4, 7, 44, 128, 129, 1000};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t nops = std::min<std::size_t>(1 + data[0] % 16, size - 1);
  const std::uint8_t* ops = data + 1;
  const std::string path = fuzz::put_file("records.bin", data + 1 + nops, size - 1 - nops);

  static unsigned char buf[3][1000 + 8];
  try {
    io::OPEN(10, {.file = path, .status = io::Status::Old, .form = io::Form::Unformatted});
    for (int step = 0; step < kSteps; ++step) {
      const std::uint8_t op = nops == 0 ? 0 : ops[static_cast<std::size_t>(step) % nops];
      switch (op & 3) {
        case 0:
        case 1: {
          // READ of 1..3 items (bits 2-3), each of a size chosen by bits 4-6; with or
          // without END (bit 7).
          const int items = 1 + ((op >> 2) & 3) % 3;
          const std::size_t n = kItemBytes[(op >> 4) & 7];
          for (auto& b : buf) std::memset(b, 0xA5, sizeof b);
          bool more = true;
          {
            io::Read r = (op & 0x80) ? io::Read(10, io::UNFORMATTED, io::END)
                                     : io::Read(10, io::UNFORMATTED);
            for (int k = 0; k < items; ++k) r.chars(reinterpret_cast<char*>(buf[k]), n);
            more = r.end();
          }
          for (auto& b : buf)
            for (std::size_t i = n; i < sizeof b; ++i) fuzz::require(b[i] == 0xA5);
          if (!more) io::REWIND(10);
          break;
        }
        case 2: io::BACKSPACE(10); break;
        default: io::REWIND(10); break;
      }
    }
  } catch (const io::RunTimeError& e) {
    fuzz::require(!io::message_text(e.number()).empty());
  }
  io_hooks::reset();
  return 0;
}
