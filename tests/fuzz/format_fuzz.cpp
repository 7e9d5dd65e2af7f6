// Fuzz target: any byte string compiled as a format text must give items or a fault mark,
// and walking it for a few items, as input and as output, must end with a descriptor, the
// end of the format or a run-time error, never crash or hang. A format may legitimately
// write billions of records; the target lets one input write only so many records and
// literals (fewer for longer texts, as the walk may pass the whole text between two), then
// stops the walk.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/errors.hpp"
#include "formats.hpp"

namespace {

using io::detail::FItem;
using io::detail::FKind;
using io::detail::kFarColumn;
using io::detail::kMaxColumn;

// Columns a walk may reach: moves end at the farthest column, fields go on from there.
constexpr std::int64_t kMaxField = 2147483647;

void require(bool ok) {
  if (!ok) __builtin_trap();
}

// The walk has done what the target lets one input do.
struct Enough {};

// A record side with the limits of a real statement: output literals and fields may not run
// beyond the largest column, input statements reject literals. It counts what the walk
// writes or reads.
struct Side final : io::detail::RecordSide {
  bool output = true;
  std::int64_t budget = 0;  // records and literals still allowed
  void spend() {
    if (--budget < 0) throw Enough{};
  }
  void literal(const char*, std::size_t n) override {
    if (!output) io::fail(io::Error::LiteralInRead);
    if (static_cast<std::int64_t>(n) > kMaxColumn - column + 1) io::fail(io::Error::ColumnOverflow);
    spend();
    column += static_cast<std::int64_t>(n);
  }
  void next_record() override {
    spend();
    column = 1;
  }
};

// The shape every compiled format has.
void check_format(const io::Format& f) {
  const auto n = static_cast<std::int64_t>(f.items.size());
  int depth = 0;
  for (std::int64_t k = 0; k < n; ++k) {
    const FItem& it = f.items[k];
    require(it.kind != FKind::Fault || k == n - 1);
    if (it.kind == FKind::GroupOpen) {
      ++depth;
      require(depth <= 16 && it.rep >= 1);
      require(it.link == -1 || (it.link > k && it.link < n &&
                                f.items[it.link].kind == FKind::GroupClose &&
                                f.items[it.link].link == k));
    } else if (it.kind == FKind::GroupClose) {
      --depth;
      require(depth >= 0);
    } else if (it.data()) {
      require(it.rep >= 1);
    } else if (it.kind == FKind::Literal) {
      require(std::size_t(it.lit_pos) + it.lit_len <= f.literals.size());
    }
  }
  require(depth == 0 || (n > 0 && f.items[n - 1].kind == FKind::Fault));
  require(f.reversion >= -1 && f.reversion < n);
}

void walk(const io::Format& f, bool output, bool blank_zero, int items, std::int64_t budget) {
  io::detail::Walk w(f, blank_zero);
  Side side;
  side.output = output;
  side.budget = budget;
  try {
    for (int i = 0; i < items; ++i) {
      const FItem* d = w.next(side);
      require(side.column >= 1 && side.column <= kFarColumn + i * kMaxField);
      if (d == nullptr) return;
      require(d->data() && d >= f.items.data() && d < f.items.data() + f.items.size());
      // the field of the item
      const std::int64_t width = d->w >= 0 ? d->w : 1;
      if (output && width > kMaxColumn - side.column + 1) io::fail(io::Error::ColumnOverflow);
      side.column += width;
    }
    w.finish(side);
    require(side.column >= 1 && side.column <= kFarColumn + items * kMaxField);
  } catch (const io::RunTimeError& e) {
    // a literal met by a READ, a walk or a record too long, a fault mark
    require(e.is(io::Error::LiteralInRead) || e.is(io::Error::ColumnOverflow) ||
            e.is(io::Error::RunawayFormat) ||
            (e.number() >= static_cast<int>(io::Error::FormatNumberMissing) &&
             e.number() <= static_cast<int>(io::Error::FormatNumberTooLarge)));
  } catch (const Enough&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // the first byte chooses the number of items and the blank mode, the rest is the text
  if (size == 0) return 0;
  const int items = data[0] % 8;
  const bool blank_zero = (data[0] & 8) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const io::Format f(text);
  check_format(f);
  const std::int64_t budget = std::max<std::int64_t>(64, (std::int64_t(1) << 20) / (text.size() + 1));
  walk(f, true, blank_zero, items, budget);
  walk(f, false, blank_zero, items, budget);
  return 0;
}
