// The positional file names go to the units in the one documented order of first use: 11, 14 (the
// restart record a continued segment reads), 10, 12, 13, 15, 1 and 14 (the restart record a first
// segment writes), whichever of them a run uses and whatever the run looks at first. Every
// combination of the units is run through the built program with names that say their unit, and
// the line of bindings on standard error must give each unit its own name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "records/RecordFile.h"
#include "records/RestartRecord.h"
#include "records/Units.h"
#include "support/RunProgram.h"
#include "support/SmallRun.h"

namespace {

namespace fs = std::filesystem;

enum class Segment { kNone, kFirst, kContinued };

struct Combination {
  bool metFile;
  bool partial, hourly, period, emissions, cards;
  Segment segment;
};

// The units of a combination in the documented order.
std::vector<int> documentedOrder(const Combination& c) {
  std::vector<int> units;
  if (c.metFile) units.push_back(11);
  if (c.segment == Segment::kContinued) units.push_back(14);
  if (c.partial) units.push_back(10);
  if (c.hourly) units.push_back(12);
  if (c.period) units.push_back(13);
  if (c.emissions) units.push_back(15);
  if (c.cards) units.push_back(1);
  if (c.segment == Segment::kFirst) units.push_back(14);
  return units;
}

std::string deckOf(const Combination& c) {
  kvtest::SmallDeck d;
  d.option(5) = c.metFile ? 0 : 1;
  d.option(6) = c.emissions ? 1 : 0;
  d.option(21) = c.partial ? 1 : 0;
  d.option(22) = c.hourly ? 1 : 0;
  d.option(23) = c.period ? 1 : 0;
  d.option(24) = c.cards ? 1 : 0;
  if (c.segment != Segment::kNone) {
    d.option(20) = 1;
    const bool continued = c.segment == Segment::kContinued;
    d.control = continued ? "88 2 1 2 24 3 1 0 1.0 1.0 0.0" : "88 1 1 2 24 3 1 0 1.0 1.0 0.0";
    d.segment = continued ? "1 2" : "0 1";
  }
  std::string text = d.text();
  // Meteorology from cards has no identifiers card. The binding comes before any day is read.
  if (!c.metFile) text.erase(text.find("14732 88 14735 88\n"), 18);
  return text;
}

// The restart record of day 1 that a continued segment reads before the other units are bound.
void writeDayOneRestart(const fs::path& p) {
  kv::RestartRecord r;
  r.IDAY = 1;
  r.NHRS = 24;
  r.STDAY = 1.0f;
  r.STHR = 1.0f;
  kv::RecordBuffer rec(kv::kRestartBytes);
  kv::putRestartRecord(rec, r);
  kv::RecordFile f;
  f.openWrite(p.string(), 14);
  f.write(rec);
  f.close();
}

TEST(UnitOrder, EveryCombinationBindsThePositionalNamesInTheDocumentedOrder) {
  const auto dir = kvtest::scratchDir("unit-order");
  int combinations = 0;
  for (int bits = 0; bits < 64; ++bits) {
    for (Segment segment : {Segment::kNone, Segment::kFirst, Segment::kContinued}) {
      const Combination c{(bits & 1) != 0,  (bits & 2) != 0,  (bits & 4) != 0, (bits & 8) != 0,
                          (bits & 16) != 0, (bits & 32) != 0, segment};
      const std::vector<int> units = documentedOrder(c);
      std::vector<std::string> names;
      std::string expected = "kestravon: files:";
      for (size_t k = 0; k < units.size(); ++k) {
        names.push_back("u" + std::to_string(units[k]) + ".bin");
        expected += (k == 0 ? " unit " : "; unit ") + std::to_string(units[k]) + " (" +
                    kv::Units::purposeOf(units[k]) + ") " + names.back();
      }
      if (units.empty()) expected += " none";
      expected += "\n";
      SCOPED_TRACE(expected);
      fs::remove_all(dir);
      fs::create_directories(dir);
      if (c.metFile) kvtest::writeSteadyMet(dir / "u11.bin", 2);
      if (segment == Segment::kContinued) writeDayOneRestart(dir / "u14.bin");
      const auto r = kvtest::runProgram("kestravon", names, deckOf(c), dir);
      EXPECT_EQ(r.files, expected) << r.err;
      ++combinations;
    }
  }
  EXPECT_EQ(combinations, 192);
  fs::remove_all(dir);
}

}  // namespace
