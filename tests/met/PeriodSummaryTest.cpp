#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "met/PeriodSummary.h"
#include "support/ReportLines.h"

namespace {

using kvtest::Cols;
using kvtest::runOnDeck;
using kvtest::splitLines;

TEST(ResultantDirection, EveryRowAndColumnOfTheTable) {
  struct Case {
    float X, Y, want;
  } cases[] = {
      {0.0f, 0.0f, 0.0f},      // only the zero vector gives 0
      {0.0f, 2.0f, 360.0f},    // northward: 360, not 0
      {0.0f, -2.0f, 180.0f},   // due south
      {3.0f, 0.0f, 90.0f},     //
      {-3.0f, 0.0f, 270.0f},   //
      {1.0f, 1.0f, 45.0f},     // atan(1) x 57.29578 = 45.000001
      {1.0f, -1.0f, 135.0f},   // -45 + 180
      {-1.0f, -1.0f, 225.0f},  // 45 + 180
      {-1.0f, 1.0f, 315.0f},   // -45 + 360
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(kv::resultantDirection(k.X, k.Y), k.want, 1e-4f) << k.X << " " << k.Y;
  }
  // A tiny east component under a southward vector stays just below 180; a tiny west one just
  // above it (atan(1e-6) = 5.7E-5 deg).
  EXPECT_LT(kv::resultantDirection(1e-6f, -1.0f), 180.0f);
  EXPECT_GT(kv::resultantDirection(1e-6f, -1.0f), 179.9999f);
  EXPECT_GT(kv::resultantDirection(-1e-6f, -1.0f), 180.0f);
  EXPECT_EQ(kv::resultantDirection(0.0f, 1e-30f), 360.0f);
}

struct Hour {
  float theta, speed, temp;
  int32_t cls;
};

// Runs a period summary over the hours given (slot k + 1 holds hour k) and returns its lines.
std::vector<std::string> summarise(const std::vector<Hour>& hours, kv::Run* keep = nullptr) {
  auto c = runOnDeck("", [&](kv::Run& run) {
    run.clock.NAVG = static_cast<int32_t>(hours.size());
    kv::startPeriodSummary(run);
    for (size_t k = 0; k < hours.size(); ++k) {
      const int32_t h = static_cast<int32_t>(k) + 1;
      run.day.THETA(h) = hours[k].theta;
      run.day.QU(h) = hours[k].speed;
      run.day.TEMP(h) = hours[k].temp;
      run.day.IKST(h) = hours[k].cls;
      kv::addHourToSummary(run, h);
    }
    kv::printPeriodSummary(run);
    if (keep) {
      keep->met.means = run.met.means;
      keep->met = run.met;
    }
  });
  EXPECT_EQ(c.status, 0);
  return splitLines(c.bytes);
}

std::vector<std::string> block(const char* wd, const char* rspd, const char* ua, const char* ta,
                               const char* persis, const char* kst) {
  return {"",
          "RESULTANT MET CONDITIONS",
          "",
          Cols()
              .at(3, std::string("WIND DIRECTION=") + wd)
              .at(36, std::string("RESULTANT WIND SPEED=") + rspd),
          Cols()
              .at(3, std::string("AVERAGE WIND SPEED=") + ua)
              .at(36, std::string("AVERAGE TEMP=") + ta),
          Cols()
              .at(3, std::string("WIND PERSISTENCE=") + persis)
              .at(36, std::string("MODAL STABILITY=") + kst)};
}

TEST(PeriodSummary, OneHourFromNorth) {
  // A direction of 0 has SIN 0 and COS 1: the vector points north and prints as 360.
  EXPECT_EQ(summarise({{0.0f, 3.0f, 290.0f, 2}}),
            block(" 360.00", "   3.00", "   3.00", " 290.00", " 1.000", " 2"));
}

TEST(PeriodSummary, TwoHoursNinetyDegreesApart) {
  // SUMS = (0 + 2) / 2 = 1, SUMC = (2 + 2 x 1.9E-7) / 2 = 1: WD 45, RSPD sqrt(2) = 1.414,
  // persistence 1.414 / 2 = 0.707.
  kv::Run keep;
  EXPECT_EQ(summarise({{0.0f, 2.0f, 280.0f, 4}, {90.0f, 2.0f, 282.0f, 4}}, &keep),
            block("  45.00", "   1.41", "   2.00", " 281.00", " 0.707", " 4"));
  EXPECT_NEAR(keep.met.RSPD, 1.4142135f, 1e-6f);
  EXPECT_NEAR(keep.met.PERSIS, 0.70710677f, 1e-6f);
}

TEST(PeriodSummary, DueSouthAllPeriod) {
  // SIN(180 x 0.01745329) = 3.9E-7 > 0 and COS = -1: X > 0, Y < 0, WD = 180 - 2.2E-5.
  kv::Run keep;
  EXPECT_EQ(summarise({{180.0f, 4.0f, 280.0f, 5}, {180.0f, 4.0f, 280.0f, 5}}, &keep),
            block(" 180.00", "   4.00", "   4.00", " 280.00", " 1.000", " 5"));
  EXPECT_GT(keep.met.SUMS, 0.0f);
  EXPECT_LT(keep.met.SUMC, 0.0f);
}

TEST(PeriodSummary, NoWindAtAllShowsNoPersistence) {
  EXPECT_EQ(summarise({{90.0f, 0.0f, 280.0f, 6}, {270.0f, 0.0f, 280.0f, 6}}),
            block("   0.00", "   0.00", "   0.00", " 280.00", " 0.000", " 6"));
}

TEST(PeriodSummary, ModalStabilityAndItsTieRule) {
  struct Case {
    std::vector<int32_t> classes;
    int32_t want;
  } cases[] = {
      {{4, 4, 5, 5}, 5},        // tie: mean 4.5 rounds up
      {{3, 3, 3, 6}, 3},        // clear mode
      {{2, 2, 3, 3, 4, 4}, 3},  // three-way tie: mean 3.0
      {{1, 6}, 4},              // tie: mean 3.5 gives 4, neither tied class
      {{6, 5, 5}, 5},           // mode after a lower count
      {{1, 1, 6, 6, 6}, 6},     // the larger count wins, no tie
      {{2, 2, 6, 6, 3}, 4},     // tie 2 / 6: mean 19 / 5 = 3.8 rounds to 4
  };
  for (const Case& k : cases) {
    std::vector<Hour> hours;
    for (int32_t cls : k.classes) hours.push_back({90.0f, 2.0f, 280.0f, cls});
    kv::Run keep;
    const auto lines = summarise(hours, &keep);
    EXPECT_EQ(keep.met.means.KST, k.want) << ::testing::PrintToString(k.classes);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[5].substr(34), "MODAL STABILITY= " + std::to_string(k.want));
  }
}

TEST(PeriodSummary, StartClearsTheSumsOfTheLastPeriod) {
  kv::Run keep;
  auto c = runOnDeck("", [&](kv::Run& run) {
    run.clock.NAVG = 1;
    run.met.means.UA = 9;
    run.met.means.TA = 9;
    run.met.SUMC = 9;
    run.met.SUMS = 9;
    run.met.NSTAB(3) = 9;
    kv::startPeriodSummary(run);
    EXPECT_EQ(run.met.means.UA, 0.0f);
    EXPECT_EQ(run.met.means.TA, 0.0f);
    EXPECT_EQ(run.met.SUMC, 0.0f);
    EXPECT_EQ(run.met.SUMS, 0.0f);
    EXPECT_EQ(run.met.NSTAB(3), 0);
  });
  EXPECT_EQ(c.bytes, "");
}

}  // namespace
