// Numbers read from texts held in memory by the rules of the READ statements: the format walk
// over records a program gives, the field readers and the real reader of list-directed input.
// No unit and no statement takes part; the failures are the statements' run-time errors.

#include <string>
#include <utility>

#include "editing.hpp"
#include "formats.hpp"
#include "io/io.hpp"
#include "values.hpp"

namespace io {

namespace {

bool reads_number(detail::FKind k) {
  return k == detail::FKind::I || k == detail::FKind::F || k == detail::FKind::E || k == detail::FKind::D ||
         k == detail::FKind::G;
}

char letter_of(detail::FKind k) {
  switch (k) {
    case detail::FKind::I: return 'I';
    case detail::FKind::F: return 'F';
    case detail::FKind::E: return 'E';
    case detail::FKind::D: return 'D';
    case detail::FKind::G: return 'G';
    case detail::FKind::A: return 'A';
    case detail::FKind::L: return 'L';
    default: return 'Z';
  }
}

// The number in `text` under the numeric descriptor `d` and the modes `m`.
double number_of(const detail::FItem& d, std::string_view text, const detail::EditModes& m) {
  if (!reads_number(d.kind)) fail(Error::RealNeedsDEFG);
  if (d.kind == detail::FKind::I) return static_cast<double>(detail::read_I(text.data(), text.size(), m, 4));
  return detail::read_real_field(text.data(), text.size(), detail::Field{d.w, d.d, d.e}, m);
}

}  // namespace

int format_fault(std::string_view format) {
  const Format f(format);
  for (const detail::FItem& item : f.items)
    if (item.kind == detail::FKind::Fault) return static_cast<int>(item.w);
  return 0;
}

double read_real_text(std::string_view text) { return detail::read_real(text.data(), text.size()); }

double read_number(std::string_view descriptor, std::string_view field) {
  std::string text;  // the descriptor between parentheses, appended in turn
  text.reserve(descriptor.size() + 2);
  text += '(';
  text += descriptor;
  text += ')';
  const Format f(text);
  // the one item between the parentheses: a fault mark raises its error
  const detail::FItem* item = nullptr;
  for (const detail::FItem& it : f.items) {
    if (it.kind == detail::FKind::Fault) fail(static_cast<Error>(it.w));
    if (it.kind == detail::FKind::GroupOpen || it.kind == detail::FKind::GroupClose) continue;
    if (item != nullptr || !it.data() || it.rep != 1) fail(Error::RealNeedsDEFG);
    item = &it;
  }
  if (item == nullptr) fail(Error::RealNeedsDEFG);
  return number_of(*item, field, detail::EditModes{});
}

// The record side of the walk: the record in hand, and the program's records after it.
struct TextRead::State final : detail::RecordSide {
  Format format;
  detail::Walk walk;
  std::function<bool(std::string&)> next_record_of;
  std::string record;
  bool started = false;
  const detail::FItem* descriptor = nullptr;  // of the field taken last
  detail::EditModes modes;                    // at the field taken last
  Field field{};

  State(std::string_view text, std::function<bool(std::string&)> next)
      : format(text), walk(format, false), next_record_of(std::move(next)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void literal(const char*, std::size_t) override { fail(Error::LiteralInRead); }
  void next_record() override {
    if (!next_record_of(record)) fail(Error::EndOfFile);
    column = 1;
  }
};

TextRead::TextRead(std::string_view format, std::function<bool(std::string& record)> next_record)
    : state_(std::make_unique<State>(format, std::move(next_record))) {}

TextRead::~TextRead() = default;

const TextRead::Field* TextRead::next_field() {
  State& s = *state_;
  if (!s.started) {
    s.started = true;
    s.next_record();
  }
  s.descriptor = nullptr;
  const detail::FItem* d = s.walk.next(s);
  if (d == nullptr) return nullptr;
  s.descriptor = d;
  s.modes = detail::EditModes{s.walk.scale(), s.walk.sign_plus(), s.walk.blank_zero()};
  s.field = Field{letter_of(d->kind), s.column, d->w, {}};
  if (!reads_number(d->kind)) return &s.field;
  // up to w characters from the column, ended at the record's end or at a comma
  const std::int64_t at = s.column - 1;
  std::string_view text;
  if (at < static_cast<std::int64_t>(s.record.size()))
    text = std::string_view(s.record).substr(static_cast<std::size_t>(at), static_cast<std::size_t>(d->w));
  std::int64_t used = d->w;
  if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
    text = text.substr(0, comma);
    used = static_cast<std::int64_t>(comma) + 1;
  }
  s.field.text = text;
  s.column += used;
  return &s.field;
}

double TextRead::value() const {
  const State& s = *state_;
  if (s.descriptor == nullptr) fail(Error::RealNeedsDEFG);
  return number_of(*s.descriptor, s.field.text, s.modes);
}

}  // namespace io
