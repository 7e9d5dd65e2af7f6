#include "texts.hpp"

#include <cfloat>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>

namespace headconv {

std::string num(std::int64_t v) { return std::to_string(v); }

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string real4_text(float v) {
  char b[160];
  auto r = std::to_chars(b, b + sizeof b, v);
  std::string s(b, r.ptr);
  // the library reads the text as the nearest double, then takes the single it rounds to,
  // refusing a double beyond the largest single: check that reading, with more digits where
  // the shortest text does not give v back that way (near the largest single)
  auto gives_back = [v](const std::string& t) {
    double d = 0;
    std::from_chars(t.data(), t.data() + t.size(), d);
    if (std::fabs(d) > static_cast<double>(FLT_MAX)) return false;
    float f = static_cast<float>(d);
    return std::memcmp(&f, &v, sizeof f) == 0;
  };
  for (int digits = 9; !gives_back(s) && digits < 120; ++digits) {
    r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific, digits);
    s.assign(b, r.ptr);
  }
  if (s.find_first_of(".en") == std::string::npos) s += ".0";  // 1000 as 1000.0 (nan and inf hold an n)
  return s;
}

}  // namespace headconv
