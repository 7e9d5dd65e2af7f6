// Run-time errors of the record I/O library: the error type, the table of numbers and
// message texts, and the exact report written on standard error.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace io {

// The library's run-time errors (F<number> in the report), with their message texts, listed
// once in errors.def.
enum class Error : int {
#define IO_ERROR(name, number, text) name = number,
#define IO_ERROR_CAUSE(name, same) name = same,
#include "errors.def"
};

// The numbers of the floating-point errors (M<number> in the report).
enum class MathError : int {
#define IO_MATH_ERROR(name, number, text) name = number,
#include "errors.def"
};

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
  // Whether this is the library's error `e` (not a floating-point one).
  bool is(Error e) const { return !math_ && number_ == static_cast<int>(e); }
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

// Raise run-time error `error`; the statement in progress names the operation and file.
[[noreturn]] void fail(Error error);
// Raise run-time error `error` for a given operation and file name.
[[noreturn]] void fail(Error error, std::string_view operation, std::string_view file);

namespace detail {
// The statement in progress as the reports of errors raised with fail(error) name it: the
// statement's name (a literal) and its file name. A statement on a connected unit refers to
// the connection's own name (setting the context then costs no copy); the connection's name
// is copied into the context before the connection is freed (keep_error_file), so that an
// error raised after a CLOSE still names the file. Other names are copied at once.
struct ErrorContext {
  const char* operation = "";
  const std::string* name = nullptr;  // the connection's name, or null: `file` holds it
  std::string file;
  std::string_view file_name() const { return name ? std::string_view(*name) : std::string_view(file); }
};
// Makes `context` the one errors are raised in (the runtime in use owns it).
void use_error_context(ErrorContext* context);
// The context errors are raised in.
extern ErrorContext* error_context_in_use;  // errors.cpp
inline ErrorContext& error_context() { return *error_context_in_use; }
// The statement in progress, named in the reports of errors raised with fail(error). The
// file name is copied: the context does not depend on the string it came from.
void set_error_context(const char* operation, std::string_view file);
// The same for the name of a connection, which is referred to, not copied: `name` must stay
// as it is until the context is set again or keep_error_file(name) is called.
inline void refer_error_context(const char* operation, const std::string& name) {
  ErrorContext& c = error_context();
  c.operation = operation;
  c.name = &name;
}
// Before the string `name` goes: a context that refers to it takes a copy.
void keep_error_file(const std::string& name);
// The file named by the statement in progress (valid until the context is set again).
std::string_view error_file();
}

// The fixed message text of an error number ("" when the number is unknown).
std::string_view message_text(int number, bool math = false);

// The exact bytes of the report of `e` on standard error.
std::string report_text(const RunTimeError& e);

}  // namespace io
