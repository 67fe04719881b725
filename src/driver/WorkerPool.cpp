#include "driver/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <stdexcept>

#include "records/Stop.h"

namespace kv {

namespace {

// Counts the processors in this process's affinity mask, so a run confined to 4 processors gets 4;
// a failed query gives 1.
int32_t processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? n : 1;
}

// A whole number from 1 on, or 0.
int32_t parseCount(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Trailing text and values too large for a long are refused, not cut: "4x" gives 0, while "100"
  // is capped to 24.
  if (errno != 0 || *end != '\0' || v < 1) return 0;
  return v > kMaxThreads ? kMaxThreads : static_cast<int32_t>(v);
}

}  // namespace

int32_t chooseThreadCount(const char* option, const char* environment, const char** error) {
  *error = nullptr;
  if (option != nullptr) {
    const int32_t n = parseCount(option);
    if (n == 0) *error = "--threads needs a whole number from 1 on";
    return n;
  }
  // An empty variable counts as unset, but an empty --threads value is an error.
  if (environment != nullptr && *environment != '\0') {
    const int32_t n = parseCount(environment);
    if (n == 0) *error = "KESTRAVON_THREADS needs a whole number from 1 on";
    return n;
  }
  const int32_t n = processorsAvailable();
  return n > kMaxThreads ? kMaxThreads : n;
}

namespace {

// How long a wait spins before it sleeps: long enough to catch an hour finishing a moment later
// without a sleep and a wake, short enough that a thread with nothing to do soon gives its
// processor back.
constexpr auto kSpin = std::chrono::microseconds(20);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Spins until ready() or kSpin has passed; returns ready().
template <class Ready>
bool spinFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (ready()) return true;
      pause();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace

WorkerPool::WorkerPool(int32_t threads) {
  const int32_t workers = (threads > kMaxThreads ? kMaxThreads : threads) - 1;
  if (workers <= 0) return;
  workers_.reserve(static_cast<size_t>(workers));
  // The workers start with the stop signals blocked, so that the signal reaches the run's thread
  // and interrupts what it waits for.
  const StopSignalsBlocked blocked;
  for (int32_t slot = 1; slot <= workers; ++slot)
    workers_.emplace_back([this, slot] { work(slot); });
}

WorkerPool::~WorkerPool() {
  stop_ = true;
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
  // The jthreads join as they are destroyed.
}

bool WorkerPool::take(int32_t last, int32_t& t) {
  uint64_t r = range_.load();
  for (;;) {
    const auto next = static_cast<int32_t>(r & 0xffffffffu);
    const auto count = static_cast<int32_t>(r >> 32);
    if (next >= count || next > last) return false;
    if (range_.compare_exchange_weak(r, r + 1)) {
      t = next;
      return true;
    }
  }
}

void WorkerPool::setCount(int32_t count) {
  uint64_t r = range_.load();
  for (;;) {
    const uint64_t next = r & 0xffffffffu;
    const uint64_t c = std::max<uint64_t>(next, static_cast<uint64_t>(count));
    if (range_.compare_exchange_weak(r, (c << 32) | next)) return;
  }
}

void WorkerPool::wakeWorker() {
  if (sleepers_.load() == 0) return;
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_one();
}

void WorkerPool::runOne(int32_t t, int32_t slot) {
  std::exception_ptr failure;
  try {
    fn_(task_, t, slot);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // After a failure no further task is handed out.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = failure;
    setCount(0);
    state(t) = kFailed;
  } else {
    state(t) = kDone;
  }
  if (callerWaiting_.load()) {
    { std::lock_guard<std::mutex> lock(mutex_); }
    done_.notify_all();
  }
}

// A worker takes the next task whenever there is one, spins a moment when there is none, and
// then sleeps.
void WorkerPool::work(int32_t slot) {
  const auto available = [&] { return stop_.load() || next() < count(); };
  for (;;) {
    int32_t t = 0;
    if (take(INT32_MAX, t)) {
      // Each worker that takes a task wakes one more while tasks are left, so the wakes of a
      // new batch spread over the workers instead of holding up the run's thread.
      if (next() < count()) wakeWorker();
      runOne(t, slot);
      continue;
    }
    if (!spinFor(available)) {
      std::unique_lock<std::mutex> lock(mutex_);
      sleepers_ += 1;
      wake_.wait(lock, available);
      sleepers_ -= 1;
    }
    if (stop_) return;
  }
}

void WorkerPool::await(int32_t t) {
  const auto ready = [&] { return state(t).load() != kPending || t >= count(); };
  if (spinFor(ready)) return;
  std::unique_lock<std::mutex> lock(mutex_);
  callerWaiting_ = true;
  done_.wait(lock, ready);
  callerWaiting_ = false;
}

void WorkerPool::beginTasks(int32_t count, TaskFn fn, void* task, int32_t window) {
  fn_ = fn;
  task_ = task;
  window_ = std::max({window, count, 1});
  if (statesSize_ < static_cast<size_t>(window_)) {
    statesSize_ = static_cast<size_t>(window_);
    states_ = std::make_unique<std::atomic<uint8_t>[]>(statesSize_);
  }
  for (int32_t k = 0; k < window_; ++k) state(k) = kPending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = nullptr;
  }
  active_ = true;
  highest_ = count;
  range_ = static_cast<uint64_t>(count) << 32;
  wakeWorker();
}

void WorkerPool::extend(int32_t count) {
  {
    // After a failure nothing more is handed out; the next wait reports it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) return;
  }
  for (int32_t t = this->count(); t < count; ++t) state(t) = kPending;
  highest_ = std::max(highest_, count);
  setCount(count);
  wakeWorker();
}

void WorkerPool::waitFor(int32_t t) {
  for (;;) {
    if (t < count()) {
      const uint8_t s = state(t).load();
      if (s == kDone) return;
      if (s == kFailed) break;
      // Until task t is done, the caller takes the next task not yet handed out when it is t or
      // an earlier one, or when enough tasks wait that every worker still has one while the
      // caller computes: otherwise a later task would hold up the turn that waits for t while
      // the workers run dry.
      const auto workers = static_cast<int32_t>(workers_.size());
      const int32_t last = count() - next() > workers ? INT32_MAX : t;
      int32_t mine = 0;
      if (take(last, mine)) {
        runOne(mine, 0);
        continue;
      }
      await(t);
      continue;
    }
    break;  // a failure stopped the handing out before task t
  }
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure = failure_;
    failure_ = nullptr;
  }
  if (!failure) throw std::logic_error("worker pool: wait for a task that was not handed out");
  std::rethrow_exception(failure);
}

void WorkerPool::end() noexcept {
  if (!active_) return;
  // Nothing more is handed out. The tasks in hand are below next; those more than a window
  // below the highest count were waited for, and their places may hold later tasks.
  setCount(0);
  const int32_t handed = next();
  for (int32_t t = std::max(0, highest_ - window_); t < handed; ++t) await(t);
  active_ = false;
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = nullptr;
}

void WorkerPool::runTasks(int32_t count, TaskFn fn, void* task, ThenFn then, void* thenArg) {
  beginTasks(count, fn, task, count);
  std::exception_ptr failure;
  try {
    for (int32_t t = 0; t < count; ++t) {
      waitFor(t);
      if (then != nullptr) then(thenArg, t);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  end();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kv
