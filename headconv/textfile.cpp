// Telling a text file from a binary array file, and the MODFLOW input it looks like.

#include "textfile.hpp"
#include "texts.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace headconv {

namespace {

constexpr std::size_t kLook = 1 << 16;  // bytes of the file's beginning looked at

// The words of a line: blanks, tabs and commas between them.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> w;
  std::size_t i = 0;
  auto sep = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < line.size()) {
    while (i < line.size() && sep(line[i])) ++i;
    std::size_t b = i;
    while (i < line.size() && !sep(line[i])) ++i;
    if (i > b) w.push_back(line.substr(b, i - b));
  }
  return w;
}

bool is_int(std::string_view w) {
  if (!w.empty() && (w[0] == '-' || w[0] == '+')) w.remove_prefix(1);
  return !w.empty() && w.size() <= 9 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

long int_of(std::string_view w) { return std::stol(std::string(w)); }

// The count of integers the line begins with.
std::size_t leading_ints(const std::vector<std::string_view>& w) {
  std::size_t n = 0;
  while (n < w.size() && is_int(w[n])) ++n;
  return n;
}

// The lines of the text (a last one cut by the end of what was read is left out when more follows).
std::vector<std::string_view> lines_of(std::string_view text, bool whole) {
  std::vector<std::string_view> v;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) {
      if (whole) v.push_back(text.substr(at));
      break;
    }
    std::string_view l = text.substr(at, nl - at);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    v.push_back(l);
    at = nl + 1;
  }
  return v;
}

std::string joined(const std::vector<std::string>& v, std::size_t most) {
  std::string s;
  for (std::size_t i = 0; i < v.size() && i < most; ++i) s += (i ? ", " : "") + v[i];
  if (v.size() > most) s += ", ...";
  return s;
}

std::string grid_text(long nlay, long nrow, long ncol) {
  return "NLAY " + std::to_string(nlay) + ", NROW " + std::to_string(nrow) + ", NCOL " + std::to_string(ncol);
}

// A MODFLOW 6 input file: its first line that is not blank or a comment begins a block.
std::optional<std::string> modflow6(const std::vector<std::string_view>& lines) {
  auto comment = [](std::string_view l) {
    auto w = words_of(l);
    return w.empty() || w[0][0] == '#' || w[0][0] == '!' || w[0].substr(0, 2) == "//";
  };
  auto first = std::find_if_not(lines.begin(), lines.end(), comment);
  if (first == lines.end()) return std::nullopt;
  auto w = words_of(*first);
  if (upper(w[0]) != "BEGIN") return std::nullopt;
  std::vector<std::string> blocks;
  std::string dims;  // the counts of the DIMENSIONS block
  bool in_dims = false;
  for (std::string_view l : lines) {
    auto lw = words_of(l);
    if (lw.empty()) continue;
    std::string key = upper(lw[0]);
    if (key == "BEGIN" && lw.size() > 1) {
      std::string name = upper(lw[1]);
      if (std::find(blocks.begin(), blocks.end(), name) == blocks.end()) blocks.push_back(name);
      in_dims = name == "DIMENSIONS";
    } else if (key == "END") {
      in_dims = false;
    } else if (in_dims) {
      dims += " " + key;
    }
  }
  auto has = [&blocks](const char* b) { return std::find(blocks.begin(), blocks.end(), b) != blocks.end(); };
  auto dim = [&dims](const char* d) { return dims.find(std::string(" ") + d) != std::string::npos; };
  std::string what;
  if (has("PACKAGES"))
    what = ": the name file of a model (its output control, OC6, names the head file with HEAD FILEOUT)";
  else if (has("MODELS") || has("SOLUTIONGROUP"))
    what = ": the simulation's name file";
  else if (has("GRIDDATA") && dim("NCPL"))
    what = ": a DISV grid file (headconv grid and coords take it as the model's grid)";
  else if (has("GRIDDATA") && dim("NROW") && dim("NCOL"))
    what = ": a DIS grid file (headconv grid and coords take it as the model's grid)";
  else if (has("GRIDDATA") && dim("NODES"))
    what = ": a DISU grid file";
  else if (has("PERIODDATA"))
    what = ": a TDIS file of the stress periods";
  return "a MODFLOW 6 input file of BEGIN blocks (" + joined(blocks, 6) + ")" + what;
}

// A name file of MODFLOW-88 to 2005: every line not blank or a comment is FTYPE UNIT FNAME.
std::optional<std::string> name_file(const std::vector<std::string_view>& lines) {
  std::size_t entries = 0;
  std::vector<std::string> binaries;
  for (std::string_view l : lines) {
    auto w = words_of(l);
    if (w.empty() || w[0][0] == '#') continue;
    if (w.size() < 3 || !std::isalpha(static_cast<unsigned char>(w[0][0])) || !is_int(w[1])) return std::nullopt;
    ++entries;
    if (upper(w[0]) == "DATA(BINARY)") binaries.emplace_back(w[2]);
  }
  if (entries < 2) return std::nullopt;
  std::string s = "a name file of MODFLOW (FTYPE, unit and file of each file of the model)";
  if (!binaries.empty())
    s += ": its binary files, one of them the heads that the output control saves, are " + joined(binaries, 6);
  return s;
}

// The counts a DIS file of MODFLOW-2000 and later begins with, after its comment lines:
// NLAY NROW NCOL NPER ITMUNI LENUNI, then LAYCBD.
std::optional<std::string> dis_file(const std::vector<std::string_view>& lines) {
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].empty() && lines[i][0] == '#') ++i;
  if (i + 1 >= lines.size()) return std::nullopt;
  auto w = words_of(lines[i]);
  if (leading_ints(w) < 6 || int_of(w[0]) < 1 || int_of(w[1]) < 1 || int_of(w[2]) < 1) return std::nullopt;
  if (leading_ints(words_of(lines[i + 1])) < 1) return std::nullopt;
  return "a DIS file of MODFLOW-2000 or later (" + grid_text(int_of(w[0]), int_of(w[1]), int_of(w[2])) +
         "; headconv grid and coords take it as the model's grid)";
}

// A basic-package file of MODFLOW-88 and 96: two heading lines, NLAY NROW NCOL NPER ITMUNI
// on the third, the unit numbers of the packages on the fourth.
std::optional<std::string> old_basic(const std::vector<std::string_view>& lines) {
  if (lines.size() < 4) return std::nullopt;
  auto w = words_of(lines[2]);
  if (leading_ints(w) < 4 || int_of(w[0]) < 1 || int_of(w[1]) < 1 || int_of(w[2]) < 1) return std::nullopt;
  if (leading_ints(words_of(lines[3])) < 10) return std::nullopt;
  return "a basic-package file of MODFLOW-88 or 96 (" + grid_text(int_of(w[0]), int_of(w[1]), int_of(w[2])) +
         " on its third line: the grid file brevonix reads as .bas)";
}

// A basic-package file of MODFLOW-2000 and later (BAS6): after its comment lines, a line of
// options, then the control record of the first IBOUND array.
std::optional<std::string> bas6(const std::vector<std::string_view>& lines) {
  std::size_t i = 0;
  while (i < lines.size() && !lines[i].empty() && lines[i][0] == '#') ++i;
  if (i + 1 >= lines.size()) return std::nullopt;
  static const char* const kOptions[] = {"FREE", "XSECTION", "CHTOCH", "PRINTTIME", "SHOWPROGRESS", "STOPERROR",
                                         "RICHARDS"};
  auto w = words_of(lines[i]);
  for (std::size_t k = 0; k < w.size(); ++k) {
    std::string o = upper(w[k]);
    bool known = std::any_of(std::begin(kOptions), std::end(kOptions), [&o](const char* x) { return o == x; });
    if (!known && !(k > 0 && upper(w[k - 1]) == "STOPERROR" && !o.empty())) return std::nullopt;
  }
  auto c = words_of(lines[i + 1]);
  if (c.empty()) return std::nullopt;
  std::string first = upper(c[0]);
  if (first != "CONSTANT" && first != "INTERNAL" && first != "EXTERNAL" && first != "OPEN/CLOSE" && !is_int(c[0]))
    return std::nullopt;
  return std::string("a basic-package file (BAS6) of MODFLOW-2000 or later: IBOUND and the starting heads");
}

}  // namespace

std::optional<std::string> text_description(std::string_view head) {
  // text has line ends (a few bytes without one are more likely the start of a file cut short)
  if (head.find_first_of("\n\r") == std::string_view::npos) return std::nullopt;
  for (std::size_t i = 0; i < head.size(); ++i) {
    auto c = static_cast<unsigned char>(head[i]);
    bool ok = c >= 0x20 ? c != 0x7F : (c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v');
    if (c == 0x1A && i + 1 == head.size()) ok = true;  // the end mark of old DOS editors
    if (!ok) return std::nullopt;
  }
  std::vector<std::string_view> lines = lines_of(head, head.size() < kLook);
  std::optional<std::string> kind = modflow6(lines);
  if (!kind) kind = name_file(lines);
  if (!kind) kind = dis_file(lines);
  if (!kind) kind = old_basic(lines);
  if (!kind) kind = bas6(lines);
  std::string s = "is a text file, not a binary array file of heads, drawdowns or concentrations";
  if (kind) s += ": it looks like " + *kind;
  return s;
}

std::optional<std::string> text_file_description(InFile& in) {
  const std::int64_t was = in.pos();
  std::string head(static_cast<std::size_t>(std::min<std::int64_t>(in.size(), kLook)), '\0');
  in.seek(0);
  head.resize(in.read(head.data(), head.size()));
  in.seek(was);
  return text_description(head);
}

}  // namespace headconv
