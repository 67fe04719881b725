#include "input/PointSources.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/CardLayouts.h"
#include "input/InputChecks.h"
#include "records/Stop.h"
#include "run/Plausibility.h"

namespace kv {

namespace {

constexpr float kAmbientTemp = 293.0f;  // screening weather: 293 K, stability B, 3 m/s
constexpr float kScreeningWind = 3.0f;
constexpr float kFluxFactor = 2.45153f;  // g/4 with g = 9.80616 m/s2
constexpr float kMinScreeningHeight = 1.0f;

// Effective-height classes for stability B at 3 m/s: upper bounds of classes 1 to 8 (each taken
// 0.01 m lower), and the fitted coefficient and exponent of the normalised maximum
// concentration A x HEFF^B of classes 1 to 9.
constexpr std::array<float, 8> kClassBound{20.0f,  30.0f,  50.0f,  70.0f,
                                           100.0f, 200.0f, 300.0f, 500.0f};
constexpr std::array<float, 9> kCoefA{0.12133f,  0.11728f,  0.10013f,  0.075308f, 0.066936f,
                                      0.065799f, 0.064321f, 0.062874f, 0.060615f};
constexpr std::array<float, 9> kExpB{-1.9774f, -1.9661f, -1.9196f, -1.8468f, -1.8191f,
                                     -1.8153f, -1.8111f, -1.8071f, -1.8012f};

bool startsWith(const std::array<char, 12>& name, std::string_view key) {
  return std::string_view(name.data(), key.size()) == key;
}

void printHeading(Run& run) {
  if (run.config.valley()) {
    static const RecordLayout kValley(
        "('1',T40,'POINT SOURCE INFORMATION'//1X,T5,'SOURCE',T23,'EAST',T31,'NORTH',T39,'SO2(G/"
        "SEC)  PART(G/SEC)  STACK  STACK   STACK   STACK',6X,'GRD-LVL BUOY FLUX'/1X,T23,'COORD',"
        "T31,'COORD','   EMISSIONS   EMISSIONS    HT(M) TEMP(K) DIAM(M)',' VEL(M/SEC)',3X,'ELEV',"
        "6X,'F'/1X,T24,'(USER UNITS)',T98,'USER HT M**4/S**3'/1X,T99,'UNITS'/)");
    run.units.print.write(kValley, {});
  } else {
    static const RecordLayout kOrdinary(
        "('1',T40,'POINT SOURCE INFORMATION'//1X,T5,'SOURCE',T23,'EAST',T31,'NORTH',T39,'SO2(G/"
        "SEC)  PART(G/SEC)  STACK  STACK   STACK   STACK',3X,'POTEN. IMPACT',2X,'EFF',3X,'GRD-LVL "
        "BUOY FLUX'/1X,T23,'COORD',T31,'COORD','   EMISSIONS   EMISSIONS    HT(M) TEMP(K) "
        "DIAM(M)','VEL(M/SEC)(MICRO G/M**3) HT(M)',3X,'ELEV',6X,'F'/1X,T24,'(USER UNITS)',T116,"
        "'USER HT M**4/S**3'/1X,T117,'UNITS'/)");
    run.units.print.write(kOrdinary, {});
  }
}

// The card after the 250th source must be the end card.
void readCardAfterLast(Run& run) {
  std::array<char, 4> key{};
  static const RecordLayout kKey("(A4)");
  run.units.card.read(kKey, {InItem::text(key.data(), key.size())});
  if (std::string_view(key.data(), key.size()) == "ENDP") return;
  static const RecordLayout kTooMany(
      "(' USER TRIED TO INPUT MORE THAN ',I4,' POINT SOURCES. THIS GOES BEYOND THE CURRENT "
      "PROGRAM DIMENSIONS.')");
  run.units.print.write(kTooMany, {kMaxSources});
  stopRun();
}

// The source card's fields, as a diagnostic names them.
constexpr CardField kEast{"east coordinate XS", 13, 20};
constexpr CardField kNorth{"north coordinate YS", 21, 28};
constexpr CardField kSulfurRate{"sulfur dioxide emission rate QSO2", 29, 36};
constexpr CardField kParticulateRate{"particulate emission rate QPART", 37, 44};
constexpr CardField kHeight{"stack height HSTACK", 45, 52};
constexpr CardField kExitTemperature{"exit temperature TEXIT", 53, 60};
constexpr CardField kDiameter{"stack diameter DSTACK", 61, 68};
constexpr CardField kExitVelocity{"exit velocity VEXIT", 69, 76};

// A card with nothing in the stack's fields is no source card: most likely the card after the
// sources (the meteorology identifiers, a receptor) read as one because the end card is missing.
bool holdsNoStack(const PointSource& s) {
  return s.TEXIT == 0.0f && s.DSTACK == 0.0f && s.VEXIT == 0.0f;
}

std::string sourcePlace(const Run& run, int32_t NPT, const PointSource& s) {
  return cardPlace(run) + ": point source " + std::to_string(NPT) + " (" + nameText(s.SNAME) + ")";
}

// A value of the card that the formulas cannot take: the message with the value, a line more when
// the card looks like the card after a missing end card, and the stop.
[[noreturn]] void stopOnSourceValue(Run& run, int32_t NPT, const PointSource& s,
                                    const CardField& field, float value, const char* quantity,
                                    const char* unit, const char* rule) {
  static const RecordLayout kBadValue(
      "(1X,A,' OF POINT SOURCE',I4,' IS',F10.2,' (',A,') - IT "
      "MUST ',A,'.')");
  run.units.print.write(kBadValue, {quantity, NPT, value, unit, rule});
  std::string diagnostic = sourcePlace(run, NPT, s) + ": the " + field.name + ", " +
                           fieldPlace(run, field) + ", is " + shortestRealText(value) +
                           "; it must " + lowerText(rule);
  if (holdsNoStack(s)) {
    static const RecordLayout kEndMissing(
        "(' THE CARD HOLDS NO STACK DATA: THE ENDP CARD THAT ENDS THE POINT SOURCES MAY BE "
        "MISSING BEFORE IT.')");
    run.units.print.write(kEndMissing, {});
    diagnostic +=
        " (the card holds no stack data: the ENDP card that ends the point sources may "
        "be missing before it)";
  }
  static const RecordLayout kCheckInput("(' RUN TERMINATED----CHECK INPUT DATA')");
  stopOnValue(run, kCheckInput, {}, diagnostic);
}

const CardField& rateField(const Run& run) {
  return run.config.IPOL == 4 ? kParticulateRate : kSulfurRate;
}

// The values the formulas cannot take: the hourly plume rise divides by the exit temperature and
// by the stack height's ratio to the anemometer height, the initial plume size and the buoyancy
// flux need a stack with an opening, and a negative exit velocity or emission rate gives no
// plume and a negative concentration. Then the coordinates.
void checkSourceCard(Run& run, int32_t NPT, const PointSource& s) {
  const float Q = s.Q(run.config.IPOL);
  const CardField& rate = rateField(run);
  if (!(s.TEXIT > 0.0f)) {
    stopOnSourceValue(run, NPT, s, kExitTemperature, s.TEXIT, "STACK EXIT TEMPERATURE", "K",
                      "BE GREATER THAN ZERO");
  }
  if (!(s.HSTACK > 0.0f)) {
    stopOnSourceValue(run, NPT, s, kHeight, s.HSTACK, "STACK HEIGHT", "M", "BE GREATER THAN ZERO");
  }
  if (!(s.DSTACK > 0.0f)) {
    stopOnSourceValue(run, NPT, s, kDiameter, s.DSTACK, "STACK DIAMETER", "M",
                      "BE GREATER THAN ZERO");
  }
  if (!(s.VEXIT >= 0.0f)) {
    stopOnSourceValue(run, NPT, s, kExitVelocity, s.VEXIT, "STACK EXIT VELOCITY", "M/SEC",
                      "NOT BE NEGATIVE");
  }
  if (!(Q >= 0.0f)) {
    stopOnSourceValue(run, NPT, s, rate, Q, "EMISSION RATE", "G/SEC", "NOT BE NEGATIVE");
  }
  const std::string place = sourcePlace(run, NPT, s);
  checkCoordinate(run, "EAST", "POINT SOURCE", NPT, s.XS,
                  place + ": the " + kEast.name + ", " + fieldPlace(run, kEast) + ",");
  checkCoordinate(run, "NORTH", "POINT SOURCE", NPT, s.YS,
                  place + ": the " + kNorth.name + ", " + fieldPlace(run, kNorth) + ",");
}

// The values that are more likely a slip than a stack, after the source's row.
void warnOfImplausibleSource(Run& run, int32_t NPT, const PointSource& s) {
  const CardField& rate = rateField(run);
  const struct {
    Plausible what;
    float v;
    const CardField& field;
  } values[] = {{Plausible::kStackHeight, s.HSTACK, kHeight},
                {Plausible::kExitVelocity, s.VEXIT, kExitVelocity},
                {Plausible::kExitTemperature, s.TEXIT, kExitTemperature},
                {Plausible::kStackDiameter, s.DSTACK, kDiameter},
                {Plausible::kEmissionRate, s.Q(run.config.IPOL), rate}};
  for (const auto& [what, v, field] : values) {
    if (isPlausible(what, v)) continue;
    char report[32];
    std::snprintf(report, sizeof report, " OF POINT SOURCE%4d", NPT);
    warnImplausible(run, what, v,
                    {report, sourcePlace(run, NPT, s) + ", " + fieldPlace(run, field)});
  }
}

// The deck ends before the end card.
[[noreturn]] void stopWithoutEndCard(Run& run, int32_t NPT) {
  static const RecordLayout kNoEnd(
      "(' THE CARD DECK ENDED AFTER',I4,' POINT SOURCES WITHOUT THE ENDP CARD THAT ENDS THEM.')");
  run.units.print.write(kNoEnd, {NPT});
  stopAfterMessage("unit 5: the deck ended after card " +
                   std::to_string(run.units.card.cardNumber()) + ", point source " +
                   std::to_string(NPT) + ", without the ENDP card that ends the point sources");
}

// Screening effective height at 293 K and 3 m/s; F is the buoyancy flux, 0 when the exit gas is
// not warmer than the screening air.
void screeningHeight(PointSource& s, float& F) {
  F = 0.0f;
  if (s.TEXIT <= kAmbientTemp) {
    s.HEFF = s.HSTACK;
    return;
  }
  F = s.FPRIME * (s.TEXIT - kAmbientTemp) / s.TEXIT;
  if (F < 55.0f) {
    s.HEFF = s.HSTACK + std::pow(F, 0.75f) * 21.425f / kScreeningWind;
  } else {
    s.HEFF = s.HSTACK + std::pow(F, 0.6f) * 38.71f / kScreeningWind;
  }
}

int screeningClass(float HEFF) {
  for (int k = 2; k <= 9; ++k) {
    if (kClassBound[static_cast<size_t>(k - 2)] - 0.01f > HEFF) return k - 1;
  }
  return 9;
}

// The fitted curve has no finite value at or below the ground, so the height is taken as at
// least 1 m, as the plume rise takes a stack below 1 m.
void potentialImpact(PointSource& s, float Q) {
  const size_t j = static_cast<size_t>(screeningClass(s.HEFF) - 1);
  const float h = s.HEFF < kMinScreeningHeight ? kMinScreeningHeight : s.HEFF;
  s.CHIMAX = Q * (std::pow(h, kExpB[j]) * kCoefA[j]) / kScreeningWind;
}

void printSource(Run& run, int32_t NPT, const PointSource& s, float F) {
  const std::string_view name(s.SNAME.data(), s.SNAME.size());
  if (run.config.valley()) {
    static const RecordLayout kValley("(1X,I3,1X,3A4,1X,2F9.2,2F12.2,4F8.1,F9.2,2X,F9.2)");
    run.units.print.write(kValley, {NPT, OutItem::texts(name, 4), s.XS, s.YS, s.QSO2, s.QPART,
                                    s.HSTACK, s.TEXIT, s.DSTACK, s.VEXIT, s.SELEV, F});
  } else {
    static const RecordLayout kOrdinary(
        "(1X,I3,1X,3A4,1X,2F9.2,2F12.2,4F8.1,6P,F13.2,0P,F9.2,2F9.2)");
    run.units.print.write(
        kOrdinary, {NPT, OutItem::texts(name, 4), s.XS, s.YS, s.QSO2, s.QPART, s.HSTACK, s.TEXIT,
                    s.DSTACK, s.VEXIT, s.CHIMAX, s.HEFF, s.SELEV, F});
  }
}

}  // namespace

void readPointSources(Run& run) {
  RunConfig& cfg = run.config;
  SourceTable& st = run.sources;
  printHeading(run);
  int32_t NPT = 0;
  for (;;) {
    NPT += 1;
    if (NPT > kMaxSources) {
      readCardAfterLast(run);
      break;
    }
    PointSource s{};
    CardReader& card = run.units.card;
    if (!card.readOrEndKeepingShift(
            sourceCardLayout(), {InItem::texts(s.SNAME.data(), 3, 4), s.XS, s.YS, s.QSO2, s.QPART,
                                 s.HSTACK, s.TEXIT, s.DSTACK, s.VEXIT, s.SELEV})) {
      stopWithoutEndCard(run, NPT - 1);
    }
    // A card of another kind after a missing end card (the identifiers card, say) is named as
    // such, before the fields it shifts.
    if (!holdsNoStack(s)) card.refuseShiftedField();
    if (startsWith(s.SNAME, "ENDP")) break;
    checkSourceCard(run, NPT, s);
    card.refuseShiftedField();
    if (cfg.terrainAdjustment()) {
      const float top = s.HSTACK / cfg.HCONV + s.SELEV;
      if (top < cfg.HTOPMN) cfg.HTOPMN = top;
    }
    s.FPRIME = s.VEXIT * s.DSTACK * s.DSTACK * kFluxFactor;
    float F = 0.0f;
    screeningHeight(s, F);
    potentialImpact(s, s.Q(cfg.IPOL));
    s.ISRANK = 0;
    st.src(NPT) = s;
    printSource(run, NPT, s, F);
    warnOfImplausibleSource(run, NPT, s);
  }
  NPT -= 1;
  st.NPT = NPT;
  if (NPT <= 0) {
    static const RecordLayout kNoSources(
        "(1X,'NPT =  ',I3,'I.E., EQUAL OR LESS THAN ZERO'/' RUN TERMINATED----CHECK INPUT "
        "DATA')");
    run.units.print.write(kNoSources, {NPT});
    stopRun();
  }
}

}  // namespace kv
