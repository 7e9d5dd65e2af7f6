/*
 * Turns error numbers into exceptions and exceptions into the report text. Statements record their
 * operation and file in the context that error_context_in_use points to, and fail(error) copies
 * both into the RunTimeError it throws. report_text later works from the exception alone, taking
 * its wording from the tables built here from errors.def.
 */
#include "io/errors.hpp"

#include <algorithm>
#include <iterator>

namespace io {

namespace {

struct Entry {
  int number;
  const char* text;
};

// One message text per error number of the library (errors.def). The programs' own errors
// (66xx) carry their texts with them (fail_program).
constexpr Entry kMessages[] = {
#define IO_ERROR(name, number, text) {number, text},
#include "io/errors.def"
};

constexpr Entry kMath[] = {
#define IO_MATH_ERROR(name, number, text) {number, text},
#include "io/errors.def"
};

// Each number stands once in its table: another cause of a number is an IO_ERROR_CAUSE.
template <std::size_t N>
constexpr bool distinct_numbers(const Entry (&table)[N]) {
  // Compares each pair once at compile time; a repeated number would make message_text return only
  // the first entry's text.
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = i + 1; j < N; ++j)
      if (table[i].number == table[j].number) return false;
  return true;
}
static_assert(distinct_numbers(kMessages) && distinct_numbers(kMath));

detail::ErrorContext g_before_runtime;  // until a runtime is in use

}  // namespace

namespace detail {
ErrorContext* error_context_in_use = &g_before_runtime;
void use_error_context(ErrorContext* context) { error_context_in_use = context; }
void set_error_context(const char* operation, std::string_view file) {
  // Only the pointer is kept, so the operation text must outlive its use here; the file name is
  // copied.
  error_context_in_use->operation = operation;
  error_context_in_use->file.assign(file.data(), file.size());
  error_context_in_use->name = nullptr;
}
void keep_error_file(const std::string& name) {
  // Compares addresses, not text: only the very string the context refers to is copied, after
  // which the context no longer depends on it.
  if (error_context_in_use->name != &name) return;
  error_context_in_use->file = name;
  error_context_in_use->name = nullptr;
}
std::string_view error_file() { return error_context_in_use->file_name(); }
}  // namespace detail

void fail(Error error) {
  const int number = static_cast<int>(error);
  const detail::ErrorContext& c = detail::error_context();
  // With an empty operation the error stays unplaced, so place() can still fill in both names.
  if (*c.operation) throw RunTimeError(number, c.operation, c.file_name());
  throw RunTimeError(number);
}

void fail(Error error, std::string_view operation, std::string_view file) {
  throw RunTimeError(static_cast<int>(error), operation, file);
}

std::string_view message_text(int number, bool math) {
  if (math) {
    for (const Entry& e : kMath)
      if (e.number == number) return e.text;
    return {};
  }
  for (const Entry& e : kMessages)
    if (e.number == number) return e.text;
  return {};
}

// Number 6600, operation READ, file A and message "bad" give "run-time error F6600: READ(A)", then
// "- bad", with CR LF before, between and after.
std::string report_text(const RunTimeError& e) {
  std::string out = "\r\nrun-time error ";
  out += e.math() ? 'M' : 'F';
  out += std::to_string(e.number());
  std::string_view text =
      e.message().empty() ? message_text(e.number(), e.math()) : std::string_view(e.message());
  if (e.math()) {
    out += ": MATH\r\n- ";
  } else {
    out += ": ";
    out += e.operation().empty() ? std::string("READ") : e.operation();
    out += '(';
    out += e.file();
    // Without a text the dash is left out, and the report ends in two line ends.
    out += text.empty() ? ")\r\n" : ")\r\n- ";
  }
  out += text;
  out += "\r\n";
  return out;
}

}  // namespace io
