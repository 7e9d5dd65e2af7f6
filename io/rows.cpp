// A run of records under one format (write_rows): an INTEGER*4 and n REAL*4 values per
// record, as a table of one line per cell is written. The first record is written by a
// WRITE statement, which connects the unit, applies the first-write rule and raises every
// error the format or the unit gives. Where the unit is a file and the walk of the format
// makes of the record's items plain fields side by side (an I field, then F fields; no
// literal, slash, positioning or record left open), every record has the same fields, so
// the others are formatted straight from the values in chunks, on the threads the run may
// use, and the chunks written in order: the same bytes as one statement per record. Any
// other case writes one statement per record.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editing.hpp"
#include "formats.hpp"
#include "io/io.hpp"
#include "parallel.hpp"
#include "runtime.hpp"
#include "values.hpp"

namespace io {
namespace detail {
namespace {

// Records below this many fields in all are formatted on the calling thread alone.
constexpr std::size_t kThreadedFields = 1 << 16;
// The bytes of a chunk of records (at least one record).
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;

// Writes a chunk of records on the unit.
void emit_to(Connection& c, const std::string& buffer) {
  try {
    c.fb.write(buffer.data(), buffer.size());
  } catch (const RunTimeError& e) {
    // as after a failed WRITE statement: the unit's closing does not write again
    if (e.is(Error::WriteDenied) || e.is(Error::DiskFull)) c.broken = true;
    throw;
  }
}

// Whether records can be written straight to the unit after a statement wrote one there:
// a file (not the console), being written, with no record left open.
bool plain_file(const Connection& c) {
  return c.kind == Kind::FormattedSeq && c.writing && !c.left_open.written && !c.left_open.read && !c.eof;
}

// Consecutive fields of one descriptor with the modes in force for them.
struct Segment {
  FKind kind;
  std::int64_t w, d;
  EditModes modes;
  std::uint32_t count;
};

// The fields the format gives one record of an INTEGER*4 item and n REAL*4 items, found by
// walking the format as a WRITE of them would; `plain` is false when the walk does anything
// but hand out fields one after the other in one record.
class Plan final : public RecordSide {
 public:
  std::vector<Segment> segments;
  std::int64_t width = 0;  // characters of the record, before its line end
  bool plain = true;

  void literal(const char*, std::size_t n) override {
    if (n > 0) plain = false;
  }
  void next_record() override { plain = false; }

  bool make(const Format& format, std::size_t n) {
    try {
      Walk walk(format, false);
      field(walk, FKind::I, 1);
      for (std::size_t j = 0; j < n && plain;)
        j += field(walk, FKind::F, std::min<std::size_t>(n - j, std::size_t{1} << 30));
      if (plain) walk.finish(*this);
      return plain && !walk.left_open();
    } catch (...) {  // a fault of the format: the statements raise it
      return false;
    }
  }

 private:
  // The next descriptor, which must be `kind`, and as many of its repetitions as `most`
  // items take; returns the fields taken (0 when the walk is not plain).
  std::size_t field(Walk& walk, FKind kind, std::size_t most) {
    const FItem* d = walk.next(*this);
    if (!d || d->kind != kind || d->w <= 0 || column != 1 + width) {
      plain = false;
      return 0;
    }
    const auto more = static_cast<std::uint32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(walk.repeats_left()), most - 1));
    walk.take_repeats(static_cast<std::int32_t>(more));
    const std::uint32_t taken = more + 1;
    const EditModes modes{walk.scale(), walk.sign_plus(), false};
    Segment* last = segments.empty() ? nullptr : &segments.back();
    if (last && last->kind == kind && last->w == d->w && last->d == d->d &&
        last->modes.scale == modes.scale && last->modes.sign_plus == modes.sign_plus)
      last->count += taken;
    else
      segments.push_back({kind, d->w, d->d, modes, taken});
    width += d->w * taken;
    if (width > kMaxColumn) plain = false;
    column = 1 + width;
    return taken;
  }
};

class Rows final : public ChunkJob {
 public:
  Rows(Connection& c, const Plan& plan, const int4* keys, const real4* values, std::size_t n,
       std::ptrdiff_t record_step, std::ptrdiff_t value_step, std::size_t first, std::size_t count)
      : c_(c), plan_(plan), keys_(keys), values_(values), n_(n), record_step_(record_step),
        value_step_(value_step), first_(first), count_(count) {
    record_ = static_cast<std::size_t>(plan.width) + 2;
    per_chunk_ = std::max<std::size_t>(1, kChunkBytes / record_);
  }
  std::size_t chunks() const { return (count_ + per_chunk_ - 1) / per_chunk_; }

  void format(std::size_t i, std::string& buffer) override {
    const std::size_t from = first_ + i * per_chunk_;
    const std::size_t to = std::min(first_ + count_, from + per_chunk_);
    buffer.resize((to - from) * record_);
    // values a step apart are first gathered for the whole chunk, value after value: for a
    // table whose records take one value from each of n arrays, each array is then read
    // along its length. The thread keeps its array from chunk to chunk: one made and freed
    // for each chunk would have its pages given back and taken in again every time, which
    // costs the whole process a pause on every processor it runs on
    thread_local std::vector<real4> gathered;
    if (value_step_ != 1 && gathered.size() < (to - from) * n_) gathered.resize((to - from) * n_);
    if (value_step_ != 1)
      for (std::size_t j = 0; j < n_; ++j) {
        const real4* v = values_ + static_cast<std::ptrdiff_t>(j) * value_step_;
        for (std::size_t k = from; k < to; ++k)
          gathered[(k - from) * n_ + j] = v[static_cast<std::ptrdiff_t>(k) * record_step_];
      }
    char* p = buffer.data();
    for (std::size_t k = from; k < to; ++k) {
      const real4* v = value_step_ != 1 ? gathered.data() + (k - from) * n_
                                        : values_ + static_cast<std::ptrdiff_t>(k) * record_step_;
      for (const Segment& s : plan_.segments) {
        const Field f{s.w, s.d};
        if (s.kind == FKind::I) {
          edit_I(p, f, s.modes, keys_[k]);
        } else {
          edit_F_run(p, f, s.modes, reinterpret_cast<const char*>(v), s.count);
          v += s.count;
        }
        p += s.w * s.count;
      }
      *p++ = '\r';
      *p++ = '\n';
    }
  }

  void emit(const std::string& buffer) override { emit_to(c_, buffer); }

 private:
  Connection& c_;
  const Plan& plan_;
  const int4* keys_;
  const real4* values_;
  std::size_t n_;
  std::ptrdiff_t record_step_, value_step_;
  std::size_t first_, count_;
  std::size_t record_ = 0, per_chunk_ = 1;
};

// A run of list-directed records of ni INTEGER*4 and then nr REAL*4 values each, whose
// numbers all go on one record: the leading blank, then slots of 11 and 15 columns (with
// one separating blank after the first), each text right-justified in its slot.
class ListRows final : public ChunkJob {
 public:
  ListRows(Connection& c, const int4* ints, std::size_t ni, const real4* reals, std::size_t nr,
           std::size_t first, std::size_t count)
      : c_(c), ints_(ints), reals_(reals), ni_(ni), nr_(nr), first_(first), count_(count) {
    record_ = record_bytes(ni, nr);
    per_chunk_ = std::max<std::size_t>(1, kChunkBytes / record_);
  }
  // Whether the numbers of a record go on one record of 79 columns after its leading blank.
  static bool fits(std::size_t ni, std::size_t nr) {
    std::int64_t free = 79;
    bool numeric = false;
    for (std::size_t i = 0; i < ni + nr; ++i) {
      const std::int64_t slot = (i < ni ? 11 : 15) + (numeric ? 1 : 0);
      if (slot >= free) return false;
      free -= slot;
      numeric = true;
    }
    return true;
  }
  std::size_t chunks() const { return (count_ + per_chunk_ - 1) / per_chunk_; }

  void format(std::size_t i, std::string& buffer) override {
    const std::size_t from = first_ + i * per_chunk_;
    const std::size_t to = std::min(first_ + count_, from + per_chunk_);
    buffer.assign((to - from) * record_, ' ');
    char* p = buffer.data();
    for (std::size_t k = from; k < to; ++k) {
      list_record(p, ints_ + k * ni_, ni_, reals_ + k * nr_, nr_);
      p += record_;
    }
  }
  // Bytes of a record, its line end included.
  static std::size_t record_bytes(std::size_t ni, std::size_t nr) {
    return 1 + 11 * ni + 15 * nr + (ni + nr > 0 ? ni + nr - 1 : 0) + 2;
  }
  // Formats one record at p, which holds record_bytes(ni, nr) blanks.
  static void list_record(char* p, const int4* ints, std::size_t ni, const real4* reals, std::size_t nr) {
    char text[40];
    char* q = p + 1;  // after the leading blank
    for (std::size_t j = 0; j < ni + nr; ++j) {
      const std::size_t width = j < ni ? 11 : 15;
      const std::size_t slot = width + (j > 0 ? 1 : 0);
      const std::size_t len = j < ni ? list_text_integer(text, ints[j]) : list_text_real(text, reals[j - ni]);
      std::memcpy(q + slot - len, text, len);
      q += slot;
    }
    q[0] = '\r';
    q[1] = '\n';
  }

  void emit(const std::string& buffer) override { emit_to(c_, buffer); }

 private:
  Connection& c_;
  const int4* ints_;
  const real4* reals_;
  std::size_t ni_, nr_, first_, count_;
  std::size_t record_ = 0, per_chunk_ = 1;
};

// Record k through a WRITE statement.
void write_one(int4 unit, std::string_view format, const int4* keys, const real4* values,
               std::size_t n, std::ptrdiff_t record_step, std::ptrdiff_t value_step,
               std::size_t k, std::vector<real4>& gathered) {
  gathered.resize(n);
  const real4* v = values + static_cast<std::ptrdiff_t>(k) * record_step;
  for (std::size_t j = 0; j < n; ++j) gathered[j] = v[static_cast<std::ptrdiff_t>(j) * value_step];
  Write w(unit, format);
  w(keys[k]);
  if (n > 0) w(std::span<const real4>(gathered.data(), n));
  w.end();
}

}  // namespace
}  // namespace detail

void write_rows(int4 unit, std::string_view format, const int4* keys, const real4* values,
                std::size_t n, std::ptrdiff_t record_step, std::ptrdiff_t value_step,
                std::size_t count) {
  using namespace detail;
  if (count == 0) return;
  std::vector<real4> gathered;
  write_one(unit, format, keys, values, n, record_step, value_step, 0, gathered);
  if (count == 1) return;

  Connection& c = unit_for(unit, true, false);
  const Format parsed(format);
  Plan plan;
  if (!plain_file(c) || !plan.make(parsed, n)) {
    for (std::size_t k = 1; k < count; ++k)
      write_one(unit, format, keys, values, n, record_step, value_step, k, gathered);
    return;
  }
  set_context("WRITE", c);
  Rows rows(c, plan, keys, values, n, record_step, value_step, 1, count - 1);
  const bool large = (count - 1) * (n + 1) >= kThreadedFields;
  run_ordered(rows, rows.chunks(), large ? usable_cpus() : 1);
}

}  // namespace io

namespace io {

void write_list_rows(int4 unit, const int4* ints, std::size_t ni, const real4* reals,
                     std::size_t nr, std::size_t count) {
  using namespace detail;
  auto one = [&](std::size_t k) {
    Write w(unit, LIST);
    if (ni > 0) w(std::span<const int4>(ints + k * ni, ni));
    if (nr > 0) w(std::span<const real4>(reals + k * nr, nr));
    w.end();
  };
  if (count == 0) return;
  one(0);
  if (count == 1) return;
  Connection& c = unit_for(unit, true, false);
  if (!plain_file(c) || !ListRows::fits(ni, nr)) {
    for (std::size_t k = 1; k < count; ++k) one(k);
    return;
  }
  set_context("WRITE", c);
  ListRows rows(c, ints, ni, reals, nr, 1, count - 1);
  const bool large = (count - 1) * (ni + nr) >= kThreadedFields;
  run_ordered(rows, rows.chunks(), large ? usable_cpus() : 1);
}

}  // namespace io

// A run of list-directed READs of ni INTEGER*4 and then nr REAL*4 items each (read_list_rows).
// The first record is read by a READ statement, which connects the unit and raises every
// error of the unit. Where the unit is a file, the records after it are found by their line
// ends in a block of the unit's buffer and read in chunks, on the threads the run may use,
// as long as each is plain: one line holding its values, separated by blanks or one comma,
// each a plain integer or real. The first record that is not (a repeat count, a null value,
// a slash, a quote, values going on in the next line, a value the readers reject, a line
// longer than the block, the end of the file) is read by a READ statement, which gives it
// its values, its end of file or its error, and the chunks go on after it.
namespace io {
namespace detail {
namespace {

// Bytes of the file taken at once, and of a chunk of them (at least one line).
constexpr std::size_t kReadBlock = std::size_t{2} << 20;
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// What ends an unquoted constant, or makes of it something else than a plain value.
inline bool ends_token(char k) {
  return k == ' ' || k == '\t' || k == ',' || k == '/' || k == '*' || k == '\'' || k == '(' ||
         k == '\r' || k == '\n';
}

// An integer of at most ten digits in range, with an optional sign: what the integer reader
// gives for it. False for any other text.
inline bool plain_integer(const char* t, const char* e, int4& v) {
  bool negative = false;
  if (t < e && (*t == '+' || *t == '-')) negative = *t++ == '-';
  if (t == e || e - t > 10) return false;
  std::int64_t m = 0;
  for (; t < e; ++t) {
    const unsigned d = static_cast<unsigned char>(*t) - '0';
    if (d > 9) return false;
    m = m * 10 + d;
  }
  if (m > 2147483647) return false;
  v = static_cast<int4>(negative ? -m : m);
  return true;
}

// A real the real reader takes in its common form and rounds to REAL*4 without error: the
// value it gives. False for any other text.
inline bool plain_real4(const char* t, const char* e, real4& v) {
  double x;
  if (!read_plain_real(t, static_cast<std::size_t>(e - t), 0, 0, x)) return false;
  if ((x < 0 ? -x : x) > static_cast<double>(std::numeric_limits<real4>::max())) return false;
  v = static_cast<real4>(x);
  return true;
}

}  // namespace

const char* read_plain_list_record(const char* s, const char* end, int4* ints, std::size_t ni,
                                   real4* reals, std::size_t nr) {
  const char* lf = static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s)));
  if (!lf) return nullptr;
  const char* p = s;
  bool after_blank = false;  // the last value was ended by a blank
  const std::size_t n = ni + nr;
  for (std::size_t j = 0; j < n; ++j) {
    while (*p == ' ' || *p == '\t') ++p;
    if (after_blank && *p == ',') {  // a comma with blanks around it is one separator
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
    }
    const char* t = p;
    while (!ends_token(*p)) ++p;
    if (p == t) return nullptr;  // a null value, a slash, a quote, a parenthesis, the record's end
    const char k = *p;
    if (k == '*' || k == '\'' || k == '(' || k == '/') return nullptr;
    if (j < ni ? !plain_integer(t, p, ints[j]) : !plain_real4(t, p, reals[j - ni])) return nullptr;
    if (k == '\r' || k == '\n') {
      if (j + 1 < n) return nullptr;  // the values go on in the next record
    } else {
      after_blank = k != ',';
      ++p;
    }
  }
  // the rest of the record is passed over
  return lf + 1;
}

namespace {

// Chunk boundaries of a block of whole lines: about kReadChunk bytes apart, each just after
// a line end; bounds[i] to bounds[i + 1] is chunk i.
void line_chunks(const char* block, std::size_t bytes, std::vector<std::size_t>& bounds) {
  bounds.assign(1, 0);
  while (bounds.back() < bytes) {
    std::size_t at = bounds.back() + kReadChunk;
    if (at >= bytes) {
      at = bytes;
    } else {
      const void* lf = std::memchr(block + at - 1, '\n', bytes - (at - 1));
      at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - block) + 1 : bytes;
    }
    bounds.push_back(at);
  }
}

// The next block of whole lines of the unit's file, for `left` records still wanted: as
// many bytes as they should take, as the `read` records read since byte `start` took, at
// most kReadBlock. Returns its bytes; 0 when the unit holds no whole line from here (a line
// longer than the block, the last line without a line end, the end of the file).
std::size_t line_block(Connection& c, std::size_t left, std::int64_t start, std::size_t read,
                       const char*& block) {
  const std::size_t per_record =
      read > 0 ? static_cast<std::size_t>(c.fb.tell() - start) / read + 1 : 64;
  const std::size_t want = std::min(kReadBlock, left * per_record + left * per_record / 16 + 256);
  set_context("READ", c);
  std::size_t bytes = c.fb.ahead(block, want);
  const void* last = bytes > 0 ? ::memrchr(block, '\n', bytes) : nullptr;
  return last ? static_cast<std::size_t>(static_cast<const char*>(last) - block) + 1 : 0;
}

// Whether the records of a unit can be read in blocks of its buffer after a statement read
// one there: a regular file read as formatted records (a pipe or a device delivers its lines
// as they come, one READ each).
bool plain_input(Connection& c) {
  struct stat st;
  return c.kind == Kind::FormattedSeq && c.fb.is_open() && ::fstat(c.fb.fd(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

// Whether the unit stands where a block of its records can be taken.
bool between_records(const Connection& c) {
  return c.kind == Kind::FormattedSeq && !c.writing && !c.eof && !c.left_open.read;
}

// The records of one chunk that were read: their values, and where each ends (bytes from
// the start of the block); `stopped` when the chunk ends at a record that is not plain.
struct ReadChunk {
  std::vector<int4> ints;
  std::vector<real4> reals;
  std::vector<std::uint32_t> ends;
  bool stopped = false;
};

// Reads the plain lines of block[from, to) into r, from the start: their values and where
// each record ends (bytes from the start of the block), up to the first line that is not
// plain (then r.stopped) and no more than `want` records; room for them made as they come.
void read_plain_lines(const char* block, std::size_t from, std::size_t to, std::size_t want,
                      std::size_t ni, std::size_t nr, ReadChunk& r) {
  r.ends.clear();
  r.stopped = false;
  const char* p = block + from;
  const char* end = block + to;
  for (std::size_t k = 0; p < end && k < want; ++k) {
    if (r.ints.size() < (k + 1) * ni || r.reals.size() < (k + 1) * nr) {
      const std::size_t room = std::max<std::size_t>(2 * (k + 1), 1024);
      r.ints.resize(room * ni);
      r.reals.resize(room * nr);
    }
    const char* next =
        read_plain_list_record(p, end, r.ints.data() + k * ni, ni, r.reals.data() + k * nr, nr);
    if (!next) {
      r.stopped = true;
      return;
    }
    p = next;
    r.ends.push_back(static_cast<std::uint32_t>(p - block));
  }
}

// The chunks of a block read out of order, taken in order until `want` records are taken
// or a record that is not plain is met; then `Taken` is thrown, which ends the job.
class ListReads final : public ChunkJob {
 public:
  struct Taken {};

  ListReads(const char* block, std::size_t bytes, std::vector<ReadChunk>& results, int4* ints,
            std::size_t ni, real4* reals, std::size_t nr, std::size_t want)
      : block_(block), results_(results), ints_(ints), reals_(reals), ni_(ni), nr_(nr), want_(want) {
    line_chunks(block, bytes, bounds_);
    if (results_.size() < chunks()) results_.resize(chunks());
  }
  std::size_t chunks() const { return bounds_.size() - 1; }
  std::size_t taken() const { return taken_; }
  std::size_t taken_bytes() const { return taken_bytes_; }
  bool stopped() const { return stopped_; }

  void format(std::size_t i, std::string&) override {
    read_plain_lines(block_, bounds_[i], bounds_[i + 1], want_, ni_, nr_, results_[i]);
  }

  void emit(const std::string&) override {
    const ReadChunk& r = results_[emitted_++];
    const std::size_t take = std::min(r.ends.size(), want_ - taken_);
    if (take > 0) {
      if (ni_ > 0) std::memcpy(ints_ + taken_ * ni_, r.ints.data(), take * ni_ * sizeof(int4));
      if (nr_ > 0) std::memcpy(reals_ + taken_ * nr_, r.reals.data(), take * nr_ * sizeof(real4));
      taken_ += take;
      taken_bytes_ = r.ends[take - 1];
    }
    if (taken_ == want_) throw Taken{};
    if (r.stopped) {
      stopped_ = true;
      throw Taken{};
    }
  }

 private:
  const char* block_;
  std::vector<std::size_t> bounds_;
  std::vector<ReadChunk>& results_;
  int4* ints_;
  real4* reals_;
  std::size_t ni_, nr_, want_;
  std::size_t emitted_ = 0, taken_ = 0, taken_bytes_ = 0;
  bool stopped_ = false;
};

}  // namespace
}  // namespace detail

void read_list_rows(int4 unit, int4* ints, std::size_t ni, real4* reals, std::size_t nr,
                    std::size_t count, std::size_t& done) {
  using namespace detail;
  auto one = [&] {
    Read r(unit, LIST);
    if (ni > 0) r(std::span<int4>(ints + done * ni, ni));
    if (nr > 0) r(std::span<real4>(reals + done * nr, nr));
    r.end();
    ++done;
  };
  done = 0;
  if (count == 0) return;
  one();
  Connection& c = unit_for(unit, false, false);
  if (ni + nr == 0 || !plain_input(c)) {
    while (done < count) one();
    return;
  }
  // the chunks' arrays, kept from one run to the next (on the calling thread), so that the
  // runs of a long reading make them once
  static std::vector<ReadChunk> results;
  const std::int64_t start = c.fb.tell();  // after the first record
  while (done < count) {
    if (!between_records(c)) {
      one();
      continue;
    }
    const std::size_t left = count - done;
    const char* block;
    const std::size_t bytes = line_block(c, left, start, done - 1, block);
    if (bytes == 0) {
      one();
      continue;
    }
    ListReads job(block, bytes, results, ints + done * ni, ni, reals + done * nr, nr, left);
    const bool large = left * (ni + nr) >= kThreadedFields;
    try {
      run_ordered(job, job.chunks(), large ? usable_cpus() : 1);
    } catch (const ListReads::Taken&) {
    }
    c.fb.consume(job.taken_bytes());
    done += job.taken();
    if (job.stopped() && done < count) one();
  }
}

}  // namespace io

// A run of list-directed records read from one unit and written to another
// (transform_list_rows): each record read gives the values of the record written after it,
// through the caller's ListMaker. Where the input is a file and the records written go on
// one record each on a file, the records after the first are read, made and written in
// chunks of the input's lines, on the threads the run may use: a chunk reads its plain lines
// (as read_list_rows does), learns from the chunk before it how many records of the run
// stand before its own, has their values made and formats them (as write_list_rows does);
// the chunks are written in order. The first record that is not plain goes through the
// statements, and the chunks go on after it.
namespace io {
namespace detail {
namespace {

// The records of one chunk of lines: what was read of them (`read`: their values, where each
// ends), the values made for them (`out_ints`, `out_reals`); `taken` of them belong to the
// run, and `stops` when the run's next record is the line after them, which is not plain.
struct ThroughChunk {
  ReadChunk read;
  std::vector<int4> out_ints;
  std::vector<real4> out_reals;
  std::size_t taken = 0;
  bool stops = false;
};

// The chunks of a block: read, made and formatted out of order, each once the chunk before
// it has told how many records of the run it ends after; written in order until `want`
// records are written or a chunk stops, and then `Taken` is thrown, which ends the job.
class ListThrough final : public ChunkJob {
 public:
  struct Taken {};

  ListThrough(const char* block, std::size_t bytes, std::vector<ThroughChunk>& results,
              const ListMaker& maker, Connection& out, std::size_t first, int4* ints,
              std::size_t ni, real4* reals, std::size_t nr, std::size_t mi, std::size_t mr,
              std::size_t want)
      : block_(block), results_(results), maker_(maker), out_(out), first_(first), ints_(ints),
        reals_(reals), ni_(ni), nr_(nr), mi_(mi), mr_(mr), want_(want) {
    line_chunks(block, bytes, bounds_);
    if (results_.size() < chunks()) results_.resize(chunks());
    after_ = std::make_unique<std::atomic<std::int64_t>[]>(chunks());
    for (std::size_t i = 0; i < chunks(); ++i) after_[i].store(kUnknown, std::memory_order_relaxed);
  }
  std::size_t chunks() const { return bounds_.size() - 1; }
  std::size_t taken() const { return taken_; }
  std::size_t taken_bytes() const { return taken_bytes_; }
  bool stopped() const { return stopped_; }

  void format(std::size_t i, std::string& buffer) override {
    ThroughChunk& r = results_[i];
    r.taken = 0;
    r.stops = false;
    buffer.clear();
    try {
      read_plain_lines(block_, bounds_[i], bounds_[i + 1], want_, ni_, nr_, r.read);
      const std::vector<std::uint32_t>& ends = r.read.ends;
      // the records of the run before this chunk, told by the chunk before it
      const std::int64_t before = i == 0 ? 0 : wait_for(i - 1);
      if (before == kStopped) {
        after_[i].store(kStopped, std::memory_order_release);
        return;
      }
      const auto ahead = static_cast<std::size_t>(before);
      r.taken = std::min(ends.size(), want_ - std::min(want_, ahead));
      r.stops = r.read.stopped && r.taken == ends.size() && ahead + r.taken < want_;
      after_[i].store(r.stops ? kStopped : static_cast<std::int64_t>(ahead + r.taken),
                      std::memory_order_release);
      if (r.taken == 0) return;
      // the values written for them, and their text
      if (r.out_ints.size() < r.taken * mi_) r.out_ints.resize(r.taken * mi_);
      if (r.out_reals.size() < r.taken * mr_) r.out_reals.resize(r.taken * mr_);
      maker_.make(first_ + ahead, r.taken, r.read.ints.data(), r.read.reals.data(),
                  r.out_ints.data(), r.out_reals.data());
      const std::size_t record = ListRows::record_bytes(mi_, mr_);
      buffer.assign(r.taken * record, ' ');
      char* p = buffer.data();
      for (std::size_t k = 0; k < r.taken; ++k, p += record)
        ListRows::list_record(p, r.out_ints.data() + k * mi_, mi_, r.out_reals.data() + k * mr_, mr_);
    } catch (...) {
      // no room for the chunk's arrays: the chunks after it wait for no number, and the
      // calling thread meets the failure in order
      r.taken = 0;
      after_[i].store(kStopped, std::memory_order_release);
      throw;
    }
  }

  void emit(const std::string& buffer) override {
    const ThroughChunk& r = results_[emitted_++];
    if (r.taken > 0) {
      // the records read before a failed write count as read
      taken_ += r.taken;
      taken_bytes_ = r.read.ends[r.taken - 1];
      // the items hold the values of the last record read, as after its READ
      std::copy_n(r.read.ints.data() + (r.taken - 1) * ni_, ni_, ints_);
      std::copy_n(r.read.reals.data() + (r.taken - 1) * nr_, nr_, reals_);
      emit_to(out_, buffer);
    }
    if (taken_ == want_) throw Taken{};
    if (r.stops) {
      stopped_ = true;
      throw Taken{};
    }
  }

 private:
  static constexpr std::int64_t kUnknown = -1;  // the chunk has not told yet
  static constexpr std::int64_t kStopped = -2;  // the run's records end before this chunk's end

  // What chunk j tells: the records of the run up to its end, or kStopped. Chunk j was
  // handed out before the chunk that asks, so it is being read or has been.
  std::int64_t wait_for(std::size_t j) const {
    for (unsigned k = 1;; ++k) {
      const std::int64_t v = after_[j].load(std::memory_order_acquire);
      if (v != kUnknown) return v;
      if (k % 1024 == 0) std::this_thread::yield();
    }
  }

  const char* block_;
  std::vector<std::size_t> bounds_;
  std::vector<ThroughChunk>& results_;
  const ListMaker& maker_;
  Connection& out_;
  std::size_t first_;
  int4* ints_;
  real4* reals_;
  std::size_t ni_, nr_, mi_, mr_, want_;
  std::unique_ptr<std::atomic<std::int64_t>[]> after_;
  std::size_t emitted_ = 0, taken_ = 0, taken_bytes_ = 0;
  bool stopped_ = false;
};

}  // namespace
}  // namespace detail

void transform_list_rows(int4 in, int4* ints, std::size_t ni, real4* reals, std::size_t nr,
                         int4 out, std::size_t mi, std::size_t mr, std::size_t count,
                         const ListMaker& maker) {
  using namespace detail;
  std::vector<int4> made_ints(mi);
  std::vector<real4> made_reals(mr);
  std::size_t done = 0;
  auto one = [&] {
    Read r(in, LIST);
    if (ni > 0) r(std::span<int4>(ints, ni));
    if (nr > 0) r(std::span<real4>(reals, nr));
    r.end();
    maker.make(done, 1, ints, reals, made_ints.data(), made_reals.data());
    Write w(out, LIST);
    if (mi > 0) w(std::span<const int4>(made_ints));
    if (mr > 0) w(std::span<const real4>(made_reals));
    w.end();
    ++done;
  };
  if (count == 0) return;
  one();
  Connection& src = unit_for(in, false, false);
  Connection& dst = unit_for(out, true, false);
  if (ni + nr == 0 || &src == &dst || !plain_input(src) || !plain_file(dst) ||
      !ListRows::fits(mi, mr)) {
    while (done < count) one();
    return;
  }
  static std::vector<ThroughChunk> results;
  const std::int64_t start = src.fb.tell();  // after the first record
  while (done < count) {
    if (!between_records(src) || !plain_file(dst)) {
      one();
      continue;
    }
    const std::size_t left = count - done;
    const char* block;
    const std::size_t bytes = line_block(src, left, start, done - 1, block);
    if (bytes == 0) {
      one();
      continue;
    }
    ListThrough job(block, bytes, results, maker, dst, done, ints, ni, reals, nr, mi, mr, left);
    const bool large = left * (ni + nr + mi + mr) >= kThreadedFields;
    try {
      set_context("WRITE", dst);
      run_ordered(job, job.chunks(), large ? usable_cpus() : 1);
    } catch (const ListThrough::Taken&) {
    } catch (...) {
      src.fb.consume(job.taken_bytes());
      throw;
    }
    src.fb.consume(job.taken_bytes());
    done += job.taken();
    if (job.stopped() && done < count) one();
  }
}

}  // namespace io
