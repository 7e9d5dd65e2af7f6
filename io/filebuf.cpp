// Buffered access to one file descriptor: the single buffer of a connection, used for
// reading or for writing, with the position kept as a byte offset of the file.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "runtime.hpp"

namespace io::detail {

namespace {

// The mapped window of a file read in place: its size, and the step by which it moves on.
// A window is given back when the next one is mapped, so a file read from end to end
// holds no more than a window in memory.
constexpr std::size_t kMapWindow = std::size_t{4} << 20;
constexpr std::int64_t kPage = 4096;
// A file read again from before the window (REWIND, a passes over the file) is mapped whole
// when it is no larger than this, and the mapping kept until the file is written or closed:
// every pass after the first then finds its pages mapped, instead of mapping each window
// again and taking its pages in anew. A larger file goes on by windows.
constexpr std::int64_t kKeepWhole = std::int64_t{256} << 20;

[[noreturn]] void write_failed(int err) { fail(write_error(err), "WRITE", error_file()); }

// Moves the descriptor to byte `at` of its file. A descriptor that cannot be moved at all (a
// pipe or a terminal, ESPIPE) is read or written where it stands; any other refusal returns
// false with errno set, since reading or writing there would take or put the bytes of another
// place of the file. So does ESPIPE for a file that can be moved (a regular file or a device
// of blocks): it stands somewhere else than `at`.
bool move_to(int fd, std::int64_t at, std::int64_t& os_pos) {
  if (::lseek(fd, at, SEEK_SET) >= 0) {
    os_pos = at;
    return true;
  }
  if (errno != ESPIPE) return false;
  struct stat st;
  const bool fixed = ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
  errno = ESPIPE;
  return fixed;
}

}  // namespace

Error write_error(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? Error::DiskFull : Error::WriteDenied;
}

FileBuf::~FileBuf() {
  unmap();
  if (fd_ >= 0) ::close(fd_);
}

void FileBuf::attach(int fd, std::size_t capacity, bool map_reads) {
  unmap();
  fd_ = fd;
  cap_ = capacity < 512 ? 512 : capacity;
  // a buffer refused is the statement's error (the OPEN of the file), not the end of the run
  buf_.reset(new (std::nothrow) char[cap_]);
  if (!buf_) {
    cap_ = 0;
    fail(Error::OutOfMemory);
  }
  rd_ = buf_.get();
  map_reads_ = map_reads;
  mode_ = Mode::Idle;
  base_ = 0;
  idx_ = len_ = 0;
  os_pos_ = 0;
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here > 0) {
    base_ = here;
    os_pos_ = here;
  }
}

void FileBuf::release() {
  unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.reset();
  rd_ = nullptr;
  mode_ = Mode::Idle;
  idx_ = len_ = 0;
}

int FileBuf::close_file() {
  const int fd = fd_;
  fd_ = -1;
  release();
  // the descriptor is gone whatever close() says; EINTR tells nothing about the data
  if (fd < 0 || ::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

void FileBuf::seek(std::int64_t pos) {
  if (mode_ == Mode::Write) flush();
  if (map_ && pos < map_off_) again_ = true;  // the file is read again from before the window
  mode_ = Mode::Idle;
  base_ = pos;
  idx_ = len_ = 0;
}

void FileBuf::to_read() {
  if (mode_ == Mode::Read) return;
  if (mode_ == Mode::Write) flush();
  base_ = tell();
  idx_ = len_ = 0;
  mode_ = Mode::Read;
}

void FileBuf::to_write() {
  if (mode_ == Mode::Write) return;
  std::int64_t pos = tell();
  unmap();  // what is written may cut or change the file under the window
  base_ = pos;
  idx_ = len_ = 0;
  mode_ = Mode::Write;
}

void FileBuf::unmap() {
  if (map_) {
    if (rd_ && rd_ != buf_.get()) {
      // the window goes: what it held is read again from the file
      if (mode_ == Mode::Read) {
        base_ += static_cast<std::int64_t>(idx_);
        idx_ = len_ = 0;
      }
      rd_ = buf_.get();
    }
    ::munmap(map_, map_len_);
  }
  map_ = nullptr;
  map_len_ = 0;
  again_ = false;
}

int FileBuf::map_window() {
  std::int64_t pos = base_ + static_cast<std::int64_t>(idx_);
  std::size_t keep = len_ - idx_;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  std::int64_t file_end = st.st_size;
  std::int64_t held_end = pos + static_cast<std::int64_t>(keep);
  if (file_end <= held_end) return 0;  // nothing beyond the bytes held
  // the window from the page of the first byte still to be read; wider than the bytes
  // kept, so that it always brings new ones
  std::int64_t start = pos / kPage * kPage;
  std::int64_t width = static_cast<std::int64_t>(kMapWindow);
  while (start + width <= held_end) width *= 2;
  std::int64_t end = std::min(file_end, start + width);
  if (again_ && file_end <= kKeepWhole) {
    start = 0;  // the whole file, kept for the passes after this one
    end = file_end;
  }
  if (map_ && start >= map_off_ && end <= map_off_ + static_cast<std::int64_t>(map_len_)) {
    // already mapped (a move back within the window)
  } else {
    void* m = ::mmap(nullptr, static_cast<std::size_t>(end - start), PROT_READ, MAP_SHARED, fd_, start);
    if (m == MAP_FAILED) return -1;
    if (map_) ::munmap(map_, map_len_);
    map_ = m;
    map_off_ = start;
    map_len_ = static_cast<std::size_t>(end - start);
  }
  // bytes up to the end of the file as it is now: a window mapped before the file was cut
  // may reach beyond it
  std::int64_t map_end = std::min(file_end, map_off_ + static_cast<std::int64_t>(map_len_));
  rd_ = static_cast<const char*>(map_) + (pos - map_off_);
  base_ = pos;
  idx_ = 0;
  len_ = static_cast<std::size_t>(map_end - pos);
  return 1;
}

void FileBuf::grow_buffer(std::size_t need, std::size_t keep) {
  if (need <= cap_) return;
  std::size_t ncap = cap_;
  while (ncap < need) ncap *= 2;
  std::unique_ptr<char[]> nb(new (std::nothrow) char[ncap]);
  if (!nb) fail(Error::OutOfMemory);
  std::memcpy(nb.get(), buf_.get(), keep);
  buf_ = std::move(nb);
  cap_ = ncap;
}

bool FileBuf::refill() {
  to_read();
  if (map_reads_) {
    int got = map_window();
    if (got >= 0) return got > 0;
    map_reads_ = false;  // refused: the file is read through the buffer from here on
  }
  if (rd_ != buf_.get()) {  // the bytes kept stand in a window: into the buffer with them
    std::size_t keep = len_ - idx_;
    grow_buffer(2 * keep, 0);  // room for them and for as many bytes read after them
    std::memcpy(buf_.get(), rd_ + idx_, keep);
    base_ += static_cast<std::int64_t>(idx_);
    idx_ = 0;
    len_ = keep;
    rd_ = buf_.get();
    unmap();
  }
  if (idx_ > 0) {  // keep the unread bytes at the front
    std::memmove(buf_.get(), buf_.get() + idx_, len_ - idx_);
    base_ += static_cast<std::int64_t>(idx_);
    len_ -= idx_;
    idx_ = 0;
  }
  if (len_ == cap_) grow_buffer(cap_ + 1, len_);  // a record longer than the buffer
  rd_ = buf_.get();
  std::int64_t at = base_ + static_cast<std::int64_t>(len_);
  if (os_pos_ != at) {
    if (!move_to(fd_, at, os_pos_)) fail(Error::ReadFailure);
  }
  for (;;) {
    ssize_t r = ::read(fd_, buf_.get() + len_, cap_ - len_);
    if (r < 0) {
      if (errno == EINTR) continue;
      fail(Error::ReadFailure);
    }
    os_pos_ += r;
    len_ += static_cast<std::size_t>(r);
    return r > 0;
  }
}

int FileBuf::getc_slow() {
  to_read();
  if (idx_ < len_) return static_cast<unsigned char>(rd_[idx_++]);
  if (!refill()) return -1;
  return static_cast<unsigned char>(rd_[idx_++]);
}

std::size_t FileBuf::available(const char*& p) {
  to_read();
  if (idx_ >= len_ && !refill()) return 0;
  p = rd_ + idx_;
  return len_ - idx_;
}

std::size_t FileBuf::ahead(const char*& p, std::size_t want) {
  to_read();
  while (len_ - idx_ < want) {
    if (rd_ == buf_.get() && !map_reads_ && cap_ < want) {
      // the unread bytes to the front of a buffer of `want` bytes
      const std::size_t keep = len_ - idx_;
      std::memmove(buf_.get(), buf_.get() + idx_, keep);
      base_ += static_cast<std::int64_t>(idx_);
      idx_ = 0;
      len_ = keep;
      grow_buffer(want, keep);
      rd_ = buf_.get();
    }
    if (!refill()) break;
  }
  p = rd_ + idx_;
  return len_ - idx_;
}

std::size_t FileBuf::read(void* dst, std::size_t n) {
  char* out = static_cast<char*>(dst);
  std::size_t done = 0;
  while (done < n) {
    const char* p;
    std::size_t avail = available(p);
    if (avail == 0) break;
    std::size_t take = avail < n - done ? avail : n - done;
    std::memcpy(out + done, p, take);
    idx_ += take;
    done += take;
  }
  return done;
}

bool FileBuf::next_line(const char*& data, std::size_t& len) {
  to_read();
  std::size_t scanned = idx_;  // bytes before this were already searched for LF
  for (;;) {
    const char* start = rd_ + idx_;
    const char* end = rd_ + len_;
    const char* lf = static_cast<const char*>(
        std::memchr(rd_ + scanned, '\n', static_cast<std::size_t>(end - (rd_ + scanned))));
    if (lf) {
      const char* cr = static_cast<const char*>(std::memchr(start, '\r', static_cast<std::size_t>(lf - start)));
      data = start;
      len = static_cast<std::size_t>((cr ? cr : lf) - start);
      idx_ = static_cast<std::size_t>(lf - rd_) + 1;
      return true;
    }
    std::size_t have = len_ - idx_;
    if (!refill()) {
      // the last line of the file without a line end
      if (have == 0) return false;
      start = rd_ + idx_;
      const char* cr = static_cast<const char*>(std::memchr(start, '\r', have));
      data = start;
      len = cr ? static_cast<std::size_t>(cr - start) : have;
      idx_ = len_;
      return true;
    }
    scanned = idx_ + have;  // refill moved the unread bytes to the front
  }
}

int FileBuf::byte_at(std::int64_t pos) {
  if (pos < 0) return -1;
  if (mode_ == Mode::Read && pos >= base_ && pos < base_ + static_cast<std::int64_t>(len_))
    return static_cast<unsigned char>(rd_[static_cast<std::size_t>(pos - base_)]);
  if (mode_ == Mode::Write) flush();
  unsigned char b;
  for (;;) {
    ssize_t r = ::pread(fd_, &b, 1, pos);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) fail(Error::ReadFailure);
    return r == 1 ? b : -1;
  }
}

void FileBuf::write(const void* src, std::size_t n) {
  to_write();
  const char* in = static_cast<const char*>(src);
  while (n > 0) {
    if (len_ == cap_) flush();
    std::size_t room = cap_ - len_;
    if (len_ == 0 && n >= cap_) {  // large writes go straight out
      std::size_t big = n - n % cap_;
      len_ = 0;
      std::int64_t at = base_;
      if (os_pos_ != at) {
        if (!move_to(fd_, at, os_pos_)) write_failed(errno);
      }
      std::size_t done = 0;
      while (done < big) {
        ssize_t w = ::write(fd_, in + done, big - done);
        if (w < 0) {
          if (errno == EINTR) continue;
          write_failed(errno);
        }
        done += static_cast<std::size_t>(w);
        os_pos_ += w;
      }
      base_ += static_cast<std::int64_t>(big);
      in += big;
      n -= big;
      idx_ = 0;
      continue;
    }
    std::size_t take = room < n ? room : n;
    std::memcpy(buf_.get() + len_, in, take);
    len_ += take;
    idx_ = len_;
    in += take;
    n -= take;
  }
}

void FileBuf::make_room() {
  to_write();
  if (len_ == cap_) flush();
}

void FileBuf::flush() {
  if (mode_ != Mode::Write) return;
  if (len_ > 0) {
    if (os_pos_ != base_) {
      if (!move_to(fd_, base_, os_pos_)) {
        int err = errno;  // the records held are dropped, as after a write that failed
        base_ += static_cast<std::int64_t>(len_);
        idx_ = len_ = 0;
        write_failed(err);
      }
    }
    std::size_t done = 0;
    while (done < len_) {
      ssize_t w = ::write(fd_, buf_.get() + done, len_ - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        // what could not be written is dropped: the failure is reported once
        int err = errno;
        base_ += static_cast<std::int64_t>(len_);
        idx_ = len_ = 0;
        write_failed(err);
      }
      done += static_cast<std::size_t>(w);
      os_pos_ += w;
    }
    base_ += static_cast<std::int64_t>(len_);
  }
  idx_ = len_ = 0;  // stays in write mode, with nothing pending
}

void FileBuf::sync() {
  flush();
  while (::fsync(fd_) != 0) {
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == EROFS) return;  // a pipe, a terminal, a special file
    write_failed(errno);
  }
}

void FileBuf::patch(std::int64_t pos, unsigned char byte) {
  if (mode_ == Mode::Write && pos >= base_ && pos < base_ + static_cast<std::int64_t>(len_)) {
    buf_[static_cast<std::size_t>(pos - base_)] = static_cast<char>(byte);
    return;
  }
  for (;;) {
    ssize_t w = ::pwrite(fd_, &byte, 1, pos);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) write_failed(errno);
    return;
  }
}

void FileBuf::truncate_here() {
  std::int64_t pos = tell();
  if (mode_ == Mode::Write) flush();
  // a file whose length cannot be learnt cannot be cut either: its older records would stay
  // behind the new ones
  struct stat st;
  if (::fstat(fd_, &st) != 0) write_failed(errno);
  if (S_ISREG(st.st_mode) && st.st_size > pos) {
    if (::ftruncate(fd_, pos) != 0) write_failed(errno);
  }
  seek(pos);
}

std::int64_t FileBuf::size() {
  struct stat st;
  std::int64_t s = 0;
  if (::fstat(fd_, &st) == 0) s = st.st_size;
  if (mode_ == Mode::Write) {
    std::int64_t end = base_ + static_cast<std::int64_t>(len_);
    if (end > s) s = end;
  }
  return s;
}

}  // namespace io::detail
