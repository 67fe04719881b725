#pragma once
// Readers of the binary files a run leaves behind, for the companion programs: the partial
// concentrations (unit 10), the hourly and averaging-period concentrations (units 12 and 13) and
// the restart record (unit 14). Each reader takes the whole file or nothing: a damaged or
// truncated file throws ResultFileError naming the record and what was expected there, so that a
// program never reports half a file as if it were all of it.
//
// Also here: the receptor and source positions of a card deck (readDeckPositions), read with the
// model's own input code.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "run/Capacities.h"
#include "run/Run.h"
#include "input/ControlCards.h"
#include "input/ModelParameters.h"
#include "input/PointSources.h"
#include "input/Receptors.h"
#include "input/SignificantSources.h"
#include "records/Stop.h"

namespace kv {

// The version the companion programs report.
inline constexpr const char* kToolVersion = "0.1.0";

struct ResultFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A receptor the model did not evaluate carries 9.9999E30 g/m3 in its hourly value and that
// marker divided by the period's divisor (at most a few dozen) in its period value. No real
// concentration comes near 1.0E20 g/m3, so anything from there up is the marker.
inline constexpr float kNotEvaluatedFloor = 1.0E20f;
inline bool notEvaluated(float gramsPerM3) {
  return gramsPerM3 >= kNotEvaluatedFloor;
}

// Micrograms per cubic metre as the model forms them for its card images: the 32-bit product of
// the stored grams per cubic metre and 1.0E6.
inline float toMicrograms(float gramsPerM3) {
  return gramsPerM3 * 1.0E6f;
}

// The shortest decimal text that reads back as exactly v ("12.3", "1.23e-05").
std::string shortestText(float v);

// Header record of units 10, 12 and 13 (248 bytes).
struct FileHeader {
  int32_t NPER = 0;
  int32_t NAVG = 0;
  std::array<char, 240> TITLE{};
  // Title card k (1 to 3) without its trailing blanks.
  std::string titleLine(int k) const;
};

// One record of unit 12 (JDAY, IHR, TOTALL) or unit 13 (JDAY, IPSTRT, PTOTAL): same shape.
struct ConcentrationRecord {
  int32_t JDAY = 0;
  int32_t hour = 0;           // IHR of an hourly record, IPSTRT of a period record
  std::vector<float> values;  // g/m3, one per receptor
};

enum class ConcentrationKind { Hourly, Period };

// Units 12 and 13: header, receptor record (NREC, XR, YR), then one record per hour or period.
struct ConcentrationFile {
  FileHeader header;
  int32_t NREC = 0;
  std::vector<float> XR, YR;
  std::vector<ConcentrationRecord> records;
};

// `kind` only names the records in messages ("hourly record", "period record").
ConcentrationFile readConcentrationFile(const std::string& path, ConcentrationKind kind);

// Which kind of file the records show, from the hours between the first two records: 1 for
// hourly records, NAVG for period records. With NAVG = 1 both kinds hold the same values and the
// file reads as hourly. A single record is a period record when NAVG > 1, since an hourly file
// holds at least NAVG records. Empty when the records fit neither.
std::optional<ConcentrationKind> detectKind(const ConcentrationFile& file);

// Unit 10: a header, then per averaging period a period receptor record (NREC, NPT, XR, YR)
// followed by the partial-concentration records of the period (IYR, JDAY, IHR, J, CPART).
struct PartialRecord {
  int32_t IYR = 0, JDAY = 0, IHR = 0, J = 0;
  std::vector<float> CPART;  // g/m3, one per source
};

struct PartialPeriod {
  int32_t NREC = 0, NPT = 0;
  std::vector<float> XR, YR;
  std::vector<PartialRecord> records;
};

struct PartialFile {
  FileHeader header;
  std::vector<PartialPeriod> periods;
};

PartialFile readPartialFile(const std::string& path);

// Unit 14: one record of 54740 bytes.
inline constexpr size_t kRestartBytes = 54740;

struct RestartRecord {
  int32_t IDAY = 0;
  Table1<float, kMaxReceptors> PORSUM;
  int32_t NHRS = 0;
  float STDAY = 0, STHR = 0;
  Table3<float, 5, kMaxReceptors, kAveragingTimes> HI5V;
  int32_t NCALMR = 0;
  Table3<int32_t, 5, kMaxReceptors, kAveragingTimes> HI5D;
  Table3<int32_t, 5, kMaxReceptors, kAveragingTimes> HI5H;
};

std::unique_ptr<RestartRecord> readRestartFile(const std::string& path);

// Receptor and source positions of a card deck.
struct DeckPoint {
  std::string name;
  float x = 0, y = 0;
  float elevation = 0;  // ground (receptors) or base (sources) elevation in metres
};

struct DeckPositions {
  std::string title;  // the first title card without trailing blanks
  std::vector<DeckPoint> receptors, sources;
};

// Throws ResultFileError unless the deck's receptors are the file's, in number and position.
void checkDeckMatches(const DeckPositions& deck, const std::string& deckPath,
                      const ConcentrationFile& file, const std::string& filePath);

namespace detail {
std::string trimRight(std::string_view s);
std::string lastReportLine(std::FILE* report);
}  // namespace detail

// Reads the deck as far as the receptor cards with the model's own input code, its report going
// to a scratch file. Inline so that only the programs that read a deck link the input subsystem:
// the output library itself stays below it. A deck the model would refuse throws
// ResultFileError with the model's own message line when there is one.
inline DeckPositions readDeckPositions(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    throw ResultFileError("cannot open the deck " + path + ": " + std::strerror(errno));
  }
  std::FILE* report = std::tmpfile();
  if (report == nullptr) {
    std::fclose(in);
    throw ResultFileError("cannot make a scratch file for reading the deck");
  }
  DeckPositions deck;
  bool stopped = false;
  {
    auto run = std::make_unique<Run>(in, report);
    try {
      readControlCards(*run);
      readModelParameters(*run);
      if (run->config.valley()) printValleyOverrides(*run);
      readPointSources(*run);
      selectSignificantSources(*run);
      if (run->config.IOPT(5) != 1) {
        // The meteorology identifiers card sits between the sources and the receptors; only its
        // place matters here, the met file is not opened.
        int32_t ISFCD = 0, ISFCYR = 0, IMXD = 0, IMXYR = 0;
        run->units.card.readList({ISFCD, ISFCYR, IMXD, IMXYR});
      }
      readReceptors(*run);
    } catch (const RunStop&) {
      stopped = true;
    }
    run->units.print.finish();
    if (!stopped) {
      const float HCONV = run->config.HCONV > 0 ? run->config.HCONV : 1.0f;
      deck.title = detail::trimRight(std::string_view(run->config.TITLE.data(), 80));
      for (int i = 1; i <= run->receptors.NREC; ++i) {
        const Receptor& r = run->receptors.rec(i);
        deck.receptors.push_back(
            {detail::trimRight(std::string_view(r.RNAME.data(), 8)), r.XR, r.YR, r.ZG * HCONV});
      }
      for (int i = 1; i <= run->sources.NPT; ++i) {
        const PointSource& s = run->sources.src(i);
        deck.sources.push_back(
            {detail::trimRight(std::string_view(s.SNAME.data(), 12)), s.XS, s.YS, s.SELEV * HCONV});
      }
    }
  }
  std::fclose(in);
  std::string why = stopped ? detail::lastReportLine(report) : std::string();
  std::fclose(report);
  if (stopped) {
    throw ResultFileError("the deck " + path + " could not be read" +
                          (why.empty() ? std::string() : ": " + why));
  }
  return deck;
}

}  // namespace kv
