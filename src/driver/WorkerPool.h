#pragma once
// A small pool of threads that sleep until the run hands them work: the hours in flight (a day's
// and the next day's) are computed side by side, and the hour loop then takes their results in
// hour order. Hours are handed out through one atomic word, and a wait spins a moment before it
// sleeps. It lives with the driver because only the loops know which work is independent; the
// computation of an hour knows nothing of threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

// The most threads a run uses.
constexpr int32_t kMaxThreads = 24;

// The thread count of a run: `option` (from --threads) when it is given, else the environment's
// KESTRAVON_THREADS, else the number of processors this process may run on. Returns 0 and sets
// `error` when a given value is not a whole number from 1 on; larger counts than kMaxThreads
// are taken as kMaxThreads.
int32_t chooseThreadCount(const char* option, const char* environment, const char** error);

class WorkerPool {
 public:
  // threads - 1 workers are started; with 1 none is, and all work runs on the calling thread.
  explicit WorkerPool(int32_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int32_t threads() const { return static_cast<int32_t>(workers_.size()) + 1; }

  // Calls task(t, slot) for t = 0 .. count - 1, spread over the calling thread (slot 0) and the
  // workers (slots 1 ..), and returns when all calls have returned. Tasks are handed out in
  // increasing order of t; a slot's calls never overlap. After a task throws no further task is
  // handed out, and its exception is thrown here once the tasks in hand have ended.
  template <class Task>
  void run(int32_t count, Task& task) {
    runTasks(count, &callTask<Task>, &task, nullptr, nullptr);
  }

  // The same, and on the calling thread then(t) for t = 0 .. count - 1 in this order, each as
  // soon as task t has returned, while the workers go on with later tasks; the calling thread
  // computes tasks itself only while the next one to take is not ready. An exception from
  // then() stops the handing out of tasks and is thrown once the tasks in hand have ended.
  template <class Task, class Then>
  void runInOrder(int32_t count, Task& task, Then& then) {
    runTasks(count, &callTask<Task>, &task, &callThen<Then>, &then);
  }

  // The same in steps, for a caller that does more between the tasks than then() would: begin
  // hands tasks 0 .. count - 1 to the workers and returns at once (`task` must live until end);
  // extend adds tasks up to count - 1 to those handed out; waitFor(t) returns once task t has
  // returned, the calling thread meanwhile computing the tasks up to t not yet handed out (and
  // later ones only while more tasks wait than there are workers), and throws the exception of
  // a task that threw; end hands out no further task and returns when those in
  // hand have ended (also after an exception; it never throws). At most `window` tasks may be
  // begun and not yet waited for (their places are reused); a begin needs its end before the
  // next begin.
  template <class Task>
  void begin(int32_t count, Task& task, int32_t window) {
    beginTasks(count, &callTask<Task>, &task, window);
  }
  void extend(int32_t count);
  // Whether task t has been handed out and has returned (begun and not yet ended).
  bool finished(int32_t t) { return t < count() && state(t).load() == kDone; }
  void waitFor(int32_t t);
  void end() noexcept;

 private:
  using TaskFn = void (*)(void*, int32_t, int32_t);
  using ThenFn = void (*)(void*, int32_t);
  template <class Task>
  static void callTask(void* task, int32_t t, int32_t slot) {
    (*static_cast<Task*>(task))(t, slot);
  }
  template <class Then>
  static void callThen(void* then, int32_t t) {
    (*static_cast<Then*>(then))(t);
  }
  void runTasks(int32_t count, TaskFn fn, void* task, ThenFn then, void* thenArg);
  void beginTasks(int32_t count, TaskFn fn, void* task, int32_t window);
  std::atomic<uint8_t>& state(int32_t t) { return states_[static_cast<size_t>(t % window_)]; }
  void work(int32_t slot);
  // Takes the next task not yet handed out, if it is at most `last`.
  bool take(int32_t last, int32_t& t);
  // Sets the count of tasks to hand out (never below those handed out already).
  void setCount(int32_t count);
  int32_t count() const { return static_cast<int32_t>(range_.load() >> 32); }
  int32_t next() const { return static_cast<int32_t>(range_.load() & 0xffffffffu); }
  // Runs task t on `slot` and marks it done or failed.
  void runOne(int32_t t, int32_t slot);
  // Returns once task t is no longer pending or is never to be handed out; spins briefly first.
  void await(int32_t t);
  // Wakes a sleeping worker, if any, when there are tasks to take.
  void wakeWorker();

  // The calling thread and the workers meet through atomics; the mutex and the condition
  // variables are for sleeping only, after a short spin.
  std::mutex mutex_;
  std::condition_variable wake_;  // workers sleep here until there is a task to take
  std::condition_variable done_;  // the caller sleeps here until the task it waits for is done
  std::atomic<bool> stop_{false};
  std::atomic<int32_t> sleepers_{0};        // workers asleep on wake_
  std::atomic<bool> callerWaiting_{false};  // the caller asleep on done_
  TaskFn fn_ = nullptr;
  void* task_ = nullptr;
  // The tasks to hand out: their count in the high 32 bits, the next one in the low 32 bits.
  std::atomic<uint64_t> range_{0};
  int32_t window_ = 1;   // places of the tasks' states: task t has place t % window_
  int32_t highest_ = 0;  // the highest count of tasks since begin
  bool active_ = false;  // between begin and end
  // How each task in its place stands (grows, never shrinks).
  static constexpr uint8_t kPending = 0, kDone = 1, kFailed = 2;
  std::unique_ptr<std::atomic<uint8_t>[]> states_;
  size_t statesSize_ = 0;
  std::exception_ptr failure_;  // under mutex_
  std::vector<std::jthread> workers_;
};

}  // namespace kv
