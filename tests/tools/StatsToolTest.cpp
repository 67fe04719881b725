// kestravon-stats end to end. The statistics of real runs against what the model itself printed
// and saved: every example deck (with its hourly and partial files switched on) and a
// calm-processing run against the report's five-highest and period-of-record tables, entry by
// entry, value, day, hour and C-flag; a first segment of a segmented run against its restart
// record, to the bit. Then the CSV as the program writes it, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/RunResults.h"
#include "records/RecordLayout.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using kvtool::DesignValue;

const fs::path kSource = fs::path(KV_SOURCE_DIR);

// The deck with some options switched on (the files they ask for do not change a value).
std::string withOptions(const std::string& deck, const std::vector<int>& on) {
  std::istringstream in(deck);
  std::string out, line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n == 5) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string x; words >> x;) w.push_back(x);
      for (int i : on) w.at(static_cast<size_t>(i - 1)) = "1";
      line.clear();
      for (const auto& x : w) line += (line.empty() ? "" : " ") + x;
    }
    out += line + "\n";
  }
  return out;
}

// The model's own printing of a value in micrograms per cubic metre.
std::string printed(float gramsPerM3, int width) {
  static const kv::RecordLayout k92("(6P,F9.2)");
  static const kv::RecordLayout k72("(6P,F7.2)");
  return (width == 9 ? k92 : k72).format({gramsPerM3});
}

struct ReportEntry {
  std::string value;  // as printed
  std::string calm;   // "C" or " "
  int day = 0, hour = 0;
};

// The five-highest table of `hours` of the report: per receptor, the five entries as printed.
std::vector<std::vector<ReportEntry>> reportTable(const std::vector<std::string>& lines, int hours,
                                                  int NREC) {
  char heading[32];
  std::snprintf(heading, sizeof heading, "FIVE HIGHEST %2d-HOUR", hours);
  std::vector<std::vector<ReportEntry>> t;
  size_t i = 0;
  while (i < lines.size() && lines[i].find(heading) == std::string::npos) ++i;
  for (++i; i < lines.size() && static_cast<int>(t.size()) < NREC; ++i) {
    std::string l = lines[i];
    if (l.size() < 6 || l[5] != '(') continue;
    l.resize(22 + 21 * 5, ' ');
    std::vector<ReportEntry> row;
    for (size_t n = 0; n < 5; ++n) {
      const size_t at = 22 + 21 * n + 2;
      row.push_back({l.substr(at, 9), l.substr(at + 9, 1), std::stoi(l.substr(at + 12, 3)),
                     std::stoi(l.substr(at + 16, 2))});
    }
    t.push_back(row);
  }
  EXPECT_EQ(static_cast<int>(t.size()), NREC) << heading;
  return t;
}

// The period-of-record values as printed (the last 7 columns of each row).
std::vector<std::string> periodOfRecord(const std::vector<std::string>& lines, int NREC) {
  std::vector<std::string> v;
  size_t i = 0;
  while (i < lines.size() && lines[i].find("AVG CONC FOR PERIOD") == std::string::npos) ++i;
  for (++i; i < lines.size() && static_cast<int>(v.size()) < NREC; ++i) {
    std::istringstream w(lines[i]);
    int J = 0;
    if (!(w >> J) || J != static_cast<int>(v.size()) + 1) continue;
    v.push_back(lines[i].substr(lines[i].size() - 7));
  }
  return v;
}

const DesignValue* find(const std::vector<DesignValue>& rows, int J, const std::string& stat,
                        int hours) {
  for (const auto& r : rows) {
    if (r.J == J && r.statistic == stat && r.hours == hours && r.window != "running") return &r;
  }
  return nullptr;
}

std::string rankName(int n) {
  return n == 1 ? "highest" : n == 2 ? "second-highest" : "rank-" + std::to_string(n);
}

// Every entry of every five-highest table and every period-of-record value of the report equals
// the statistics of the run's hourly file as the model prints them.
void expectTablesMatch(const kvtool::RunResults& r, const std::string& report) {
  std::vector<std::string> lines = kvtest::splitLines(report);
  for (auto& l : lines) {
    if (!l.empty() && l[0] == '\f') l.erase(0, 1);
  }
  const int NREC = static_cast<int>(r.deck.receptors.size());
  int compared = 0;
  for (int hours : r.deck.averagingTimes()) {
    const auto table = reportTable(lines, hours, NREC);
    for (int J = 1; J <= NREC && J <= static_cast<int>(table.size()); ++J) {
      for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE("receptor " + std::to_string(J) + ", " + std::to_string(hours) +
                     " hours, rank " + std::to_string(n));
        const DesignValue* d = find(r.rows, J, rankName(n), hours);
        ASSERT_NE(d, nullptr);
        const ReportEntry& e = table[static_cast<size_t>(J - 1)][static_cast<size_t>(n - 1)];
        EXPECT_EQ(printed(d->grams, 9), e.value);
        EXPECT_EQ(d->stamped ? d->at.JDAY : 0, e.day);
        EXPECT_EQ(d->stamped ? d->at.IHR : 0, e.hour);
        // The model marks blocks longer than an hour only.
        EXPECT_EQ(d->calm && hours > 1 ? "C" : " ", e.calm);
        ++compared;
      }
    }
  }
  const auto por = periodOfRecord(lines, NREC);
  ASSERT_EQ(static_cast<int>(por.size()), NREC);
  for (int J = 1; J <= NREC; ++J) {
    const DesignValue* d = find(r.rows, J, "period-mean", static_cast<int>(r.hourly->records()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(printed(d->grams, 7), por[static_cast<size_t>(J - 1)]) << "receptor " << J;
  }
  EXPECT_GT(compared, 0);
}

struct Example {
  const char* name;
  std::vector<std::string> metArgs;  // kestravon-met's station arguments; empty: no met file
};

const Example kExamples[] = {
    {"flat-week", {"--surface", "14732", "88", "--mixing", "14735", "88"}},
    {"complex-terrain", {"--surface", "23183", "88", "--mixing", "23160", "88"}},
    {"cards-day", {}},
};

kvtool::RunResults statisticsOf(const fs::path& dir, bool met, bool partial) {
  kvtool::RunResultPaths p;
  p.deck = (dir / "deck.txt").string();
  p.hourly = (dir / "hourly.bin").string();
  if (met) p.met = (dir / "met.bin").string();
  if (partial) p.partial = (dir / "partial.bin").string();
  kvtool::StatisticsRequest req;
  req.ranks = {3, 4, 5};
  return kvtool::loadRunResults(p, req, std::nullopt, std::nullopt);
}

// Valley mode writes no hourly file, so the valley example has no run to compare here.
TEST(StatsTool, EveryExampleEqualsTheModelsOwnTables) {
  for (const Example& ex : kExamples) {
    SCOPED_TRACE(ex.name);
    const fs::path dir = kvtest::scratchDir(std::string("stats-") + ex.name);
    const fs::path src = kSource / "examples" / ex.name;
    std::vector<std::string> units;
    if (!ex.metArgs.empty()) {
      std::vector<std::string> args = ex.metArgs;
      args.push_back((src / "met.table").string());
      args.push_back("met.bin");
      const auto m = kvtest::runProgram("kestravon-met", args, "", dir);
      ASSERT_EQ(m.status, 0) << m.err;
      units.push_back("met.bin");
    }
    const std::string deck = withOptions(kvtest::readFile(src / "deck.txt"), {21, 22, 23});
    kvtest::writeFile(dir / "deck.txt", deck);
    units.insert(units.end(), {"partial.bin", "hourly.bin", "period.bin"});
    const auto run = kvtest::runProgram("kestravon", units, deck, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const kvtool::RunResults r = statisticsOf(dir, !ex.metArgs.empty(), true);
    expectTablesMatch(r, run.out);
    // The shares of a value add up to the whole of it.
    for (const auto& d : r.rows) {
      if (d.shares.empty()) continue;
      double sum = 0;
      for (const auto& s : d.shares) sum += s.fraction;
      EXPECT_NEAR(sum, 1.0, 1e-9);
    }
  }
}

// Calm processing from a met file: the C-flags and the divisors of the blocks with calm hours.
TEST(StatsTool, CalmRunEqualsTheModelsOwnTables) {
  const fs::path dir = kvtest::scratchDir("stats-calm");
  const fs::path decks = kSource / "tests" / "decks";
  const auto m = kvtest::runProgram("kestravon-met",
                                    {(decks / "e2e-calm.table").string(), "met.bin"}, "", dir);
  ASSERT_EQ(m.status, 0) << m.err;
  const std::string deck = kvtest::readFile(decks / "e2e-calm.deck");
  kvtest::writeFile(dir / "deck.txt", deck);
  const auto run = kvtest::runProgram("kestravon", {"met.bin", "hourly.bin"}, deck, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const kvtool::RunResults r = statisticsOf(dir, true, false);
  int calm = 0;
  for (uint8_t c : r.calm) calm += c;
  EXPECT_EQ(calm, 7);
  expectTablesMatch(r, run.out);
}

// The first segment of a segmented run saves its five-highest tables and period-of-record sums in
// the restart record: the statistics of its hourly file are those values to the bit.
TEST(StatsTool, SegmentEqualsItsRestartRecordToTheBit) {
  const fs::path dir = kvtest::scratchDir("stats-segment");
  const std::string deck = kvtest::readFile(kSource / "tests/decks/files-segment1.deck");
  kvtest::writeFile(dir / "deck.txt", deck);
  const auto run =
      kvtest::runProgram("kestravon", {"hourly.bin", "period.bin", "restart.bin"}, deck, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const kvtool::RunResults r = statisticsOf(dir, false, false);
  const kvtool::RestartTables saved = kvtool::readRestartTables((dir / "restart.bin").string());
  const auto times = r.deck.averagingTimes();
  ASSERT_EQ(times.size(), 5u);  // NAV5 = 12
  int compared = 0;
  for (size_t k = 0; k < times.size(); ++k) {
    for (int J = 1; J <= static_cast<int>(r.deck.receptors.size()); ++J) {
      for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE(std::to_string(times[k]) + " hours, receptor " + std::to_string(J) +
                     ", rank " + std::to_string(n));
        const DesignValue* d = find(r.rows, J, rankName(n), times[k]);
        ASSERT_NE(d, nullptr);
        const size_t slot = kvtool::RestartTables::slot(n, J, static_cast<int>(k) + 1);
        EXPECT_EQ(std::bit_cast<uint32_t>(d->grams), std::bit_cast<uint32_t>(saved.HI5V[slot]));
        EXPECT_EQ(d->stamped ? d->at.JDAY : 0, saved.HI5D[slot]);
        EXPECT_EQ(d->stamped ? d->at.IHR : 0, saved.HI5H[slot]);
        ++compared;
      }
    }
  }
  EXPECT_EQ(compared, 5 * 6 * 5);
  ASSERT_EQ(saved.NHRS, 48);
  for (int J = 1; J <= 6; ++J) {
    const DesignValue* d = find(r.rows, J, "period-mean", 48);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->grams, saved.PORSUM[static_cast<size_t>(J - 1)] / 48.0f) << "receptor " << J;
  }
  // The restart record read as tables gives the same rows.
  kvtool::RunResultPaths p;
  p.deck = (dir / "deck.txt").string();
  p.restart = (dir / "restart.bin").string();
  const auto fromRestart =
      kvtool::loadRunResults(p, kvtool::StatisticsRequest{}, std::nullopt, std::nullopt);
  EXPECT_EQ(fromRestart.basis, "restart record");
  for (const auto& d : fromRestart.rows) {
    const DesignValue* h =
        find(r.rows, d.J, d.statistic, d.statistic == "period-mean" ? 48 : d.hours);
    ASSERT_NE(h, nullptr) << d.statistic;
    EXPECT_EQ(d.value, h->value) << d.J << " " << d.statistic << " " << d.hours;
  }
}

// The CSV as the program writes it: its header, one row per receptor, statistic and averaging
// time, values as the shortest text of the 32-bit value, the date from --year.
TEST(StatsTool, CsvRowsAndRefusals) {
  const fs::path dir = kvtest::scratchDir("stats-csv");
  const std::string deck = kvtest::readFile(kSource / "tests/decks/files-segment1.deck");
  kvtest::writeFile(dir / "deck.txt", deck);
  ASSERT_EQ(kvtest::runProgram("kestravon", {"hourly.bin", "period.bin", "restart.bin"}, deck, dir)
                .status,
            0);
  const auto csv = kvtest::runProgram(
      "kestravon-stats",
      {"--deck", "deck.txt", "--hourly", "hourly.bin", "--year", "1988", "--threshold", "100"}, "",
      dir);
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream in(csv.out);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header,
            "receptor,name,x,y,elevation_m,statistic,window,averaging_hours,value,ending,"
            "julian_day,hour,wind_direction,calm,shares");
  int rows = 0;
  for (std::string l; std::getline(in, l);) ++rows;
  // 6 receptors x (5 times x (highest, second-highest, one count) + the period mean).
  EXPECT_EQ(rows, 6 * (5 * 3 + 1));
  const kvtool::RunResults r = statisticsOf(dir, false, false);
  const DesignValue* d = find(r.rows, 1, "highest", 24);
  ASSERT_NE(d, nullptr);
  const std::string want = "1,NE 1.8,1,1.5,0,highest,block,24," + kvtool::shortest(d->value) + "," +
                           kvtool::isoEnding(1988, d->at.JDAY, d->at.IHR) + "," +
                           std::to_string(d->at.JDAY) + ",24,,0,";
  EXPECT_NE(csv.out.find("\n" + want + "\n"), std::string::npos) << want;

  struct Refusal {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Refusal cases[] = {
      {{"--hourly", "hourly.bin"}, 2, "the run's card deck is needed"},
      {{"--deck", "deck.txt", "--rank", "0"}, 2, "the rank must be a whole number from 1"},
      {{"--deck", "deck.txt", "--percentile", "101"}, 2, "the percentile must be a number"},
      {{"--deck", "deck.txt", "--colour"}, 2, "unknown option --colour"},
      {{"--deck", "deck.txt"}, 1, "no results to read"},
      {{"--deck", "deck.txt", "--hourly", "period.bin"}, 1, "a period file (unit 13)"},
      {{"--deck", "deck.txt", "--hourly", "none.bin"}, 1, "none.bin"},
      {{"--deck", "nodeck.txt", "--hourly", "hourly.bin"}, 1, "nodeck.txt"},
      {{"--deck", "deck.txt", "--hourly", "hourly.bin", "--year", "1999"},
       1,
       "does not end in the deck's year 88"},
      {{"--deck", "deck.txt", "--partial", "hourly.bin", "--report", "x"},
       1,
       "need the hourly file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto res = kvtest::runProgram("kestravon-stats", c.args, "", dir);
    EXPECT_EQ(res.status, c.status);
    EXPECT_NE(res.err.find(c.message), std::string::npos) << res.err;
  }
}

}  // namespace
