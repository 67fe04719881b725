#include "input/Receptors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

#include "input/CardLayouts.h"
#include "input/InputChecks.h"
#include "records/Stop.h"

namespace kv {

namespace {

constexpr int kRings = 5;
constexpr int kAzimuths = 36;              // one receptor every 10 degrees on each ring
constexpr float kTenDegrees = 0.1745329f;  // radians

constexpr std::array<std::string_view, kAzimuths> kAzimuthLabel{
    " 10,", " 20,", " 30,", " 40,", " 50,", " 60,", " 70,", " 80,", " 90,", "100,", "110,", "120,",
    "130,", "140,", "150,", "160,", "170,", "180,", "190,", "200,", "210,", "220,", "230,", "240,",
    "250,", "260,", "270,", "280,", "290,", "300,", "310,", "320,", "330,", "340,", "350,", "360,"};

struct Rings {
  std::array<float, kRings> RADIUS{};
  float XCEN = 0, YCEN = 0;
  int32_t NRAD = 0;
};

// The distance part of a generated name: the first four characters of the ring distance
// written in five columns with as many decimals as its size allows.
std::string distanceLabel(float r) {
  static const RecordLayout kLarge("(F5.1)");
  static const RecordLayout kMedium("(F5.2)");
  static const RecordLayout kSmall("(F5.3)");
  const RecordLayout& layout = r >= 100.0f ? kLarge : (r >= 0.1f ? kMedium : kSmall);
  std::string text = layout.format({r});
  text.resize(4, ' ');
  return text;
}

Rings readRingCard(Run& run) {
  Rings g;
  run.units.card.readListOnOneCard("ring card", {std::span<float>(g.RADIUS), g.XCEN, g.YCEN});
  // The count of non-zero distances decides how many rings there are, but the rings are the
  // first NRAD entries: a zero among them puts a ring on the centre point.
  g.NRAD = static_cast<int32_t>(
      std::count_if(g.RADIUS.begin(), g.RADIUS.end(), [](float r) { return r != 0.0f; }));
  static const RecordLayout kRingLine(
      "('0',' KESTRAVON  INTERNALLY GENERATES 36 RECEPTORS ','ON A  CIRCLE CORRESPONDING TO EACH "
      "NON-ZERO ','RADIAL DISTANCE FROM A ENTER POINT '/1X,T10,'COORDINATES ARE (USER UNITS): "
      "(',F8.3,',',F8.3,')',5(F11.3,'  '))");
  run.units.print.write(kRingLine, {g.XCEN, g.YCEN, std::span<const float>(g.RADIUS)});
  return g;
}

// Every generated receptor lies where the ring card puts it; the card is the one just read.
void checkRingPositions(Run& run, const Rings& g) {
  const std::string card = cardPlace(run) + " (ring card): receptor ";
  for (int32_t k = 1; k <= kAzimuths * g.NRAD; ++k) {
    const Receptor& r = run.receptors.rec(k);
    const std::string place = card + std::to_string(k) + " (" + nameText(r.RNAME) + ")";
    checkCoordinate(run, "EAST", "RECEPTOR", k, r.XR, place + ": its east coordinate");
    checkCoordinate(run, "NORTH", "RECEPTOR", k, r.YR, place + ": its north coordinate");
  }
}

void generateRings(Run& run, const Rings& g) {
  ReceptorTable& rt = run.receptors;
  for (int i = 1; i <= kAzimuths; ++i) {
    const float A = static_cast<float>(i) * kTenDegrees;
    const float S = std::sin(A);
    const float C = std::cos(A);
    for (int j = 1; j <= g.NRAD; ++j) {
      const float r = g.RADIUS[static_cast<size_t>(j - 1)];
      Receptor& rec = rt.rec(kAzimuths * (j - 1) + i);
      rec.XR = r * S + g.XCEN;
      rec.YR = r * C + g.YCEN;
      rec.ZR = 0.0f;
      rec.ZG = 0.0f;
      const std::string name =
          std::string(kAzimuthLabel[static_cast<size_t>(i - 1)]) + distanceLabel(r);
      std::copy_n(name.begin(), rec.RNAME.size(), rec.RNAME.begin());
    }
  }
  rt.NREC = kAzimuths * g.NRAD;
}

// One card per azimuth, in azimuth order, with the ground elevation of each ring.
void readRingElevations(Run& run, const Rings& g) {
  const RecordLayout& kCard = elevationCardLayout();
  for (int i = 1; i <= kAzimuths; ++i) {
    int32_t IAZ = 0;
    std::array<float, kRings> elev{};
    run.units.card.read(kCard, {IAZ, std::span<float>(elev).first(static_cast<size_t>(g.NRAD))});
    if (IAZ != i) {
      static const RecordLayout kWrongCard(
          "('0',' WRONG RECEPTOR ELEVATION CARD READ.','READ CARD FOR AZIMUTH ',I3,' SHOULD HAVE "
          "BEEN ',I3,'.')");
      run.units.print.write(kWrongCard, {IAZ, i});
      stopRun();
    }
    for (int j = 1; j <= g.NRAD; ++j) {
      run.receptors.rec(kAzimuths * (j - 1) + i).ZG = elev[static_cast<size_t>(j - 1)];
    }
  }
}

[[noreturn]] void stopTooManyReceptors(Run& run) {
  static const RecordLayout kTooMany(
      "(1X,'****USER EITHER TRIED TO INPUT MORE THAN 180 ','RECEPTORS OR ENDREC WAS NOT PLACED "
      "AFTER THE LAST RECEPTOR ','CARD****'/'********EXECUTION TERMINATED*******')");
  run.units.print.write(kTooMany, {});
  stopRun();
}

// The receptor card's coordinates, as a diagnostic names them.
constexpr CardField kEast{"east coordinate XR", 9, 18};
constexpr CardField kNorth{"north coordinate YR", 19, 28};

void checkReceptorCard(Run& run, int32_t NREC, const Receptor& r) {
  const std::string place =
      cardPlace(run) + ": receptor " + std::to_string(NREC) + " (" + nameText(r.RNAME) + "): the ";
  checkCoordinate(run, "EAST", "RECEPTOR", NREC, r.XR,
                  place + kEast.name + ", " + fieldPlace(run, kEast) + ",");
  checkCoordinate(run, "NORTH", "RECEPTOR", NREC, r.YR,
                  place + kNorth.name + ", " + fieldPlace(run, kNorth) + ",");
}

// The deck ends before the end card.
[[noreturn]] void stopWithoutEndCard(Run& run, int32_t NREC) {
  static const RecordLayout kNoEnd(
      "(' THE CARD DECK ENDED AFTER',I4,' RECEPTORS WITHOUT THE ENDR CARD THAT ENDS THEM.')");
  run.units.print.write(kNoEnd, {NREC});
  stopAfterMessage("unit 5: the deck ended after card " +
                   std::to_string(run.units.card.cardNumber()) + ", receptor " +
                   std::to_string(NREC) + ", without the ENDR card that ends the receptors");
}

// Receptor cards up to the end card; a full table leaves room for the end card only.
void readReceptorCards(Run& run) {
  ReceptorTable& rt = run.receptors;
  int32_t NREC = rt.NREC;
  for (;;) {
    NREC += 1;
    if (NREC > kMaxReceptors) {
      std::array<char, 4> key{};
      static const RecordLayout kKey("(A4)");
      if (!run.units.card.readOrEnd(kKey, {InItem::text(key.data(), key.size())}) ||
          std::string_view(key.data(), key.size()) != "ENDR") {
        stopTooManyReceptors(run);
      }
      break;
    }
    Receptor r{};
    if (!run.units.card.readOrEnd(receptorCardLayout(),
                                  {InItem::texts(r.RNAME.data(), 2, 4), r.XR, r.YR, r.ZR, r.ZG})) {
      stopWithoutEndCard(run, NREC - 1);
    }
    if (std::string_view(r.RNAME.data(), 4) == "ENDR") break;
    checkReceptorCard(run, NREC, r);
    rt.rec(NREC) = r;
  }
  rt.NREC = NREC - 1;
}

void printReceptors(Run& run) {
  const ReceptorTable& rt = run.receptors;
  static const RecordLayout kHeading(
      "('0',' RECEPTOR    IDENTIFICATION  EAST     NORTH     RECEPTOR HT     RECEPTOR GROUND "
      "LEVEL'/1X,T30,'COORD',T39,'COORD  ABV LOCAL GRD LVL        ELEVATION'/1X,T31,'(USER "
      "UNITS)         (METERS)          (USER HT UNITS)'/1X)");
  run.units.print.write(kHeading, {});
  static const RecordLayout kRow("(1X,T3,I3,2A1,8X,2A4,F13.3,F10.3,F10.1,F20.1)");
  for (int i = 1; i <= rt.NREC; ++i) {
    const Receptor& r = rt.rec(i);
    run.units.print.write(
        kRow, {i, std::string_view(&r.RFLAG[0], 1), std::string_view(&r.RFLAG[1], 1),
               OutItem::texts(std::string_view(r.RNAME.data(), 8), 4), r.XR, r.YR, r.ZR, r.ZG});
  }
}

}  // namespace

void readReceptors(Run& run) {
  ReceptorTable& rt = run.receptors;
  const RunConfig& cfg = run.config;
  rt.NREC = 0;
  static const RecordLayout kTitle("('0',T21,'RECEPTOR INFORMATION')");
  run.units.print.write(kTitle, {});
  if (cfg.receptorRings()) {
    const Rings g = readRingCard(run);
    generateRings(run, g);
    checkRingPositions(run, g);
    if (cfg.terrainAdjustment()) readRingElevations(run, g);
  }
  readReceptorCards(run);
  if (rt.NREC <= 0) {
    static const RecordLayout kNone("(1X,'NO RECEPTORS HAVE BEEN CHOSEN')");
    run.units.print.write(kNone, {});
    stopRun();
  }
  printReceptors(run);
  warnOfDistantPoints(run);
}

}  // namespace kv
