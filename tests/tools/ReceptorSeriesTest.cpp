// The series at receptors (kestravon-stats --series) from an hourly file's records: dates from the
// run's year, hours ending at the hour, blocks as plain means of whole blocks only, receptors by
// name, receptors the model did not evaluate as empty cells.
#include <gtest/gtest.h>

#include <string>

#include "common/ReceptorSeries.h"

namespace {

kvtool::RunDeck twoReceptors() {
  kvtool::RunDeck d;
  d.IYR = 76;
  d.receptors.resize(2);
  d.receptors[0].name = "M1";
  d.receptors[1].name = "HILL, TOP";
  return d;
}

// Day 366 of the leap year 1976 (31 December), hours 1 to 4, then hour 1 of the next day.
// Values in g/m3 chosen exact in 32 bits: 0.25 g/m3 is 250000 ug/m3, 0.5 g/m3 is 5e+05 (the
// shortest text that reads back).
kvtool::ConcentrationSeries fiveHours() {
  kvtool::ConcentrationSeries s;
  s.NREC = 2;
  const float values[5][2] = {
      {0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 9.9999E30f}, {0.0f, 0.25f}, {0.125f, 0.0f}};
  const int32_t hours[5][2] = {{366, 1}, {366, 2}, {366, 3}, {366, 4}, {367, 1}};
  for (int k = 0; k < 5; ++k) {
    s.stamps.push_back({hours[k][0], hours[k][1]});
    s.values.push_back(values[k][0]);
    s.values.push_back(values[k][1]);
  }
  return s;
}

TEST(ReceptorSeries, HoursBlocksAndNames) {
  const kvtool::RunDeck deck = twoReceptors();
  const kvtool::ConcentrationSeries s = fiveHours();
  kvtool::SeriesRequest one;
  one.receptors = {"HILL, TOP"};
  EXPECT_EQ(kvtool::receptorSeriesCsv(deck, s, 1976, one),
            "date,hour,receptor,value\n"
            "1976-12-31,1,\"HILL, TOP\",5e+05\n"
            "1976-12-31,2,\"HILL, TOP\",5e+05\n"
            "1976-12-31,3,\"HILL, TOP\",\n"
            "1976-12-31,4,\"HILL, TOP\",250000\n"
            "1977-01-01,1,\"HILL, TOP\",0\n");
  // Two-hour blocks: hours 1-2 and 3-4 of the day; the block of the next day is not whole. A
  // block holding an hour the model did not evaluate has no value.
  kvtool::SeriesRequest blocks;
  blocks.hours = 2;
  blocks.wide = true;
  EXPECT_EQ(kvtool::receptorSeriesCsv(deck, s, 1976, blocks),
            "date,hour,M1,\"HILL, TOP\"\n"
            "1976-12-31,2,5e+05,5e+05\n"
            "1976-12-31,4,250000,\n");
  kvtool::SeriesRequest unknown;
  unknown.receptors = {"M2"};
  EXPECT_THROW(kvtool::receptorSeriesCsv(deck, s, 1976, unknown), kvtool::ToolError);
  kvtool::SeriesRequest five;
  five.hours = 5;
  EXPECT_THROW(kvtool::receptorSeriesCsv(deck, s, 1976, five), kvtool::ToolError);
}

}  // namespace
