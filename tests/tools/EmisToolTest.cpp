// End-to-end tests of kestravon-emis: the table to the unit 15 file, the dump back, the model
// reading the file, and every error of the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "met/HourlyEmissions.h"
#include "records/RecordFile.h"
#include "support/Hours.h"
#include "support/ReportLines.h"
#include "tools/MetToolRun.h"

namespace {

using kvtest::readFile;
using kvtest::runTool;
using kvtest::ScratchDir;
using kvtest::writeFile;

// Every record of an emission file: its date and its rates.
std::vector<std::pair<int32_t, std::vector<float>>> emissionRecords(const std::string& path) {
  kv::RecordFile f;
  f.openRead(path, 15);
  kv::RecordBuffer rec(64);
  std::vector<std::pair<int32_t, std::vector<float>>> out;
  while (f.read(rec)) {
    out.emplace_back(rec.getInt(), std::vector<float>());
    for (size_t k = 4; k < rec.size(); k += 4) out.back().second.push_back(rec.getReal());
  }
  return out;
}

TEST(EmisTool, RecordsCarryThePackedDateAndTheRates) {
  kv::Hour hour;
  ScratchDir dir;
  writeFile(dir / "t.txt",
            "# year day hour rates\n"
            "88 5 24 1.5 2.25\n"
            "0, 1, 1, 0, 1e3\n");
  auto r = runTool(dir, "kestravon-emis", "t.txt e.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  kv::RecordFile f;
  f.openRead(dir / "e.bin", 15);
  kv::RecordBuffer rec(64);
  ASSERT_TRUE(f.read(rec));
  EXPECT_EQ(rec.size(), 12u);
  EXPECT_EQ(rec.getInt(), 8800524);  // 88 x 100000 + 5 x 100 + 24
  EXPECT_EQ(rec.getReal(), 1.5f);
  EXPECT_EQ(rec.getReal(), 2.25f);
  ASSERT_TRUE(f.read(rec));
  EXPECT_EQ(rec.getInt(), 101);  // year 00, day 1, hour 1
  EXPECT_EQ(rec.getReal(), 0.0f);
  EXPECT_EQ(rec.getReal(), 1000.0f);
  EXPECT_FALSE(f.read(rec));

  // The model takes the first record for year 88, day 5, hour 24.
  auto c = kvtest::runOnDeck("",
                             [&](kv::Run& run) {
                               run.config.IOPT(6) = 1;
                               run.config.IPOL = 4;
                               run.sources.NPT = 2;
                               run.clock.IYR = 88;
                               run.clock.JDAY = 5;
                               run.clock.IHR = 24;
                               kvtest::readEmissionsAtClock(run, hour);
                               EXPECT_EQ(hour.rates(1), 1.5f);
                               EXPECT_EQ(hour.rates(2), 2.25f);
                             },
                             {dir / "e.bin"});
  EXPECT_EQ(c.status, 0);
}

// Hourly emissions as monitors give them: named sources (listed in any order, B first), ISO
// dates across midnight. Source A: rates 10 and 30 g/s (mean 20), measured velocities 10 and
// 20 m/s (mean 15). The implied velocity is 15 x 10 / 20 = 7.5 (ratio 0.75) and 15 x 30 / 20 =
// 22.5 (ratio 1.125); the nearest-rank 5th and 50th percentiles of two ratios are the first,
// the 95th the second.
TEST(EmisTool, HourlyTableWithNamedSourcesAndExitConditions) {
  ScratchDir dir;
  writeFile(dir / "cem.csv",
            "date,hour,stack,so2_gs,exit_temp_k,exit_velocity_ms\n"
            "1975-01-01,24,B,4,400,\n"
            "1975-01-01,24,A,10,420,10\n"
            "1975-01-02,1,A,30,440,20\n"
            "1975-01-02,1,B,6,400,\n");
  auto r = runTool(dir, "kestravon-emis", "cem.csv e.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  // 75 x 100000 + day x 100 + hour; the rates of B, then A: the order of their first lines.
  using Records = std::vector<std::pair<int32_t, std::vector<float>>>;
  EXPECT_EQ(emissionRecords(dir / "e.bin"), (Records{{7500124, {4, 10}}, {7500201, {6, 30}}}));
  EXPECT_NE(r.err.find("2 hours, 1975-01-01 hour 24 to 1975-01-02 hour 1; 2 sources in the "
                       "order B, A"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  A                  20.000      430.000            15.000"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  A                 2    0.750    0.750    1.125"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  B            no hour with a measured velocity"), std::string::npos);

  // Medians instead of means: of 10 and 30, 20 again; of 4 and 6, 5.
  auto m = runTool(dir, "kestravon-emis", "--reference median cem.csv m.bin");
  ASSERT_EQ(m.status, 0) << m.err;
  EXPECT_NE(m.err.find("card values (the table's medians)"), std::string::npos);
  EXPECT_NE(m.err.find("  B                   5.000"), std::string::npos) << m.err;

  struct Bad {
    const char* table;
    const char* message;
  } bad[] = {
      {"date,hour,source\n", "cem.csv: line 1, column 1 (header): no rate column"},
      {"date,hour,source,rate,rate_gs\n", "a second rate column (rate and rate_gs)"},
      {"date,hour,source,rate\n1975-01-01,1,A,1\n1975-01-01,3,A,1\n",
       "cem.csv: no line for A at 1975-01-01 hour 2"},
      {"date,hour,source,rate\n1975-01-01,1,A,1\n1975-01-01,1,B,1\n1975-01-01,2,A,1\n",
       "cem.csv: no line for B at 1975-01-01 hour 2"},
      {"date,hour,source,rate\n1975-01-01,1,A,1\n1975-01-01,1,A,2\n",
       "cem.csv: line 3, column 2 (hour): A at 1975-01-01 hour 1 is already on line 2"},
      {"date,hour,source,rate\n75-01-01,1,A,1\n", "line 2, column 1 (date): '75-01-01'"},
      {"date,hour,source,rate\n1975-01-01,1,A,-1\n", "line 2, column 4 (emission rate): -1"},
  };
  for (const Bad& b : bad) {
    writeFile(dir / "cem.csv", b.table);
    auto e = runTool(dir, "kestravon-emis", "cem.csv x.bin");
    EXPECT_EQ(e.status, 1) << b.table;
    EXPECT_NE(e.err.find(b.message), std::string::npos) << e.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "x.bin"));
  }
}

// With the run's deck the sources take the order of its source cards and the card values are the
// deck's: stack1 2725.89 g/s at 45.05 m/s, so an hour of 2725.89 g/s measured at 45.05 m/s has
// the ratio 1, and one of half the rate measured at 30 m/s the ratio 22.525 / 30.
TEST(EmisTool, TheDeckGivesTheOrderAndTheCardValues) {
  ScratchDir dir;
  const std::string deck = std::string(KV_SOURCE_DIR) + "/examples/clifty-creek-1975/deck.txt";
  writeFile(dir / "cem.csv",
            "date,hour,source,rate,exit_velocity_ms\n"
            "1975-01-01,1,stack3,3,\n1975-01-01,1,stack1,2725.89,45.05\n1975-01-01,1,stack2,2,\n"
            "1975-01-01,2,stack2,5,\n1975-01-01,2,stack3,6,\n1975-01-01,2,stack1,1362.945,30\n");
  auto r = runTool(dir, "kestravon-emis", "--deck '" + deck + "' cem.csv e.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  using Records = std::vector<std::pair<int32_t, std::vector<float>>>;
  EXPECT_EQ(emissionRecords(dir / "e.bin"),
            (Records{{7500101, {2725.89f, 2, 3}}, {7500102, {1362.945f, 5, 6}}}));
  EXPECT_NE(r.err.find("card values (the source cards of"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  stack2           2755.970      445.370            46.040"),
            std::string::npos)
      << r.err;
  char ratios[96];
  std::snprintf(ratios, sizeof ratios, "  stack1            2 %8.3f %8.3f %8.3f", 22.525 / 30,
                22.525 / 30, 1.0);
  EXPECT_NE(r.err.find(ratios), std::string::npos) << r.err;
  // A source the deck does not have, or one of the deck's missing from the table.
  writeFile(dir / "cem.csv", "date,hour,source,rate\n1975-01-01,1,stack1,1\n1975-01-01,1,x,1\n");
  auto e = runTool(dir, "kestravon-emis", "--deck '" + deck + "' cem.csv x.bin");
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.err.find("has source stack2; the table has not"), std::string::npos) << e.err;
  EXPECT_EQ(runTool(dir, "kestravon-emis", "--deck d --reference mean cem.csv x.bin").status, 2);
}

TEST(EmisTool, DumpAndRemakeGiveTheSameFileByteForByte) {
  ScratchDir dir;
  std::string t;
  // The order of a run from hour 5 with 24-hour periods: 5 to 24, then 1 to 4 of the same day.
  for (int h = 5; h <= 28; ++h) {
    t += "88 1 " + std::to_string(h > 24 ? h - 24 : h) + " 0.1 " + std::to_string(h) + ".75\n";
  }
  writeFile(dir / "t.txt", t);
  ASSERT_EQ(runTool(dir, "kestravon-emis", "t.txt a.bin").status, 0);
  auto dump = runTool(dir, "kestravon-emis", "--dump a.bin");
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_EQ(dump.out, "# year day hour, then the rate (g/s) of sources 1 to 2\n" + t);
  writeFile(dir / "d.txt", dump.out);
  ASSERT_EQ(runTool(dir, "kestravon-emis", "d.txt b.bin").status, 0);
  EXPECT_EQ(readFile(dir / "a.bin"), readFile(dir / "b.bin"));
  auto viaStdin = runTool(dir, "kestravon-emis", "- c.bin", dump.out);
  ASSERT_EQ(viaStdin.status, 0);
  EXPECT_EQ(readFile(dir / "a.bin"), readFile(dir / "c.bin"));
}

TEST(EmisTool, EveryTableErrorNamesLineAndColumnAndWritesNothing) {
  struct Case {
    std::string table, message;
  } cases[] = {
      {"88 1 1 1.0 2.0\n88 1 2 1.0\n",
       "line 2, column 5 (emission rate): 1 rates, but line 1 has 2"},
      {"88 1 1 1.0\n88 1 2 1.0 2.0\n",
       "line 2, column 5 (emission rate): 2 rates, but line 1 has 1"},
      {"88 1 1 -1.0\n", "line 1, column 4 (emission rate): -1.0 is out of range (0 or more)"},
      {"88 1 1 x\n", "line 1, column 4 (emission rate): 'x' is not a number"},
      {"88 1 1 nan\n", "line 1, column 4 (emission rate): 'nan' is not a finite number"},
      {"88 1 25 1\n", "line 1, column 3 (hour): 25 is out of range (1 to 24)"},
      {"88 0 1 1\n", "line 1, column 2 (Julian day): 0 is out of range (1 to 366)"},
      {"100 1 1 1\n", "line 1, column 1 (year): 100 is out of range (0 to 99)"},
      {"88 1 1 1\n# again\n88 1 1 2\n",
       "line 3, column 3 (hour): day 1 hour 1 is already on line 1"},
      {"88 1 1\n", "line 1, column 4 (values): expected the year, day, hour and at least one rate"},
      {"", "the table holds no hourly lines"},
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    writeFile(dir / "t.txt", k.table);
    auto r = runTool(dir, "kestravon-emis", "t.txt e.bin");
    EXPECT_EQ(r.status, 1) << k.message;
    EXPECT_NE(r.err.find("kestravon-emis: t.txt: " + k.message), std::string::npos)
        << r.err << "\nwanted: " << k.message;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"t.txt"}) << k.message;
  }
}

TEST(EmisTool, DumpRefusesWhatTheTableCannotCarry) {
  ScratchDir dir;
  {
    kv::RecordFile f;
    f.openWrite(dir / "x.bin", 15);
    kv::RecordBuffer rec(64);
    rec.put(int32_t{8800125});  // hour 25
    rec.put(1.0f);
    f.write(rec);
    f.end();
  }
  auto r = runTool(dir, "kestravon-emis", "--dump x.bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("record 1: date 8800125 cannot be written in the table"), std::string::npos)
      << r.err;
}

TEST(EmisTool, HelpAndCommandLineErrors) {
  ScratchDir dir;
  auto help = runTool(dir, "kestravon-emis", "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kestravon-emis TABLE EMISFILE", 0), 0u);
  EXPECT_EQ(runTool(dir, "kestravon-emis", "only-one").status, 2);
  EXPECT_EQ(runTool(dir, "kestravon-emis", "--x a b").status, 2);
  EXPECT_EQ(runTool(dir, "kestravon-emis", "missing.txt e.bin").status, 1);
  EXPECT_FALSE(dir.exists("e.bin"));
}

}  // namespace
