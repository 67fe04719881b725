#pragma once
// Design-value statistics of a run per receptor and averaging time: the highest, second-highest
// and N-th highest block averages (the model's five-highest tables, and beyond), running
// averages, the N-th highest daily maximum of the 1-hour values and percentiles of the daily
// maxima, counts above thresholds, the period-of-record mean and, from the partial
// concentrations, the sources' shares of each value.
//
// From the hourly file the block averages are formed exactly as the model forms them: 32-bit sums
// in hour order from the first hour of the run (or of a segment), divided by the block's divisor
// with the calm rules, and ranked as the model ranks them (an equal later value stays behind the
// earlier one), so that the highest five equal the model's tables to the bit.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/RunFiles.h"

namespace kvtool {

struct Share {
  std::string source;  // source name, or "other sources"
  double fraction = 0;
};

// One row of the statistics: receptor x statistic x averaging time.
struct DesignValue {
  int32_t J = 0;           // receptor number, from 1
  std::string statistic;   // "highest", "second-highest", "rank-N", "daily-max-rank-N",
                           // "daily-max-pP", "count-over-T", "period-mean"
  std::string window;      // "block", "running" or "run"
  int32_t hours = 0;       // averaging hours (the run's length for the period mean)
  bool evaluated = true;   // false where the model did not evaluate the receptor
  bool count = false;      // the value is a number of values, not a concentration
  float value = 0;         // micrograms per cubic metre (the 32-bit product of g/m3 and 1.0E6)
  float grams = 0;         // g/m3 as the model holds it (from the hourly file or a restart record)
  int64_t number = 0;      // the count of a count row
  bool stamped = false;    // `at` (or `WD`) says when the value ended
  HourStamp at;            // day and hour of the last hour of the value
  bool direction = false;  // valley mode: the value belongs to wind direction WD
  float WD = 0;
  bool calm = false;  // a calm hour lay in the value's hours
  // The hours the value covers (indices into the hourly file), for the sources' shares.
  bool spans = false;
  size_t first = 0, last = 0;
  std::vector<Share> shares;
};

struct StatisticsRequest {
  std::vector<int32_t> ranks;       // ranks beyond the highest and second-highest
  std::vector<double> percentiles;  // of the daily maxima of the 1-hour values
  std::vector<double> thresholds;   // micrograms per cubic metre
  bool running = false;             // running averages besides the model's blocks
};

// The calm flag of each hour of an hourly file as the model's calm test sets it: a speed below
// 1.009 m/s with the rounded flow vector of the hour processed before; the first hour of the run
// and of a continued segment compare with 9999 and are never calm. All zero without calm
// processing.
std::vector<uint8_t> calmHours(const RunDeck& deck, const ConcentrationSeries& hourly,
                               const MetFileDays* met, const std::vector<size_t>& restarts);

// Hour indices at which the model starts its blocks afresh: 0, and the first hour after the days
// that earlier segments completed when the deck continues a segmented run.
std::vector<size_t> blockRestarts(const RunDeck& deck, const ConcentrationSeries& hourly);

struct HourlyInput {
  const ConcentrationSeries* hourly = nullptr;
  std::vector<uint8_t> calm;
  std::vector<size_t> restarts;
};

std::vector<DesignValue> hourlyDesignValues(const RunDeck& deck, const HourlyInput& in,
                                            const StatisticsRequest& request);

// The sources' shares of every value of `rows` that covers hours of `hourly`, from the partial
// concentrations (unit 10), streamed record by record: the memory is one sum per source and
// value, whatever the length of the run. The partial records must follow the hours of the hourly
// file in order (a receptor the model did not evaluate has no record); anything else is refused
// (ToolError).
void addShares(const RunDeck& deck, const ConcentrationSeries& hourly, const PartialFiles& partial,
               std::vector<DesignValue>& rows);

// The five-highest tables and the period-of-record averages as the model printed them in its
// report or saved them in a restart record, for a run that left no hourly file.
struct FiveHighestTables {
  struct Entry {
    bool evaluated = true;
    float value = 0;  // micrograms per cubic metre
    float grams = 0;  // g/m3, from a restart record only
    int32_t day = 0, hour = 0;
    float WD = 0;  // valley mode
    bool calm = false;
  };
  int32_t NREC = 0;
  std::vector<int32_t> times;  // hours of each table
  bool valley = false;
  std::vector<Entry> entries;  // table k, receptor J, rank n: [(k * NREC + J - 1) * 5 + n - 1]
  bool hasPeriodMean = false;
  std::vector<Entry> periodMean;  // per receptor (no day or hour)
  const Entry& at(size_t k, int32_t J, int n) const {
    return entries[(k * static_cast<size_t>(NREC) + static_cast<size_t>(J - 1)) * 5 +
                   static_cast<size_t>(n - 1)];
  }
};

FiveHighestTables restartFiveHighest(const RunDeck& deck, const RestartTables& restart);

// Rows from the tables: the ranks up to five and the period mean. What only the hourly file can
// give (running averages, daily maxima, percentiles, counts, ranks beyond five) is named in
// `missing`.
std::vector<DesignValue> tableDesignValues(const RunDeck& deck, const FiveHighestTables& tables,
                                           const StatisticsRequest& request,
                                           std::vector<std::string>& missing);

// The row of `statistic` and `hours` (block window) with the largest value over all receptors,
// the lowest receptor number winning a tie as in the model's marks; none when no receptor has it.
std::optional<DesignValue> leadingValue(const std::vector<DesignValue>& rows,
                                        const std::string& statistic, int32_t hours);

// The end of the value's last hour as an ISO 8601 local date and time ("1988-01-07T13:00"): hour
// IHR of Julian day JDAY ends at IHR:00, hour 24 at 00:00 of the next day.
std::string isoEnding(int32_t year, int32_t JDAY, int32_t IHR);

// A CSV field: as it is, or quoted (doubling its quotes) when it holds a comma, a quote or a
// line end.
std::string csvField(const std::string& s);
// The text as a JSON string, quotes included.
std::string jsonString(const std::string& s);

struct TableFormat {
  int32_t year = 1900;  // four-digit year of the run's two-digit year IYR
};

void writeCsv(std::ostream& out, const RunDeck& deck, const std::vector<DesignValue>& rows,
              const TableFormat& format);
void writeJson(std::ostream& out, const RunDeck& deck, const std::vector<DesignValue>& rows,
               const TableFormat& format, const std::string& basis);

}  // namespace kvtool
