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
                                       bool& calmsTested, std::vector<int32_t>& days) {
  std::vector<kvtool::WindHour> out;
  calmsTested = false;
  days.clear();
  if (deck.valley()) {
    for (float WD : deck.WDIR) out.push_back({WD, 2.5f, 6, false});
    from = "the valley screening directions (class F, 2.5 m/s)";
    return out;
  }
  if (deck.IOPT(5) == 1) {
    for (const auto& c : deck.metCards) {
      out.push_back({c.WD, c.QU, c.IKST, false});
      days.push_back(c.JDAY);
    }
    from = "the meteorological cards of the deck";
    return out;
  }
  if (met == nullptr) return out;
  // The hours processed: those of the hourly file, else every hour of the run's days.
  std::vector<kvtool::HourStamp> stamps;
  if (hourly != nullptr) {
    stamps = hourly->stamps;
  } else {
    const int32_t runDays = (deck.NPER * deck.NAVG + 23) / 24;
    for (int32_t d = 0; d < runDays; ++d) {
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
    days.push_back(t.JDAY);
    AFVPRV = day->AFV[i];
  }
  from = "the meteorology file, " + std::to_string(out.size()) + " hours of the run";
  return out;
}

namespace {

// The season of Julian day `day` of `year`: 0 winter (December to February), 1 spring, 2 summer,
// 3 autumn.
int seasonOf(int32_t day, int32_t year) {
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int32_t march1 = leap ? 61 : 60, june1 = march1 + 92, sept1 = june1 + 92, dec1 = sept1 + 91;
  if (day < march1 || day >= dec1) return 0;
  return day < june1 ? 1 : day < sept1 ? 2 : 3;
}

const char* const kSeasonNames[] = {"Winter (December to February)", "Spring (March to May)",
                                    "Summer (June to August)", "Autumn (September to November)"};
const char* const kClassColours[] = {"#b2182b", "#ef8a62", "#fddbc7",
                                     "#d1e5f0", "#67a9cf", "#2166ac"};

}  // namespace

std::string windRoseSvg(const std::vector<kvtool::WindHour>& hours,
                        const std::vector<int32_t>& days, int32_t year) {
  using kvtool::kSpeedClasses, kvtool::kWindSectors, kvtool::kWindStabilities;
  // The hours of each rose: per season when two or more are present.
  std::vector<std::pair<std::string, std::vector<kvtool::WindHour>>> roses;
  std::array<std::vector<kvtool::WindHour>, 4> bySeason;
  if (days.size() == hours.size()) {
    for (size_t h = 0; h < hours.size(); ++h) {
      bySeason[static_cast<size_t>(seasonOf(days[h], year))].push_back(hours[h]);
    }
  }
  int seasons = 0;
  for (const auto& s : bySeason) seasons += s.empty() ? 0 : 1;
  if (seasons >= 2) {
    for (size_t k = 0; k < 4; ++k) {
      if (!bySeason[k].empty()) roses.push_back({kSeasonNames[k], bySeason[k]});
    }
  } else {
    roses.push_back({"All hours of the run", hours});
  }
  std::vector<kvtool::WindFrequencies> f;
  int64_t biggest = 1;
  for (const auto& [name, h] : roses) {
    f.push_back(kvtool::countWinds(h));
    for (size_t s = 0; s < kWindSectors; ++s) {
      int64_t n = 0;
      for (size_t k = 0; k < kWindStabilities; ++k) {
        for (size_t v = 0; v < kSpeedClasses; ++v) n += f.back().hours[k][s][v];
      }
      biggest = std::max(biggest, n);
    }
  }
  constexpr double kCell = 360, kR = 130, kRow = 350, kLegend = 40;
  const size_t columns = roses.size() == 1 ? 1 : 2;
  const size_t rows = (roses.size() + 1) / 2;
  const double width = 720, height = kRow * static_cast<double>(rows) + kLegend;
  std::string o =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"windrose\" viewBox=\"0 0 " + num(width) +
      " " + num(height) +
      "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" font-size=\"13\">\n";
  const double half = 11.25 * M_PI / 180.0 * 0.8;  // petals a little narrower than their sector
  for (size_t r = 0; r < roses.size(); ++r) {
    const double cx = columns == 1 ? width / 2 : kCell * (static_cast<double>(r % 2) + 0.5);
    const double cy = kRow * static_cast<double>(r / 2) + 30 + kR + 8;
    const kvtool::WindFrequencies& w = f[r];
    o += "<g class=\"rose\" data-hours=\"" + std::to_string(w.total) + "\">";
    o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy - kR - 22) +
         "\" text-anchor=\"middle\" font-weight=\"bold\">" + kvtool::xmlEscape(roses[r].first) +
         "</text>";
    for (double f2 : {0.25, 0.5, 0.75, 1.0}) {
      o += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(kR * f2) +
           "\" fill=\"none\" stroke=\"#cccccc\"/>";
    }
    for (size_t s = 0; s < kWindSectors; ++s) {
      const double a = static_cast<double>(s) * 22.5 * M_PI / 180.0;
      double inner = 0;
      for (size_t k = 0; k < kWindStabilities; ++k) {
        int64_t c = 0;
        for (size_t v = 0; v < kSpeedClasses; ++v) c += w.hours[k][s][v];
        if (c == 0) continue;
        const double outer = inner + kR * static_cast<double>(c) / static_cast<double>(biggest);
        auto pt = [&](double rr, double ang) {
          return num(cx + rr * std::sin(ang)) + " " + num(cy - rr * std::cos(ang));
        };
        o += "<path data-class=\"" + std::string(1, static_cast<char>('A' + k)) + "\" d=\"M" +
             pt(inner, a - half) + "L" + pt(outer, a - half) + "L" + pt(outer, a + half) + "L" +
             pt(inner, a + half) + "Z\" fill=\"" + kClassColours[k] +
             "\" stroke=\"#333333\" stroke-width=\"0.4\"/>";
        inner = outer;
      }
    }
    o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy - kR - 4) +
         "\" text-anchor=\"middle\" font-size=\"11\">N</text>";
    o += "<text x=\"" + num(cx + kR + 4) + "\" y=\"" + num(cy + 4) + "\" font-size=\"11\">E</text>";
    o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy + kR + 14) +
         "\" text-anchor=\"middle\" font-size=\"11\">S</text>";
    o += "<text x=\"" + num(cx - kR - 4) + "\" y=\"" + num(cy + 4) +
         "\" text-anchor=\"end\" font-size=\"11\">W</text>";
    o += "<text x=\"" + num(cx) + "\" y=\"" + num(cy + kR + 32) + "\" text-anchor=\"middle\">" +
         std::to_string(w.total) + " h, of which " + std::to_string(w.calms) + " calm</text></g>\n";
  }
  // The classes' legend and the scale.
  double lx = 10;
  const double ly = height - 14;
  o += "<g class=\"legend\"><text x=\"" + num(lx) + "\" y=\"" + num(ly) +
       "\">Stability class:</text>";
  lx += 118;
  for (size_t k = 0; k < kWindStabilities; ++k) {
    o += "<rect x=\"" + num(lx) + "\" y=\"" + num(ly - 12) +
         "\" width=\"16\" height=\"14\" stroke=\"#333333\" stroke-width=\"0.5\" fill=\"" +
         kClassColours[k] + "\"/><text x=\"" + num(lx + 21) + "\" y=\"" + num(ly) + "\">" +
         std::string(1, static_cast<char>('A' + k)) + "</text>";
    lx += 44;
  }
  o += "<text x=\"" + num(width - 10) + "\" y=\"" + num(ly) +
       "\" text-anchor=\"end\">outer circle: " + std::to_string(biggest) +
       " h in one sector</text></g>\n</svg>\n";
  return o;
}

}  // namespace kvsummary
