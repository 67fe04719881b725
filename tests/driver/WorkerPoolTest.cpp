// The pool that computes the hours of a period side by side: every task runs once, on a slot of
// its own, and one thread means no thread started at all.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/WorkerPool.h"

namespace {

int threadsOfThisProcess() {
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  int n = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  closedir(d);
  return n;
}

TEST(WorkerPool, EveryTaskRunsOnceOnSomeSlot) {
  for (int32_t threads : {1, 2, 3, 8, kv::kMaxThreads}) {
    kv::WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (int32_t count : {0, 1, 5, 24, 100}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      std::vector<int32_t> slotOf(static_cast<size_t>(count), -1);
      auto task = [&](int32_t t, int32_t slot) {
        runs[static_cast<size_t>(t)] += 1;
        slotOf[static_cast<size_t>(t)] = slot;
      };
      pool.run(count, task);
      for (int32_t t = 0; t < count; ++t) {
        EXPECT_EQ(runs[static_cast<size_t>(t)].load(), 1) << threads << " threads, task " << t;
        EXPECT_GE(slotOf[static_cast<size_t>(t)], 0);
        EXPECT_LT(slotOf[static_cast<size_t>(t)], threads);
      }
    }
  }
}

TEST(WorkerPool, ASlotNeverRunsTwoTasksAtOnce) {
  kv::WorkerPool pool(6);
  std::vector<std::atomic<int>> inside(6);
  std::atomic<bool> overlap{false};
  auto task = [&](int32_t, int32_t slot) {
    if (inside[static_cast<size_t>(slot)].fetch_add(1) != 0) overlap = true;
    volatile double x = 0;
    for (int k = 0; k < 20000; ++k) x = x + k;
    inside[static_cast<size_t>(slot)].fetch_sub(1);
  };
  for (int rep = 0; rep < 50; ++rep) pool.run(24, task);
  EXPECT_FALSE(overlap.load());
}

TEST(WorkerPool, ResultsAreTakenInOrderAsSoonAsReady) {
  for (int32_t threads : {1, 2, 5, 15}) {
    kv::WorkerPool pool(threads);
    for (int rep = 0; rep < 20; ++rep) {
      constexpr int32_t kCount = 24;
      std::vector<std::atomic<int>> computed(kCount);
      std::vector<int32_t> order;
      bool readyWhenTaken = true;
      auto task = [&](int32_t t, int32_t) {
        volatile double x = 0;
        for (int k = 0; k < 1000 * ((t * 7) % 5 + 1); ++k) x = x + k;
        computed[static_cast<size_t>(t)] = 1;
      };
      auto then = [&](int32_t t) {
        if (computed[static_cast<size_t>(t)].load() != 1) readyWhenTaken = false;
        order.push_back(t);
      };
      pool.runInOrder(kCount, task, then);
      ASSERT_EQ(order.size(), static_cast<size_t>(kCount));
      for (int32_t t = 0; t < kCount; ++t) EXPECT_EQ(order[static_cast<size_t>(t)], t);
      EXPECT_TRUE(readyWhenTaken);
    }
  }
}

TEST(WorkerPool, AFailureInTheOrderedStepStopsTheBatch) {
  kv::WorkerPool pool(4);
  std::atomic<int> ran{0};
  std::vector<int32_t> taken;
  auto task = [&](int32_t, int32_t) { ran += 1; };
  auto then = [&](int32_t t) {
    taken.push_back(t);
    if (t == 3) throw std::runtime_error("write failed at hour 3");
  };
  EXPECT_THROW(pool.runInOrder(24, task, then), std::runtime_error);
  EXPECT_EQ(taken, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_LE(ran.load(), 24);
  // The pool is ready for the next batch.
  taken.clear();
  auto quiet = [&](int32_t t) { taken.push_back(t); };
  pool.runInOrder(3, task, quiet);
  EXPECT_EQ(taken, (std::vector<int32_t>{0, 1, 2}));
}

// begin, waitFor and end: the caller waits for the tasks one by one and does its own steps in
// between (the periods of a day), every task done when waited for; a task that throws makes the
// wait for it throw, and end returns with no task running, so the pool takes the next batch.
TEST(WorkerPool, TasksBegunAreWaitedForOneByOne) {
  for (int32_t threads : {1, 3, 15}) {
    SCOPED_TRACE(threads);
    kv::WorkerPool pool(threads);
    constexpr int32_t kCount = 24;
    std::vector<std::atomic<int>> computed(kCount);
    auto task = [&](int32_t t, int32_t) {
      volatile double x = 0;
      for (int k = 0; k < 500 * ((t * 5) % 7 + 1); ++k) x = x + k;
      computed[static_cast<size_t>(t)] = 1;
    };
    pool.begin(kCount, task, kCount);
    for (int32_t t = 0; t < kCount; ++t) {
      pool.waitFor(t);
      EXPECT_EQ(computed[static_cast<size_t>(t)].load(), 1) << t;
    }
    pool.end();
    pool.end();  // a second end changes nothing

    std::atomic<int> running{0};
    auto failing = [&](int32_t t, int32_t) {
      running += 1;
      if (t == 5) {
        running -= 1;
        throw std::runtime_error("hour 5");
      }
      running -= 1;
    };
    pool.begin(kCount, failing, kCount);
    for (int32_t t = 0; t < 5; ++t) pool.waitFor(t);
    EXPECT_THROW(pool.waitFor(5), std::runtime_error);
    pool.end();
    EXPECT_EQ(running.load(), 0);
    std::vector<int32_t> taken;
    auto quiet = [&](int32_t t) { taken.push_back(t); };
    pool.runInOrder(3, task, quiet);
    EXPECT_EQ(taken, (std::vector<int32_t>{0, 1, 2}));
  }
}

// The day's hours and the next day's share a window of places: after the places of waited
// tasks were handed to later ones, end still returns once the tasks in hand are done, and the
// pool takes the next batch.
TEST(WorkerPool, EndReturnsAfterThePlacesWereReused) {
  for (int32_t threads : {1, 4, 15}) {
    SCOPED_TRACE(threads);
    kv::WorkerPool pool(threads);
    constexpr int32_t kWindow = 48;
    std::vector<std::atomic<int>> runs(3 * kWindow);
    auto task = [&](int32_t t, int32_t) { runs[static_cast<size_t>(t)] += 1; };
    pool.begin(24, task, kWindow);
    pool.extend(48);
    for (int32_t t = 0; t < 24; ++t) pool.waitFor(t);
    pool.extend(72);  // tasks 48 .. 71 take the places of 0 .. 23
    for (int32_t t = 24; t < 30; ++t) pool.waitFor(t);
    pool.end();
    for (const auto& r : runs) EXPECT_LE(r.load(), 1);
    for (int32_t t = 0; t < 30; ++t) EXPECT_EQ(runs[static_cast<size_t>(t)].load(), 1) << t;
    std::vector<int32_t> taken;
    auto quiet = [&](int32_t t) { taken.push_back(t); };
    pool.runInOrder(3, task, quiet);
    EXPECT_EQ(taken, (std::vector<int32_t>{0, 1, 2}));
  }
}

// Between batches the workers sleep: a pool with nothing to do takes next to no processor time.
TEST(WorkerPool, IdleWorkersSleep) {
  kv::WorkerPool pool(8);
  auto task = [&](int32_t, int32_t) {};
  pool.run(100, task);
  auto cpu = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const long us = (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec +
                    u.ru_stime.tv_usec;
    return static_cast<double>(us);
  };
  const double before = cpu();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Seven workers spinning would take 2.1 s of processor time here.
  EXPECT_LT(cpu() - before, 30000.0);
}

TEST(WorkerPool, OneThreadStartsNoThread) {
  const int before = threadsOfThisProcess();
  ASSERT_GT(before, 0);
  {
    kv::WorkerPool pool(1);
    EXPECT_EQ(threadsOfThisProcess(), before);
    int sum = 0;
    auto task = [&](int32_t t, int32_t slot) { sum += t + 100 * slot; };
    pool.run(10, task);
    EXPECT_EQ(sum, 45);  // all on slot 0, the calling thread
  }
  kv::WorkerPool four(4);
  EXPECT_EQ(threadsOfThisProcess(), before + 3);
}

// After a failure no further task is handed out; those in hand end first.
TEST(WorkerPool, TaskFailureReachesTheCallerAfterTheTasksInHand) {
  kv::WorkerPool pool(4);
  std::vector<std::atomic<int>> ran(20);
  std::atomic<int> running{0};
  auto task = [&](int32_t t, int32_t) {
    running += 1;
    ran[static_cast<size_t>(t)] += 1;
    if (t == 7) throw std::runtime_error("hour 7");
    running -= 1;
  };
  EXPECT_THROW(pool.run(20, task), std::runtime_error);
  EXPECT_EQ(running.load(), 1);  // only the failed task did not finish
  for (int32_t t = 0; t <= 7; ++t) EXPECT_EQ(ran[static_cast<size_t>(t)].load(), 1) << t;
  for (const auto& r : ran) EXPECT_LE(r.load(), 1);
  // The pool goes on working afterwards.
  std::atomic<int> again{0};
  auto quiet = [&](int32_t, int32_t) { again += 1; };
  pool.run(5, quiet);
  EXPECT_EQ(again.load(), 5);
}

TEST(WorkerPool, ThreadCountFromOptionEnvironmentOrProcessors) {
  struct Case {
    const char* option;
    const char* environment;
    int32_t threads;  // 0: refused
  };
  const Case cases[] = {
      {"1", nullptr, 1}, {"8", "3", 8},        {nullptr, "3", 3},  {"100", nullptr, 24},
      {"0", nullptr, 0}, {"-2", nullptr, 0},   {"4x", nullptr, 0}, {"", nullptr, 0},
      {nullptr, "0", 0}, {nullptr, "many", 0}, {"2", "many", 2},
  };
  for (const Case& c : cases) {
    const char* error = nullptr;
    const int32_t n = kv::chooseThreadCount(c.option, c.environment, &error);
    const std::string what = std::string(c.option ? c.option : "(none)") + " / " +
                             (c.environment ? c.environment : "(none)");
    EXPECT_EQ(n, c.threads) << what;
    EXPECT_EQ(error != nullptr, c.threads == 0) << what;
  }
  const char* error = nullptr;
  const int32_t n = kv::chooseThreadCount(nullptr, nullptr, &error);
  EXPECT_EQ(error, nullptr);
  EXPECT_GE(n, 1);
  EXPECT_LE(n, kv::kMaxThreads);
  EXPECT_EQ(kv::chooseThreadCount(nullptr, "", &error), n);  // an empty variable is not set
}

}  // namespace
