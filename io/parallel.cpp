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

// Looks, without holding any lock, until `ready()` or for kSpin.
template <class F>
void spin(F&& ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (unsigned k = 1;; ++k) {
    if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (k % 64 == 0 && std::chrono::steady_clock::now() >= until) return;
  }
}

// The pool and the job in progress, changed under `m_`. What a waiting thread looks at while
// it spins (is there a chunk to take, is the chunk wanted formatted) is atomic, so that it
// can look without the lock and take the lock only when there is something for it: a
// thread that took the lock at every change would make the others wait for it. Made at
// first use and never destroyed: its workers wait for the next job until the process ends.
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
    const std::size_t slots = threads * kAheadPerThread;
    if (bufs_.size() < slots) bufs_.resize(slots);
    for (std::size_t k = 0; k < slots; ++k) done_[k].store(0, std::memory_order_relaxed);
    failures_.assign(slots, nullptr);
    slots_.store(slots, std::memory_order_relaxed);
    next_.store(0, std::memory_order_relaxed);
    emitted_.store(0, std::memory_order_relaxed);
    limit_.store(n, std::memory_order_relaxed);
    allowed_.store(threads - 1, std::memory_order_relaxed);
    job_.store(&job, std::memory_order_release);
    work_cv_.notify_all();
    try {
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t slot = i % slots;
        while (!done_[slot].load(std::memory_order_relaxed)) {
          if (can_take()) {  // the chunk wanted, or one after it, formatted here meanwhile
            const std::size_t j = next_.fetch_add(1, std::memory_order_relaxed);
            lk.unlock();
            job.format(j, bufs_[j % slots]);
            lk.lock();
            done_[j % slots].store(1, std::memory_order_relaxed);
            continue;
          }
          // nothing to format here: the chunk wanted is being formatted
          lk.unlock();
          spin([&] { return done_[slot].load(std::memory_order_relaxed) != 0 || can_take(); });
          lk.lock();
          if (!done_[slot].load(std::memory_order_relaxed) && !can_take()) done_cv_.wait(lk);
        }
        if (failures_[slot]) {
          std::exception_ptr failed = failures_[slot];
          failures_[slot] = nullptr;
          std::rethrow_exception(failed);
        }
        lk.unlock();
        job.emit(bufs_[slot]);
        lk.lock();
        done_[slot].store(0, std::memory_order_relaxed);
        emitted_.fetch_add(1, std::memory_order_relaxed);
        // one buffer handed back: one more chunk may start, for one worker of the job (all
        // are woken when the pool holds workers that do not take part in it)
        if (allowed_.load(std::memory_order_relaxed) == workers_.size()) work_cv_.notify_one();
        else work_cv_.notify_all();
      }
    } catch (...) {
      if (!lk.owns_lock()) lk.lock();
      limit_.store(next_.load(std::memory_order_relaxed), std::memory_order_relaxed);  // no chunk is started after the failure
      done_cv_.wait(lk, [this] { return busy_ == 0; });
      end_job();
      throw;
    }
    end_job();
  }

 private:
  static constexpr std::size_t kMaxSlots = kMaxThreads * kAheadPerThread;

  std::mutex m_;
  std::condition_variable work_cv_, done_cv_;
  std::vector<std::thread> workers_;
  std::atomic<ChunkJob*> job_{nullptr};
  std::atomic<std::size_t> limit_{0};    // chunks of the job that may be started
  std::atomic<std::size_t> next_{0};     // the next chunk to start
  std::atomic<std::size_t> emitted_{0};  // chunks handed back
  std::atomic<std::size_t> slots_{0};    // buffers: chunk i in bufs_[i % slots_]
  std::vector<std::string> bufs_;
  std::atomic<unsigned char> done_[kMaxSlots] = {};  // per buffer: its chunk is formatted
  std::vector<std::exception_ptr> failures_;         // per buffer: what formatting its chunk threw
  unsigned busy_ = 0;                                // workers formatting a chunk
  std::atomic<unsigned> allowed_{0};                 // workers 0 .. allowed_-1 take part in the job

  // Whether a chunk can be started: read under the lock to take it, and without it by a
  // thread that looks whether taking the lock is worth it.
  bool can_take() const {
    const std::size_t next = next_.load(std::memory_order_relaxed);
    return job_.load(std::memory_order_relaxed) && next < limit_.load(std::memory_order_relaxed) &&
           next < emitted_.load(std::memory_order_relaxed) + slots_.load(std::memory_order_relaxed);
  }
  bool mine(unsigned index) const { return index < allowed_.load(std::memory_order_relaxed) && can_take(); }
  void end_job() {
    job_.store(nullptr, std::memory_order_relaxed);
    allowed_.store(0, std::memory_order_relaxed);
  }

  void work(unsigned index) {
    std::unique_lock lk(m_);
    for (;;) {
      if (!mine(index)) {
        lk.unlock();
        spin([&] { return mine(index); });
        lk.lock();
        work_cv_.wait(lk, [&] { return mine(index); });
      }
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      ChunkJob* job = job_.load(std::memory_order_relaxed);
      const std::size_t slot = i % slots_.load(std::memory_order_relaxed);
      std::string& buffer = bufs_[slot];
      ++busy_;
      lk.unlock();
      std::exception_ptr failed;
      try {
        job->format(i, buffer);
      } catch (...) {  // no room for the chunk: the calling thread meets it in order
        failed = std::current_exception();
      }
      lk.lock();
      failures_[slot] = failed;
      done_[slot].store(1, std::memory_order_relaxed);
      --busy_;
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

