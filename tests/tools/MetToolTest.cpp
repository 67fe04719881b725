// End-to-end tests of kestravon-met: the table to the unit 11 file, the dump back, and every
// error of the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "met/MetFile.h"
#include "met/MetInput.h"
#include "records/RecordFile.h"
#include "support/PrivateDevice.h"
#include "support/ReportLines.h"
#include "tools/MetToolRun.h"

namespace {

using kvtest::readFile;
using kvtest::runTool;
using kvtest::ScratchDir;
using kvtest::writeFile;

// One line of the table: year 88, class 4, 2.5 m/s, 280.15 K, 800 m unless given.
std::string line(int day, int hour, const std::string& from = "90", const std::string& extra = "",
                 int cls = 4) {
  return "88 " + std::to_string(day) + " " + std::to_string(hour) + " " + std::to_string(cls) +
         " 2.5 280.15 " + from + " 800" + extra + "\n";
}

std::string days(int n) {
  std::string t;
  for (int d = 1; d <= n; ++d) {
    for (int h = 1; h <= 24; ++h) t += line(d, h);
  }
  return t;
}

struct MetContents {
  kv::MetFileHeader header;
  std::vector<kv::MetDayRecord> days;
};

MetContents readMet(const std::string& path) {
  MetContents m;
  kv::RecordFile f;
  f.openRead(path, 11);
  kv::RecordBuffer rec(1024);
  EXPECT_TRUE(f.read(rec));
  EXPECT_EQ(rec.size(), 16u);
  kv::getMetHeader(rec, m.header);
  while (f.read(rec)) {
    EXPECT_EQ(rec.size(), 684u);
    kv::MetDayRecord d;
    kv::getMetDay(rec, d);
    m.days.push_back(d);
  }
  return m;
}

TEST(MetTool, DirectionsBecomeFlowVectorsThatTheModelTurnsBack) {
  ScratchDir dir;
  std::string t = "# hourly weather\n";
  const char* from[] = {"0", "180", "270", "360", "45.5", "90"};
  for (int h = 1; h <= 24; ++h) t += line(1, h, from[h <= 6 ? h - 1 : 5], "", h == 7 ? 7 : 4);
  writeFile(dir / "t.txt", t);
  auto r = runTool(dir, "kestravon-met", "--surface 14732 88 --mixing 14735 87 t.txt met.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const MetContents m = readMet(dir / "met.bin");
  EXPECT_EQ(m.header.ISFCF, 14732);
  EXPECT_EQ(m.header.ISFYF, 88);
  EXPECT_EQ(m.header.IMXF, 14735);
  EXPECT_EQ(m.header.IMXYF, 87);
  ASSERT_EQ(m.days.size(), 1u);
  const kv::MetDayRecord& d = m.days[0];
  EXPECT_EQ(d.IYRM, 88);
  EXPECT_EQ(d.IWORD2, 1);
  EXPECT_EQ(d.DAYM, 1.0f);
  // Toward = from - 180, or + 180 below 180: 0 -> 180, 180 -> 0, 270 -> 90, 360 -> 180.
  const float fv[] = {180.0f, 0.0f, 90.0f, 180.0f, 225.5f, 270.0f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d.FV[static_cast<size_t>(i)], fv[i]) << i;
    EXPECT_EQ(d.AFV[static_cast<size_t>(i)], fv[i]) << i;
  }
  EXPECT_EQ(d.IKST[6], 7);
  EXPECT_EQ(d.QU[0], 2.5f);
  EXPECT_EQ(d.TEMP[0], 280.15f);
  EXPECT_EQ(d.HMIX[0], 800.0f);
  EXPECT_EQ(d.HMIX[1], 800.0f);

  // The model reads the file back: from 0 and 360 both give 360 (north), 180 gives 180.
  std::vector<float> theta;
  auto c = kvtest::runOnDeck("14732 88 14735 87\n",
                             [&](kv::Run& run) {
                               run.clock.IYR = 88;
                               run.clock.IDAY = 1;
                               kv::checkMetIdentifiers(run);
                               kv::readMetDay(run);
                               for (int h = 1; h <= 6; ++h) theta.push_back(run.day.THETA(h));
                               EXPECT_EQ(run.day.IKST(7), 6);
                             },
                             {dir / "met.bin"});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(theta, (std::vector<float>{360.0f, 180.0f, 270.0f, 360.0f, 45.5f, 90.0f}));
}

TEST(MetTool, DumpAndRemakeGiveTheSameFileByteForByte) {
  ScratchDir dir;
  std::string t = "#! header 1 2 3 4\n#! record 2 777\n";
  for (int h = 1; h <= 24; ++h) {
    t += line(1, h, h == 1 ? "0.1" : (h == 2 ? "359.99" : "90"), h == 3 ? " 12.5" : "");
  }
  for (int h = 1; h <= 24; ++h) t += line(2, h, "180", h == 4 ? ",90,1300" : "");
  writeFile(dir / "t.txt", t);
  ASSERT_EQ(runTool(dir, "kestravon-met", "t.txt a.bin").status, 0);
  auto dump = runTool(dir, "kestravon-met", "--dump a.bin");
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::vector<std::string> got;
  for (size_t p = 0, q; (q = dump.out.find('\n', p)) != std::string::npos; p = q + 1) {
    got.push_back(dump.out.substr(p, q - p));
  }
  ASSERT_EQ(got.size(), 2u + 24u + 1u + 24u);
  EXPECT_EQ(got[0], "#! header 1 2 3 4");
  EXPECT_EQ(got[2], "88 1 1 4 2.5 280.15 0.1 800");
  EXPECT_EQ(got[3], "88 1 2 4 2.5 280.15 359.99 800");
  EXPECT_EQ(got[4], "88 1 3 4 2.5 280.15 90 800 12.5");
  EXPECT_EQ(got[26], "#! record 2 777");
  EXPECT_EQ(got[27], "88 2 1 4 2.5 280.15 180 800");
  EXPECT_EQ(got[30], "88 2 4 4 2.5 280.15 180 800 90 1300");
  writeFile(dir / "d.txt", dump.out);
  ASSERT_EQ(runTool(dir, "kestravon-met", "d.txt b.bin").status, 0);
  EXPECT_EQ(readFile(dir / "a.bin"), readFile(dir / "b.bin"));
  const MetContents m = readMet(dir / "a.bin");
  EXPECT_EQ(m.days[1].IWORD2, 777);
  EXPECT_EQ(m.days[0].AFV[2], 12.5f);
  EXPECT_EQ(m.days[1].HMIX[7], 1300.0f);
}

// A table may begin on any day and name its days by date or by a four-digit year; the file is the
// same as that of the two-digit year and Julian day form, and the dump gives that form back.
TEST(MetTool, TablesStartOnAnyDayWithDatesOrFourDigitYears) {
  ScratchDir dir;
  std::string julian, dated, fourDigit;
  for (int d = 59; d <= 61; ++d) {
    for (int h = 1; h <= 24; ++h) julian += line(d, h);
  }
  // 1988 is a leap year: days 59, 60 and 61 are 28 and 29 February and 1 March.
  const char* dates[] = {"1988-02-28", "1988-02-29", "1988-03-01"};
  for (int d = 0; d < 3; ++d) {
    for (int h = 1; h <= 24; ++h) {
      const std::string rest = " " + std::to_string(h) + " 4 2.5 280.15 90 800\n";
      dated += dates[d] + rest;
      fourDigit += "1988 " + std::to_string(59 + d) + rest;
    }
  }
  writeFile(dir / "julian.txt", "#! record 60 7\n" + julian);
  writeFile(dir / "dated.txt", "#! record 60 7\n" + dated);
  writeFile(dir / "four.txt", "#! record 60 7\n" + fourDigit);
  for (const char* t : {"julian", "dated", "four"}) {
    const auto r =
        runTool(dir, "kestravon-met",
                "--surface 1 1988 --mixing 2 88 " + std::string(t) + ".txt " + t + ".bin");
    ASSERT_EQ(r.status, 0) << t << r.err;
  }
  EXPECT_EQ(readFile(dir / "dated.bin"), readFile(dir / "julian.bin"));
  EXPECT_EQ(readFile(dir / "four.bin"), readFile(dir / "julian.bin"));
  const MetContents m = readMet(dir / "dated.bin");
  EXPECT_EQ(m.header.ISFYF, 88);
  ASSERT_EQ(m.days.size(), 3u);
  EXPECT_EQ(m.days[0].DAYM, 59.0f);
  EXPECT_EQ(m.days[1].IWORD2, 7);
  EXPECT_EQ(m.days[2].DAYM, 61.0f);
  EXPECT_EQ(m.days[2].IYRM, 88);
  const auto dump = runTool(dir, "kestravon-met", "--dump dated.bin");
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("\n#! record 60 7\n88 60 1 4 2.5 280.15 90 800\n"), std::string::npos);
  EXPECT_NE(dump.out.find("\n88 59 1 4 "), std::string::npos);
}

TEST(MetTool, HeaderLineOptionsAndDefaults) {
  ScratchDir dir;
  writeFile(dir / "plain.txt", days(1));
  writeFile(dir / "with.txt", "#! header 11 81 22 82\n" + days(1));
  ASSERT_EQ(runTool(dir, "kestravon-met", "plain.txt p.bin").status, 0);
  ASSERT_EQ(runTool(dir, "kestravon-met", "--mixing 5 85 with.txt w.bin").status, 0);
  const auto p = readMet(dir / "p.bin").header;
  EXPECT_EQ(p.ISFCF, 0);
  EXPECT_EQ(p.ISFYF, 88);
  EXPECT_EQ(p.IMXF, 0);
  EXPECT_EQ(p.IMXYF, 88);
  const auto w = readMet(dir / "w.bin").header;
  EXPECT_EQ(w.ISFCF, 11);
  EXPECT_EQ(w.ISFYF, 81);
  EXPECT_EQ(w.IMXF, 5);
  EXPECT_EQ(w.IMXYF, 85);
}

TEST(MetTool, StandardInputAsTable) {
  ScratchDir dir;
  auto r = runTool(dir, "kestravon-met", "- s.bin", days(2));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readMet(dir / "s.bin").days.size(), 2u);
}

TEST(MetTool, EveryTableErrorNamesLineAndColumnAndWritesNothing) {
  std::string d1 = days(1);
  auto without = [&](int hour) {
    std::string t;
    for (int h = 1; h <= 24; ++h) {
      if (h != hour) t += line(1, h);
    }
    return t;
  };
  std::string twice;
  for (int h = 1; h <= 24; ++h) twice += line(1, h == 3 ? 2 : h);
  struct Case {
    std::string table, message;
  } cases[] = {
      {without(3),
       "line 3, column 3 (hour): expected day 1 hour 3, found day 1 hour 4 (hours are missing)"},
      {twice,
       "line 3, column 3 (hour): expected day 1 hour 3, found day 1 hour 2 (a repeated or "
       "out-of-order hour)"},
      {d1 + line(3, 1), "line 25, column 2 (Julian day): expected day 2 hour 1, found day 3"},
      {line(2, 5),
       "line 1, column 3 (hour): expected day 2 hour 1, found day 2 hour 5 (hours are missing)"},
      {"1988-02-30 1 4 2.5 280.15 90 800\n",
       "line 1, column 1 (date): '1988-02-30' is not a date YYYY-MM-DD"},
      {"1988-01-01 1 4 2.5 280.15 90\n",
       "line 1, column 7 (values): expected 7 to 9 values, found 6"},
      {"1988-01-01 1 4 2.5 280.15 90 -1\n", "line 1, column 7 (mixing height): -1 is out of range"},
      {"1987 366 1 4 2.5 280.15 90 800\n",
       "line 1, column 2 (Julian day): 366 is out of range (1 to 365)"},
      {"988 1 1 4 2.5 280.15 90 800\n",
       "line 1, column 1 (year): 988 is out of range (0 to 99, or a four-digit year)"},
      {days(1) + "#! record 3 5\n", "line 25, column 2 (Julian day): the table has no day 3"},
      {without(24), "line 23, column 3 (hour): day 1 stops at hour 23: every day needs hours 1"},
      {line(1, 1, "90", "", 8), "line 1, column 4 (stability class): 8 is out of range (1 to 7)"},
      {line(1, 1, "90", "", 0), "line 1, column 4 (stability class): 0 is out of range (1 to 7)"},
      {"88 1 1 4 abc 280 90 800\n", "line 1, column 5 (wind speed): 'abc' is not a number"},
      {"88 1 1 4 -1 280 90 800\n", "line 1, column 5 (wind speed): -1 is out of range"},
      {"88 1 1 4 2 nan 90 800\n", "line 1, column 6 (temperature): 'nan' is not a finite number"},
      {"88 1 1 4 2 0 90 800\n", "line 1, column 6 (temperature): 0 is out of range (150 to 350)"},
      // The ranges of the weather of this world.
      {"88 1 1 4 75.5 280 90 800\n",
       "line 1, column 5 (wind speed): 75.5 is out of range (0 to 75)"},
      {"88 1 1 4 2 149.9 90 800\n",
       "line 1, column 6 (temperature): 149.9 is out of range (150 to 350)"},
      {"88 1 1 4 2 350.5 90 800\n",
       "line 1, column 6 (temperature): 350.5 is out of range (150 to 350)"},
      {"88 1 1 4 2 280 90 10001\n",
       "line 1, column 8 (mixing height): 10001 is out of range (0 to 10000)"},
      {"88 1 1 4 2 280 90 800 90 12000\n",
       "line 1, column 10 (second mixing height): 12000 is out of range (0 to 10000)"},
      // A decimal comma on a line of blank-separated values: 1,5 would be speed 1, temperature 5.
      {"88 1 1 4 1,5 280 270 800\n",
       "line 1, column 5 (wind speed): '1,5' has a comma between two digits on a line of values "
       "separated by blanks: a decimal comma makes two values of one"},
      {"1988-01-01 1 4 2.5 280,15 90 800\n",
       "line 1, column 5 (temperature): '280,15' has a comma between two digits"},
      {"88 1 1 4 2 280 361 800\n", "line 1, column 7 (wind direction): 361 is out of range"},
      {"88 1 1 4 2 280 90 inf\n", "line 1, column 8 (mixing height): 'inf' is not a finite"},
      {"88 1 1 4 2 280 90 800 400\n", "line 1, column 9 (calm flow vector): 400 is out of range"},
      {"88 1 1 4 2 280 90\n", "line 1, column 8 (values): expected 8 to 10 values, found 7"},
      {"88 1 1 4 2 280 90 800 1 2 3\n", "line 1, column 11 (values): expected 8 to 10 values"},
      {"88 1 1 4 2.5e 280 90 800\n", "line 1, column 5 (wind speed): '2.5e' is not a number"},
      {"88 1 1.5 4 2 280 90 800\n", "line 1, column 3 (hour): '1.5' is not a whole number"},
      {"88 1 1 4 2,,280 90 800\n", "line 1, column 6 (value): empty value between commas"},
      {"# nothing\n", "the table holds no hourly lines"},
      {"#! header 1 2 3\n" + d1, "line 1, column 1 (directive): expected '#! header"},
      {"#! header 1 200 3 4\n" + d1, "line 1, column 3 (surface year): 200 is out of range"},
      {"#! record 2 5\n" + d1, "line 1, column 2 (Julian day): the table has no day 2"},
      {line(1, 1) + "87 1 2 4 2.5 280.15 90 800\n",
       "line 2, column 1 (year): year 87 differs from year 88 of line 1"},
  };
  for (const Case& k : cases) {
    ScratchDir dir;
    writeFile(dir / "t.txt", k.table);
    auto r = runTool(dir, "kestravon-met", "t.txt met.bin");
    EXPECT_EQ(r.status, 1) << k.message;
    EXPECT_NE(r.err.find("kestravon-met: t.txt: " + k.message), std::string::npos)
        << r.err << "\nwanted: " << k.message;
    EXPECT_EQ(dir.names(), std::vector<std::string>{"t.txt"}) << k.message;
  }
}

// Commas without blanks separate the values of a line that has no blank between values, and a
// comma after the eighth column may join the optional columns: neither is a decimal comma.
TEST(MetTool, CommaSeparatedLinesAreNotDecimalCommas) {
  ScratchDir dir;
  std::string blanks, commas;
  for (int h = 1; h <= 24; ++h) {
    const std::string hour = std::to_string(h);
    blanks += "88 1 " + hour + " 4 1.5 280 270 800 90 1200\n";
    commas += h % 2 == 0 ? "88,1," + hour + ",4,1.5,280,270,800,90,1200\n"
                         : "88 1 " + hour + " 4 1.5 280 270 800,90,1200\n";
  }
  writeFile(dir / "b.txt", blanks);
  writeFile(dir / "c.txt", commas);
  ASSERT_EQ(runTool(dir, "kestravon-met", "b.txt b.bin").status, 0);
  const auto r = runTool(dir, "kestravon-met", "c.txt c.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "b.bin"), readFile(dir / "c.bin"));
}

TEST(MetTool, AFailedRunLeavesAnEarlierFileAsItWas) {
  ScratchDir dir;
  writeFile(dir / "met.bin", "earlier");
  writeFile(dir / "t.txt", days(1) + line(2, 2));
  auto r = runTool(dir, "kestravon-met", "t.txt met.bin");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir / "met.bin"), "earlier");
  EXPECT_EQ(dir.names().size(), 2u);
}

// A device is written directly and never replaced by a file: a full device (a node of the test's
// own) stays a device, and the full disk it stands for fails the run.
TEST(MetTool, ADeviceIsWrittenAndNotReplaced) {
  ScratchDir dir;
  writeFile(dir / "t.txt", days(1));
  const kvtest::PrivateDevice full(kvtest::Device::kFull);
  auto r = runTool(dir, "kestravon-met", "t.txt " + full.path().string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find(full.path().string() + ": writing failed (cannot write: No space left on device)"),
      std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::is_character_file(full.path()));
  EXPECT_EQ(dir.names().size(), 1u);
}

TEST(MetTool, DumpRefusesWhatTheTableCannotCarry) {
  ScratchDir dir;
  kv::MetDayRecord d;
  d.IYRM = 88;
  d.IWORD2 = 1;
  d.DAYM = 1.0f;
  for (size_t i = 0; i < 24; ++i) {
    d.IKST[i] = 4;
    d.QU[i] = 1.0f;
    d.TEMP[i] = 280.0f;
    d.FV[i] = d.AFV[i] = 10.0f;
    d.HMIX[2 * i] = d.HMIX[2 * i + 1] = 500.0f;
  }
  struct Case {
    void (*spoil)(kv::MetDayRecord&);
    const char* message;
  } cases[] = {
      {[](kv::MetDayRecord& x) { x.IKST[0] = 9; }, "record 2 (day 1, hour 1): stability class 9"},
      {[](kv::MetDayRecord& x) { x.FV[4] = 360.0f; }, "record 2 (day 1, hour 5): flow vector 360"},
      {[](kv::MetDayRecord& x) { x.DAYM = 2.5f; }, "record 2 (day 2): Julian day 2.5"},
      {[](kv::MetDayRecord& x) { x.DAYM = 0.0f; }, "record 2 (day 1): Julian day 0"},
  };
  for (const Case& k : cases) {
    kv::MetDayRecord bad = d;
    k.spoil(bad);
    {
      kv::RecordFile f;
      f.openWrite(dir / "x.bin", 11);
      kv::RecordBuffer rec(1024);
      kv::putMetHeader(rec, {1, 88, 2, 88});
      f.write(rec);
      kv::putMetDay(rec, bad);
      f.write(rec);
      f.end();
    }
    auto r = runTool(dir, "kestravon-met", "--dump x.bin");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
  }
  writeFile(dir / "junk.bin", "not a record file");
  EXPECT_EQ(runTool(dir, "kestravon-met", "--dump junk.bin").status, 1);
  EXPECT_EQ(runTool(dir, "kestravon-met", "--dump missing.bin").status, 1);
}

TEST(MetTool, HelpAndCommandLineErrors) {
  ScratchDir dir;
  auto help = runTool(dir, "kestravon-met", "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: kestravon-met [--surface STATION YEAR]", 0), 0u);
  EXPECT_EQ(runTool(dir, "kestravon-met", "").status, 2);
  EXPECT_EQ(runTool(dir, "kestravon-met", "--surface 1 t.txt m.bin").status, 2);
  EXPECT_EQ(runTool(dir, "kestravon-met", "--bogus t.txt m.bin").status, 2);
  EXPECT_EQ(runTool(dir, "kestravon-met", "--dump").status, 2);
  EXPECT_EQ(runTool(dir, "kestravon-met", "missing.txt m.bin").status, 1);
  EXPECT_FALSE(dir.exists("m.bin"));
}

}  // namespace
