// The whole program on the meteorology decks of tests/decks: a met file made by kestravon-met,
// met cards with a period past midnight, valley mode, and the stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ReportLines.h"
#include "tools/MetToolRun.h"

namespace {

using kvtest::readFile;
using kvtest::runTool;
using kvtest::ScratchDir;
using kvtest::splitLines;

const std::string kDecks = KV_SOURCE_DIR "/tests/decks/";

// The report lines from the one equal to `first`, `count` of them (empty when not found).
std::vector<std::string> linesFrom(const std::string& report, const std::string& first,
                                   size_t count) {
  const auto lines = splitLines(report);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] == first) {
      return std::vector<std::string>(
          lines.begin() + static_cast<ptrdiff_t>(i),
          lines.begin() + static_cast<ptrdiff_t>(std::min(lines.size(), i + count)));
    }
  }
  return {};
}

std::string hourLine(int h, const char* theta, const char* speed, const char* mix, const char* temp,
                     int cls) {
  char hh[4];
  std::snprintf(hh, sizeof hh, "%2d", h);
  return std::string(" ") + hh + theta + speed + mix + temp + "      " + std::to_string(cls);
}

TEST(MetRun, FileMadeByTheToolPeriodFromHourFive) {
  ScratchDir dir;
  ASSERT_EQ(runTool(dir, "kestravon-met", "'" + kDecks + "met-file.table' met.bin").status, 0);
  auto r = runTool(dir, "kestravon", "met.bin", readFile(kDecks + "met-file.deck"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(linesFrom(r.out, " SURFACE MET DATA FROM STATION(ISFCD)  14732, YEAR(ISFCYR) 1988", 2),
            (std::vector<std::string>{
                " SURFACE MET DATA FROM STATION(ISFCD)  14732, YEAR(ISFCYR) 1988",
                " MIXING HEIGHT DATA FROM STATION(IMXD)  14735, YEAR(IMXYR) 1988"}));
  // Hours 2 and 3 blow at 0.8 m/s from an unchanged direction: listed (hour 1 of the run is
  // compared with -1.0).
  const auto calm = linesFrom(
      r.out,
      "   CALM HOURS (=1) FOR DAY   1    0  1  1  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0  0"
      "  0  0  0  0  0",
      1);
  EXPECT_EQ(calm.size(), 1u);
  const auto met = linesFrom(r.out, "\fINPUT MET DATA  88/   1", 4 + 24 + 6);
  ASSERT_EQ(met.size(), 34u);
  std::vector<std::string> want = {
      "\fINPUT MET DATA  88/   1",
      "HOUR   THETA    SPEED   MIXING   TEMP     STABILITY",
      "       (DEG)    (M/S)  HEIGHT(M) (DEG-K)  CLASS",
      "",
  };
  for (int IH = 5; IH <= 28; ++IH) {
    const int h = IH > 24 ? IH - 24 : IH;
    char speed[16];
    std::snprintf(speed, sizeof speed, "%9.2f", h == 2 || h == 3 ? 0.8 : static_cast<double>(h));
    // From 270 in the table: the file holds flow vector 90, the model turns it back to 270.
    want.push_back(hourLine(h, "   270.00", speed, "   800.00", "   280.00", h == 6 ? 6 : 4));
  }
  // Mean speed (300 - 2 - 3 + 0.8 + 0.8) / 24 = 296.6 / 24 = 12.358; all from one direction.
  want.push_back("");
  want.push_back("RESULTANT MET CONDITIONS");
  want.push_back("");
  want.push_back(
      kvtest::Cols().at(3, "WIND DIRECTION= 270.00").at(36, "RESULTANT WIND SPEED=  12.36"));
  want.push_back(kvtest::Cols().at(3, "AVERAGE WIND SPEED=  12.36").at(36, "AVERAGE TEMP= 280.00"));
  want.push_back(kvtest::Cols().at(3, "WIND PERSISTENCE= 1.000").at(36, "MODAL STABILITY= 4"));
  EXPECT_EQ(met, want);
}

TEST(MetRun, IdentifiersThatDisagreeStopTheRun) {
  ScratchDir dir;
  ASSERT_EQ(runTool(dir, "kestravon-met", "'" + kDecks + "met-file.table' met.bin").status, 0);
  auto r = runTool(dir, "kestravon", "met.bin", readFile(kDecks + "met-file-badid.deck"));
  EXPECT_EQ(r.status, 1);
  const std::string tail =
      "MIXING HEIGHT IDENTIFIERS READ INTO MODEL (STATION=14735 ,YEAR=87) DO NOT AGREE WITH THE "
      "PREPROCESSOR OUTPUT FILE\r\n (STATION=14735 ,YEAR=88\r\nStop - Program terminated.\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(MetRun, CardPeriodPastMidnightThenTheNextPeriod) {
  ScratchDir dir;
  auto r = runTool(dir, "kestravon", "", readFile(kDecks + "met-cards.deck"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto first = linesFrom(r.out, "\fINPUT MET DATA  88/  10", 10);
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first[4], hourLine(22, "   200.00", "     2.00", "   900.00", "   285.00", 3));
  EXPECT_EQ(first[6], hourLine(24, "   210.00", "     3.00", "   950.00", "   284.00", 4));
  EXPECT_EQ(first[7], hourLine(1, "    90.00", "     1.50", "   500.00", "   283.00", 6));
  EXPECT_EQ(first[9], hourLine(3, "    90.00", "     1.50", "   500.00", "   283.00", 5));
  // The next period starts 6 hours later, at hour 4 of day 11.
  const auto second = linesFrom(r.out, "\fINPUT MET DATA  88/  11", 5);
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(second[4], hourLine(4, "    90.00", "     1.50", "   500.00", "   283.00", 5));
}

TEST(MetRun, ACardHourOutsideTheDayStopsTheRun) {
  ScratchDir dir;
  auto r = runTool(dir, "kestravon", "", readFile(kDecks + "met-cards-badhour.deck"));
  EXPECT_EQ(r.status, 1);
  const std::string tail =
      "HOUR 25 ON MET. CARD FOR DAY  10 IS NOT PERMITTED. HOURS MUST BE DEFINED BETWEEN 1 AND "
      "24\r\nStop - Program terminated.\r\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(MetRun, ValleyPageWithTwentyDirections) {
  ScratchDir dir;
  auto r = runTool(dir, "kestravon", "", readFile(kDecks + "met-valley.deck"));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto page = linesFrom(r.out, "\f                  VALLEY METEOROLOGICAL INPUT DATA", 12);
  ASSERT_EQ(page.size(), 12u);
  EXPECT_EQ(page[9], "        TEMPERATURE (K) =  290.0");
  EXPECT_EQ(page[10],
            "        WIND DIRECTIONS (DEG) =   10.0  20.0  30.0  40.0  50.0  60.0  70.0  80.0  "
            "90.0 100.0 110.0 120.0 130.0 140.0 150.0 160.0");
  EXPECT_EQ(page[11], "                                 170.0 180.0 190.0   5.0");
}

}  // namespace
