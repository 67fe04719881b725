#pragma once
// The card deck as cards: every card of the deck with its values and the text each value was
// written in. A description becomes this, this becomes the deck, and a deck read back becomes
// this again; both directions go through it so that a deck described and written again keeps
// every byte.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvdeck {

// One number of a card. `text` is the number as the user wrote it (in the description or on the
// deck), used for the card when it is a plain decimal; a computed number has none and is written
// with as many decimals as it needs and its field holds.
struct Number {
  double value = 0;
  std::string text;
  std::string where;  // where it was given, for messages: "run.toml:12:5: [[source]] 2 height_m"
};

// Card lines exactly as they stand on a deck, used instead of the standard layout of a card
// whose text the layout cannot reproduce (".07", a comma, a name in an ignored column). Empty: the
// standard layout.
using ExactCards = std::vector<std::string>;

// A free-format (list-directed) statement. Fewer values than the statement takes end the card
// with a slash: the model keeps its initial values for the rest.
struct FreeCard {
  std::vector<Number> values;
  ExactCards exact;
};

struct SourceCard {
  std::string name;              // SNAME, up to 12 characters
  std::array<Number, 8> fields;  // XS, YS, QSO2, QPART, HSTACK, TEXIT, DSTACK, VEXIT
  Number SELEV;                  // user height units
  ExactCards exact;
  std::string where;
};

struct ReceptorCard {
  std::string name;  // RNAME, up to 8 characters
  Number XR, YR;     // user length units
  Number ZR;         // m above local ground
  Number ZG;         // user height units
  ExactCards exact;
  std::string where;
};

// One of the 36 elevation cards of the rings: the azimuth number and one elevation per ring.
struct ElevationCard {
  int32_t IAZ = 0;
  std::vector<Number> ZG;
  ExactCards exact;
};

struct MetCard {  // IYRM, DAYM, IHM, IKST, QU, TEMP, THETA, QHL
  FreeCard card;
  std::string where;
};

struct ValleyCards {
  Number TVAL;
  std::vector<Number> WDIR;
  ExactCards exact;  // every valley card, when any differs
};

// The significant-source list card "(26I3)": NUSIG, then IMPS(1..NUSIG).
struct SignificantCard {
  std::vector<Number> values;
  ExactCards exact;
};

// Positions of the values of the control, option and parameter cards.
enum ControlValue : size_t {
  kIYR,
  kJDAY,
  kIHSTRT,
  kNPER,
  kNAVG,
  kIPOL,
  kNSIGP,
  kNAV5,
  kFACT,
  kHCONV,
  kHAFLIF,
  kControlValues
};
constexpr size_t kOptionCount = 27;
constexpr size_t kParameterValues = 14;  // ZA, PEXP(1..6), CONTER(1..6), ZMIN
constexpr size_t kRingValues = 7;        // RADIUS(1..5), XCEN, YCEN
constexpr size_t kMetCardValues = 8;
constexpr int kAzimuths = 36;

struct DeckCards {
  std::array<std::string, 3> title;
  FreeCard control;
  FreeCard options;
  FreeCard parameters;
  std::vector<SourceCard> sources;
  std::string sourceEnd = "ENDP";
  std::optional<SignificantCard> significant;
  std::optional<FreeCard> identifiers;  // ISFCD, ISFCYR, IMXD, IMXYR
  std::optional<FreeCard> ring;
  std::vector<ElevationCard> elevations;
  std::vector<ReceptorCard> receptors;
  std::string receptorEnd = "ENDR";
  std::optional<FreeCard> segment;  // IDAY, IDAYS
  std::vector<MetCard> met;
  std::optional<ValleyCards> valley;
  std::vector<std::string> after;  // lines after the last card the run reads, kept as they are

  // The value of option N (1 to 27) as the card gives it.
  int32_t option(int n) const;
  int32_t controlValue(ControlValue v) const;
};

// Which cards follow from the options, as the model reads them: the valley overrides and the
// tests of equality with 1 or of being non-zero.
struct DeckShape {
  bool valley = false;
  bool significantList = false;  // option 7 non-zero
  bool identifiers = false;      // meteorology from the file
  bool rings = false;            // option 8 equal to 1
  bool elevationCards = false;   // with option 1 non-zero
  bool segment = false;          // option 20 non-zero, not valley mode
  bool metCards = false;         // option 5 equal to 1, not valley mode
};
DeckShape shapeOf(const std::array<int32_t, kOptionCount>& IOPT);

// The number of meteorological cards the run reads: the hours of the periods it computes.
int64_t metCardsRead(const DeckCards& d);

}  // namespace kvdeck
