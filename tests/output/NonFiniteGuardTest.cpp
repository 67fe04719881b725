// The guard of the hour's accumulation: a concentration or a sum that is not finite stops the run
// at the hour, naming the receptor and, where the hour's values tell it, the source, before it
// enters a sum or a five-highest table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "PageLines.h"
#include "output/Averaging.h"
#include "records/Stop.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Three sources, source 2 of significance rank 1, three receptors; day 5, hour 7.
void setUp(kv::Run& run) {
  outtest::setReceptors(run, 3);
  run.config.IPOL = 3;
  run.config.NHI5 = 4;
  for (int k = 1; k <= 4; ++k) run.config.IAVT(k) = k == 1 ? 1 : (k == 2 ? 3 : (k == 3 ? 8 : 24));
  run.sources.NPT = 3;
  const char* names[] = {"STACK ONE   ", "STACK TWO   ", "STACK THREE "};
  for (int I = 1; I <= 3; ++I) {
    std::string(names[I - 1]).copy(run.sources.src(I).SNAME.data(), 12);
    run.sources.src(I).QSO2 = 10.0f;
    run.plume.HFIN(I) = 50.0f;
  }
  run.sources.src(2).ISRANK = 1;
  run.clock.JDAY = 5;
  run.clock.IHR = 7;
  for (int J = 1; J <= 3; ++J) run.results.TOTALL(J) = run.results.PTOTAL(J) = 1.0e-6f;
}

struct Stopped {
  bool stopped = false;
  std::string err;
  std::string lastLine;
};

Stopped accumulate(outtest::ReportRun& r) {
  Stopped s;
  testing::internal::CaptureStderr();
  try {
    // The hour's rates are the card rates.
    kv::Hour h;
    for (int32_t I = 1; I <= r.run().sources.NPT; ++I) h.rates(I) = r.run().sources.src(I).QSO2;
    kv::accumulateHour(r.run(), h);
  } catch (const kv::RunStop& stop) {
    kv::printStop(stop);  // as main does
    s.stopped = stop.status == 1;
  }
  s.err = testing::internal::GetCapturedStderr();
  std::string report = r.report();
  while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) report.pop_back();
  s.lastLine = report.substr(report.rfind('\n') + 1);
  return s;
}

TEST(NonFiniteGuard, AFiniteHourPasses) {
  outtest::ReportRun r;
  setUp(r.run());
  // The marker of a receptor the flat-terrain computation skips is a finite value.
  r.run().results.TOTALL(2) = r.run().results.PTOTAL(2) = kv::kNotEvaluated;
  EXPECT_FALSE(accumulate(r).stopped);
  EXPECT_EQ(r.run().averages.PORSUM(1), 1.0e-6f);
}

TEST(NonFiniteGuard, TheSourceIsNamedWhereTheHourTellsIt) {
  struct Case {
    const char* name;
    void (*spoil)(kv::Run&);
    std::string line;
    std::string diagnostic;
  };
  const Case cases[] = {
      {"the significant source's column", [](kv::Run& run) { run.results.CONTR(3, 1) = kNaN; },
       "NON-FINITE HOURLY CONCENTRATION (NAN) AT RECEPTOR   3 FROM POINT SOURCE   2 ON DAY   5, "
       "HOUR  7",
       "kestravon: day 5, hour 7: the hourly concentration at receptor 3 (  R3EAST) from point "
       "source 2 (STACK TWO) is nan: no result can be made of it; check the source and weather "
       "values of the hour\n"},
      {"the plume of the hour", [](kv::Run& run) { run.plume.HFIN(3) = kInf; },
       "NON-FINITE HOURLY CONCENTRATION (NAN) AT RECEPTOR   3 FROM POINT SOURCE   3 ON DAY   5, "
       "HOUR  7",
       "kestravon: day 5, hour 7: the hourly concentration at receptor 3 (  R3EAST) from point "
       "source 3 (STACK THREE) is nan: no result can be made of it; check the source and weather "
       "values of the hour\n"},
      {"the partial concentrations of unit 10",
       [](kv::Run& run) {
         run.config.IOPT(21) = 1;
         run.results.partials.CPART(1, 3) = kNaN;
       },
       "NON-FINITE HOURLY CONCENTRATION (NAN) AT RECEPTOR   3 FROM POINT SOURCE   1 ON DAY   5, "
       "HOUR  7",
       "kestravon: day 5, hour 7: the hourly concentration at receptor 3 (  R3EAST) from point "
       "source 1 (STACK ONE) is nan: no result can be made of it; check the source and weather "
       "values of the hour\n"},
      {"no source: the sum overflowed", [](kv::Run&) {},
       "NON-FINITE HOURLY CONCENTRATION (NAN) AT RECEPTOR   3 ON DAY   5, HOUR  7",
       "kestravon: day 5, hour 7: the hourly concentration at receptor 3 (  R3EAST), the sum of "
       "finite contributions of the point sources, is nan: no result can be made of it; check "
       "the source and weather values of the hour\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    outtest::ReportRun r;
    setUp(r.run());
    r.run().results.TOTALL(3) = kNaN;
    c.spoil(r.run());
    const Stopped s = accumulate(r);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.lastLine, c.line);
    EXPECT_EQ(s.err, c.diagnostic);
    // Nothing of the hour entered the sums.
    EXPECT_EQ(r.run().averages.PORSUM(1), 0.0f);
  }
}

// The sums are guarded too: a period sum or a period-of-record sum that overflows stops the hour.
TEST(NonFiniteGuard, SumsThatOverflowStop) {
  {
    outtest::ReportRun r;
    setUp(r.run());
    r.run().results.PTOTAL(2) = kInf;
    const Stopped s = accumulate(r);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.lastLine,
              "NON-FINITE AVERAGING-PERIOD SUM (INFINITY) AT RECEPTOR   2 ON DAY   5, HOUR  7");
  }
  {
    outtest::ReportRun r;
    setUp(r.run());
    r.run().averages.PORSUM(1) = 3.0e38f;
    r.run().results.TOTALL(1) = 3.0e38f;
    const Stopped s = accumulate(r);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.lastLine,
              "NON-FINITE PERIOD-OF-RECORD SUM (INFINITY) AT RECEPTOR   1 ON DAY   5, HOUR  7");
  }
}

// Without the final tables the sums are not kept, and the hour is checked all the same.
TEST(NonFiniteGuard, TheHourIsCheckedWithoutTheFinalTables) {
  outtest::ReportRun r;
  setUp(r.run());
  r.run().config.IOPT(19) = 1;
  r.run().results.TOTALL(1) = -kInf;
  const Stopped s = accumulate(r);
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.lastLine,
            "NON-FINITE HOURLY CONCENTRATION (-INFINITY) AT RECEPTOR   1 ON DAY   5, HOUR  7");
}

}  // namespace
