// The threads of the library: a pool of workers made at the first job that can use them,
// which format chunks of a job while the calling thread formats chunks too and hands the
// finished ones back in order.

#include "parallel.hpp"

#include <sched.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace io::detail {

unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

namespace {

// At most this many threads format a job, the calling one among them. Measured on 8 and 15
// processors, more make the large runs slower, not faster: the threads then wait on the
// pool's one lock for every chunk, and the system's page work for the process (its files'
// pages, its memory) does not go faster on more of them.
constexpr unsigned kMaxThreads = 4;
constexpr std::size_t kAheadPerThread = 3;  // chunks formatted ahead of the one emitted, per thread
// How long a thread that finds nothing to do looks again before it sleeps: the next chunk,
// or the next job of a run of them (the records of a file passed over one after the other),
// usually comes sooner, and waking a sleeping thread costs more than that.
constexpr auto kSpin = std::chrono::microseconds(100);

// Waits, without holding any lock, until `changed()` or for kSpin.
template <class F>
void spin(F&& changed) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned k = 1;; ++k) {
    if (changed()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (k % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

// The pool and the job in progress, shared under `m_`. Made at first use and never
// destroyed: its workers wait for the next job until the process ends.
class Pool {
 public:
  static Pool& get() {
    static Pool* pool = new Pool;
    return *pool;
  }

  void run(ChunkJob& job, std::size_t n, unsigned threads) {
    if (threads > kMaxThreads) threads = kMaxThreads;
    std::unique_lock lk(m_);
    while (workers_.size() + 1 < threads) {
      const unsigned index = static_cast<unsigned>(workers_.size());
      try {
        workers_.emplace_back([this, index] { work(index); });
      } catch (const std::exception&) {
        break;  // the system gives no more threads (memory, limits): those there are do the work
      }
    }
    if (workers_.size() + 1 < threads) threads = static_cast<unsigned>(workers_.size()) + 1;
    job_ = &job;
    n_ = limit_ = n;
    next_ = emitted_ = 0;
    slots_ = threads * kAheadPerThread;
    if (bufs_.size() < slots_) bufs_.resize(slots_);
    done_.assign(slots_, 0);
    failures_.assign(slots_, nullptr);
    allowed_ = threads - 1;
    news_.fetch_add(1, std::memory_order_release);
    work_cv_.notify_all();
    try {
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t slot = i % slots_;
        while (!done_[slot]) {
          if (can_take()) {  // the chunk wanted, or one after it, formatted here meanwhile
            const std::size_t j = next_++;
            lk.unlock();
            job.format(j, bufs_[j % slots_]);
            lk.lock();
            done_[j % slots_] = 1;
            continue;
          }
          // nothing to format here: the chunk wanted is being formatted
          const std::uint64_t seen = dones_.load(std::memory_order_acquire);
          lk.unlock();
          spin([&] { return dones_.load(std::memory_order_acquire) != seen; });
          lk.lock();
          if (!done_[slot] && !can_take() && dones_.load(std::memory_order_relaxed) == seen) done_cv_.wait(lk);
        }
        if (failures_[slot]) {
          std::exception_ptr failed = failures_[slot];
          failures_[slot] = nullptr;
          std::rethrow_exception(failed);
        }
        lk.unlock();
        job.emit(bufs_[slot]);
        lk.lock();
        done_[slot] = 0;
        ++emitted_;
        news_.fetch_add(1, std::memory_order_release);
        // one buffer handed back: one more chunk may start, for one worker of the job (all
        // are woken when the pool holds workers that do not take part in it)
        if (allowed_ == workers_.size()) work_cv_.notify_one();
        else work_cv_.notify_all();
      }
    } catch (...) {
      if (!lk.owns_lock()) lk.lock();
      limit_ = next_;  // no chunk is started after the failure
      done_cv_.wait(lk, [this] { return busy_ == 0; });
      end_job();
      throw;
    }
    end_job();
  }

 private:
  std::mutex m_;
  std::condition_variable work_cv_, done_cv_;
  std::vector<std::thread> workers_;
  ChunkJob* job_ = nullptr;
  std::size_t n_ = 0, limit_ = 0;  // chunks of the job; those that may be started
  std::size_t next_ = 0;           // the next chunk to start
  std::size_t emitted_ = 0;        // chunks handed back
  std::size_t slots_ = 0;          // buffers: chunk i in bufs_[i % slots_]
  std::vector<std::string> bufs_;
  std::vector<unsigned char> done_;  // per buffer: its chunk is formatted
  std::vector<std::exception_ptr> failures_;  // per buffer: what formatting its chunk threw
  unsigned busy_ = 0;                // workers formatting a chunk
  unsigned allowed_ = 0;             // workers 0 .. allowed_-1 take part in the job
  // Counts of the changes a waiting thread looks for while it spins (changed under m_, read
  // without it): a job begun or a buffer handed back (news_), a chunk formatted (dones_).
  std::atomic<std::uint64_t> news_{0}, dones_{0};

  bool can_take() const { return job_ && next_ < limit_ && next_ < emitted_ + slots_; }
  void end_job() {
    job_ = nullptr;
    allowed_ = 0;
  }

  void work(unsigned index) {
    std::unique_lock lk(m_);
    for (;;) {
      if (!(index < allowed_ && can_take())) {
        const std::uint64_t seen = news_.load(std::memory_order_acquire);
        lk.unlock();
        spin([&] { return news_.load(std::memory_order_acquire) != seen; });
        lk.lock();
        work_cv_.wait(lk, [&] { return index < allowed_ && can_take(); });
      }
      const std::size_t i = next_++;
      ChunkJob* job = job_;
      std::string& buffer = bufs_[i % slots_];
      ++busy_;
      lk.unlock();
      std::exception_ptr failed;
      try {
        job->format(i, buffer);
      } catch (...) {  // no room for the chunk: the calling thread meets it in order
        failed = std::current_exception();
      }
      lk.lock();
      failures_[i % slots_] = failed;
      done_[i % slots_] = 1;
      --busy_;
      dones_.fetch_add(1, std::memory_order_release);
      done_cv_.notify_all();
    }
  }
};

}  // namespace

void run_ordered(ChunkJob& job, std::size_t n, unsigned threads) {
  if (threads <= 1 || n <= 1) {
    std::string buffer;
    for (std::size_t i = 0; i < n; ++i) {
      job.format(i, buffer);
      job.emit(buffer);
    }
    return;
  }
  Pool::get().run(job, n, threads);
}

namespace {

// The whole pages of a stretch of memory given one advice (madvise), a few megabytes at a
// time: the system's work on them (making them, or giving them back) then runs on several
// threads.
class Advise final : public ChunkJob {
 public:
  static constexpr std::uintptr_t kPage = 4096;
  static constexpr std::size_t kChunk = std::size_t{4} << 20;

  Advise(void* p, std::size_t bytes, int advice) : advice_(advice) {
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    from_ = (start + kPage - 1) & ~(kPage - 1);
    to_ = std::max(from_, (start + bytes) & ~(kPage - 1));
  }
  std::size_t chunks() const { return (to_ - from_ + kChunk - 1) / kChunk; }
  void format(std::size_t i, std::string&) override {
    const std::uintptr_t a = from_ + i * kChunk;
    const std::uintptr_t b = std::min<std::uintptr_t>(to_, a + kChunk);
    ::madvise(reinterpret_cast<void*>(a), b - a, advice_);  // only advice: a refusal changes nothing
  }
  void emit(const std::string&) override {}

 private:
  int advice_;
  std::uintptr_t from_ = 0, to_ = 0;
};

void advise(void* p, std::size_t bytes, int advice) {
  Advise job(p, bytes, advice);
  run_ordered(job, job.chunks(), usable_cpus());
}

}  // namespace

}  // namespace io::detail

namespace io {

void take_in(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  detail::advise(p, bytes, MADV_POPULATE_WRITE);
#else
  (void)p, (void)bytes;
#endif
}

void give_back(void* p, std::size_t bytes) { detail::advise(p, bytes, MADV_DONTNEED); }

}  // namespace io

