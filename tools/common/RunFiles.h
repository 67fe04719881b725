#pragma once
// What a finished run left behind, as the results tools (statistics, summary page, layers) take
// it: the deck through the model's own input code, and views of the files that the readers of
// ResultFiles.h read: the hourly and averaging-period concentrations (units 12 and 13) as one
// series, the restart record's tables (unit 14) and the meteorology file's days (unit 11) as the
// model takes them. The partial concentrations (unit 10) are streamed where the shares are
// summed (DesignValues.h). Every
// reader takes the whole file or throws ToolError naming the file and what was wrong, so a tool
// never reports half a file as if it were all of it.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ResultFiles.h"
#include "common/Tool.h"

namespace kvtool {

// The hour a record belongs to: Julian day and hour of day (1 to 24), as the model labels it.
struct HourStamp {
  int32_t JDAY = 0;
  int32_t IHR = 0;
};

// Unit 12 (one record per hour processed) or unit 13 (one per averaging period): the values of
// every receptor, record after record.
struct ConcentrationSeries {
  std::array<std::string, 3> titles;
  int32_t NPER = 0, NAVG = 0, NREC = 0;
  std::vector<float> XR, YR;
  std::vector<HourStamp> stamps;  // JDAY and IHR (hourly) or IPSTRT (period) of each record
  std::vector<float> values;      // g/m3, record after record, NREC values each
  float at(size_t record, int32_t J) const {
    return values[record * static_cast<size_t>(NREC) + static_cast<size_t>(J - 1)];
  }
  size_t records() const { return stamps.size(); }
};

// With `incomplete` a file without its end-of-file mark (a stopped run's) is taken as far as it
// goes; without, it is refused as "incomplete: the run stopped".
ConcentrationSeries readHourlySeries(const std::string& path, bool incomplete = false);
ConcentrationSeries readPeriodSeries(const std::string& path, bool incomplete = false);

// Unit 10 record by record, each record placed among the hours of `hourly`: `f(hour, J, CPART)`
// with the hour's index in the hourly file and the contribution of every source (g/m3). The
// partial records must follow the hours of the hourly file in order (a receptor the model did not
// evaluate has no record), every period with the file's receptors and sources; anything else is
// refused (ToolError). Memory: one record, whatever the length of the run.
void forEachPartialRecord(
    const std::string& path, const ConcentrationSeries& hourly, bool incomplete,
    const std::function<void(size_t hour, int32_t J, std::span<const float> CPART)>& f);

// The partial concentrations of a run: one file along its hourly file, or the files of a run in
// tiles, each with the run's number of each of its receptors. forEach streams every record with
// the hour's index in the run's hourly file and the receptor's number in the run.
struct PartialFiles {
  struct Part {
    std::string path;
    std::vector<int32_t> receptors;  // the run's number of the file's receptor J; empty: J
  };
  std::vector<Part> parts;
  bool incomplete = false;
  bool empty() const { return parts.empty(); }
  void forEach(
      const ConcentrationSeries& hourly,
      const std::function<void(size_t hour, int32_t J, std::span<const float> CPART)>& f) const;
};

// Unit 14: the five-highest tables and the period-of-record sums of a completed segment.
struct RestartTables {
  int32_t IDAY = 0, NHRS = 0, NCALMR = 0;
  float STDAY = 0, STHR = 0;
  std::vector<float> PORSUM;  // 180 receptor slots
  // HI5V, HI5D, HI5H in the record's order: rank fastest, then receptor (180), then time (5).
  std::vector<float> HI5V;
  std::vector<int32_t> HI5D, HI5H;
  static size_t slot(int n, int32_t J, int k) {
    return static_cast<size_t>((n - 1) + 5 * ((J - 1) + 180 * (k - 1)));
  }
};

RestartTables readRestartTables(const std::string& path);

// Unit 11, day by day: the weather of the 24 hours as the model takes it from the file.
struct MetDay {
  int32_t IYRM = 0;
  float DAYM = 0;
  std::array<int32_t, 24> IKST{};  // stability class (7 already counted as 6)
  std::array<float, 24> QU{};      // wind speed (m/s)
  std::array<float, 24> TEMP{};    // K
  std::array<float, 24> AFV{};     // flow vector of the calm test (deg toward)
  std::array<float, 24> WD{};      // direction the wind blows from (deg), as the model turns it
  std::array<float, 24> HL{};      // first mixing height (m)
};

struct MetFileDays {
  int32_t ISFCF = 0, ISFYF = 0, IMXF = 0, IMXYF = 0;
  std::vector<MetDay> days;
};

MetFileDays readMetFileDays(const std::string& path);

// The run described by a card deck, read with the model's own input code.
struct DeckSource {
  std::string name;
  float x = 0, y = 0;  // user length units
  float Q = 0;         // emission rate of the run's pollutant (g/s)
  float HSTACK = 0, TEXIT = 0, DSTACK = 0, VEXIT = 0;
  float elevation = 0;   // base elevation (m)
  int32_t ISRANK = 0;    // significance rank, 0 when not significant
  std::string cardName;  // the name as the card gives it, trailing blanks dropped
};

struct DeckReceptor {
  std::string name;
  float x = 0, y = 0;    // user length units
  float ZR = 0;          // height above local ground (m)
  float elevation = 0;   // ground elevation (m)
  std::string cardName;  // the name as the card gives it, trailing blanks dropped
};

// One meteorological card (meteorology on cards).
struct MetCard {
  int32_t IYRM = 0, JDAY = 0, IHM = 0, IKST = 0;
  float QU = 0, TEMP = 0, WD = 0, HL = 0;
};

struct RunDeck {
  std::array<std::string, 3> titles;
  int32_t IYR = 0, JDAY = 0, IHSTRT = 0, NPER = 0, NAVG = 0, IPOL = 0, NSIGP = 0, NAV5 = 0;
  float FACT = 0, HCONV = 0, HAFLIF = 0;
  std::array<int32_t, 28> IOPTS{};  // IOPT(1..27) after the model's overrides; slot 0 unused
  int32_t ISFCD = 0, ISFCYR = 0, IMXD = 0, IMXYR = 0;  // meteorology identifiers card
  std::vector<DeckSource> sources;
  std::vector<int32_t> IMPS;  // source numbers in order of significance
  std::vector<DeckReceptor> receptors;
  int32_t IDAY = 0, IDAYS = 0;  // segmented-run card
  std::vector<MetCard> metCards;
  float TVAL = 0;
  std::vector<float> WDIR;  // valley wind directions

  int32_t IOPT(int i) const { return IOPTS[static_cast<size_t>(i)]; }
  bool valley() const { return IOPT(27) == 1; }
  bool calmProcessing() const { return IOPT(26) == 1; }
  // The averaging times of the five-highest tables: 1, 3, 8, 24 and NAV5 when it is another
  // length; in valley mode only 24.
  std::vector<int32_t> averagingTimes() const;
  std::string pollutant() const;   // "SO2" or "PART", as the report names it (digit zero aside)
  std::string lengthUnit() const;  // "km", "m" or "user units", from FACT
};

// How far past the receptor cards a deck is read.
enum class DeckExtent {
  kReceptors,    // no further: the title, options, sources and receptors
  kSegmentCard,  // also the segmented-run card of a segmented run
  kMetCards,     // also the meteorological cards of a run with meteorology on cards (one per
                 // hour of the run) and the valley cards
};

// Reads the deck with the model's own input phase, its report going to a scratch file; the
// meteorology identifiers card is taken as it stands, not compared with a file. A deck the model
// would refuse throws a ToolError with the model's own message line when there is one.
RunDeck readRunDeck(const std::string& path, DeckExtent extent = DeckExtent::kSegmentCard);

// Throws unless the file's receptors are the deck's, in number and position (to the bit: the file
// holds the very values the cards gave).
void checkSameReceptors(const RunDeck& deck, const std::string& deckPath,
                        const std::vector<float>& XR, const std::vector<float>& YR,
                        const std::string& filePath);

}  // namespace kvtool
