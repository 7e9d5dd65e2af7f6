// Run-time errors of the record I/O library: the error type, the table of numbers and
// message texts, and the exact report written on standard error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace io {

// One run-time error. `number` is the four-digit number of the report; `math` selects the
// letter M (floating-point error) instead of F. `operation` is the statement name
// ("READ", "WRITE", "OPEN", ...) and `file` the name of the unit's file; both are filled
// in by the statement that failed when the code that raised the error did not know them.
class RunTimeError : public std::exception {
 public:
  explicit RunTimeError(int number, bool math = false) : number_(number), math_(math) {}
  RunTimeError(int number, std::string_view operation, std::string_view file)
      : number_(number), math_(false), operation_(operation), file_(file), placed_(true) {}
  // An error of a program, reported with the program's own message text.
  RunTimeError(int number, std::string_view operation, std::string_view file,
               std::string_view message)
      : number_(number), math_(false), operation_(operation), file_(file), message_(message),
        placed_(true) {}

  int number() const { return number_; }
  bool math() const { return math_; }
  const std::string& operation() const { return operation_; }
  const std::string& file() const { return file_; }
  // The program's own message text; empty for the library's errors, whose texts are in the
  // library's table.
  const std::string& message() const { return message_; }
  bool placed() const { return placed_; }
  void place(std::string_view operation, std::string_view file) {
    if (placed_) return;
    operation_ = operation;
    file_ = file;
    placed_ = true;
  }
  const char* what() const noexcept override { return "run-time error"; }

 private:
  int number_;
  bool math_;
  std::string operation_;
  std::string file_;
  std::string message_;
  bool placed_ = false;
};

// Raise run-time error F<number>; the statement in progress names the operation and file.
[[noreturn]] void fail(int number);
// Raise run-time error F<number> for a given operation and file name.
[[noreturn]] void fail(int number, std::string_view operation, std::string_view file);

namespace detail {
// The statement in progress, named in the reports of errors raised with fail(number).
void set_error_context(const char* operation, std::string_view file);
// The file named by the statement in progress.
std::string_view error_file();
}

// The fixed message text of an error number ("" when the number is unknown).
std::string_view message_text(int number, bool math = false);

// The exact bytes of the report of `e` on standard error.
std::string report_text(const RunTimeError& e);

}  // namespace io
