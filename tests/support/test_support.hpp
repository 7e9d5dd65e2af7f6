// Support shared by the unit and end-to-end tests, the benchmarks, the fuzz targets and the
// example generator, free of GoogleTest: temporary directories, whole files, text records,
// the binary record framing, head files and basic-package files, and the run-time error
// report layout.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace support {

// A fresh temporary directory (named PREFIX-XXXXXX under the system's temporary directory),
// removed with its contents when the object goes, also when a test took rights from it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "suite");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::string path_;
};

// Bytes of a file anywhere (std::runtime_error when it cannot be read or written).
std::string slurp(const std::string& path);
void spit(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Text records with CR LF endings: joins the lines, each followed by "\r\n".
std::string crlf(const std::vector<std::string>& lines);
// A text file with LF endings.
std::string lf(const std::vector<std::string>& lines);

// Appends one record of n bytes in the binary record framing: blocks of at most 128 bytes,
// each between two length bytes (129 for a full block with more to come). `Out` is a
// std::string or a std::vector<unsigned char>; the leading "K" and the end byte 130 of the file
// are the caller's.
template <class Out>
void append_record(Out& out, const void* src, std::size_t n) {
  const auto* data = static_cast<const unsigned char*>(src);
  do {
    std::size_t take = n > 128 ? 128 : n;
    auto len = static_cast<typename Out::value_type>(n > 128 ? 129 : n);
    out.push_back(len);
    out.insert(out.end(), data, data + take);
    out.push_back(len);
    data += take;
    n -= take;
  } while (n > 0);
}

// A file of the given records in the binary record framing ("K", blocks, end byte 130).
std::string framed(const std::vector<std::string>& records);
// The logical records of a file in the binary record framing (the inverse of framed()).
std::vector<std::string> unframe(const std::string& file);

// The i-th REAL*4 of a record.
float real_at(const std::string& record, std::size_t i);
// The bytes of a little-endian int32 / float.
std::string i4(int v);
std::string r4(float v);
// A head-file header record: KSTP, KPER, PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY.
std::string header(int kstp, int kper, float pertim, float totim, const std::string& text,
                   int ncol, int nrow, int ilay);
// An array record of reals.
std::string reals(const std::vector<float>& values);

// One layer record of a head file: KSTP, KPER, ILAY and the heads row by row (PERTIM and
// TOTIM 1.0, TEXT "            HEAD").
struct LayerRecord {
  int kstp, kper, ilay;
  std::vector<float> heads;
};
// The header and array records of the layers, for a grid of ncol columns and nrow rows.
std::vector<std::string> layer_records(const std::vector<LayerRecord>& layers, int ncol, int nrow);
// A head file of those layer records in the binary framing.
std::string head_file(const std::vector<LayerRecord>& layers, int ncol, int nrow);

// A basic-package file's first three lines: two titles, then NLAY NROW NCOL (and 1 4) in
// I10, LF line ends.
std::string basic_package(int nlay, int nrow, int ncol, const std::string& title = "Generated model",
                          const std::string& title2 = "");

// The report of run-time error F<number> on standard error, naming `operation` and `file`,
// with the message text `message`.
std::string report(int number, const std::string& operation, const std::string& file,
                   const std::string& message);

}  // namespace support
