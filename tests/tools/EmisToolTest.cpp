// End-to-end tests of kestravon-emis: the table to the unit 15 file, the dump back, the model
// reading the file, and every error of the table.
#include <gtest/gtest.h>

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
