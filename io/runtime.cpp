// The Runtime: the state of a run in one object (runtime.hpp), the one of the process in use
// outside run(), putting a runtime in use for a scope, and starting a runtime over.

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime.hpp"

namespace io::detail {

namespace {
// The runtime of the process, in use outside run() (made before main, so that every error
// context set before the first unit operation is already its own).
struct ProcessRuntime {
  Runtime runtime;
  ProcessRuntime() { use_error_context(&runtime.error); }
} g_process;
}  // namespace

Runtime* runtime_in_use = &g_process.runtime;

RuntimeScope::RuntimeScope(Runtime& r) : previous_(&rt()) {
  runtime_in_use = &r;
  use_error_context(&r.error);
}

RuntimeScope::~RuntimeScope() {
  runtime_in_use = previous_;
  use_error_context(&previous_->error);
}

Runtime::~Runtime() { reset(); }

void Runtime::reset(std::vector<std::string> new_words) {
  for (std::unique_ptr<Connection>& s : slots) {
    if (!s) continue;
    if (s->scratch) ::unlink(s->name.c_str());
    s.reset();
  }
  con.in.fb.release();
  con.out.fb.release();
  con.owed = con.open_line = false;
  con.in.eof = false;
  console_ready = false;
  words = std::move(new_words);
  cursor = 0;
  statement.reset();
  formats.reset();
  error.operation = "";
  error.name = nullptr;
  error.file.clear();
}

}  // namespace io::detail
