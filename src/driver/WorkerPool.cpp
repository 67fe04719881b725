#include "driver/WorkerPool.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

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
  --running_;
  state(t) = failure ? kFailed : kDone;
  // After a failure no further task is handed out.
  if (failure) {
    if (!failure_) failure_ = failure;
    next_ = count_;
  }
  done_.notify_all();
}

// A worker takes the next task whenever there is one and sleeps otherwise.
void WorkerPool::work(int32_t slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || next_ < count_; });
    if (stop_) return;
    const int32_t t = next_++;
    ++running_;
    lock.unlock();
    runOne(t, slot);
    lock.lock();
  }
}

void WorkerPool::beginTasks(int32_t count, TaskFn fn, void* task, int32_t window) {
  std::lock_guard<std::mutex> lock(mutex_);
  fn_ = fn;
  task_ = task;
  window_ = std::max({window, count, 1});
  if (done_tasks_.size() < static_cast<size_t>(window_)) {
    done_tasks_.resize(static_cast<size_t>(window_));
  }
  std::fill(done_tasks_.begin(), done_tasks_.begin() + window_, kPending);
  next_ = 0;
  running_ = 0;
  failure_ = nullptr;
  active_ = true;
  count_ = count;
  wake_.notify_all();
}

void WorkerPool::extend(int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a failure nothing more is handed out; the next wait reports it.
  if (failure_) return;
  for (int32_t t = count_; t < count; ++t) state(t) = kPending;
  count_ = count;
  wake_.notify_all();
}

void WorkerPool::waitFor(int32_t t) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Until task t has returned, take the next task not yet handed out, if any.
  while (t < count_ && state(t) == kPending) {
    if (next_ < count_) {
      const int32_t mine = next_++;
      ++running_;
      lock.unlock();
      runOne(mine, 0);
      lock.lock();
    } else if (running_ == 0) {
      break;  // a failure stopped the handing out before task t
    } else {
      done_.wait(lock);
    }
  }
  if (t < count_ && state(t) == kDone) return;
  std::exception_ptr failure = failure_;
  failure_ = nullptr;
  lock.unlock();
  if (!failure) throw std::logic_error("worker pool: wait for a task that was not handed out");
  std::rethrow_exception(failure);
}

void WorkerPool::end() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!active_) return;
  next_ = count_;
  done_.wait(lock, [&] { return running_ == 0; });
  active_ = false;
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
