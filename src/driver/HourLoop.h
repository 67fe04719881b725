#pragma once
// The hour loop of a period: each hour as a value, computed on the calling thread or, with more
// than one thread, side by side with the other hours in flight (those of the period; on the
// meteorology file path those of the day and of the next day, whose record is read ahead), and
// each hour's turn in hour order: its sums, records and pages, exactly as hour by hour.
#include <array>
#include <cstdint>
#include <string>

#include "dispersion/HourlyConcentrations.h"
#include "driver/WorkerPool.h"
#include "records/MetRecords.h"
#include "records/RecordFile.h"
#include "run/Hour.h"
#include "run/Run.h"

namespace kv {

struct HourLoop;

// A worker's task: hour t of the hours in flight, in its place.
struct ComputeAhead {
  const Run* run;
  HourLoop* loop;
  void operator()(int32_t t, int32_t thread) const;
};

// The hour loop's companions: the dispersion's tables and, with more than one thread, the pool
// that computes hours side by side, with the hours in flight as values: those of the period, or
// on the meteorology file path those of every period of the day and of the next day, whose
// record is read ahead (`dayWindow`). Hour t of a batch has place t % kWindow.
struct HourLoop {
  static constexpr int32_t kWindow = 2 * kHoursPerDay;
  HourLoop(DispersionWork& w, WorkerPool* p) : work(w), pool(p) {}
  DispersionWork& work;
  WorkerPool* pool;  // null when the run has one thread
  std::array<Hour, kWindow> ahead{};
  Hour check{};               // an hour made again to compare with one made ahead
  EmissionRates cardRates{};  // the sources' card rates, which every hour made ahead takes
  ComputeAhead compute{};
  bool open = false;     // the pool has a batch of the days' hours
  int32_t handed = 0;    // hours of the batch handed to the pool
  int32_t nextTurn = 0;  // the first of them that has not had its turn
  // The next day's record, read ahead, or how reading it ended; and its hours, when they could
  // be made, handed to the pool from `nextFirst` on.
  enum class Read { kNone, kRecord, kEnd, kFault } next = Read::kNone;
  RecordBuffer nextBuffer{kMetDayBytes};
  MetDayRecord nextRecord{};
  std::string nextFault;
  DayMet nextDay{};
  int32_t nextFirst = 0, nextCount = 0;
  // With hourly emissions, each hour's record is read ahead with the hour: how the read ended,
  // by place, and the fault that ended the reading, if one did.
  enum class Emission : uint8_t { kRecord, kEnd, kFault };
  std::array<Emission, kWindow> emission{};
  bool emissionsOpened = false, emissionsEnded = false;
  std::string emissionFault;
  // The emission records of hours made ahead and not taken, for the hours made in their place.
  struct KeptRecord {
    EmissionRates rates;
    int32_t date, record;
    Emission read;
  };
  std::array<KeptRecord, kHoursPerDay> kept{};

  static size_t place(int32_t t) { return static_cast<size_t>(t % kWindow); }
};

// The pool's hours end with the loop: a stop in a turn leaves none of them running.
struct EndOfHours {
  WorkerPool* pool;
  ~EndOfHours() {
    if (pool != nullptr) pool->end();
  }
};

// From one averaging period of the day to the next, as runDays steps: a period that would start
// past hour 24 starts in the early hours of the same day record.
void nextPeriodStart(RunClock& clk);

// The period's hours, from IPSTRT to IPEND, each in its turn.
void runPeriodHours(Run& run, HourLoop& loop);

// The day's record for startDay: the one read ahead, or how reading it ended, in its place; else
// read now.
void takeDayRecord(Run& run, HourLoop& loop);

}  // namespace kv
