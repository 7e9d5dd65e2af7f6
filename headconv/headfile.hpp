// Head files in the layouts MODFLOW builds write them: the suite's own framing, Fortran
// sequential records with 4-byte markers (little- or big-endian, with gfortran subrecords),
// and plain streams; single or double precision. Beside the heads (and drawdowns) two other
// kinds of array file share these framings with headers of their own: the concentrations of
// MT3DMS and MT3D-USGS, and the unstructured arrays of MODFLOW-USG. A reader walks the layer
// records of a file one at a time, checking every byte it passes against the layout; the scan
// runs it over the whole file to find the one layout the file fits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace headconv {

enum class Framing : std::uint8_t { Suite, Markers, Stream };

// What the header of a layer record holds.
enum class Kind : std::uint8_t {
  // KSTP, KPER, PERTIM, TOTIM, TEXT, NCOL, NROW, ILAY: heads and drawdowns of every MODFLOW,
  // and the concentrations of MODFLOW 6
  Heads,
  // NTRANS, KSTP, KPER, TIME2, TEXT, NCOL, NROW, ILAY: concentrations of MT3DMS and MT3D-USGS
  // (single precision only)
  Concentrations,
  // KSTP, KPER, PERTIM, TOTIM, TEXT, NSTRT, NEND, ILAY: the nodes NSTRT to NEND of one layer of
  // a MODFLOW-USG unstructured grid (TEXT HEADU, DRAWDOWNU, ...)
  Unstructured,
};

struct Layout {
  Framing framing = Framing::Suite;
  bool big_endian = false;
  bool dbl = false;
  Kind kind = Kind::Heads;

  // Short name as the options take it: "suite", "markers-le-single", "stream-be-double", ...;
  // the other kinds with a prefix: "ucn-markers-be-single", "usg-stream-le-double".
  std::string name() const;
  // The same in words, for the first line of a listing.
  std::string describe() const;
  std::size_t header_bytes() const { return dbl ? 52 : 44; }
  std::size_t real_bytes() const { return dbl ? 8 : 4; }
  bool operator==(const Layout&) const = default;
};

// Every layout a head file may be in, in the order the scan tries them.
std::vector<Layout> all_layouts();
std::optional<Layout> layout_named(std::string_view name);

// Bad data: what did not fit and the byte offset where it was met (-1 when no offset applies).
// `at_end`: the file ends inside a record (a file cut short, or a header asking for more bytes
// than remain), so that the records before it are complete.
struct DataError {
  std::int64_t offset;
  std::string what;
  bool at_end = false;
};

// A file that cannot be opened or read; `what` holds the system's reason.
struct FileError {
  std::string what;
};

// The header of one layer record, as read, in the terms of a head record: a concentration
// header gives its TIME2 as PERTIM and TOTIM (and NTRANS besides), an unstructured one its
// node count NEND - NSTRT + 1 as NCOL and 1 as NROW (and NSTRT, NEND besides).
struct Header {
  std::int32_t kstp = 0, kper = 0;
  double pertim = 0, totim = 0;
  float pertim4 = 0, totim4 = 0;  // single precision: the stored value itself
  char text[16] = {};
  std::int32_t ncol = 0, nrow = 0, ilay = 0;
  std::int32_t ntrans = 0;         // concentrations: the transport step (0 in the other kinds)
  std::int32_t nstrt = 0, nend = 0;  // unstructured: the first and last node of the record

  std::int64_t cells() const { return static_cast<std::int64_t>(ncol) * nrow; }
  std::string_view text_view() const { return {text, 16}; }
};

// TEXT without its leading and trailing blanks.
std::string_view trimmed_text(const Header& h);
// True when TEXT is HEAD (or HEADU, the heads of an unstructured grid), blanks and case aside.
bool holds_heads(std::string_view trimmed);

// Buffered reading of a file by position.
class InFile {
 public:
  // FileError when it cannot be opened. With `map`, the file is mapped where it can be and read
  // in place; else it is read through a buffer (faster for the suite's framing, read in blocks).
  explicit InFile(const std::string& name, bool map = true);
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;

  const std::string& name() const { return name_; }
  std::int64_t size() const { return size_; }
  std::int64_t pos() const { return pos_; }
  void seek(std::int64_t pos) {
    pos_ = pos;
    if (pos < released_) released_ = pos;
  }
  // Copies up to n bytes from the position on and moves past them; fewer only at the end.
  std::size_t read(void* dst, std::size_t n);
  // The next byte, or -1 at the end of the file.
  int getc();
  // Moves forward over n bytes without reading them (a gap of bytes still in the buffer
  // is skipped in it).
  void skip(std::int64_t n) { pos_ += n; }
  // The bytes in the buffer from the position on (filling it when the position is not in
  // it): their count, 0 at the end of the file. The position does not move.
  std::size_t peek(const char*& p);
  // When the file is mapped: the n bytes from the position on, in place, and the position
  // moved past them; nullptr when it is not mapped or fewer bytes remain.
  const char* view(std::int64_t n);
  // The bytes before the position will not be read again (until a seek back): a mapped
  // file lets their pages go, so that reading holds no more than the current record.
  void release_before();

 private:
  bool fill();  // buffer from pos_ on; false at the end
  std::string name_;
  int fd_ = -1;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
  void* map_ = nullptr;          // the whole file, when it could be mapped
  std::int64_t released_ = 0;    // pages before this offset have been let go
  std::vector<char> own_;        // the buffer when the file is not mapped
  const char* buf_ = nullptr;    // the buffer: own_, or the mapping
  std::int64_t buf_base_ = 0;    // file offset of buf_[0]
  std::size_t buf_len_ = 0;
};

// Walks the layer records of a file in one layout. next() reads a header and checks it;
// read_array() or skip_array() then takes the array record (next() skips it when neither
// was called). Every fault is a DataError naming its offset.
class RecordReader {
 public:
  // Records longer than this are split into subrecords by gfortran.
  static constexpr std::int64_t kMaxSubrecord = 2147483639;

  RecordReader(InFile& in, Layout layout);

  // Reads the next header; false at the regular end of the file.
  bool next(Header& h);
  // Number of the current layer record, from 1.
  std::int64_t number() const { return number_; }
  // Offset of the current layer record's first byte.
  std::int64_t record_offset() const { return record_offset_; }
  // Offset of the first byte of the current array's values.
  std::int64_t array_offset() const { return array_offset_; }
  // The array's values as stored (byte order and precision of the layout): cells × 4 or 8
  // bytes into dst.
  void read_array(char* dst);
  void skip_array();
  // The array's stored bytes in place in a mapped file, when they lie there in one piece
  // (a stream, or one record between its markers); nullptr otherwise (then read_array()).
  const char* array_view();
  const Layout& layout() const { return layout_; }
  // The header of the current record once it was read whole and passed its checks (also when
  // its array then turns out to be cut); nullptr before.
  const Header* header() const { return header_read_ ? &current_ : nullptr; }

 private:
  // suite framing
  int suite_byte(const char* what);
  std::int64_t suite_record(char* dst, std::int64_t want, const char* what);
  // markers
  std::int32_t marker(const char* what);
  void marked_record(char* dst, std::int64_t n, const char* what, const std::string& size_rule);
  void take(char* dst, std::int64_t n, const char* what);
  void finish_end();

  InFile& in_;
  Layout layout_;
  bool started_ = false;
  bool array_pending_ = false;
  bool header_read_ = false;
  std::int64_t number_ = 0;
  std::int64_t record_offset_ = 0;
  std::int64_t array_offset_ = 0;
  std::int64_t array_bytes_ = 0;
  Header current_;
};

// Decodes the stored bytes of one value.
double value_at(const char* raw, std::int64_t i, const Layout& layout);

// Which records a command takes.
struct Filter {
  std::optional<std::string> text;                    // TEXT, compared without blanks, any case
  std::optional<std::pair<int, int>> periods;         // KPER from .. to
  bool last_step = false;                             // only the last saved step of a period
};

// The time a record was saved at: KPER, KSTP and, in a concentration file, the transport step
// NTRANS within the time step (0 in the other kinds). Records of one time form one set.
struct SavedTime {
  std::int32_t kper = 0, kstp = 0, ntrans = 0;
  bool operator==(const SavedTime&) const = default;
  auto operator<=>(const SavedTime&) const = default;
};
SavedTime saved_time(const Header& h);

// What a scan of the whole file found.
struct Summary {
  Layout layout;
  std::int64_t records = 0;                  // layer records of the file
  std::int64_t selected = 0;                 // of them, those of the filter's TEXT and periods
  std::int64_t kept = 0;                     // those the whole filter keeps (with --last-step)
  std::map<std::int32_t, SavedTime> last_time;  // KPER -> the last time saved in it (filtered)
  // The records (filtered) saved at the first time: their ILAY, NCOL and NROW, in order.
  std::vector<std::int32_t> first_ilay;
  std::vector<std::pair<std::int32_t, std::int32_t>> first_grid;
  std::string first_text;
  // NLAY as the file shows it: the records at the first saved time with ILAY 1 to n in
  // order; empty when they are not so (the reason in nlay_reason).
  std::optional<int> nlay;
  std::string nlay_reason;
  // The TEXT of the selected records (without blanks) and how many records hold each.
  std::map<std::string, std::int64_t> texts;
  // A file cut short, scanned for what it still holds: where and how the reading stopped. The
  // counts above are those of the complete layer records before it, which end at complete_end.
  std::optional<DataError> cut;
  std::int64_t complete_end = 0;
};

// True when a record passes the filter's TEXT and period tests (not the last-step test).
bool passes(const Filter& f, const Header& h);
// True when a record passes the whole filter, given the scan's summary.
bool keeps(const Filter& f, const Summary& s, const Header& h);

// The check of the scan that the records of one TEXT (unstructured: of one TEXT and layer)
// have the same NCOL x NROW (the same nodes), for a reader that walks the records itself.
class GridCheck {
 public:
  explicit GridCheck(const Layout& layout) : unstructured_(layout.kind == Kind::Unstructured) {}
  // DataError, as the scan raises it, when the record just read by rd differs from the first
  // of its TEXT.
  void check(const Header& h, const RecordReader& rd);

 private:
  struct Grid {
    std::int32_t a, b;
    std::int64_t first;  // the record that first had them
  };
  bool unstructured_;
  std::map<std::pair<std::string, std::int32_t>, Grid> grids_;
};

// How much of the file a scan takes.
struct ScanLimits {
  // A file that ends inside a record gives the summary of the complete records before it
  // (with `cut` set) rather than a DataError.
  bool partial = false;
  // Only the first `records` layer records, as if the file ended after them (-1: all).
  std::int64_t records = -1;
};

// Scans the whole file as `layout`: every record complete and consistent, the same NCOL ×
// NROW in every record of one TEXT (an unstructured file: the same nodes in every record of
// one TEXT and layer). DataError when it does not fit.
Summary scan(InFile& in, Layout layout, const Filter& filter, const ScanLimits& limits = {});

// Finds the one layout the file fits (or checks the one given). DataError naming the file's
// offset and what did not fit when it fits none, or when it fits two (naming both); a text
// file is named as such, with the kind of MODFLOW input it looks like. With limits.partial, a
// file cut short in the layout that fits it longest gives that layout's partial summary.
Summary detect(InFile& in, std::optional<Layout> given, const Filter& filter, const ScanLimits& limits = {});

}  // namespace headconv
