// Which kind of file a file looks like: one small file of every kind the system writes, made with
// the records' codecs, and the files that are none of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "records/ConcentrationRecords.h"
#include "records/EmissionRecord.h"
#include "records/FileKinds.h"
#include "records/MetRecords.h"
#include "records/RecordFile.h"
#include "records/RestartRecord.h"

namespace kv {
namespace {

// The prefix sets these files apart in the shared test folder. The names are the same on each run,
// so a file left by an earlier run may already be there.
std::string tempPath(const std::string& name) {
  return testing::TempDir() + "kv_kinds_" + name;
}

// The length comes from the string, not from a terminating zero, and binary mode writes the bytes
// as they are.
void writeText(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Each buffer becomes one record, in the order given. With endMark false the file is closed
// without the call to end(), as the restart case needs.
void writeRecords(const std::string& path, const std::vector<RecordBuffer>& recs,
                  bool endMark = true) {
  RecordFile f;
  f.openWrite(path, 10);
  for (const auto& r : recs) f.write(r);
  if (endMark) f.end();
  f.close();
}

// NAVG is the averaging length in hours that the steps between later records are held against; the
// fields not set here keep their defaults.
RecordBuffer header(int32_t NAVG) {
  RecordBuffer r;
  FileHeader h;
  h.NPER = 4;
  h.NAVG = NAVG;
  putFileHeader(r, h);
  return r;
}

// Two receptors, so values() must also give two numbers for each record.
const std::vector<float> kX = {1.0f, 2.0f}, kY = {3.0f, 4.0f};

RecordBuffer receptors() {
  RecordBuffer r;
  putReceptorRecord(r, kX, kY);
  return r;
}

RecordBuffer values(int32_t day, int32_t hour) {
  RecordBuffer r;
  putConcentrationRecord(r, day, hour, std::vector<float>{1e-6f, 2e-6f});
  return r;
}

// The date packs year, day and hour: 8800101 is year 88, day 001, hour 01. The vector gets one
// value for each of the NPT sources, so the record length grows with the source count that the
// expected text names.
RecordBuffer emission(int32_t date, size_t NPT) {
  RecordBuffer r;
  putEmissionRecord(r, date, std::vector<float>(NPT, 10.0f));
  return r;
}

RecordBuffer metHeader(int32_t station) {
  RecordBuffer r;
  putMetHeader(r, MetFileHeader{station, 88, 14735, 88});
  return r;
}

RecordBuffer metDay() {
  RecordBuffer r;
  MetDayRecord d;
  d.IYRM = 88;
  d.DAYM = 1.0f;
  putMetDay(r, d);
  return r;
}

// A row of the table: make leaves the file, or nothing, at the path it is given; kind and what are
// the exact answers expected from lookAtFile, wording included.
struct Case {
  const char* name;
  std::function<void(const std::string&)> make;
  FileKind kind;
  const char* what;
};

const Case kCases[] = {
    {"met",
     [](const std::string& p) {
       writeRecords(p, {metHeader(14732), metDay()});
     },
     FileKind::Met, "a meteorology file (unit 11)"},
    // A station number that reads as a date (day 123, hour 1) is still a header before a day.
    {"met-station-like-a-date",
     [](const std::string& p) {
       writeRecords(p, {metHeader(12301), metDay()});
     },
     FileKind::Met, "a meteorology file (unit 11)"},
    {"met-header-only", [](const std::string& p) { writeRecords(p, {metHeader(14732)}); },
     FileKind::Met, "a meteorology file (unit 11)"},
    {"emissions",
     [](const std::string& p) {
       writeRecords(p, {emission(8800101, 2), emission(8800102, 2)});
     },
     FileKind::Emissions, "an hourly emission file (unit 15) of 2 sources"},
    // Three sources make a record as long as the meteorology header.
    {"emissions-of-three-sources",
     [](const std::string& p) {
       writeRecords(p, {emission(8800101, 3), emission(8800102, 3)});
     },
     FileKind::Emissions, "an hourly emission file (unit 15) of 3 sources"},
    {"hourly",
     [](const std::string& p) {
       // The values step from hour 1 to hour 2, one hour against an average of 24, so the file is
       // hourly.
       writeRecords(p, {header(24), receptors(), values(5, 1), values(5, 2)});
     },
     FileKind::Hourly, "an hourly concentration file (unit 12)"},
    {"period",
     [](const std::string& p) {
       // Hour 1 to hour 9 is a step of 8, equal to NAVG, so these are period averages.
       writeRecords(p, {header(8), receptors(), values(5, 1), values(5, 9)});
     },
     FileKind::Period, "an averaging-period concentration file (unit 13)"},
    {"period-of-one-record",
     [](const std::string& p) {
       // With one value record there is no step to measure, yet the kind must still come out as
       // Period.
       writeRecords(p, {header(8), receptors(), values(5, 1)});
     },
     FileKind::Period, "an averaging-period concentration file (unit 13)"},
    {"one-hour-periods",
     [](const std::string& p) {
       // When NAVG is 1 an hourly step and a period step are the same, so the answer has to name
       // both units.
       writeRecords(p, {header(1), receptors(), values(5, 1), values(5, 2)});
     },
     FileKind::Concentrations, "an hourly or averaging-period concentration file (unit 12 or 13)"},
    {"header-only", [](const std::string& p) { writeRecords(p, {header(24)}); },
     FileKind::Concentrations, "an hourly or averaging-period concentration file (unit 12 or 13)"},
    {"partial",
     [](const std::string& p) {
       // The header is the same as in the hourly case, so the records after it must tell the two
       // apart.
       RecordBuffer period;
       putPeriodReceptors(period, 3, kX, kY);
       RecordBuffer part;
       putPartialRecord(part, 88, 5, 1, 1, std::vector<float>{1e-6f, 0, 0});
       writeRecords(p, {header(24), period, part});
     },
     FileKind::Partial, "a partial-concentration file (unit 10)"},
    {"restart",
     [](const std::string& p) {
       RecordBuffer r(kRestartBytes);
       putRestartRecord(r, RestartRecord{});
       writeRecords(p, {r}, false);
     },
     FileKind::Restart, "a restart record (unit 14)"},
    {"text", [](const std::string& p) { writeText(p, "88 1 1 4 5.0 280 270 800\n"); },
     FileKind::Text, "a text file (a table, a deck or a report), not a record file"},
    {"binary",
     [](const std::string& p) {
       // The literal is split because E is a hex digit and would otherwise be taken into the \x7F
       // escape. The 6 counts the bytes: 1, 3 and 2.
       writeText(p, std::string("\x7F"
                                "ELF\x02\x01",
                                6));
     },
     FileKind::NotRecords, "neither a record file nor text"},
    {"empty", [](const std::string& p) { writeText(p, ""); }, FileKind::Empty, "an empty file"},
    {"damaged", [](const std::string& p) { writeText(p, "\x4B\x10\x01\x02"); }, FileKind::Damaged,
     "a record file damaged in its first records"},
    {"other-records",
     [](const std::string& p) {
       RecordBuffer r;
       r.putText("XYZ");
       writeRecords(p, {r});
     },
     FileKind::OtherRecords,
     "a record file of no kind this system writes (its first record holds "
     "3 bytes)"},
    {"folder", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, FileKind::NotRegular,
     "not a regular file"},
    {"missing", [](const std::string&) {}, FileKind::Missing, "no such file"},
};

TEST(FileKinds, EveryKindIsToldByItsFirstRecords) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath(c.name);
    // Clears what an earlier run left. The missing case depends on it, since its make does
    // nothing; remove() also takes away the empty directory of the folder case.
    std::remove(path.c_str());
    c.make(path);
    const FileLook l = lookAtFile(path);
    EXPECT_EQ(l.kind, c.kind);
    EXPECT_EQ(l.what, c.what);
  }
}

TEST(FileKinds, EachUnitTakesItsKind) {
  EXPECT_TRUE(kindFitsUnit(FileKind::Met, 11));
  EXPECT_TRUE(kindFitsUnit(FileKind::Emissions, 15));
  EXPECT_TRUE(kindFitsUnit(FileKind::Restart, 14));
  EXPECT_TRUE(kindFitsUnit(FileKind::Partial, 10));
  // A concentration file whose step is undecided is accepted on both units, while one known to be
  // hourly or period fits its own unit alone.
  for (int unit : {12, 13}) EXPECT_TRUE(kindFitsUnit(FileKind::Concentrations, unit));
  EXPECT_TRUE(kindFitsUnit(FileKind::Hourly, 12));
  EXPECT_FALSE(kindFitsUnit(FileKind::Hourly, 13));
  EXPECT_FALSE(kindFitsUnit(FileKind::Period, 12));
  EXPECT_FALSE(kindFitsUnit(FileKind::Hourly, 15));
  EXPECT_FALSE(kindFitsUnit(FileKind::Text, 11));
  EXPECT_EQ(kindOfUnit(15), "an hourly emission file (unit 15)");
}

// The step is 24 * (d2 - d1) + h2 - h1 hours. From 5/24 to 6/1 that is 24 + 1 - 24 = 1, hourly;
// from 5/17 to 6/1 it is 24 + 1 - 17 = 8, a period when NAVG is 8. From 5/1 to 5/4 it is 3, which
// is neither.
TEST(FileKinds, RecordStepTellsHoursFromPeriods) {
  struct {
    int32_t NAVG, d1, h1, d2, h2;
    RecordStep step;
  } cases[] = {
      {24, 5, 23, 5, 24, RecordStep::Hourly},
      {24, 5, 24, 6, 1, RecordStep::Hourly},
      {24, 5, 1, 6, 1, RecordStep::Period},
      {8, 5, 17, 6, 1, RecordStep::Period},
      // A period that began at hour 20 runs into hour index 28; the next begins at 4.
      {8, 5, 20, 5, 28, RecordStep::Period},
      {8, 5, 1, 5, 4, RecordStep::Neither},
      {1, 5, 1, 5, 2, RecordStep::Either},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordStep(c.NAVG, c.d1, c.h1, c.d2, c.h2), c.step)
        << c.NAVG << " " << c.d1 << "/" << c.h1 << " " << c.d2 << "/" << c.h2;
  }
}

}  // namespace
}  // namespace kv
