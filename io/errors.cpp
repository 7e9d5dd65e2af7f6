/*
 * Raises the library's run-time errors and turns a caught one into the bytes of its report. A
 * statement first records its name and file in the context in use; fail(error) copies both into
 * the exception it throws, so the report does not depend on what happens to the context
 * afterwards. report_text later takes the number from the exception and looks its text up in one
 * of two tables, unless the error brought its own message. The context is reached through one
 * global pointer, which use_error_context redirects.
 */
#include "errors.hpp"

#include <algorithm>
#include <iterator>

namespace io {

namespace {

// `text` points to a string literal, so the views message_text returns stay valid for the whole
// run.
struct Entry {
  int number;
  const char* text;
};

// One message text per error number of the library. The programs' own errors (66xx) carry
// their texts with them (fail_program).
constexpr Entry kMessages[] = {
    {6100, "integer value out of range for the item"},
    {6101, "integer value with a character that is not a digit of its base"},
    {6102, "real value beyond the double-precision range"},
    {6103, "real value that is not a number"},
    {6104, "real value beyond the single-precision range"},
    {6200, "formatted statement on a unit that is not formatted"},
    {6201, "list-directed statement on a unit that is not formatted sequential"},
    {6202, "a device can only be opened formatted sequential or binary sequential"},
    {6204, "unformatted statement on a formatted unit"},
    {6205, "a CHARACTER item needs an A edit descriptor"},
    {6206, "a REAL item needs a D, E, F or G edit descriptor"},
    {6207, "an INTEGER item needs an I edit descriptor"},
    {6208, "a LOGICAL item needs an L edit descriptor"},
    {6209, "unit reopened on the same file with another access or form"},
    {6300, "STATUS='KEEP' is not allowed for a scratch file"},
    {6301, "STATUS='SCRATCH' is not allowed with a file name"},
    {6302, "a second # in an integer value"},
    {6303, "the base before # must be 2 to 36"},
    {6314, "this unit number is reserved for the console unit *"},
    {6400, "BACKSPACE is not allowed on the console"},
    {6403, "REWIND is not allowed on the console"},
    {6404, "the system refuses to delete the file"},
    {6405, "the unit is still at the end of the file"},
    {6407, "console line longer than 130 characters"},
    {6412, "the system rejects the file name as invalid"},
    {6413, "the file is already connected to another unit"},
    {6414, "access to the file is denied"},
    {6415, "the file already exists"},
    {6416, "the file does not exist"},
    {6417, "too many files are open"},
    {6418, "63 units are already connected"},
    {6419, "not a binary record file, or a damaged one (wrong marker or length byte)"},
    {6421, "the system denies the write"},
    {6422, "the disk is full"},
    {6425, "BACKSPACE is not allowed on a unit connected for writing only"},
    {6500, "the system reports a read failure"},
    {6501, "end of file"},
    {6502, "repeat count that is not a positive integer"},
    {6503, "second repeat count within one value"},
    {6504, "quoted or parenthesised value for a numeric item"},
    {6505, "a CHARACTER item needs a quoted value"},
    {6506, "complex value without its comma"},
    {6507, "logical value that does not start with T or F"},
    {6508, "the record holds fewer bytes than the READ wants"},
    {6509, "literal in a format used by a READ"},
    {6700, "not enough memory for a connection, a buffer or a record"},
    {6980, "format: a required number is missing"},
    {6981, "format: the text does not start with an opening parenthesis"},
    {6982, "format: repeat count below 1, or a signed number not followed by P"},
    {6983, "format: a number in front of an item that takes none"},
    {6984, "format: X, H or P without a number in front"},
    {6985, "format: B followed by neither N nor Z"},
    {6986, "format: groups nested more than 16 deep"},
    {6987, "format: the point before d is missing"},
    {6988, "format: the text ends inside the format, a string or Hollerith text"},
    {6989, "format: unexpected character"},
    {6990, "format: m greater than w in Iw.m"},
    {6991, "format: a number larger than 2147483647"},
};

// A table of its own because the numbers overlap: 6103 is "real value that is not a number" as
// F6103 but a division by zero as M6103.
constexpr Entry kMath[] = {
    {6101, "floating-point error: invalid"},
    {6103, "floating-point error: divide by zero"},
    {6104, "floating-point error: overflow"},
};

// Its operation is the empty string, so fail(error) throws an error without a place, which place()
// can still fill in.
detail::ErrorContext g_before_runtime;  // until a runtime is in use

}  // namespace

namespace detail {
ErrorContext* error_context_in_use = &g_before_runtime;
// The pointer is stored unchecked and without taking ownership: `context` must not be null and
// must outlive its use here.
void use_error_context(ErrorContext* context) { error_context_in_use = context; }
void set_error_context(const char* operation, std::string_view file) {
  // Only the pointer is kept, so `operation` must outlive the context's use of it, as a literal
  // does.
  error_context_in_use->operation = operation;
  error_context_in_use->file.assign(file.data(), file.size());
  // file_name() prefers `name` while it is set; left in place, it would hide the file just copied.
  error_context_in_use->name = nullptr;
}
void keep_error_file(const std::string& name) {
  // Compares addresses, not characters: another connection whose name reads the same leaves the
  // context alone.
  if (error_context_in_use->name != &name) return;
  error_context_in_use->file = name;
  error_context_in_use->name = nullptr;
}
std::string_view error_file() { return error_context_in_use->file_name(); }
}  // namespace detail

void fail(Error error) {
  const int number = static_cast<int>(error);
  const detail::ErrorContext& c = detail::error_context();
  // With no statement recorded the error is thrown unplaced; the other constructor would mark it
  // placed, and place() would then change nothing.
  if (*c.operation) throw RunTimeError(number, c.operation, c.file_name());
  throw RunTimeError(number);
}

// Bypasses the context's operation: a failed flush is reported as WRITE whatever statement caused
// it.
void fail(Error error, std::string_view operation, std::string_view file) {
  throw RunTimeError(static_cast<int>(error), operation, file);
}

std::string_view message_text(int number, bool math) {
  if (math) {
    for (const Entry& e : kMath)
      if (e.number == number) return e.text;
    return {};
  }
  // Enumerators that share a number share its text: NestedStatement and OutOfMemory are both 6700
  // and give the same message.
  for (const Entry& e : kMessages)
    if (e.number == number) return e.text;
  return {};
}

// End of file in a READ on A.DAT gives "run-time error F6501: READ(A.DAT)", then "- end of file"
// on the next line; a floating-point error has MATH in place of the operation and file.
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
    // An error that was never placed has an empty operation and is reported as a READ.
    out += e.operation().empty() ? std::string("READ") : e.operation();
    out += '(';
    out += e.file();
    out += text.empty() ? ")\r\n" : ")\r\n- ";
  }
  out += text;
  out += "\r\n";
  return out;
}

}  // namespace io
