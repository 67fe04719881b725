#include "Page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/Calendar.h"
#include "common/MapSvg.h"

namespace kveval {

namespace {

using kvtool::xmlEscape;

struct Look {
  const char* colour;
  const char* name;
};
constexpr Look kLooks[] = {
    {"#1f5fa8", "circle"}, {"#c0392b", "square"}, {"#2e8b57", "triangle"}, {"#8e44ad", "diamond"}};

const Look& lookOf(size_t model) {
  return kLooks[model % std::size(kLooks)];
}

std::string num(double v, int decimals) {
  if (!std::isfinite(v)) return "&ndash;";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string coordinate(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string marker(size_t model, double x, double y) {
  const Look& k = lookOf(model);
  const std::string fill =
      std::string(" fill=\"none\" stroke=\"") + k.colour + "\" stroke-width=\"1.4\"";
  const std::string X = coordinate(x), Y = coordinate(y);
  switch (model % std::size(kLooks)) {
    case 0:
      return "<circle cx=\"" + X + "\" cy=\"" + Y + "\" r=\"3.5\"" + fill + "/>";
    case 1:
      return "<rect x=\"" + coordinate(x - 3.2) + "\" y=\"" + coordinate(y - 3.2) +
             "\" width=\"6.4\" height=\"6.4\"" + fill + "/>";
    case 2:
      return "<path d=\"M" + X + " " + coordinate(y - 4) + "L" + coordinate(x + 3.6) + " " +
             coordinate(y + 2.8) + "L" + coordinate(x - 3.6) + " " + coordinate(y + 2.8) + "Z\"" +
             fill + "/>";
    default:
      return "<path d=\"M" + X + " " + coordinate(y - 4) + "L" + coordinate(x + 4) + " " + Y + "L" +
             X + " " + coordinate(y + 4) + "L" + coordinate(x - 4) + " " + Y + "Z\"" + fill + "/>";
  }
}

// One log-log Q-Q plot of the top values of every model at one monitor and averaging time.
std::string qqPlot(const Evaluation& e, size_t group, const std::string& title) {
  constexpr double kSize = 300, kLeft = 52, kBottom = 40, kTop = 24, kRight = 24;
  const double plot = kSize - kLeft - kRight;  // square: the same scale on both axes
  double lo = INFINITY, hi = 0;
  size_t left = 0;  // zero values, which a logarithmic axis cannot show
  for (const ModelResult& m : e.models) {
    for (const auto& [o, p] : m.groups[group].qq) {
      for (const double v : {o, p}) {
        if (v > 0) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        } else {
          ++left;
        }
      }
    }
  }
  std::string s = "<svg class=\"qq\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                  coordinate(kSize) + "\" height=\"" + coordinate(kSize + kTop) +
                  "\" viewBox=\"0 0 " + coordinate(kSize) + " " + coordinate(kSize + kTop) +
                  "\" role=\"img\" aria-label=\"" + xmlEscape(title) + "\">";
  s += "<text class=\"title\" x=\"" + coordinate(kLeft + plot / 2) + "\" y=\"16\">" +
       xmlEscape(title) + "</text>";
  const double y0 = kTop, y1 = kTop + plot;
  s += "<rect class=\"frame\" x=\"" + coordinate(kLeft) + "\" y=\"" + coordinate(y0) +
       "\" width=\"" + coordinate(plot) + "\" height=\"" + coordinate(plot) + "\"/>";
  if (hi > 0) {
    const double a = std::floor(std::log10(lo)), b = std::max(a + 1, std::ceil(std::log10(hi)));
    auto X = [&](double v) { return kLeft + (std::log10(v) - a) / (b - a) * plot; };
    auto Y = [&](double v) { return y1 - (std::log10(v) - a) / (b - a) * plot; };
    // A vertical and a horizontal line through value v on both axes.
    auto grid = [&](const char* cls, double v) {
      const std::string c = std::string("<line class=\"") + cls + "\" x1=\"";
      s += c + coordinate(X(v)) + "\" y1=\"" + coordinate(y0) + "\" x2=\"" + coordinate(X(v)) +
           "\" y2=\"" + coordinate(y1) + "\"/>";
      s += c + coordinate(kLeft) + "\" y1=\"" + coordinate(Y(v)) + "\" x2=\"" +
           coordinate(kLeft + plot) + "\" y2=\"" + coordinate(Y(v)) + "\"/>";
    };
    // Minor lines while the axes span a few decades; a label on every decade, or on every
    // second or third where there are many.
    const int decades = static_cast<int>(b - a);
    const int step = (decades + 4) / 5;
    for (double d = a; d < b && decades <= 4; ++d) {
      for (int k = 2; k <= 9; ++k) {
        grid("minor", k * std::pow(10.0, d));
      }
    }
    for (double d = a; d <= b; ++d) {
      const double v = std::pow(10.0, d);
      grid("grid", v);
      if (static_cast<int>(d - a) % step != 0) continue;
      const std::string label = d >= 0    ? num(v, 0)
                                : d >= -2 ? num(v, static_cast<int>(-d))
                                          : "1e" + std::to_string(static_cast<int>(d));
      s += "<text class=\"tick\" x=\"" + coordinate(X(v)) + "\" y=\"" + coordinate(y1 + 14) +
           "\" text-anchor=\"middle\">" + label + "</text>";
      s += "<text class=\"tick\" x=\"" + coordinate(kLeft - 4) + "\" y=\"" + coordinate(Y(v) + 4) +
           "\" text-anchor=\"end\">" + label + "</text>";
    }
    // The 1:1 line and the lines of a factor of two above and below it, clipped to the frame.
    const double vlo = std::pow(10.0, a), vhi = std::pow(10.0, b);
    auto line = [&](double factor, const char* cls) {
      const double x0 = std::max(vlo, vlo / factor), x1 = std::min(vhi, vhi / factor);
      s += "<line class=\"" + std::string(cls) + "\" x1=\"" + coordinate(X(x0)) + "\" y1=\"" +
           coordinate(Y(x0 * factor)) + "\" x2=\"" + coordinate(X(x1)) + "\" y2=\"" +
           coordinate(Y(x1 * factor)) + "\"/>";
    };
    line(1.0, "one");
    line(2.0, "two");
    line(0.5, "two");
    for (size_t m = 0; m < e.models.size(); ++m) {
      for (const auto& [o, p] : e.models[m].groups[group].qq) {
        if (o > 0 && p > 0) s += marker(m, X(o), Y(p));
      }
    }
  } else {
    s += "<text class=\"tick\" x=\"" + coordinate(kLeft + plot / 2) + "\" y=\"" +
         coordinate(y0 + plot / 2) + "\" text-anchor=\"middle\">no values above 0</text>";
  }
  s += "<text class=\"axis\" x=\"" + coordinate(kLeft + plot / 2) + "\" y=\"" +
       coordinate(y1 + kBottom - 8) + "\" text-anchor=\"middle\">observed (&#181;g/m&#179;)</text>";
  s += "<text class=\"axis\" transform=\"translate(14 " + coordinate(y0 + plot / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">predicted (&#181;g/m&#179;)</text>";
  s += "</svg>";
  if (left > 0) {
    s += "<p class=\"note\">" + std::to_string(left) + " zero values are not drawn</p>";
  }
  return s;
}

std::string legend(const Evaluation& e) {
  std::string s = "<p class=\"legend\">";
  for (size_t m = 0; m < e.models.size(); ++m) {
    s += "<span><svg width=\"14\" height=\"14\" viewBox=\"0 0 14 14\">" + marker(m, 7, 7) +
         "</svg> " + xmlEscape(e.models[m].model) + "</span> ";
  }
  s += "<span class=\"key\">&mdash; 1:1</span> <span class=\"key\">- - factor of 2</span></p>";
  return s;
}

std::string interval(const Interval& i, int decimals) {
  return "<td class=\"num\">" + num(i.value, decimals) + "</td><td class=\"ci\">" +
         (std::isfinite(i.low) ? num(i.low, decimals) + " to " + num(i.high, decimals)
                               : std::string("&ndash;")) +
         "</td>";
}

std::string statisticsTable(const Evaluation& e, int hours) {
  std::string s =
      "<table><thead><tr><th>model</th><th>monitor</th><th>valid hours obs / pred</th>"
      "<th>valid blocks obs / pred</th><th>pairs</th><th>highest obs</th><th>highest pred</th>"
      "<th>RHC obs</th><th>RHC pred</th><th>RHC pred/obs</th><th>95 %</th>"
      "<th>FB</th><th>95 %</th><th>FB of s.d.</th><th>95 %</th><th>NMSE</th><th>95 %</th>"
      "<th>FAC2</th><th>95 %</th><th>r</th><th>95 %</th></tr></thead><tbody>";
  for (const ModelResult& m : e.models) {
    for (const GroupResult& g : m.groups) {
      if (g.hours != hours) continue;
      const double ho = g.highestObserved.empty() ? kNone : g.highestObserved[0];
      const double hp = g.highestPredicted.empty() ? kNone : g.highestPredicted[0];
      s += std::string("<tr") + (g.monitor == "network" ? " class=\"network\"" : "") + "><td>" +
           xmlEscape(m.model) + "</td><td>" + xmlEscape(g.monitor) + "</td><td class=\"num\">" +
           std::to_string(g.hoursObserved) + " / " + std::to_string(g.hoursPredicted) +
           "</td><td class=\"num\">" + std::to_string(g.blocksObserved) + " / " +
           std::to_string(g.blocksPredicted) + "</td><td class=\"num\">" + std::to_string(g.pairs) +
           "</td><td class=\"num\">" + num(ho, 1) + "</td><td class=\"num\">" + num(hp, 1) +
           "</td><td class=\"num\">" + num(g.rhcObserved, 1) + "</td><td class=\"num\">" +
           num(g.rhcPredicted, 1) + "</td>" + interval(g.rhcRatio, 2) + interval(g.fbMean, 2) +
           interval(g.fbSd, 2) + interval(g.nmse, 2) + interval(g.fac2, 2) + interval(g.r, 2) +
           "</tr>";
    }
  }
  return s + "</tbody></table>";
}

const char* const kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:1400px}"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.6em}"
    "table{border-collapse:collapse;font-size:.8em;margin:.6em 0}"
    "th,td{border:1px solid #ccc;padding:2px 5px}th{background:#eee}"
    "td.num,td.ci{text-align:right;white-space:nowrap}td.ci{color:#666}"
    "tr.network td{font-weight:bold}"
    ".plots{display:flex;flex-wrap:wrap;gap:8px}.plots figure{margin:0}"
    "svg.qq text{font-size:11px;fill:#222}svg.qq text.title{font-size:12px;font-weight:bold;"
    "text-anchor:middle}svg.qq .frame{fill:#fff;stroke:#444}svg.qq .grid{stroke:#ccc}svg.qq "
    ".minor{stroke:#eee}"
    "svg.qq .one{stroke:#222;stroke-width:1.2}svg.qq .two{stroke:#222;stroke-dasharray:5 4}"
    ".legend span{margin-right:1.2em}.note{font-size:.75em;color:#666;margin:0}"
    "p.about{font-size:.85em;color:#444}";

std::string hoursName(int hours) {
  return std::to_string(hours) + "-hour";
}

}  // namespace

std::string evaluationPage(const Evaluation& e, const PageText& text) {
  std::string o = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  o += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
       "style-src 'unsafe-inline'\">\n";
  o += "<title>" + xmlEscape(text.title) + "</title>\n<style>" + kStyle +
       "</style>\n</head>\n<body>\n";
  o += "<h1>" + xmlEscape(text.title) + "</h1>\n";
  const kvtool::Date d0 = kvtool::dateOfDayNumber(e.firstDay);
  const kvtool::Date d1 = kvtool::dateOfDayNumber(e.firstDay + e.days - 1);
  o += "<p class=\"about\">Measured: " + xmlEscape(text.observed) + ". Days " +
       kvtool::dateText(d0) + " to " + kvtool::dateText(d1) + " (" + std::to_string(e.days) +
       "), " + std::to_string(e.monitors.size()) +
       " monitors. Blocks of 1, 3 and 24 hours from the start of each day count when at least "
       "75 % of their hours are present. RHC: the robust highest concentration (Cox and Tikvart). "
       "FB: (mean obs &minus; mean pred) / half their sum, positive for an underprediction. "
       "Intervals: 95 %, from resampling whole days.</p>\n";
  o += legend(e);
  std::vector<int> hours;
  for (const GroupResult& g : e.models.front().groups) {
    if (std::find(hours.begin(), hours.end(), g.hours) == hours.end()) hours.push_back(g.hours);
  }
  for (const int h : hours) {
    o += "<section data-hours=\"" + std::to_string(h) + "\"><h2>" + hoursName(h) +
         " averages</h2>\n<div class=\"plots\">";
    const std::vector<GroupResult>& groups = e.models.front().groups;
    for (size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].hours != h) continue;
      o += "<figure>" +
           qqPlot(e, g,
                  groups[g].monitor + ", " + hoursName(h) + ", top " +
                      std::to_string(groups[g].qq.size())) +
           "</figure>";
    }
    o += "</div>\n" + statisticsTable(e, h) + "</section>\n";
  }
  o += "</body>\n</html>\n";
  return o;
}

}  // namespace kveval
