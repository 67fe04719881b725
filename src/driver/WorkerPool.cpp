#include "driver/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "records/Stop.h"

namespace kv {

namespace {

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
  if (environment != nullptr && *environment != '\0') {
    const int32_t n = parseCount(environment);
    if (n == 0) *error = "KESTRAVON_THREADS needs a whole number from 1 on";
    return n;
  }
  const int32_t n = processorsAvailable();
  return n > kMaxThreads ? kMaxThreads : n;
}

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // The jthreads join as they are destroyed.
}

void WorkerPool::runOne(int32_t t, int32_t slot) {
  std::exception_ptr failure;
  try {
    fn_(task_, t, slot);
  } catch (...) {
    failure = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (failure && !failure_) failure_ = failure;
  done_tasks_[static_cast<size_t>(t)] = 1;
  done_.notify_all();
}

void WorkerPool::work(int32_t slot) {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
    if (stop_) return;
    seen = generation_;
    while (next_ < count_) {
      const int32_t t = next_++;
      lock.unlock();
      runOne(t, slot);
      lock.lock();
    }
    if (--pending_ == 0) done_.notify_all();
  }
}

void WorkerPool::runTasks(int32_t count, TaskFn fn, void* task, ThenFn then, void* thenArg) {
  if (workers_.empty()) {
    for (int32_t t = 0; t < count; ++t) {
      fn(task, t, 0);
      if (then != nullptr) then(thenArg, t);
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = fn;
    task_ = task;
    count_ = count;
    next_ = 0;
    pending_ = static_cast<int32_t>(workers_.size());
    failure_ = nullptr;
    if (done_tasks_.size() < static_cast<size_t>(count))
      done_tasks_.resize(static_cast<size_t>(count));
    std::fill(done_tasks_.begin(), done_tasks_.begin() + count, uint8_t{0});
    ++generation_;
  }
  wake_.notify_all();
  std::exception_ptr failure;
  std::unique_lock<std::mutex> lock(mutex_);
  for (int32_t t = 0; t < count && !failure_ && !failure; ++t) {
    // Until task t has returned, take the next task not yet handed out, if any.
    while (done_tasks_[static_cast<size_t>(t)] == 0) {
      if (next_ < count_) {
        const int32_t mine = next_++;
        lock.unlock();
        runOne(mine, 0);
        lock.lock();
      } else {
        done_.wait(lock);
      }
    }
    if (then == nullptr || failure_) continue;
    lock.unlock();
    try {
      then(thenArg, t);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
  }
  // No more tasks are handed out; those in hand end.
  next_ = count_;
  done_.wait(lock, [&] { return pending_ == 0; });
  if (!failure) failure = failure_;
  failure_ = nullptr;
  lock.unlock();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kv
