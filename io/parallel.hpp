// Work split across threads: the one place of the library where threads run. A long run of
// records under one format is formatted in chunks by the threads the run may use, each
// chunk into its own buffer, and the buffers are handed back in order on the calling thread,
// which alone touches units and the run's state. The work done on the other threads is
// pure: it reads the caller's values (or, for a pass over a record file, the file's bytes
// by position with pread, which moves no file position) and writes the chunk's buffer and
// its own results, nothing else.
#pragma once

#include <cstddef>
#include <string>

namespace io::detail {

// The processors this process may run on (its affinity mask, not the machine's count), at
// least 1.
unsigned usable_cpus();

// Formats chunks 0 .. n-1 with `format(i, buffer)` (which fills the buffer with chunk i's
// bytes, and must not throw or touch anything but its arguments and the values it reads) on
// up to `threads` threads, the calling one among them, and calls `emit(buffer)` for each
// chunk in order on the calling thread. At most a few chunks per thread are formatted ahead
// of the one emitted. When `emit` throws, no chunk is started after it, the chunks being
// formatted are waited for, and the exception goes on. With threads <= 1 or n <= 1
// everything runs on the calling thread, chunk after chunk.
class ChunkJob {
 public:
  virtual void format(std::size_t i, std::string& buffer) = 0;
  virtual void emit(const std::string& buffer) = 0;

 protected:
  ~ChunkJob() = default;
};
void run_ordered(ChunkJob& job, std::size_t n, unsigned threads);

}  // namespace io::detail
