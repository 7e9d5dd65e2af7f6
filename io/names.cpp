// File-name rules: the FILE= value trimmed, the command-line word or the console question
// for a blank name, and the device names that connect to a device rather than to a file.

#include <string>

#include "runtime.hpp"

namespace io::detail {

namespace {

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The console question for a file name (name rule 3).
std::string ask_name(int4 unit) {
  setup_console();
  console_settle();
  for (;;) {  // an empty answer asks again, from the question on
    std::string q = "File name missing or blank - please enter file name\r\nUNIT ";
    q += std::to_string(unit);
    q += "? ";
    console_raw(q.data(), q.size());
    Console& c = rt().con;
    c.owed = !c.shared;  // standard output stands after "? " when the answer is not echoed there
    const char* data;
    std::size_t len;
    if (!c.in.fb.next_line(data, len)) {
      set_error_context("OPEN", "CON");
      fail(Error::EndOfFile);
    }
    std::string_view answer(data, len < 258 ? len : 258);
    answer = trim_blanks(answer);
    if (!answer.empty()) return std::string(answer);
  }
}

}  // namespace

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

Device device_of(std::string_view name) {
  if (iequal(name, "USER")) return Device::Console;
  std::size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  bool ext = dot != std::string_view::npos;
  if (stem.size() != 3 && stem.size() != 4) return Device::None;
  struct Dev {
    const char* n;
    Device device;
    bool with_ext;
  };
  static constexpr Dev devs[] = {
      {"CON", Device::Console, true},   {"USER", Device::Console, false},
      {"PRN", Device::Absent, true},    {"COM1", Device::Absent, true},
      {"LPT1", Device::Absent, false},  {"LPT2", Device::Absent, false},
      {"LPT3", Device::Absent, false},  {"LPT4", Device::Absent, false},
      {"NUL", Device::Null, true},      {"AUX", Device::Absent, true},
      {"ERR", Device::Error, false},    {"LINE", Device::Absent, false},
  };
  for (const Dev& d : devs)
    if (iequal(stem, d.n) && (!ext || d.with_ext)) return d.device;
  return Device::None;
}

std::string blank_name(int4 unit) {
  Runtime& r = rt();
  if (r.cursor < r.words.size()) {
    std::string_view w = r.words[r.cursor++];
    if (w.size() > 259) w = w.substr(0, 259);
    w = trim_blanks(w);
    return std::string(w);
  }
  return ask_name(unit);
}

}  // namespace io::detail

namespace io {

bool is_device_name(std::string_view name) {
  return detail::device_of(detail::trim_blanks(name.substr(0, 260))) != detail::Device::None;
}

}  // namespace io
