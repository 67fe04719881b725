#include "Checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "CardText.h"
#include "common/TableText.h"
#include "input/CardLayouts.h"

namespace kvdeck {

namespace {

using kvtool::ToolError;

std::string shown(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

[[noreturn]] void fail(const Number& n, const std::string& why) {
  throw ToolError{n.where + ": " + why};
}

struct FieldSpec {
  const char* what;  // "the east coordinate"
  int first, width, decimals;
  const char* card;  // "source card"
};

// The fields of a card's layout from field `from` on, named `what` in order (one name for all
// of them: the fields to the end of the card).
std::vector<FieldSpec> fieldSpecs(const kv::RecordLayout& layout, size_t from,
                                  std::initializer_list<const char*> what, const char* card) {
  const auto fields = layout.firstRecordFields();
  const size_t n = what.size() == 1 ? fields.size() - from : what.size();
  std::vector<FieldSpec> specs;
  for (size_t k = 0; k < n; ++k) {
    const auto& f = fields.at(from + k);
    specs.push_back(
        {what.size() == 1 ? *what.begin() : what.begin()[k], f.first, f.width, f.decimals, card});
  }
  return specs;
}

std::string columnsOf(const FieldSpec& f) {
  return "columns " + std::to_string(f.first) + "-" + std::to_string(f.first + f.width - 1) +
         " of the " + f.card;
}

class Checker {
 public:
  Checker(const DeckCards& d, const CheckContext& u, std::vector<std::string>& warnings,
          std::vector<std::string>& modelWarnings)
      : d_(d), units_(u), warnings_(warnings), modelWarnings_(modelWarnings) {
    FACT_ = d.control.values.at(kFACT).value;
    HCONV_ = d.control.values.at(kHCONV).value;
  }

  void all() {
    control();
    parameters();
    sources();
    significant();
    receptors();
    segment();
    metCards();
    valley();
    distances();
  }

 private:
  const DeckCards& d_;
  const CheckContext& units_;
  std::vector<std::string>& warnings_;
  std::vector<std::string>& modelWarnings_;
  double FACT_ = 1, HCONV_ = 1;

  const Number& control(ControlValue v) const { return d_.control.values.at(v); }
  bool valleyMode() const { return d_.option(27) == 1; }

  // A plausibility warning, which the model gives again when it runs the deck.
  void warn(const Number& n, const std::string& why) { modelWarning(n.where + ": " + why); }
  void modelWarning(const std::string& w) {
    warnings_.push_back(w);
    modelWarnings_.push_back(w);
  }
  // A warning of this program's alone.
  void warnOwn(const std::string& w) { warnings_.push_back(w); }

  void range(const Number& n, double lo, double hi, const char* what) {
    if (!(n.value >= lo && n.value <= hi)) {
      fail(n, std::string(what) + " is " + shown(n.value) + "; it must be from " + shown(lo) +
                  " to " + shown(hi));
    }
  }

  void control() {
    range(control(kIYR), 0, 99, "the year (two digits)");
    range(control(kJDAY), 1, 366, "the start day");
    range(control(kNAVG), 1, 24, "the averaging period (hours)");
    if (!valleyMode()) range(control(kIHSTRT), 1, 24, "the start hour");
    range(control(kNPER), 1, valleyMode() ? 360 : 2147483647.0, "the number of periods");
    // At or below 0: no significant sources, as the model takes it.
    range(control(kNSIGP), -2147483648.0, 25, "the number of significant sources");
    if (!(control(kFACT).value > 0)) fail(control(kFACT), "the length factor must be above 0");
    if (!(control(kHCONV).value > 0)) fail(control(kHCONV), "the height factor must be above 0");
    if (control(kHAFLIF).value < 0) fail(control(kHAFLIF), "a half-life is 0 (no loss) or more");
    const double NAV5 = control(kNAV5).value;
    const double hours = control(kNPER).value * control(kNAVG).value;
    if (NAV5 < 0) fail(control(kNAV5), "the fifth averaging time is 0 (none) or more hours");
    if (!valleyMode() && NAV5 > hours) {
      fail(control(kNAV5), "the fifth averaging time of " + shown(NAV5) +
                               " hours is longer than the run (" + shown(hours) + " hours)");
    }
  }

  void parameters() {
    const auto& p = d_.parameters.values;
    if (p.empty() || !(p[0].value > 0)) {
      throw ToolError{(p.empty() ? units_.file + ": [run]" : p[0].where) +
                      ": the anemometer height must be above 0 m (the model stops)"};
    }
    if (d_.option(1) != 1) return;
    for (size_t i = 7; i < 13 && i < p.size(); ++i) {
      range(p[i], 0, 1, "a terrain adjustment factor");
    }
    if (p.size() > 13 && p[13].value < 0) {
      fail(p[13],
           "the minimum plume height is negative (the model stops with terrain "
           "adjustment)");
    }
  }

  // The deck's two units of a kind, each with its factor to the first (km, or m for heights).
  struct UnitChoice {
    const char* key;  // the [site] key that chooses it
    const std::string& current;
    double factor;  // the deck's factor to the first unit
    std::pair<const char*, double> units[2];
  };

  // A number that does not fit its field: in the other unit of its kind it may.
  void fitsInSomeUnit(const Number& n, const FieldSpec& f, const UnitChoice& u,
                      const std::string& otherwise) {
    if (fixedField(n, f.width, f.decimals)) return;
    const std::string unit = u.current.empty() ? "in the deck's unit" : u.current;
    const std::string why = std::string(f.what) + " " + shown(n.value) + " " + unit +
                            " does not fit the " + std::to_string(f.width) + " " + columnsOf(f);
    for (const auto& [name, factor] : u.units) {
      if (u.current == name) continue;
      Number other;
      other.value = n.value * u.factor / factor;
      if (fixedField(other, f.width, f.decimals)) {
        fail(n, why + "; in " + name + " it is " + shown(other.value) + " and fits: set [site] " +
                    u.key + " = \"" + name + "\"");
      }
    }
    fail(n, why + otherwise);
  }

  // A coordinate: the unit it would fit in, or the advice to move the origin.
  void coordinate(const Number& n, const FieldSpec& f) {
    if (std::fabs(n.value * FACT_) > 1e6) {
      fail(n, std::string(f.what) + " is " + shown(n.value * FACT_) +
                  " km from the origin; coordinates go up to 1e6 km");
    }
    fitsInSomeUnit(n, f, {"unit", units_.length, FACT_, {{"km", 1.0}, {"m", 0.001}}},
                   ", in km nor in m; put [site] origin nearer the point");
  }

  void height(const Number& n, const FieldSpec& f) {
    fitsInSomeUnit(n, f, {"height_unit", units_.height, HCONV_, {{"m", 1.0}, {"ft", 0.3048}}}, "");
  }

  void value(const Number& n, const FieldSpec& f) {
    if (!fixedField(n, f.width, f.decimals)) {
      fail(n, std::string(f.what) + " " + shown(n.value) + " does not fit the " +
                  std::to_string(f.width) + " " + columnsOf(f));
    }
  }

  void sources() {
    if (d_.sources.empty() || d_.sources.size() > 250) {
      throw ToolError{units_.file + ": the description gives " + std::to_string(d_.sources.size()) +
                      " point sources; a run takes 1 to 250"};
    }
    // The fields after the name (3A4) of the source card's layout.
    static const auto kFields =
        fieldSpecs(kv::sourceCardLayout(), 3,
                   {"the east coordinate", "the north coordinate", "the SO2 emission rate",
                    "the particulate emission rate", "the stack height", "the exit temperature",
                    "the stack diameter", "the exit velocity", "the base elevation"},
                   "source card");
    const FieldSpec& kElevation = kFields[8];
    // Every value, on an exact card too: the card's standard layout must hold it.
    for (const SourceCard& s : d_.sources) {
      const auto& v = s.fields;
      coordinate(v[0], kFields[0]);
      coordinate(v[1], kFields[1]);
      for (size_t i = 2; i < 8; ++i) value(v[i], kFields[i]);
      height(s.SELEV, kElevation);
    }
    for (const SourceCard& s : d_.sources) {
      const auto& v = s.fields;
      for (size_t i : {size_t{2}, size_t{3}}) {
        if (v[i].value < 0) fail(v[i], "an emission rate is 0 or more g/s");
        if (v[i].value > 10000)
          warn(v[i],
               "warning: an emission rate of " + shown(v[i].value) + " g/s is above 10000 g/s");
      }
      if (!(v[4].value > 0)) fail(v[4], "the stack height must be above 0 m");
      if (!(v[5].value > 0)) fail(v[5], "the exit temperature must be above 0 K");
      if (!(v[6].value > 0)) fail(v[6], "the stack diameter must be above 0 m");
      if (v[7].value < 0) fail(v[7], "the exit velocity is 0 or more m/s");
      if (v[4].value > 500)
        warn(v[4], "warning: a stack of " + shown(v[4].value) +
                       " m is "
                       "above 500 m");
      if (v[5].value > 1500)
        warn(v[5], "warning: an exit temperature of " + shown(v[5].value) + " K is above 1500 K");
      if (v[5].value > 0 && v[5].value < 250) {
        warnOwn(v[5].where + ": warning: an exit temperature of " + shown(v[5].value) +
                " K is below 250 K (\u00b0C typed as K?)");
      }
      if (v[6].value > 20)
        warn(v[6], "warning: a stack diameter of " + shown(v[6].value) + " m is above 20 m");
      if (v[7].value > 60)
        warn(v[7], "warning: an exit velocity of " + shown(v[7].value) + " m/s is above 60 m/s");
    }
  }

  void significant() {
    if (!d_.significant) return;
    const auto& v = d_.significant->values;
    const double NSIGP =
        std::min<double>(control(kNSIGP).value, static_cast<double>(d_.sources.size()));
    if (v.size() > 1 && static_cast<double>(v.size() - 1) > NSIGP) {
      fail(v[1], "the list names " + std::to_string(v.size() - 1) +
                     " significant sources; the run allows " + shown(NSIGP) +
                     " (significant_sources, at most the number of sources)");
    }
    for (size_t i = 1; i < v.size(); ++i) {
      range(v[i], 1, static_cast<double>(d_.sources.size()), "a significant source number");
    }
  }

  int ringCount() const {
    int n = 0;
    if (!d_.ring) return 0;
    for (size_t i = 0; i < 5 && i < d_.ring->values.size(); ++i) n += d_.ring->values[i].value != 0;
    return n;
  }

  void receptors() {
    const size_t NREC = static_cast<size_t>(36 * ringCount()) + d_.receptors.size();
    if (NREC == 0 || (NREC > 180 && !units_.anyReceptorCount)) {
      throw ToolError{units_.file + ": the description gives " + std::to_string(NREC) +
                      " receptors (36 per ring and the points); a run takes 1 to 180 (more "
                      "points and grids run in tiles: kestravon-deck --run --tiles DIR)"};
    }
    static const auto kFields = fieldSpecs(kv::receptorCardLayout(), 2,
                                           {"the east coordinate", "the north coordinate",
                                            "the height above ground", "the ground elevation"},
                                           "receptor card");
    const FieldSpec &kX = kFields[0], &kY = kFields[1], &kZR = kFields[2], &kZG = kFields[3];
    for (const ReceptorCard& r : d_.receptors) {
      coordinate(r.XR, kX);
      coordinate(r.YR, kY);
      value(r.ZR, kZR);
      height(r.ZG, kZG);
    }
    for (const ElevationCard& e : d_.elevations) {
      for (size_t j = 0; j < e.ZG.size(); ++j) {
        static const auto kRings =
            fieldSpecs(kv::elevationCardLayout(), 1, {"the ring elevation"}, "elevation card");
        height(e.ZG[j], kRings.at(j));
      }
    }
  }

  void segment() {
    if (!d_.segment) return;
    const Number& IDAY = d_.segment->values.at(0);
    const Number& IDAYS = d_.segment->values.at(1);
    if (IDAY.value < 0) fail(IDAY, "the days completed are 0 or more");
    if (IDAYS.value < control(kJDAY).value) {
      fail(IDAYS, "the last day of the segment (" + shown(IDAYS.value) +
                      ") comes before its first day (" + shown(control(kJDAY).value) + ")");
    }
    if (IDAY.value > 0 && control(kJDAY).value != IDAY.value + 1) {
      fail(control(kJDAY), "a continued segment starts on the day after the completed ones (day " +
                               shown(IDAY.value + 1) + ")");
    }
    if (IDAY.value > 0 && control(kIHSTRT).value != 1) {
      fail(control(kIHSTRT), "a continued segment starts at hour 1");
    }
    if (24 % static_cast<int>(control(kNAVG).value) != 0) {
      fail(control(kNAVG), "a segmented run needs an averaging period that divides 24 hours");
    }
  }

  void metCards() {
    for (const MetCard& m : d_.met) {
      const auto& v = m.card.values;
      range(v[1], 1, 366, "the Julian day");
      range(v[2], 1, 24, "the hour");
      range(v[3], 1, 7, "the stability class");
      range(v[4], 0, 1e6, "the wind speed");
      if (!(v[5].value > 0)) fail(v[5], "the temperature must be above 0 K");
      range(v[6], 0, 360, "the wind direction");
      range(v[7], 0, 1e6, "the mixing height");
      if (v[4].value > 50)
        warn(v[4], "warning: a wind speed of " + shown(v[4].value) + " m/s is above 50 m/s");
      if (v[5].value < 200 || v[5].value > 330) {
        warn(v[5], "warning: a temperature of " + shown(v[5].value) + " K is outside 200-330 K");
      }
      if (v[7].value > 6000)
        warn(v[7], "warning: a mixing height of " + shown(v[7].value) + " m is above 6000 m");
    }
  }

  void valley() {
    if (!d_.valley) return;
    const ValleyCards& v = d_.valley.value();
    if (!(v.TVAL.value > 0)) fail(v.TVAL, "the valley temperature must be above 0 K");
    if (v.WDIR.size() != static_cast<size_t>(control(kNPER).value)) {
      fail(control(kNPER),
           "valley mode computes one period per wind direction: " + shown(control(kNPER).value) +
               " periods, " + std::to_string(v.WDIR.size()) + " directions");
    }
    for (const Number& n : v.WDIR) range(n, 0, 360, "a wind direction");
    value(v.TVAL, {"the temperature", 1, 10, 0, "valley temperature card"});
    for (const Number& n : v.WDIR) value(n, {"the wind direction", 1, 5, 0, "direction card"});
  }

  struct Point {
    double x, y;  // km
    const std::string* where;
    std::string what;
  };

  // With the length unit m, receptors a typical few metres apart are more likely kilometres:
  // the median distance from a receptor to its nearest neighbour under 50 m warns.
  void receptorSpacing(const std::vector<Point>& points, size_t sources) {
    if (units_.length != "m" || points.size() < sources + 2) return;
    std::vector<double> nearest;
    for (size_t i = sources; i < points.size(); ++i) {
      double best = INFINITY;
      for (size_t j = sources; j < points.size(); ++j) {
        const double km = std::hypot(points[i].x - points[j].x, points[i].y - points[j].y);
        if (j != i && km > 0) best = std::min(best, km);
      }
      if (std::isfinite(best)) nearest.push_back(best);
    }
    if (nearest.empty()) return;
    std::nth_element(nearest.begin(), nearest.begin() + nearest.size() / 2, nearest.end());
    const double metres = nearest[nearest.size() / 2] * 1000;
    if (metres < 50) {
      warnOwn(*points[sources].where + ": warning: the receptors lie a median " + shown(metres) +
              " m from their nearest neighbour with unit = \"m\": are the coordinates kilometres "
              "(unit = \"km\")?");
    }
  }

  // Every source and receptor against the centre of all the others.
  void distances() {
    std::vector<Point> points;
    for (const SourceCard& s : d_.sources) {
      points.push_back({s.fields[0].value * FACT_, s.fields[1].value * FACT_, &s.where, "source"});
    }
    if (d_.ring && d_.ring->values.size() == kRingValues) {
      const double xc = d_.ring->values[5].value, yc = d_.ring->values[6].value;
      for (int J = 0; J < ringCount(); ++J) {
        const double R = d_.ring->values[static_cast<size_t>(J)].value;
        for (int I = 1; I <= kAzimuths; ++I) {
          const double A = I * 0.1745329;
          points.push_back({(R * std::sin(A) + xc) * FACT_, (R * std::cos(A) + yc) * FACT_,
                            &d_.ring->values[static_cast<size_t>(J)].where,
                            "ring receptor at " + std::to_string(10 * I) + " degrees"});
        }
      }
    }
    for (const ReceptorCard& r : d_.receptors) {
      points.push_back({r.XR.value * FACT_, r.YR.value * FACT_, &r.where, "receptor"});
    }
    if (points.size() < 2) return;
    receptorSpacing(points, d_.sources.size());
    double sx = 0, sy = 0;
    for (const Point& p : points) {
      sx += p.x;
      sy += p.y;
    }
    const double others = static_cast<double>(points.size() - 1);
    const std::string* last = nullptr;
    for (const Point& p : points) {
      const double cx = (sx - p.x) / others, cy = (sy - p.y) / others;
      const double km = std::hypot(p.x - cx, p.y - cy);
      // One warning for a ring, not one for each of its 36 receptors.
      if (km > 100 && p.where != last) {
        last = p.where;
        modelWarning(*p.where + ": warning: the " + p.what + " is " + shown(km) +
                     " km from the centre of the other points (more than 100 km)");
      }
    }
  }
};

}  // namespace

void checkCards(const DeckCards& d, const CheckContext& units, std::vector<std::string>& warnings,
                std::vector<std::string>& modelWarnings) {
  Checker(d, units, warnings, modelWarnings).all();
}

}  // namespace kvdeck
