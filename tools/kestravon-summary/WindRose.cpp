#include "WindRose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/MapSvg.h"

namespace kvsummary {

namespace {

// The flow vector the model holds before the first hour of a run.
constexpr float kNoFlowVector = 9999;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

}  // namespace

std::vector<kvtool::WindHour> runWinds(const kvtool::RunDeck& deck, const kvtool::MetFileDays* met,
                                       const kvtool::ConcentrationSeries* hourly, std::string& from,
                                       bool& calmsTested) {
  std::vector<kvtool::WindHour> out;
  calmsTested = false;
  if (deck.valley()) {
    for (float WD : deck.WDIR) out.push_back({WD, 2.5f, 6, false});
    from = "the valley screening directions (class F, 2.5 m/s)";
    return out;
  }
  if (deck.IOPT(5) == 1) {
    for (const auto& c : deck.metCards) out.push_back({c.WD, c.QU, c.IKST, false});
    from = "the meteorological cards of the deck";
    return out;
  }
  if (met == nullptr) return out;
  // The hours processed: those of the hourly file, else every hour of the run's days.
  std::vector<kvtool::HourStamp> stamps;
  if (hourly != nullptr) {
    stamps = hourly->stamps;
  } else {
    const int32_t days = (deck.NPER * deck.NAVG + 23) / 24;
    for (int32_t d = 0; d < days; ++d) {
      for (int32_t h = 1; h <= 24; ++h) stamps.push_back({deck.JDAY + d, h});
    }
  }
  calmsTested = true;
  float AFVPRV = kNoFlowVector;
  for (const auto& t : stamps) {
    const kvtool::MetDay* day = nullptr;
    for (const auto& d : met->days) {
      if (static_cast<int32_t>(d.DAYM) == t.JDAY) day = &d;
    }
    if (day == nullptr || t.IHR < 1 || t.IHR > 24) continue;
    const size_t i = static_cast<size_t>(t.IHR - 1);
    // The model's calm test: a light wind whose rounded flow vector repeats the hour before.
    out.push_back({day->WD[i], day->QU[i], day->IKST[i],
                   kvtool::isModelCalm(day->QU[i], day->AFV[i], AFVPRV)});
    AFVPRV = day->AFV[i];
  }
  from = "the meteorology file, " + std::to_string(out.size()) + " hours of the run";
  return out;
}

std::string windRoseSvg(const kvtool::WindFrequencies& f) {
  using kvtool::kSpeedClasses, kvtool::kWindSectors, kvtool::kWindStabilities;
  constexpr double kCell = 150, kR = 58, kHeight = 215;
  const double width = kCell * kWindStabilities;
  int64_t biggest = 1;
  for (const auto& cls : f.hours) {
    for (const auto& sector : cls) {
      int64_t s = 0;
      for (int64_t n : sector) s += n;
      biggest = std::max(biggest, s);
    }
  }
  std::string o =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"windrose\" viewBox=\"0 0 " + num(width) +
      " " + num(kHeight) +
      "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" font-size=\"11\">\n";
  const double half = 11.25 * M_PI / 180.0 * 0.8;  // petals a little narrower than their sector
  for (size_t k = 0; k < kWindStabilities; ++k) {
    const double cx = kCell * (static_cast<double>(k) + 0.5), cy = 84;
    int64_t classHours = 0;
    for (const auto& sector : f.hours[k]) {
      for (int64_t n : sector) classHours += n;
    }
    o += "<g class=\"rose\" data-class=\"" + std::string(1, static_cast<char>('A' + k)) +
         "\" data-hours=\"" + std::to_string(classHours) + "\">";
    for (double r : {0.5, 1.0}) {
      o += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(kR * r) +
           "\" fill=\"none\" stroke=\"#cccccc\"/>";
    }
    for (size_t s = 0; s < kWindSectors; ++s) {
      const double a = static_cast<double>(s) * 22.5 * M_PI / 180.0;
      double inner = 0;
      for (size_t v = 0; v < kSpeedClasses; ++v) {
        const int64_t c = f.hours[k][s][v];
        if (c == 0) continue;
        const double outer = inner + kR * static_cast<double>(c) / static_cast<double>(biggest);
        auto pt = [&](double r, double ang) {
          return num(cx + r * std::sin(ang)) + " " + num(cy - r * std::cos(ang));
        };
        o += "<path d=\"M" + pt(inner, a - half) + "L" + pt(outer, a - half) + "L" +
             pt(outer, a + half) + "L" + pt(inner, a + half) + "Z\" fill=\"" +
             kvtool::viridis(static_cast<double>(v) / (kSpeedClasses - 1)) +
             "\" stroke=\"white\" stroke-width=\"0.4\"/>";
        inner = outer;
      }
    }
    o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy - kR - 8) +
         "\" text-anchor=\"middle\" font-size=\"10\">N</text>";
    o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy + kR + 20) +
         "\" text-anchor=\"middle\" font-weight=\"bold\">Class " +
         std::string(1, static_cast<char>('A' + k)) + "</text>";
    o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy + kR + 34) + "\" text-anchor=\"middle\">" +
         std::to_string(classHours) + " h</text></g>\n";
  }
  // Speed classes.
  double lx = 10;
  o += "<text x=\"" + num(lx) + "\" y=\"" + num(kHeight - 6) + "\">knots:</text>";
  lx += 50;
  for (size_t v = 0; v < kSpeedClasses; ++v) {
    o += "<rect x=\"" + num(lx) + "\" y=\"" + num(kHeight - 16) +
         "\" width=\"14\" height=\"12\" fill=\"" +
         kvtool::viridis(static_cast<double>(v) / (kSpeedClasses - 1)) + "\"/><text x=\"" +
         num(lx + 18) + "\" y=\"" + num(kHeight - 6) + "\">" +
         kvtool::xmlEscape(kvtool::kSpeedClassNames[v]) + "</text>";
    lx += 70;
  }
  o += "<text x=\"" + num(width - 10) + "\" y=\"" + num(kHeight - 6) +
       "\" text-anchor=\"end\">outer circle: " + std::to_string(biggest) +
       " h in one sector</text>\n</svg>\n";
  return o;
}

}  // namespace kvsummary
