/*
 * Builds the texts that place a value on the card just read, stops the run on a coordinate that is
 * too large, and warns of points far from the rest. The place texts take the latest card from the
 * run's card reader, so they must be made before another card is read. A stop writes to the report
 * first and then ends the run with the diagnostic. The distance warning instead goes through the
 * filled source and receptor tables and lets the run go on.
 */
#include "input/InputChecks.h"

#include <cmath>
#include <cstdio>

#include "records/Stop.h"
#include "run/Plausibility.h"

namespace kv {

std::string cardPlace(const Run& run) {
  return "unit 5, card " + std::to_string(run.units.card.cardNumber());
}

// Columns count from 1. Those past the end of the card's text are shown as blanks, so columns
// 45-52 of a card of 47 characters give three characters and five blanks.
std::string fieldPlace(const Run& run, const CardField& field) {
  const std::string_view card = run.units.card.cardText();
  std::string text;
  for (int c = field.first; c <= field.last; ++c) {
    const auto k = static_cast<size_t>(c - 1);
    text.push_back(k < card.size() ? card[k] : ' ');
  }
  return "columns " + std::to_string(field.first) + "-" + std::to_string(field.last) + " (\"" +
         text + "\")";
}

void stopOnValue(Run& run, const RecordLayout& message, std::initializer_list<OutItem> items,
                 std::string_view diagnostic) {
  run.units.print.write(message, items);
  stopAfterMessage(diagnostic);
}

void checkCoordinate(Run& run, const char* axis, const char* what, int32_t number, float value,
                     std::string_view diagnostic) {
  // The product is formed in double, where two finite 32-bit reals cannot overflow. With FACT
  // 0.001, a value of 2.0e9 gives 2.0e6 km and is refused. A NaN fails the comparison below and is
  // refused too.
  const double km = static_cast<double>(value) * static_cast<double>(run.config.FACT);
  if (std::fabs(km) <= kMaxCoordinateKm) return;
  static const RecordLayout kTooFar(
      "(1X,A,' COORDINATE OF ',A,I4,' IS ',A,' USER UNITS, ',A,' KM FROM THE ORIGIN - IT MUST BE "
      "WITHIN 1000000 KM.'/' RUN TERMINATED----CHECK INPUT DATA')");
  // Seven digits, as many as a 32-bit real holds, in both.
  auto text = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", v);
    return std::string(buf);
  };
  const std::string user = text(value), kmText = text(km);
  // The report takes the exponent in capitals, 1.5E+07 for 1.5e+07. The items hold views of these
  // strings, so the strings must outlive the write.
  const std::string userReport = upperText(user), kmReport = upperText(kmText);
  stopOnValue(
      run, kTooFar, {axis, what, number, std::string_view(userReport), std::string_view(kmReport)},
      std::string(diagnostic) + " is " + user + " user units, " + kmText + " km with FACT " +
          shortestRealText(run.config.FACT) + "; a point must lie within 1000000 km of the origin");
}

namespace {

struct Point {
  double x, y;  // km
};

}  // namespace

void warnOfDistantPoints(Run& run) {
  const SourceTable& st = run.sources;
  const ReceptorTable& rt = run.receptors;
  const int32_t n = st.NPT + rt.NREC;
  // A single point has no others to be compared with, and n - 1 would be a zero divisor below.
  if (n < 2) return;
  const auto FACT = static_cast<double>(run.config.FACT);
  // Numbers the two tables as one row: the sources are 1 to NPT, the receptors follow. With 3
  // sources, k = 5 is receptor 2.
  auto point = [&](int32_t k) {
    if (k <= st.NPT) {
      const PointSource& s = st.src(k);
      return Point{s.XS * FACT, s.YS * FACT};
    }
    const Receptor& r = rt.rec(k - st.NPT);
    return Point{r.XR * FACT, r.YR * FACT};
  };
  Point sum{0, 0};
  for (int32_t k = 1; k <= n; ++k) {
    sum.x += point(k).x;
    sum.y += point(k).y;
  }
  // Each point is left out of its own centre so that it cannot pull the centre towards itself.
  // With four points at x = 0 and one at 300 km, the last is 300 km from its centre, and each of
  // the others 300 / 4 = 75 km from theirs.
  for (int32_t k = 1; k <= n; ++k) {
    const Point p = point(k);
    // The centre of the others: the sum without this point, over the others' number.
    const double cx = (sum.x - p.x) / (n - 1), cy = (sum.y - p.y) / (n - 1);
    const auto d = static_cast<float>(std::hypot(p.x - cx, p.y - cy));
    if (isPlausible(Plausible::kDistanceFromCentre, d)) continue;
    const bool source = k <= st.NPT;
    const int32_t number = source ? k : k - st.NPT;
    const std::string name = source ? nameText(st.src(k).SNAME) : nameText(rt.rec(number).RNAME);
    char report[32];
    std::snprintf(report, sizeof report, " OF %s%4d", source ? "POINT SOURCE" : "RECEPTOR", number);
    const std::string diagnostic = std::string(source ? "point source " : "receptor ") +
                                   std::to_string(number) + " (" + std::string(name) + ")";
    warnImplausible(run, Plausible::kDistanceFromCentre, d, {report, diagnostic});
  }
}

}  // namespace kv
