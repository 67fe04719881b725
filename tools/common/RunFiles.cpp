// The one place where the results tools meet the model's file readers and input code: every call
// into them is here, behind the plain records of RunFiles.h.
#include "common/RunFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/ResultFiles.h"
#include "driver/RunDriver.h"
#include "met/MetFile.h"
#include "met/MetInput.h"
#include "records/RecordFile.h"
#include "records/Stop.h"
#include "run/Run.h"

namespace kvtool {

namespace {

std::string trimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
  return std::string(s.substr(0, n));
}

// A name as the cards give it, without the blanks around it (ring receptors are named " 10, 1.0").
std::string trimmedName(std::string_view s) {
  std::string t = trimRight(s);
  const size_t a = t.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a);
}

ConcentrationSeries toSeries(const kvtool::ConcentrationFile& f) {
  ConcentrationSeries s;
  for (int k = 0; k < 3; ++k) s.titles[static_cast<size_t>(k)] = f.header.titleLine(k + 1);
  s.NPER = f.header.NPER;
  s.NAVG = f.header.NAVG;
  s.NREC = f.NREC;
  s.XR = f.XR;
  s.YR = f.YR;
  s.stamps.reserve(f.records.size());
  s.values.reserve(f.records.size() * static_cast<size_t>(f.NREC));
  for (const auto& r : f.records) {
    s.stamps.push_back({r.JDAY, r.hour});
    s.values.insert(s.values.end(), r.values.begin(), r.values.end());
  }
  return s;
}

ConcentrationSeries readSeries(const std::string& path, kvtool::ConcentrationKind kind,
                               bool incomplete) {
  const kvtool::ConcentrationFile f = kvtool::readConcentrationFile(path, kind, incomplete);
  const auto found = kvtool::detectKind(f);
  if (f.header.NAVG > 1 && found && *found != kind) {
    throw ToolError(path + ": the records are " +
                    (kind == kvtool::ConcentrationKind::Hourly
                         ? std::string("NAVG hours apart: a period file (unit 13), not an "
                                       "hourly file (unit 12)")
                         : std::string("one hour apart: an hourly file (unit 12), not a "
                                       "period file (unit 13)")));
  }
  return toSeries(f);
}

}  // namespace

ConcentrationSeries readHourlySeries(const std::string& path, bool incomplete) {
  return readSeries(path, kvtool::ConcentrationKind::Hourly, incomplete);
}

ConcentrationSeries readPeriodSeries(const std::string& path, bool incomplete) {
  return readSeries(path, kvtool::ConcentrationKind::Period, incomplete);
}

void forEachPartialRecord(
    const std::string& path, const ConcentrationSeries& hourly, bool incomplete,
    const std::function<void(size_t hour, int32_t J, std::span<const float> CPART)>& f) {
  PartialReader in(path, incomplete);
  PartialRecord r;
  int32_t NPT = 0;
  size_t hour = 0;
  bool started = false;
  int32_t lastJ = 0;
  for (PartialReader::Item item; (item = in.next(r)) != PartialReader::Item::End;) {
    if (item == PartialReader::Item::Period) {
      const PartialPeriod& period = in.period();
      if (NPT == 0) NPT = period.NPT;
      if (period.NREC != hourly.NREC || period.NPT != NPT) {
        throw ToolError(path + ": a period holds " + std::to_string(period.NREC) +
                        " receptors and " + std::to_string(period.NPT) +
                        " sources, not those of the rest of the run");
      }
      continue;
    }
    // Records of one hour come in receptor order; a receptor number that does not rise, or a new
    // day and hour, begins the next hour.
    auto same = [&](size_t h) {
      return h < hourly.records() && hourly.stamps[h].JDAY == r.JDAY &&
             hourly.stamps[h].IHR == r.IHR;
    };
    if (!started || r.J <= lastJ || !same(hour)) {
      if (started) ++hour;
      while (hour < hourly.records() && !same(hour)) ++hour;
      if (hour >= hourly.records()) {
        throw ToolError(path + ": the partial record of day " + std::to_string(r.JDAY) + ", hour " +
                        std::to_string(r.IHR) + ", receptor " + std::to_string(r.J) +
                        " has no hour of the hourly file after it");
      }
      started = true;
    }
    lastJ = r.J;
    f(hour, r.J, r.CPART);
  }
}

void PartialFiles::forEach(
    const ConcentrationSeries& hourly,
    const std::function<void(size_t hour, int32_t J, std::span<const float> CPART)>& f) const {
  for (const Part& p : parts) {
    if (p.receptors.empty()) {
      forEachPartialRecord(p.path, hourly, incomplete, f);
      continue;
    }
    // A tile's file follows the run's hours with the tile's receptors.
    ConcentrationSeries tile;
    tile.NREC = static_cast<int32_t>(p.receptors.size());
    tile.stamps = hourly.stamps;
    forEachPartialRecord(p.path, tile, incomplete,
                         [&](size_t hour, int32_t J, std::span<const float> CPART) {
                           f(hour, p.receptors[static_cast<size_t>(J - 1)], CPART);
                         });
  }
}

RestartTables readRestartTables(const std::string& path) {
  const std::unique_ptr<kv::RestartRecord> r = kvtool::readRestartFile(path);
  RestartTables t;
  t.IDAY = r->IDAY;
  t.NHRS = r->NHRS;
  t.NCALMR = r->NCALMR;
  t.STDAY = r->STDAY;
  t.STHR = r->STHR;
  t.PORSUM.assign(r->PORSUM.data(), r->PORSUM.data() + kv::kMaxReceptors);
  t.HI5V.assign(r->HI5V.data(), r->HI5V.data() + r->HI5V.size());
  t.HI5D.assign(r->HI5D.data(), r->HI5D.data() + r->HI5D.size());
  t.HI5H.assign(r->HI5H.data(), r->HI5H.data() + r->HI5H.size());
  return t;
}

// The same, each day as the model takes it.
MetFileDays readMetFileDays(const std::string& path) {
  const MetFileRecords f = readMetFileRecords(path);
  MetFileDays m;
  m.ISFCF = f.header.ISFCF;
  m.ISFYF = f.header.ISFYF;
  m.IMXF = f.header.IMXF;
  m.IMXYF = f.header.IMXYF;
  for (const kv::MetDayRecord& d : f.days) {
    MetDay day;
    day.IYRM = d.IYRM;
    day.DAYM = d.DAYM;
    for (size_t h = 0; h < 24; ++h) {
      day.IKST[h] = d.IKST[h] == 7 ? 6 : d.IKST[h];
      day.QU[h] = d.QU[h];
      day.TEMP[h] = d.TEMP[h];
      day.AFV[h] = d.AFV[h];
      // The model turns the transport flow vector into the direction the wind blows from;
      // exactly 180 gives 360, not 0.
      float WD = d.FV[h] + 180.0f;
      if (WD > 360.0f) WD -= 360.0f;
      day.WD[h] = WD;
      day.HL[h] = d.HMIX[2 * h];
    }
    m.days.push_back(day);
  }
  return m;
}

std::vector<int32_t> RunDeck::averagingTimes() const {
  if (valley()) return {24};
  std::vector<int32_t> t{1, 3, 8, 24};
  if (NAV5 != 0 && NAV5 != 1 && NAV5 != 3 && NAV5 != 8 && NAV5 != 24) t.push_back(NAV5);
  return t;
}

std::string RunDeck::pollutant() const {
  return IPOL == 4 ? "PART" : "SO2";
}

std::string RunDeck::lengthUnit() const {
  if (FACT == 1.0f) return "km";
  if (FACT == 0.001f) return "m";
  return "user units";
}

RunDeck readRunDeck(const std::string& path, DeckExtent extent) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    throw ToolError("cannot open the deck " + path + ": " + std::strerror(errno));
  }
  std::FILE* report = std::tmpfile();
  if (report == nullptr) {
    std::fclose(in);
    throw ToolError("cannot make a scratch file for reading the deck");
  }
  RunDeck deck;
  bool stopped = false;
  std::string why;
  {
    auto run = std::make_unique<kv::Run>(in, report);
    // Never ask the terminal for a file name: the deck alone is read.
    run->units.setConsole("/nonexistent/no-console");
    kv::RunConfig& cfg = run->config;
    kv::RunClock& clk = run->clock;
    try {
      kv::readDeckToReceptors(*run, [&deck](kv::Run& r) {
        r.units.card.readList({deck.ISFCD, deck.ISFCYR, deck.IMXD, deck.IMXYR});
      });
      if (extent != DeckExtent::kReceptors && cfg.IOPT(20) != 0) {
        run->units.card.readList({deck.IDAY, deck.IDAYS});
      }
      if (extent != DeckExtent::kMetCards) {
        // The cards after the receptors are the weather's; not wanted here.
      } else if (cfg.valley()) {
        kv::readValleyMet(*run);
        deck.TVAL = run->met.TVAL;
        for (int n = 1; n <= clk.NPER && n <= kv::kMaxValleyDirections; ++n) {
          deck.WDIR.push_back(run->met.WDIR(n));
        }
      } else if (cfg.IOPT(5) == 1) {
        // One card per hour of the run; a segment reads only the days it completes.
        int32_t cards = clk.NPER * clk.NAVG;
        if (cfg.IOPT(20) != 0 && deck.IDAYS > deck.IDAY) {
          cards = std::min(cards, 24 * (deck.IDAYS - deck.IDAY));
        }
        for (int32_t n = 0; n < cards; ++n) {
          MetCard c;
          float DAYM = 0;
          run->units.card.readList({c.IYRM, DAYM, c.IHM, c.IKST, c.QU, c.TEMP, c.WD, c.HL});
          c.JDAY = static_cast<int32_t>(DAYM);
          if (c.IKST == 7) c.IKST = 6;
          deck.metCards.push_back(c);
        }
      }
    } catch (const kv::RunStop& stop) {
      stopped = true;
      why = stopReason(stop, run->units.print);
    }
    run->units.print.finish();
    if (!stopped) {
      for (int k = 0; k < 3; ++k) {
        deck.titles[static_cast<size_t>(k)] =
            trimRight(std::string_view(cfg.TITLE.data() + 80 * k, 80));
      }
      deck.IYR = clk.IYR;
      deck.JDAY = clk.JDAY;
      deck.IHSTRT = clk.IHSTRT;
      deck.NPER = clk.NPER;
      deck.NAVG = clk.NAVG;
      deck.IPOL = cfg.IPOL;
      deck.NSIGP = run->sources.NSIGP;
      deck.NAV5 = cfg.NAV5;
      deck.FACT = cfg.FACT;
      deck.HCONV = cfg.HCONV;
      deck.HAFLIF = cfg.HAFLIF;
      for (int i = 1; i <= kv::kOptions; ++i) deck.IOPTS[static_cast<size_t>(i)] = cfg.IOPT(i);
      const float HCONV = cfg.HCONV > 0 ? cfg.HCONV : 1.0f;
      for (int i = 1; i <= run->sources.NPT; ++i) {
        const kv::PointSource& s = run->sources.src(i);
        const std::string_view name(s.SNAME.data(), 12);
        deck.sources.push_back({trimmedName(name), s.XS, s.YS, s.Q(cfg.IPOL), s.HSTACK, s.TEXIT,
                                s.DSTACK, s.VEXIT, s.SELEV * HCONV, s.ISRANK, trimRight(name)});
      }
      for (int k = 1; k <= run->sources.NSIGP; ++k) deck.IMPS.push_back(run->sources.IMPS(k));
      for (int j = 1; j <= run->receptors.NREC; ++j) {
        const kv::Receptor& r = run->receptors.rec(j);
        const std::string_view name(r.RNAME.data(), 8);
        deck.receptors.push_back(
            {trimmedName(name), r.XR, r.YR, r.ZR, r.ZG * HCONV, trimRight(name)});
      }
    }
  }
  std::fclose(in);
  std::fclose(report);
  if (stopped) {
    throw ToolError("the deck " + path + " could not be read" +
                    (why.empty() ? std::string() : ": " + why));
  }
  return deck;
}

void checkSameReceptors(const RunDeck& deck, const std::string& deckPath,
                        const std::vector<float>& XR, const std::vector<float>& YR,
                        const std::string& filePath) {
  if (deck.receptors.size() != XR.size()) {
    throw ToolError("the deck " + deckPath + " has " + std::to_string(deck.receptors.size()) +
                    " receptors, the file " + filePath + " " + std::to_string(XR.size()));
  }
  for (size_t j = 0; j < deck.receptors.size(); ++j) {
    if (deck.receptors[j].x != XR[j] || deck.receptors[j].y != YR[j]) {
      throw ToolError("receptor " + std::to_string(j + 1) + " of the deck " + deckPath +
                      " is not at the position the file " + filePath + " gives");
    }
  }
}

}  // namespace kvtool
