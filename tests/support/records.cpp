/*
 * Builds binary record files in memory and takes them apart again. i4() and r4() turn numbers into
 * 4-byte strings in the machine's own byte order, header() and reals() join these into records,
 * and head_file() frames the list from layer_records().
 */
#include <cstdio>
#include <cstring>

#include "test_support.hpp"

namespace support {

std::string framed(const std::vector<std::string>& records) {
  std::string s = "K";
  for (const std::string& r : records) append_record(s, r.data(), r.size());
  s += static_cast<char>(130);
  return s;
}

std::vector<std::string> unframe(const std::string& f) {
  std::vector<std::string> recs;
  std::size_t at = 1;  // after the leading marker
  std::string rec;
  while (at < f.size() && static_cast<unsigned char>(f[at]) != 130) {
    unsigned l = static_cast<unsigned char>(f[at]);
    std::size_t n = l == 129 ? 128 : l;
    rec.append(f, at + 1, n);
    // Steps over the data and both length bytes: a 300-byte record has blocks 129, 129 and 44, so
    // at moves 130, 130 and 46, and rec is complete only after the third.
    at += n + 2;
    if (l != 129) {
      recs.push_back(rec);
      rec.clear();
    }
  }
  return recs;
}

float real_at(const std::string& rec, std::size_t i) {
  float v;
  // The caller must keep 4 * i + 4 within the record; memcpy works at unaligned addresses.
  std::memcpy(&v, rec.data() + 4 * i, 4);
  return v;
}

std::string i4(int v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

std::string r4(float v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

std::string header(int kstp, int kper, float pertim, float totim, const std::string& text,
                   int ncol, int nrow, int ilay) {
  std::string t = text;
  // Pads or cuts the text to 16 bytes, which keeps the header at 7 * 4 + 16 = 44 bytes.
  t.resize(16, ' ');
  return i4(kstp) + i4(kper) + r4(pertim) + r4(totim) + t + i4(ncol) + i4(nrow) + i4(ilay);
}

std::string reals(const std::vector<float>& values) {
  std::string s;
  for (float v : values) s += r4(v);
  return s;
}

std::vector<std::string> layer_records(const std::vector<LayerRecord>& layers, int ncol, int nrow) {
  std::vector<std::string> out;
  for (const LayerRecord& l : layers) {
    out.push_back(header(l.kstp, l.kper, 1.0f, 1.0f, "            HEAD", ncol, nrow, l.ilay));
    out.push_back(reals(l.heads));
  }
  return out;
}

std::string head_file(const std::vector<LayerRecord>& layers, int ncol, int nrow) {
  return framed(layer_records(layers, ncol, nrow));
}

std::string basic_package(int nlay, int nrow, int ncol, const std::string& title,
                          const std::string& title2) {
  char line[64];
  std::snprintf(line, sizeof line, "%10d%10d%10d%10d%10d", nlay, nrow, ncol, 1, 4);
  return lf({title, title2, line});
}

}  // namespace support
