#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dispersion/HourlyConcentrations.h"
#include "met/HourlyEmissions.h"
#include "output/ConcentrationFiles.h"
#include "output/RestartFile.h"
#include "support/Hours.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

// Little-endian fields, written out by hand so that the expected files do not lean on the code
// under test.
Bytes le(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  Bytes b(4, '\0');
  for (int k = 0; k < 4; ++k) b[static_cast<size_t>(k)] = static_cast<char>((u >> (8 * k)) & 0xFF);
  return b;
}
Bytes le(float v) {
  return le(std::bit_cast<int32_t>(v));
}

int32_t intAt(const Bytes& b, size_t at) {
  uint32_t u = 0;
  for (int k = 3; k >= 0; --k)
    u = (u << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(k)]);
  return static_cast<int32_t>(u);
}
float realAt(const Bytes& b, size_t at) {
  return std::bit_cast<float>(intAt(b, at));
}

// One logical record as it lies on disk: blocks of at most 128 data bytes between two length
// bytes, 0x81 on a full block after which the record continues.
Bytes framed(const Bytes& rec) {
  Bytes out;
  size_t at = 0;
  while (rec.size() - at > 128) {
    out += '\x81' + rec.substr(at, 128) + '\x81';
    at += 128;
  }
  const char n = static_cast<char>(rec.size() - at);
  return out + n + rec.substr(at) + n;
}

Bytes file(const std::vector<Bytes>& records, bool endMark = true) {
  Bytes out = "\x4B";
  for (const auto& r : records) out += framed(r);
  return endMark ? out + '\x82' : out;
}

// The records of a well-formed file (the test's own reading of the framing).
std::vector<Bytes> records(const Bytes& f) {
  std::vector<Bytes> out;
  EXPECT_FALSE(f.empty());
  if (f.empty()) return out;
  EXPECT_EQ(f[0], '\x4B');
  size_t at = 1;
  Bytes rec;
  while (at < f.size() && f[at] != '\x82') {
    const auto L = static_cast<unsigned char>(f[at]);
    const size_t n = L == 0x81 ? 128 : L;
    rec += f.substr(at + 1, n);
    EXPECT_EQ(static_cast<unsigned char>(f[at + 1 + n]), L) << "at byte " << at;
    at += n + 2;
    if (L != 0x81) {
      out.push_back(rec);
      rec.clear();
    }
  }
  EXPECT_EQ(at + 1, f.size()) << "the end mark is the last byte";
  return out;
}

const char* kTitle1 = "FILES TEST TITLE ONE";
const char* kTitle2 = "SECOND TITLE CARD";
const char* kTitle3 = "THIRD";

Bytes titles() {
  auto card = [](const char* t) {
    Bytes s(t);
    s.resize(80, ' ');
    return s;
  };
  return card(kTitle1) + card(kTitle2) + card(kTitle3);
}

// A run with the title, the period counts and three receptors set as the input phase leaves them.
void setUpRun(kv::Run& run) {
  const Bytes t = titles();
  std::memcpy(run.config.TITLE.data(), t.data(), 240);
  run.clock.NPER = 1;
  run.clock.NAVG = 24;
  run.clock.IYR = 88;
  run.clock.JDAY = 1;
  run.receptors.NREC = 3;
  const float XR[3] = {1.5f, -2.25f, 0.0f}, YR[3] = {0.5f, 3.0f, -1.0f};
  for (int J = 1; J <= 3; ++J) {
    run.receptors.rec(J).XR = XR[J - 1];
    run.receptors.rec(J).YR = YR[J - 1];
  }
}

Bytes header(int32_t NPER, int32_t NAVG) {
  return le(NPER) + le(NAVG) + titles();
}
Bytes receptorRecord() {
  return le(3) + le(1.5f) + le(-2.25f) + le(0.0f) + le(0.5f) + le(3.0f) + le(-1.0f);
}

struct Outcome {
  kvtest::Captured report;
  std::string err;
};

// Runs `op` on a fresh run over `deck` with the given command-line names, capturing the report
// and standard error.
Outcome runOp(const std::string& deck, const std::vector<std::string>& args,
              const std::function<void(kv::Run&)>& op) {
  testing::internal::CaptureStderr();
  Outcome o;
  o.report = kvtest::runOnDeck(
      deck,
      [&](kv::Run& run) {
        setUpRun(run);
        op(run);
      },
      args);
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

// ---------------------------------------------------------------------------------------------
// File layouts

TEST(ConcentrationFiles, HourlyFileOfOneDayMatchesItsLayoutByteForByte) {
  const auto dir = kvtest::scratchDir("files-unit12");
  const auto u12 = (dir / "hourly.bin").string();
  const auto o = runOp("", {u12}, [](kv::Run& run) {
    run.config.IOPT(22) = 1;
    kv::startOutputFiles(run);
    for (int h = 1; h <= 24; ++h) {
      run.clock.IHR = h;
      for (int J = 1; J <= 3; ++J) run.results.TOTALL(J) = static_cast<float>(h * 10 + J) * 1e-6f;
      kv::writeHourRecord(run);
    }
    kv::endOutputFiles(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;

  // 1 leading byte; the 248-byte header as a full block (0x81) and a block of 120; the 28-byte
  // receptor record; 24 hourly records of 20 bytes (JDAY, IHR, three reals); the end mark.
  Bytes expected = "\x4B";
  expected += '\x81' + header(1, 24).substr(0, 128) + '\x81';
  expected += '\x78' + header(1, 24).substr(128) + '\x78';
  expected += '\x1C' + receptorRecord() + '\x1C';
  for (int h = 1; h <= 24; ++h) {
    Bytes rec = le(1) + le(h);
    for (int J = 1; J <= 3; ++J) rec += le(static_cast<float>(h * 10 + J) * 1e-6f);
    expected += '\x14' + rec + '\x14';
  }
  expected += '\x82';
  const Bytes got = kvtest::readFile(u12);
  EXPECT_EQ(got.size(), 1u + 252u + 30u + 24u * 22u + 1u);
  EXPECT_EQ(got, expected);
}

TEST(ConcentrationFiles, PartialFileOfOneCalmDayMatchesItsLayoutByteForByte) {
  const auto dir = kvtest::scratchDir("files-unit10");
  const auto u10 = (dir / "partial.bin").string();
  const auto o = runOp("", {u10}, [](kv::Run& run) {
    run.config.IOPT(21) = 1;
    run.sources.NPT = 2;
    kv::Hour calm;
    calm.met.ICALM = 1;  // every pair gives 0, so the partial concentrations are known exactly
    kv::startOutputFiles(run);
    kv::writePeriodReceptors(run);
    auto work = std::make_unique<kv::DispersionWork>();
    for (int h = 1; h <= 24; ++h) {
      run.clock.IHR = h;
      kv::hourlyConcentrations(run, run, calm, *work);
      kv::writePartialHour(run);
    }
    kv::endOutputFiles(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;

  // Header; NREC, NPT and the coordinates (8 + 8 x 3 = 32 bytes); per hour and receptor IYR, JDAY,
  // IHR, J and the two sources' zero concentrations (16 + 4 x 2 = 24 bytes).
  std::vector<Bytes> recs = {header(1, 24), le(3) + le(2) + receptorRecord().substr(4)};
  for (int h = 1; h <= 24; ++h) {
    for (int J = 1; J <= 3; ++J) recs.push_back(le(88) + le(1) + le(h) + le(J) + le(0.f) + le(0.f));
  }
  const Bytes got = kvtest::readFile(u10);
  EXPECT_EQ(recs[1].size(), 32u);
  EXPECT_EQ(recs[2].size(), 24u);
  EXPECT_EQ(got.size(), 1u + 252u + 34u + 72u * 26u + 1u);
  EXPECT_EQ(got, file(recs));
}

TEST(ConcentrationFiles, PeriodFileStartsWithHeaderAndReceptorRecord) {
  const auto dir = kvtest::scratchDir("files-unit13");
  const auto u13 = (dir / "period.bin").string();
  const auto o = runOp("", {u13}, [](kv::Run& run) {
    run.clock.NPER = 7;
    run.clock.NAVG = 3;
    run.config.IOPT(23) = 1;
    kv::startOutputFiles(run);
    kv::endOutputFiles(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;
  EXPECT_EQ(kvtest::readFile(u13), file({header(7, 3), receptorRecord()}));
}

// The units take the command-line names in the order the run first uses them: 10, 12, 13 in
// the input phase, and unit 14 last in a first segment but before them in a continued one.
TEST(ConcentrationFiles, UnitsTakeTheirNamesInOrderOfFirstUse) {
  const auto dir = kvtest::scratchDir("files-order");
  const auto a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string(),
             d = (dir / "d").string();
  auto options = [](kv::Run& run) {
    for (int i : {20, 21, 22, 23}) run.config.IOPT(i) = 1;
    run.clock.NPER = 4;  // four days, two in each segment
  };
  // First segment: 10, 12, 13, then 14 at the end, after days 1 and 2.
  auto o = runOp("0 2\n", {a, b, c, d}, [&](kv::Run& run) {
    options(run);
    kv::readRestart(run);
    kv::startOutputFiles(run);
    run.clock.IDAY = 2;
    run.averages.NHRS = 48;
    run.config.STDAY = 1.0f;  // as the control card of day 1, hour 1 sets them
    run.config.STHR = 1.0f;
    kv::writeRestart(run);
    kv::endOutputFiles(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;
  EXPECT_EQ(records(kvtest::readFile(a))[0], header(4, 24));  // unit 10
  EXPECT_EQ(records(kvtest::readFile(b)).size(), 2u);         // unit 12
  EXPECT_EQ(records(kvtest::readFile(c)).size(), 2u);         // unit 13
  EXPECT_EQ(records(kvtest::readFile(d))[0].size(), 54740u);  // unit 14

  // Continued segment: 14 first, then 10.
  const auto e = (dir / "e").string();
  o = runOp("2 4\n", {d, e}, [&](kv::Run& run) {
    run.config.IOPT(20) = 1;
    run.config.IOPT(21) = 1;
    run.clock.NPER = 4;
    run.clock.JDAY = 3;
    kv::readRestart(run);
    kv::startOutputFiles(run);
    kv::endOutputFiles(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;
  EXPECT_EQ(records(kvtest::readFile(e))[0], header(4, 24));
}

// ---------------------------------------------------------------------------------------------
// Restart record

// A recognisable state for every field of the restart record, as a run of 180 receptors with
// calm processing and a fifth averaging time leaves it after day 2: the five highest of each
// receptor and averaging time in order, the calm mark on the second of averaging times 2 to 5.
void fillState(kv::Run& run) {
  auto& av = run.averages;
  for (int J = 1; J <= kv::kMaxReceptors; ++J) av.PORSUM(J) = static_cast<float>(J) * 0.5f;
  av.NHRS = 48;
  run.config.STDAY = 1.0f;
  run.config.STHR = 1.0f;
  run.met.NCALMR = 3;
  for (int k = 1; k <= 5; ++k) {
    for (int J = 1; J <= kv::kMaxReceptors; ++J) {
      for (int n = 1; n <= 5; ++n) {
        av.HI5V(n, J, k) = static_cast<float>(10 - n + 10 * J + 10000 * k);
        av.HI5D(n, J, k) = 1 + (n + J + k) % 2;
        av.HI5H(n, J, k) = (n + J) % 24 + 1 + (k > 1 && n == 2 ? 100 : 0);
      }
    }
  }
}

// The deck of the run fillState describes, continued after day IDAY: the restart record must fit
// it to be taken.
void continuedDeck(kv::Run& run, int32_t IDAY) {
  run.config.IOPT(20) = 1;
  run.config.IOPT(26) = 1;
  run.config.NHI5 = 5;
  run.receptors.NREC = kv::kMaxReceptors;
  run.clock.JDAY = IDAY + 1;
  run.clock.NPER = 366;
}

TEST(ConcentrationFiles, RestartRecordHoldsEveryFieldAtItsOffset) {
  const auto dir = kvtest::scratchDir("files-restart-layout");
  const auto u14 = (dir / "restart.bin").string();
  const auto o = runOp("", {u14}, [](kv::Run& run) {
    run.config.IOPT(20) = 1;
    fillState(run);
    run.clock.IDAY = 2;
    kv::writeRestart(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;
  // The segment line, after an empty line: I5 of 2 is "    2".
  const auto lines = kvtest::splitLines(o.report.bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], " THIS SEGMENT OF A SEGMENTED RUN HAS COMPLETED    2 (IDAY) DAYS.");

  const Bytes f = kvtest::readFile(u14);
  // 54740 data bytes in 427 full blocks and one of 84, two length bytes each, the leading byte
  // and the end mark: 54740 + 856 + 2.
  EXPECT_EQ(f.size(), 55598u);
  EXPECT_FALSE(fs::exists(u14 + ".tmp"));
  const auto recs = records(f);
  ASSERT_EQ(recs.size(), 1u);
  const Bytes& r = recs[0];
  ASSERT_EQ(r.size(), 54740u);
  EXPECT_EQ(intAt(r, 0), 2);                       // IDAY
  EXPECT_EQ(realAt(r, 4), 0.5f);                   // PORSUM(1)
  EXPECT_EQ(realAt(r, 4 + 4 * 179), 90.0f);        // PORSUM(180) = 180 x 0.5
  EXPECT_EQ(intAt(r, 724), 48);                    // NHRS
  EXPECT_EQ(realAt(r, 728), 1.0f);                 // STDAY
  EXPECT_EQ(realAt(r, 732), 1.0f);                 // STHR
  EXPECT_EQ(realAt(r, 736), 10019.0f);             // HI5V(1,1,1)
  EXPECT_EQ(realAt(r, 740), 10018.0f);             // HI5V(2,1,1): the rank varies fastest
  EXPECT_EQ(realAt(r, 756), 10029.0f);             // HI5V(1,2,1): then the receptor
  EXPECT_EQ(realAt(r, 736 + 4 * 900), 20019.0f);   // HI5V(1,1,2): then the averaging time
  EXPECT_EQ(intAt(r, 18736), 3);                   // NCALMR
  EXPECT_EQ(intAt(r, 18740), 2);                   // HI5D(1,1,1) = 1 + 3 % 2
  EXPECT_EQ(intAt(r, 18744), 1);                   // HI5D(2,1,1)
  EXPECT_EQ(intAt(r, 36740), 3);                   // HI5H(1,1,1) = 2 % 24 + 1
  EXPECT_EQ(intAt(r, 36740 + 4 * 901), 104);       // HI5H(2,1,2) carries the calm mark
  EXPECT_EQ(intAt(r, 54736), (5 + 180) % 24 + 1);  // HI5H(5,180,5), the last field
}

TEST(ConcentrationFiles, ContinuedSegmentPicksUpWhereTheFirstLeftOff) {
  const auto dir = kvtest::scratchDir("files-restart-trip");
  const auto u14 = (dir / "restart.bin").string();
  auto saved = std::make_unique<kv::Run>();
  auto o = runOp("", {u14}, [&](kv::Run& run) {
    run.config.IOPT(20) = 1;
    fillState(run);
    run.clock.IDAY = 2;
    kv::writeRestart(run);
    saved->averages = run.averages;
  });
  ASSERT_EQ(o.report.status, 0) << o.err;

  auto got = std::make_unique<kv::Run>();
  o = runOp("2 4\n", {u14}, [&](kv::Run& run) {
    continuedDeck(run, 2);
    run.config.STDAY = 3.0f;  // what the control card of the second segment set
    run.config.STHR = 1.0f;
    kv::readRestart(run);
    got->averages = run.averages;
    got->config.STDAY = run.config.STDAY;
    got->config.STHR = run.config.STHR;
    got->met.NCALMR = run.met.NCALMR;
    got->clock = run.clock;
    // The second segment ends after day 4 and replaces the record it read.
    run.clock.IDAY = 4;
    run.averages.NHRS = 96;
    kv::writeRestart(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;
  const auto lines = kvtest::splitLines(o.report.bytes);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2],
            " THE NUMBER OF   DAYS  PREVIOUSLY COMPLETED EQUAL   2 AND THE LAST   DAY  TO BE "
            "COMPLETED IN THIS RUN IS   4");
  EXPECT_EQ(lines[4], " THIS SEGMENT OF A SEGMENTED RUN HAS COMPLETED    4 (IDAY) DAYS.");

  EXPECT_EQ(got->clock.IDAY, 2);
  EXPECT_EQ(got->clock.IDAYS, 4);
  EXPECT_EQ(got->averages.NHRS, 48);
  EXPECT_EQ(got->config.STDAY, 1.0f);  // the period of record began in the first segment
  EXPECT_EQ(got->config.STHR, 1.0f);
  EXPECT_EQ(got->met.NCALMR, 3);
  EXPECT_EQ(got->averages.PORSUM.a, saved->averages.PORSUM.a);
  EXPECT_EQ(got->averages.HI5V.a, saved->averages.HI5V.a);
  EXPECT_EQ(got->averages.HI5D.a, saved->averages.HI5D.a);
  EXPECT_EQ(got->averages.HI5H.a, saved->averages.HI5H.a);

  const auto recs = records(kvtest::readFile(u14));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(intAt(recs[0], 0), 4);
  EXPECT_EQ(intAt(recs[0], 724), 96);
  EXPECT_FALSE(fs::exists(u14 + ".tmp"));
}

TEST(ConcentrationFiles, FirstSegmentNeverTouchesTheRestartFileAtTheStart) {
  const auto dir = kvtest::scratchDir("files-restart-first");
  const auto u12 = (dir / "hourly.bin").string();
  const auto o = runOp("0 31\n", {u12}, [](kv::Run& run) {
    run.config.IOPT(20) = 1;
    run.config.IOPT(22) = 1;
    kv::readRestart(run);
    EXPECT_EQ(run.clock.IDAY, 0);
    EXPECT_EQ(run.clock.IDAYS, 31);
    kv::startOutputFiles(run);  // takes the only name: unit 14 has not used it
    kv::endOutputFiles(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;
  EXPECT_EQ(records(kvtest::readFile(u12)).size(), 2u);
  EXPECT_EQ(kvtest::splitLines(o.report.bytes)[2],
            " THE NUMBER OF   DAYS  PREVIOUSLY COMPLETED EQUAL   0 AND THE LAST   DAY  TO BE "
            "COMPLETED IN THIS RUN IS  31");
}

void writeRestartFile(const std::string& path, int32_t IDAY) {
  const auto o = runOp("", {path}, [&](kv::Run& run) {
    run.config.IOPT(20) = 1;
    fillState(run);
    run.clock.IDAY = IDAY;
    run.averages.NHRS = 24 * IDAY;
    kv::writeRestart(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;
}

TEST(ConcentrationFiles, RestartDayMustMatchTheCard) {
  const auto dir = kvtest::scratchDir("files-restart-days");
  const auto u14 = (dir / "restart.bin").string();
  writeRestartFile(u14, 31);  // the first segment completed days 1 to 31
  struct Case {
    const char* card;
    int status;
    const char* last;  // the report's last line
  } cases[] = {
      {"31 59\n", 0,
       " THE NUMBER OF   DAYS  PREVIOUSLY COMPLETED EQUAL  31 AND THE LAST   DAY  TO BE "
       "COMPLETED IN THIS RUN IS  59"},
      // The card's IDAY first, the record's day second under the label IDAYS.
      {"30 59\n", 1, "***DAYS DO NOT MATCH, IDAY =   30, IDAYS =   31"},
  };
  for (const auto& c : cases) {
    const auto o = runOp(c.card, {u14}, [](kv::Run& run) {
      continuedDeck(run, 31);
      kv::readRestart(run);
    });
    EXPECT_EQ(o.report.status, c.status) << c.card;
    const auto lines = kvtest::splitLines(o.report.bytes);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last) << c.card;
    if (c.status != 0) {
      EXPECT_EQ(lines[lines.size() - 2], "");  // carriage control '0'
    }
  }
}

TEST(ConcentrationFiles, DamagedRestartFileStopsNamingFileExpectedAndFound) {
  const auto dir = kvtest::scratchDir("files-restart-damaged");
  const auto good = (dir / "good.bin").string();
  writeRestartFile(good, 2);
  const Bytes g = kvtest::readFile(good);
  ASSERT_EQ(g.size(), 55598u);
  Bytes badTrail = g;
  badTrail[1 + 129] = '\x80';  // the trailing length byte of the first block
  Bytes badLead = g;
  badLead[0] = '\0';
  struct Case {
    const char* name;
    bool create;
    Bytes bytes;
    std::vector<std::string> said;  // parts of the diagnostic besides the file's name
  } cases[] = {
      {"missing", false, "", {"expected the restart record of 54740 bytes", "no such file"}},
      {"empty", true, "", {"expected", "empty file"}},
      {"no-record", true, file({}), {"expected", "found a file of 2 bytes"}},
      {"short-record", true, file({Bytes(100, '\0')}), {"expected", "found a file of 104 bytes"}},
      {"cut-short", true, g.substr(0, 30000), {"expected", "found a file of 30000 bytes"}},
      {"long-record", true, file({Bytes(54744, '\0')}), {"expected", "record of 54744 bytes"}},
      {"lead-byte", true, badLead, {"expected 75"}},
      {"length-bytes", true, badTrail, {"129 and 128"}},
  };
  for (const auto& c : cases) {
    const auto path = (dir / (std::string(c.name) + ".bin")).string();
    if (c.create) kvtest::writeFile(path, c.bytes);
    const auto o = runOp("2 4\n", {path}, [](kv::Run& run) {
      run.config.IOPT(20) = 1;
      kv::readRestart(run);
    });
    EXPECT_EQ(o.report.status, 1) << c.name;
    EXPECT_NE(o.err.find("unit 14"), std::string::npos) << c.name << ": " << o.err;
    EXPECT_NE(o.err.find(path), std::string::npos) << c.name << ": " << o.err;
    for (const auto& s : c.said)
      EXPECT_NE(o.err.find(s), std::string::npos) << c.name << ": " << o.err;
  }
}

// ---------------------------------------------------------------------------------------------
// Writing the restart record safely

// Writes the restart record of day 4 with `resource` limited to `limit`, and exits with 3 when the
// write stopped the run as an error stop before the segment line was printed, 4 otherwise.
[[noreturn]] void writeRestartUnderLimit(const std::string& u14, int resource, rlim_t limit) {
  ::signal(SIGXFSZ, SIG_IGN);
  std::FILE* report = std::tmpfile();
  kv::Run run(std::tmpfile(), report);
  run.units.setArguments({u14});
  run.config.IOPT(20) = 1;
  run.clock.IDAY = 4;
  const rlimit l{limit, limit};
  ::setrlimit(resource, &l);
  int status = 0;
  try {
    kv::writeRestart(run);
  } catch (const kv::RunStop& s) {
    kv::printStop(s);  // as main does
    status = s.status;
  }
  run.units.print.finish();
  std::rewind(report);
  std::string printed;
  for (int c; (c = std::getc(report)) != EOF;) printed.push_back(static_cast<char>(c));
  const bool segmentLine = printed.find("THIS SEGMENT") != std::string::npos;
  std::_Exit(status == 1 && !segmentLine ? 3 : 4);
}

// The lowest descriptor number that is free: as the limit of open files, no file can be opened.
rlim_t noFileLeft() {
  const int fd = ::dup(0);
  ::close(fd);
  return static_cast<rlim_t>(fd);
}

// The new record cannot be created (no file can be opened), or the disk fills while it is written
// (the file size limit makes the write fail part of the way through, as a full disk does): either
// way the earlier record stays as it was and the segment line is not printed.
TEST(ConcentrationFiles, RestartFileUnchangedWhenTheNewRecordCannotBeWritten) {
  const struct {
    const char* name;
    int resource;
    rlim_t limit;
  } cases[] = {
      {"cannot be created", RLIMIT_NOFILE, noFileLeft()},
      {"disk fills", RLIMIT_FSIZE, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto dir = kvtest::scratchDir("files-restart-limit");
    const auto u14 = (dir / "restart.bin").string();
    writeRestartFile(u14, 2);
    const Bytes before = kvtest::readFile(u14);
    EXPECT_EXIT(writeRestartUnderLimit(u14, c.resource, c.limit), testing::ExitedWithCode(3),
                "unit 14");
    EXPECT_EQ(kvtest::readFile(u14), before);
  }
}

// ---------------------------------------------------------------------------------------------
// Continuing the concentration files

struct SegmentFiles {
  std::string u12, u13, u15;
};

// What a first segment of 31 days with NAVG = 24 leaves: unit 12 with the header, the receptor
// record and 744 hourly records, unit 13
// with 2 + 31 records, and unit 15 with the 744 used emission records and the day after them;
// `missing12` and `missing13` take records off the end of units 12 and 13.
SegmentFiles firstSegmentFiles(const fs::path& dir, int missing12 = 0, int missing13 = 0) {
  SegmentFiles s{(dir / "hourly.bin").string(), (dir / "period.bin").string(),
                 (dir / "emis.bin").string()};
  std::vector<Bytes> r12 = {header(1, 24), receptorRecord()};
  for (int d = 1; d <= 31; ++d) {
    for (int h = 1; h <= 24; ++h) r12.push_back(le(d) + le(h) + le(0.f) + le(0.f) + le(0.f));
  }
  r12.resize(r12.size() - static_cast<size_t>(missing12));
  std::vector<Bytes> r13 = {header(1, 24), receptorRecord()};
  for (int d = 1; d <= 31; ++d) r13.push_back(le(d) + le(1) + le(1.f) + le(2.f) + le(3.f));
  r13.resize(r13.size() - static_cast<size_t>(missing13));
  std::vector<Bytes> r15;
  for (int d = 1; d <= 32; ++d) {
    for (int h = 1; h <= 24; ++h) r15.push_back(le(88 * 100000 + d * 100 + h) + le(1.f) + le(2.f));
  }
  kvtest::writeFile(s.u12, file(r12));
  kvtest::writeFile(s.u13, file(r13));
  kvtest::writeFile(s.u15, file(r15));
  return s;
}

// The continued segment as the input phase runs it for IDAY = 31 and NAVG = 24.
void continueAfterDay31(kv::Run& run) {
  run.config.IOPT(6) = 1;
  run.config.IPOL = 3;
  run.config.IOPT(22) = 1;
  run.config.IOPT(23) = 1;
  run.sources.NPT = 2;
  run.clock.IDAY = 31;
  run.clock.NPDONE = 31 * (24 / 24);
  kv::startOutputFiles(run);
  kv::skipEmissionHours(run);
}

TEST(ConcentrationFiles, ContinuedSegmentSkipsTheRecordsOfCompletedDays) {
  const auto dir = kvtest::scratchDir("files-skip");
  const auto s = firstSegmentFiles(dir);
  const Bytes old12 = kvtest::readFile(s.u12), old13 = kvtest::readFile(s.u13);
  const auto o = runOp("", {s.u12, s.u13, s.u15}, [](kv::Run& run) {
    continueAfterDay31(run);
    // The first hour of day 32: its emission record is the 745th, the first one not skipped.
    run.clock.JDAY = 32;
    run.clock.IHR = 1;
    kv::Hour hour;
    kvtest::readEmissionsAtClock(run, hour);
    for (int J = 1; J <= 3; ++J) run.results.TOTALL(J) = 7.0f;
    kv::writeHourRecord(run);
    // The period record that the period pages write at the end of the day.
    kv::RecordBuffer& rec = run.units.scratch;
    rec.clear();
    rec.put(32);
    rec.put(1);
    rec.put(std::span<const float>(run.results.TOTALL.first(3)));
    run.units.output(13).write(rec);
    kv::endOutputFiles(run);
  });
  ASSERT_EQ(o.report.status, 0) << o.err;  // the emission date 8803201 matched

  // 746 records kept on unit 12 and 33 on unit 13, the new one after them.
  const auto r12 = records(kvtest::readFile(s.u12));
  ASSERT_EQ(r12.size(), 747u);
  EXPECT_EQ(r12[746], le(32) + le(1) + le(7.f) + le(7.f) + le(7.f));
  EXPECT_EQ(kvtest::readFile(s.u12).substr(0, old12.size() - 1), old12.substr(0, old12.size() - 1));
  const auto r13 = records(kvtest::readFile(s.u13));
  ASSERT_EQ(r13.size(), 34u);
  EXPECT_EQ(r13[33], le(32) + le(1) + le(7.f) + le(7.f) + le(7.f));
  EXPECT_EQ(kvtest::readFile(s.u13).substr(0, old13.size() - 1), old13.substr(0, old13.size() - 1));
}

TEST(ConcentrationFiles, ConcentrationFileShortOfTheSkipCountStops) {
  struct Case {
    int missing12, missing13;
    const char* file;  // which file the diagnostic names
    const char* said[2];
  } cases[] = {
      {1, 0, "hourly.bin", {"746 records", "only 745"}},
      {0, 1, "period.bin", {"33 records", "only 32"}},
  };
  for (const auto& c : cases) {
    const auto dir = kvtest::scratchDir("files-skip-short");
    const auto s = firstSegmentFiles(dir, c.missing12, c.missing13);
    const auto o = runOp("", {s.u12, s.u13, s.u15}, continueAfterDay31);
    EXPECT_EQ(o.report.status, 1) << c.file;
    EXPECT_NE(o.err.find(c.file), std::string::npos) << o.err;
    for (const char* w : c.said) EXPECT_NE(o.err.find(w), std::string::npos) << o.err;
  }
}

}  // namespace
