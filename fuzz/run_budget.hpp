// A budget for one query run of the execute target. The engine cannot stop
// a running query, but it turns std::bad_alloc into an "out of memory" error
// and rolls the query back. So this file replaces the global allocation
// functions: while a run is armed (on the thread that runs it), the
// allocation that goes beyond the run's count of allocations or its live
// bytes, or the first one after its time is up (a watchdog thread says
// when), throws std::bad_alloc. The query then fails like one that ran out
// of memory, and the target checks that it left the graph as it was, so the
// cut also tests the engine's out-of-memory paths. The count and byte limits
// are deterministic, so a cut input replays; only the time limit, for work
// that allocates little, depends on the machine. Once cut, the run has no
// byte or time limit and another full count of allocations, so the rollback
// can allocate. Whatever a cut does not stop is a hang for libFuzzer's
// -timeout.
//
// It defines the replaceable operator new/delete, so exactly one source
// file of a program includes it. They call malloc and free: ASan still sees
// every allocation, but no longer tells new/delete from malloc/free.
#pragma once

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

namespace quarl::fuzz::budget {

inline constexpr std::uint64_t kAllocations = 400000;
inline constexpr std::size_t kBytes = std::size_t(128) << 20;
inline constexpr std::chrono::milliseconds kTime{250};

namespace detail {

inline thread_local bool armed = false;
inline bool cut = false;
inline bool grace = false;  // cut once: only the count limits the rest
inline std::uint64_t left = 0;
inline std::size_t base_bytes = 0;
inline std::uint32_t until_bytes_check = 0;
inline std::atomic<bool> time_up{false};

// Sets time_up when a run outlives its time. One thread for the process,
// never joined (it is left running at exit).
class Watchdog {
 public:
  static Watchdog& get() {
    static Watchdog* w = new Watchdog;
    return *w;
  }
  void start(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> l(m_);
    ++run_;
    deadline_ = std::chrono::steady_clock::now() + limit;
    active_ = true;
    cv_.notify_one();
  }
  // After stop() returns, time_up is not set for the stopped run.
  void stop() {
    std::lock_guard<std::mutex> l(m_);
    active_ = false;
  }

 private:
  Watchdog() { std::thread([this] { loop(); }).detach(); }
  void loop() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
      cv_.wait(l, [&] { return active_; });
      const std::uint64_t run = run_;
      auto over = [&] { return !active_ || run_ != run; };
      if (!cv_.wait_until(l, deadline_, over)) {
        time_up.store(true, std::memory_order_relaxed);
        cv_.wait(l, over);
      }
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::uint64_t run_ = 0;
  bool active_ = false;
  std::chrono::steady_clock::time_point deadline_;
};

[[noreturn]] inline void cut_now() {
  cut = true;
  grace = true;
  left = kAllocations;
  throw std::bad_alloc();
}

inline void charge(std::size_t n) {
  if (--left == 0) cut_now();
  if (grace) return;
  if (time_up.load(std::memory_order_relaxed)) cut_now();
  // The sanitizer's count of live bytes: asked now and then, and before
  // every large allocation.
  if (n >= (std::size_t(1) << 20) || --until_bytes_check == 0) {
    until_bytes_check = 4096;
    if (__sanitizer_get_current_allocated_bytes() + n > base_bytes + kBytes) cut_now();
  }
}

inline void* allocate(std::size_t n) {
  if (armed) charge(n);
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

inline void* allocate_aligned(std::size_t n, std::align_val_t a) {
  if (armed) charge(n);
  void* p = nullptr;
  std::size_t align = static_cast<std::size_t>(a);
  if (align < sizeof(void*)) align = sizeof(void*);
  if (posix_memalign(&p, align, n ? n : 1) != 0) throw std::bad_alloc();
  return p;
}

}  // namespace detail

// Arms the budget for one run on the calling thread; cut() tells whether
// the run was cut.
class Armed {
 public:
  Armed() {
    using namespace detail;
    cut = false;
    grace = false;
    left = kAllocations;
    until_bytes_check = 4096;
    base_bytes = __sanitizer_get_current_allocated_bytes();
    time_up.store(false, std::memory_order_relaxed);
    Watchdog::get().start(kTime);
    armed = true;
  }
  ~Armed() { disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;

  // Ends the run's budget; true when it was cut.
  bool disarm() {
    if (detail::armed) {
      detail::armed = false;
      detail::Watchdog::get().stop();
    }
    return detail::cut;
  }
};

}  // namespace quarl::fuzz::budget

void* operator new(std::size_t n) { return quarl::fuzz::budget::detail::allocate(n); }
void* operator new[](std::size_t n) { return quarl::fuzz::budget::detail::allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return quarl::fuzz::budget::detail::allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) {
  return quarl::fuzz::budget::detail::allocate_aligned(n, a);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return quarl::fuzz::budget::detail::allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return quarl::fuzz::budget::detail::allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return quarl::fuzz::budget::detail::allocate_aligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  try {
    return quarl::fuzz::budget::detail::allocate_aligned(n, a);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
