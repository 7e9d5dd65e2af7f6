// Binary record files: the leading marker "K", logical records cut into blocks of at most
// 128 data bytes framed by a length byte before and after, and the end-of-file byte 130.
// READ and WRITE statements are fed item by item; where the statement stands in the blocks
// of its record (RecordBlocks) lives in its transfer between the calls. Data bytes move in
// runs straight between the items and the unit's buffer.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "parallel.hpp"
#include "runtime.hpp"

namespace io::detail {

namespace {

constexpr int kMarker = 75;       // "K", the first byte of the file
constexpr int kFullBlock = 129;   // a block of 128 bytes; the record goes on
constexpr int kEndOfFile = 130;   // where a block would begin: no more records
constexpr std::size_t kBlockData = 128;
constexpr std::size_t kPrefetchAhead = 8192;
// A record passed over with at least this many data bytes still to go has its full blocks
// checked on the threads the run may use, in chunks of about kPassChunk bytes of the file.
constexpr std::size_t kThreadedPass = std::size_t{1} << 20;
constexpr std::size_t kPassChunk = std::size_t{256} << 10;
constexpr std::size_t kBlockStep = kBlockData + 2;  // a full block and its two length bytes

// ---- reading ----------------------------------------------------------------------
//
// While a record is read, b.len is the length byte of the current block and b.left
// counts what of the block is still to come: its data bytes plus one for the trailing
// length byte. 0 means the block has been read whole, trailer checked.

// The file gave no more bytes (cut short, or without its end-of-file byte).
[[noreturn]] void ran_dry(Connection& c, RecordBlocks& b) {
  c.eof = true;
  b.len = -1;
  throw EndOfFile{};
}

// A length byte that does not start a block: the end-of-file byte or a damaged file.
[[noreturn]] void not_a_block(Connection& c, RecordBlocks& blocks, int b) {
  blocks.len = -1;
  blocks.left = 0;
  if (b == kEndOfFile) {
    c.eof = true;
    throw EndOfFile{};
  }
  fail(Error::DamagedRecordFile);
}

// Starts the block whose leading length byte is b (0 to 129).
void start_read_block(RecordBlocks& blocks, int b) {
  blocks.len = b;
  blocks.left = (b == kFullBlock ? kBlockData : static_cast<std::size_t>(b)) + 1;
}

// The full blocks that follow one another in the file from byte `at` on, as the
// block-by-block walk meets them: block j (from 0) stands at at + j * kBlockStep and is full
// when its leading and its trailing length bytes are both 129. The chunks of blocks are read
// (pread, into each chunk's own buffer: the unit's buffer and position are not touched) and
// looked at on several threads, and taken in order until the first that holds a block that
// is not full. A chunk the file cannot give whole (its end, a failed read) counts as full up
// to what was read: the walk meets the end or the failure itself. With `out`, the data bytes
// of the full blocks are copied there, block j's to out + j * 128, and no others: a chunk
// copies its blocks once the chunk before it has told that every block before its own is
// full, so that what lies in `out` beyond the full blocks is left as it was.
class FullBlocks final : public ChunkJob {
 public:
  struct Found {};

  FullBlocks(int fd, std::int64_t at, std::size_t blocks, char* out)
      : fd_(fd), at_(at), blocks_(blocks), out_(out) {
    per_chunk_ = kPassChunk / kBlockStep;
    first_.resize(chunks());
    if (out_) {
      all_full_ = std::make_unique<std::atomic<int>[]>(chunks());
      for (std::size_t i = 0; i < chunks(); ++i) all_full_[i].store(kUnknown, std::memory_order_relaxed);
    }
  }
  std::size_t chunks() const { return (blocks_ + per_chunk_ - 1) / per_chunk_; }
  // Full blocks from `at` on, at most `blocks` of them.
  std::size_t full() const { return full_; }

  void format(std::size_t i, std::string& buffer) override {
    const std::size_t from = i * per_chunk_;
    const std::size_t to = std::min(blocks_, from + per_chunk_);
    std::size_t j = from;
    try {
      const std::size_t want = (to - from) * kBlockStep;
      buffer.resize(want);
      std::size_t got = 0;
      while (got < want) {
        const ssize_t r = ::pread(fd_, buffer.data() + got, want - got,
                                  at_ + static_cast<std::int64_t>(from * kBlockStep + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
      }
      const std::size_t whole = from + got / kBlockStep;  // blocks read with both length bytes
      for (const char* p = buffer.data(); j < whole; ++j, p += kBlockStep)
        if (static_cast<unsigned char>(p[0]) != kFullBlock ||
            static_cast<unsigned char>(p[kBlockData + 1]) != kFullBlock)
          break;
    } catch (...) {  // no room for the chunk: the chunks after it copy nothing
      first_[i] = from;
      if (out_) all_full_[i].store(kNo, std::memory_order_release);
      throw;
    }
    first_[i] = j;
    if (!out_) return;
    const bool before = i == 0 || wait_for(i - 1);
    all_full_[i].store(before && j == to ? kYes : kNo, std::memory_order_release);
    if (!before) return;
    const char* p = buffer.data() + 1;
    for (char* q = out_ + from * kBlockData; p < buffer.data() + (j - from) * kBlockStep;
         p += kBlockStep, q += kBlockData)
      std::memcpy(q, p, kBlockData);
  }

  void emit(const std::string&) override {
    const std::size_t i = emitted_++;
    full_ = first_[i];
    if (full_ < std::min(blocks_, (i + 1) * per_chunk_)) throw Found{};
  }

 private:
  static constexpr int kUnknown = -1, kNo = 0, kYes = 1;

  // Whether every block up to the end of chunk i is full, as chunk i tells it. Chunk i was
  // handed out before the chunk that asks, so it is being looked at or has been.
  bool wait_for(std::size_t i) const {
    for (unsigned k = 1;; ++k) {
      const int v = all_full_[i].load(std::memory_order_acquire);
      if (v != kUnknown) return v == kYes;
      if (k % 1024 == 0) std::this_thread::yield();
    }
  }

  int fd_;
  std::int64_t at_;
  std::size_t blocks_, per_chunk_ = 1;
  char* out_;
  std::vector<std::size_t> first_;  // per chunk: its first block that is not full, or its end
  std::unique_ptr<std::atomic<int>[]> all_full_;  // per chunk, with `out`: kYes, kNo, kUnknown
  std::size_t emitted_ = 0, full_ = 0;
};

// Full blocks of the unit's file from byte `at` on, at most `blocks`, found on `threads`
// threads, their data copied to `out` when it is given.
std::size_t full_blocks(int fd, std::int64_t at, std::size_t blocks, unsigned threads, char* out) {
  FullBlocks job(fd, at, blocks, out);
  try {
    run_ordered(job, job.chunks(), threads);
  } catch (const FullBlocks::Found&) {
  }
  return job.full();
}

// Moves the record's bytes from the buffer: into `out` (n bytes) when out is given, else
// passes over the rest of the record (skip), adding the data bytes passed over to `passed`
// when it is given, or over n bytes of it (out null, not skip). Length bytes are taken
// straight from the buffer, so a buffer-full of blocks costs one call to the file layer.
void read_record_bytes(Connection& c, RecordBlocks& b, char* out, std::size_t n, bool skip,
                       std::uint64_t* passed = nullptr) {
  for (;;) {
    if (!skip && n == 0) return;
    if (b.left == 0 && b.len != kFullBlock) {
      // the record has ended with its trailing byte: no further byte is needed
      if (skip) return;
      fail(Error::RecordTooShort);  // the items want more
    }
    const char* src;
    std::size_t avail = c.fb.available(src);
    if (avail == 0) ran_dry(c, b);
    std::size_t i = 0;
    while (i < avail) {
      if (b.left > 1) {  // data bytes
        std::size_t want = skip ? b.left - 1 : n;
        if (want == 0) break;
        std::size_t take = std::min({want, b.left - 1, avail - i});
        if (!skip) {
          if (!out) {
            // passed over
          } else if (take == kBlockData) {  // a whole block: a copy of fixed size, done inline
            std::memcpy(out, src + i, kBlockData);
            out += take;
          } else {
            std::memcpy(out, src + i, take);
            out += take;
          }
          n -= take;
        } else if (passed) {
          *passed += take;
        }
        i += take;
        b.left -= take;
      } else if (b.left == 1) {  // the trailing length byte
        int lb = static_cast<unsigned char>(src[i++]);
        if (lb != b.len) {
          c.fb.consume(i);
          fail(Error::DamagedRecordFile);
        }
        b.left = 0;
      } else {  // the block is done
        if (!skip && n == 0) break;
        if (!skip && n >= kThreadedPass && b.len == kFullBlock && c.fb.reads_in_place()) {
          // a long run of bytes read or passed over in a regular file: its full blocks are
          // checked (and copied) on the threads the run may use, as the loop below would
          // take them, and the unit moves on past them
          if (const unsigned threads = usable_cpus(); threads > 1) {
            const std::int64_t at = c.fb.tell() + static_cast<std::int64_t>(i);
            if (const std::size_t k = full_blocks(c.fb.fd(), at, n / kBlockData, threads, out); k > 0) {
              n -= k * kBlockData;
              if (out) out += k * kBlockData;
              c.fb.seek(at + static_cast<std::int64_t>(k * kBlockStep));
              i = avail = 0;  // the walk goes on from where the unit stands now
              continue;
            }
          }
        }
        if (!skip && b.len == kFullBlock) {
          // whole full blocks that stand in the buffer with their trailing byte: copied
          // one after the other while the item wants all of them
          while (n >= kBlockData && avail - i >= kBlockData + 2 &&
                 static_cast<unsigned char>(src[i]) == kFullBlock &&
                 static_cast<unsigned char>(src[i + kBlockData + 1]) == kFullBlock) {
            // the bytes a few pages on are asked for ahead: read in place from a mapping,
            // the processor's own fetching ahead stops at each page's end
            __builtin_prefetch(src + i + kPrefetchAhead);
            __builtin_prefetch(src + i + kPrefetchAhead + 64);
            if (out) {
              std::memcpy(out, src + i + 1, kBlockData);
              out += kBlockData;
            }
            n -= kBlockData;
            i += kBlockData + 2;
          }
          if (n == 0 || i == avail) continue;
        }
        if (b.len != kFullBlock) {
          if (skip) break;
          c.fb.consume(i);
          fail(Error::RecordTooShort);  // the record has ended and the items want more
        }
        int lb = static_cast<unsigned char>(src[i++]);
        if (lb >= kEndOfFile) {
          c.fb.consume(i);
          not_a_block(c, b, lb);
        }
        start_read_block(b, lb);
      }
    }
    c.fb.consume(i);
  }
}

// ---- writing --------------------------------------------------------------------------

// Runs a write on the file; a failed write marks the connection so that closing does not
// write (and fail) a second time.
template <class F>
void guarded(Connection& c, F&& f) {
  try {
    f();
  } catch (...) {
    c.broken = true;
    throw;
  }
}

// Writes the leading length byte of a new block: the real one when the record's length is
// known, else the provisional 129.
void start_block(Connection& c, RecordBlocks& b) {
  int lead = kFullBlock;
  if (b.bytes_left >= 0) {
    if (b.bytes_left <= static_cast<std::int64_t>(kBlockData)) {
      lead = static_cast<int>(b.bytes_left);
      b.bytes_left = 0;
    } else {
      b.bytes_left -= static_cast<std::int64_t>(kBlockData);
    }
  }
  b.lead = c.fb.tell();
  b.len = lead;
  b.fill = 0;
  b.left = lead == kFullBlock ? kBlockData : static_cast<std::size_t>(lead);
  c.fb.put(static_cast<char>(lead));
}

// Ends the current block with `len` as its length byte: the trailing copy is written and
// the leading byte is changed when it was written with another value.
void close_block(Connection& c, RecordBlocks& b, int len) {
  c.fb.put(static_cast<char>(len));
  if (b.len != len) c.fb.patch(b.lead, static_cast<unsigned char>(len));
}

// The current block is full (129) and the item still holds at least 128 bytes: the full
// blocks that follow from the item are written in one pass into the buffer. Each is the
// trailing 129 of the block before it, its own leading 129 and 128 data bytes; its trailing
// byte waits, as in the block-by-block way, for what comes after it. With a known length
// only the blocks that leave more than 128 bytes after them are full ones: the last block
// of the record is started the ordinary way. The blocks go into the buffer as far as they
// fit whole; the block that would cross its end is left to the ordinary way, so that the
// buffer is written out full as always. Returns the bytes taken from the item.
std::size_t write_full_blocks(Connection& c, RecordBlocks& b, const char* in, std::size_t n) {
  constexpr std::size_t kStep = kBlockData + 2;
  std::size_t blocks = n / kBlockData;
  if (b.bytes_left >= 0)
    blocks = std::min(blocks, static_cast<std::size_t>((b.bytes_left - 1) / static_cast<std::int64_t>(kBlockData)));
  char* out;
  std::size_t k = std::min(blocks, c.fb.room(out) / kStep);
  if (k == 0) return 0;
  for (std::size_t j = 0; j < k; ++j) {
    out[0] = static_cast<char>(kFullBlock);
    out[1] = static_cast<char>(kFullBlock);
    std::memcpy(out + 2, in, kBlockData);
    out += kStep;
    in += kBlockData;
  }
  std::int64_t at = c.fb.tell();
  c.fb.commit(k * kStep);
  b.lead = at + static_cast<std::int64_t>((k - 1) * kStep) + 1;
  if (b.bytes_left >= 0) b.bytes_left -= static_cast<std::int64_t>(k * kBlockData);
  return k * kBlockData;
}

}  // namespace

void bin_read_begin(Connection& c, RecordBlocks& b) {
  if (c.eof) throw EndOfFile{true};
  if (c.writing) {
    // the file ends where the writing stopped: finishing it leaves the position after the
    // end-of-file byte
    bin_finish(c);
    c.eof = true;
    throw EndOfFile{};
  }
  if (c.at_start) {
    c.at_start = false;
    int m = c.fb.getc();
    if (m < 0) ran_dry(c, b);
    if (m != kMarker) fail(Error::DamagedRecordFile);
  }
  int lb = c.fb.getc();
  if (lb < 0) ran_dry(c, b);
  if (lb >= kEndOfFile) not_a_block(c, b, lb);
  start_read_block(b, lb);
}

void bin_read_item(Connection& c, RecordBlocks& b, void* p, std::size_t n) {
  read_record_bytes(c, b, static_cast<char*>(p), n, false);
}

void bin_read_end(Connection& c, RecordBlocks& b) {
  b.passed = 0;
  read_record_bytes(c, b, nullptr, 0, true, &b.passed);
}

void bin_write_begin(Connection& c, RecordBlocks& b, std::int64_t known_length) {
  if (c.eof) fail(Error::StillAtEnd);
  guarded(c, [&] {
    if (!c.writing) begin_writing(c);  // the first-write rule: cut the file here
    if (c.at_start) {
      c.at_start = false;
      c.fb.put(static_cast<char>(kMarker));
    }
    b.bytes_left = known_length >= 0 ? known_length : -1;
    start_block(c, b);
  });
}

void bin_write_item(Connection& c, RecordBlocks& b, const void* p, std::size_t n) {
  const char* in = static_cast<const char*>(p);
  guarded(c, [&] {
    while (n > 0) {
      if (b.left == 0) {
        if (b.fill < kBlockData) {
          // more bytes than the length given: the block goes on as one of unknown length,
          // its leading byte is corrected when it ends
          b.bytes_left = -1;
          b.left = kBlockData - b.fill;
        } else if (b.len == kFullBlock && n >= kBlockData &&
                   (b.bytes_left < 0 || b.bytes_left > static_cast<std::int64_t>(kBlockData))) {
          std::size_t took = write_full_blocks(c, b, in, n);
          in += took;
          n -= took;
          if (took == 0) {  // the next block crosses the end of the buffer
            close_block(c, b, kFullBlock);
            start_block(c, b);
          }
        } else {
          close_block(c, b, kFullBlock);
          start_block(c, b);
        }
        continue;
      }
      std::size_t take = std::min(n, b.left);
      c.fb.write(in, take);
      in += take;
      n -= take;
      b.left -= take;
      b.fill += take;
    }
  });
}

void bin_write_end(Connection& c, RecordBlocks& b) {
  // the last block holds what was written into it, whatever length was announced
  guarded(c, [&] { close_block(c, b, static_cast<int>(b.fill)); });
}

void bin_finish(Connection& c) {
  guarded(c, [&] {
    if (c.at_start) {  // created and never written: the file gets its marker
      c.at_start = false;
      c.fb.put(static_cast<char>(kMarker));
    }
    c.fb.put(static_cast<char>(kEndOfFile));
    c.writing = false;
    c.fb.flush();
  });
}

void bin_rewind(Connection& c) {
  c.eof = false;
  if (c.writing) bin_finish(c);
  c.fb.seek(0);
  c.at_start = true;
}

void bin_backspace(Connection& c) {
  std::int64_t pos = c.fb.tell();
  if (pos <= 1) {  // before or just after the marker: nothing to go back over
    c.eof = false;
    return;
  }
  if (c.writing) bin_finish(c);
  if (c.action == Action::Write) fail(Error::BackspaceWriteOnly);
  pos = c.fb.tell();

  bool eof = c.eof;
  c.eof = false;
  std::int64_t p = pos;
  if (c.fb.byte_at(p - 1) == kEndOfFile) {
    if (eof) {  // stop on the end-of-file byte: the next READ meets the end again
      c.fb.seek(p - 1);
      return;
    }
    --p;
  }
  // the trailing byte of the record's last block, then any full blocks before it
  int len = p > 1 ? c.fb.byte_at(p - 1) : -1;
  if (len >= 0) {
    if (len > kFullBlock) fail(Error::DamagedRecordFile);
    p -= static_cast<std::int64_t>(std::min<int>(len, kBlockData)) + 2;
    while (p > 1 && c.fb.byte_at(p - 1) == kFullBlock) p -= static_cast<std::int64_t>(kBlockData) + 2;
  }
  c.fb.seek(std::max<std::int64_t>(p, 1));
}

}  // namespace io::detail
