#include "common/MapSvg.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/Contours.h"
#include "common/DesignValues.h"
#include "common/Outputs.h"
#include "common/Tool.h"

extern char** environ;

namespace kvtool {

namespace {

constexpr double kWidth = 960, kHeight = 720;
constexpr double kLeft = 80, kRight = 700, kTop = 76, kBottom = 656;  // the plot area
constexpr double kLegendX = 728;
constexpr size_t kMostNamed = 24;  // named receptors a map labels however it must

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// A step of 1, 2 or 5 times a power of ten giving about `count` intervals over `span`.
double niceStep(double span, int count) {
  if (!(span > 0)) return 1;
  const double raw = span / count;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10 * p;
}

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Places labels where they meet nothing placed before them and stay inside the plot.
class Labels {
 public:
  void occupy(const Box& b) { taken_.push_back(b); }
  // The first candidate position that is free; false when none is.
  bool place(double px, double py, double w, double h, double gap, double& tx, double& ty) {
    const double cand[][2] = {{gap, -gap - h},    {gap, gap},    {-gap - w, -gap - h},
                              {-gap - w, gap},    {gap, -h / 2}, {-gap - w, -h / 2},
                              {-w / 2, -gap - h}, {-w / 2, gap}};
    for (const auto& c : cand) {
      const Box b{px + c[0], py + c[1], px + c[0] + w, py + c[1] + h};
      if (b.x0 < kLeft + 2 || b.x1 > kRight - 2 || b.y0 < kTop + 2 || b.y1 > kBottom - 2) continue;
      bool free = true;
      for (const Box& t : taken_) free = free && !b.overlaps(t);
      if (!free) continue;
      taken_.push_back(b);
      tx = b.x0;
      ty = b.y1 - 0.2 * h;
      return true;
    }
    return false;
  }

 private:
  std::vector<Box> taken_;
};

double textWidth(const std::string& s, double font) {
  return 0.6 * font * static_cast<double>(s.size()) + 2;
}

std::string halo() {
  return " stroke=\"white\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\"";
}

}  // namespace

std::string viridis(double t) {
  static constexpr int kStops[11][3] = {{68, 1, 84},    {72, 36, 117},  {65, 68, 135},
                                        {53, 95, 141},  {42, 120, 142}, {33, 145, 140},
                                        {34, 168, 132}, {68, 191, 112}, {122, 209, 81},
                                        {189, 223, 38}, {253, 231, 37}};
  t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0) * 10;
  const int k = std::min(9, static_cast<int>(t));
  const double f = t - k;
  char buf[16];
  int c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = static_cast<int>(std::lround(kStops[k][i] + f * (kStops[k + 1][i] - kStops[k][i])));
  }
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

std::string threeDigits(double v) {
  char buf[64];
  if (v == 0 || !std::isfinite(v)) {
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  if (std::fabs(v) < 1e-4) {  // next to nothing: its three digits with the power of ten
    std::snprintf(buf, sizeof buf, "%.2e", v);
    return buf;
  }
  const int decimals = 2 - static_cast<int>(std::floor(std::log10(std::fabs(v))));
  if (decimals < 0) {
    const double unit = std::pow(10.0, -decimals);
    std::snprintf(buf, sizeof buf, "%.0f", std::round(v / unit) * unit);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  // Rounding may carry into a new digit (9.996 to 10.00): one decimal less then.
  if (decimals > 0 && std::fabs(std::strtod(buf, nullptr)) >= std::pow(10.0, 3 - decimals)) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals - 1, v);
  }
  return buf;
}

std::string mapNumber(double v) {
  std::string s = threeDigits(v);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string xmlEscape(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      case '\'':
        r += "&#39;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

std::string receptorLabel(const std::string& card) {
  // The name without the blanks around it (a card's name field is padded).
  const size_t first = card.find_first_not_of(' '), last = card.find_last_not_of(' ');
  const std::string name = first == std::string::npos ? "" : card.substr(first, last - first + 1);
  const auto digits = [&](size_t& k) {
    const size_t from = k;
    while (k < name.size() && std::isdigit(static_cast<unsigned char>(name[k]))) ++k;
    return k > from;
  };
  const auto letters = [&](size_t& k) {
    const size_t from = k;
    while (k < name.size() && std::isalpha(static_cast<unsigned char>(name[k]))) ++k;
    return k > from;
  };
  // A ring's azimuth and distance ("10, 1.0") or a grid's prefix and indices ("G1,39").
  size_t k = 0;
  letters(k);
  if (digits(k) && k < name.size() && name[k] == ',') {
    ++k;
    while (k < name.size() && name[k] == ' ') ++k;
    if (digits(k)) {
      if (k < name.size() && name[k] == '.') {
        ++k;
        digits(k);
      }
      if (k == name.size()) return "";
    }
  }
  // A refinement point: R, the round's digit, the patch's letter and a number ("R1A001").
  k = 1;
  if (name.size() == 6 && name[0] == 'R' && digits(k) && k == 2 &&
      std::isupper(static_cast<unsigned char>(name[2])) && (k = 3, digits(k)) && k == 6) {
    return "";
  }
  return name;
}

std::string mapSvg(const MapRequest& m) {
  const std::string& id = m.idPrefix;
  const size_t n = m.x.size();
  // Bounds of everything drawn, at one scale for both axes so that distances are true.
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  auto extend = [&](double x, double y) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  };
  for (size_t j = 0; j < n; ++j) extend(m.x[j], m.y[j]);
  for (const auto& s : m.sources) extend(s.x, s.y);
  if (!(x1 >= x0)) x0 = x1 = y0 = y1 = 0;
  double span = std::max(x1 - x0, y1 - y0);
  if (!(span > 0)) span = std::max(1.0, std::fabs(x0) + std::fabs(y0));
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double half = span / 2 * 1.1;
  const double scale = std::min(kRight - kLeft, kBottom - kTop) / (2 * half);
  const double midX = (kLeft + kRight) / 2, midY = (kTop + kBottom) / 2;
  auto px = [&](double x) { return midX + (x - cx) * scale; };
  auto py = [&](double y) { return midY - (y - cy) * scale; };
  const double ux0 = cx - (midX - kLeft) / scale, ux1 = cx + (kRight - midX) / scale;
  const double uy0 = cy - (kBottom - midY) / scale, uy1 = cy + (midY - kTop) / scale;

  // The evaluated receptors carry the field.
  std::vector<Point> pts;
  std::vector<double> vals;
  double vmax = -HUGE_VAL;
  size_t imax = n;
  for (size_t j = 0; j < n; ++j) {
    const double v = m.value[j];
    if (std::isnan(v)) continue;
    pts.push_back({m.x[j], m.y[j]});
    vals.push_back(v);
    if (v > vmax) {
      vmax = v;
      imax = j;
    }
  }
  const std::vector<double> levels = m.levels.empty() ? mapLevels(m.value, m.limit) : m.levels;
  const std::vector<Band> bands = fieldBands(pts, vals, levels);
  auto bandColour = [&](size_t b) {
    return viridis(
        bands.size() <= 1 ? 0.5 : static_cast<double>(b) / static_cast<double>(bands.size() - 1));
  };
  // Axes: easting and northing in km in the site's system, else the deck's own units.
  const double axisScale = m.site ? m.site->kmPerUnit : 1;
  const double axisX0 = m.site ? m.site->eastKm : 0, axisY0 = m.site ? m.site->northKm : 0;
  const std::string unit = m.site ? "km" : m.lengthUnit;

  std::string o;
  if (m.standalone) o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
       num(kHeight) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
       "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" class=\"map\">\n";
  o += "<rect x=\"0\" y=\"0\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
       "\" fill=\"white\"/>\n";
  o += "<text id=\"" + id + "-title\" class=\"title\" x=\"" + num(kWidth / 2) +
       "\" y=\"28\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">" +
       xmlEscape(m.title) + "</text>\n";
  o += "<text id=\"" + id + "-subtitle\" class=\"subtitle\" x=\"" + num(kWidth / 2) +
       "\" y=\"52\" text-anchor=\"middle\" font-size=\"13\">" + xmlEscape(m.subtitle) + "</text>\n";
  o += "<defs><clipPath id=\"" + id + "-plot\"><rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) +
       "\" width=\"" + num(kRight - kLeft) + "\" height=\"" + num(kBottom - kTop) +
       "\"/></clipPath></defs>\n";

  // Grid and tick labels.
  o += "<g class=\"axes\" font-size=\"11\" fill=\"#333333\">\n";
  const double step = niceStep((ux1 - ux0) * axisScale, 8);
  auto tickText = [&](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", std::fabs(v) < 1e-9 * step ? 0 : v);
    return std::string(buf);
  };
  const double ex0 = axisX0 + ux0 * axisScale, ex1 = axisX0 + ux1 * axisScale;
  for (double v = std::ceil(ex0 / step) * step; v <= ex1 + 1e-9 * step; v += step) {
    const double p = px((v - axisX0) / axisScale);
    o += "<line x1=\"" + num(p) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(p) + "\" y2=\"" +
         num(kBottom) + "\" stroke=\"#e4e4e4\"/>\n";
    o += "<text class=\"xtick\" x=\"" + num(p) + "\" y=\"" + num(kBottom + 16) +
         "\" text-anchor=\"middle\">" + tickText(v) + "</text>\n";
  }
  const double ny0 = axisY0 + uy0 * axisScale, ny1 = axisY0 + uy1 * axisScale;
  for (double v = std::ceil(ny0 / step) * step; v <= ny1 + 1e-9 * step; v += step) {
    const double p = py((v - axisY0) / axisScale);
    o += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(p) + "\" x2=\"" + num(kRight) + "\" y2=\"" +
         num(p) + "\" stroke=\"#e4e4e4\"/>\n";
    o += "<text class=\"ytick\" x=\"" + num(kLeft - 6) + "\" y=\"" + num(p + 4) +
         "\" text-anchor=\"end\"" + (m.site ? " font-size=\"9\"" : "") + ">" + tickText(v) +
         "</text>\n";
  }
  const std::string east = m.site ? "Easting" : "East", north = m.site ? "Northing" : "North";
  o += "<text class=\"axisname\" x=\"" + num((kLeft + kRight) / 2) + "\" y=\"" + num(kBottom + 38) +
       "\" text-anchor=\"middle\" font-size=\"13\">" + east + " (" + xmlEscape(unit) + ")" +
       (m.site ? ", " + xmlEscape(m.site->system) : "") + "</text>\n";
  o += "<text class=\"axisname\" x=\"18\" y=\"" + num((kTop + kBottom) / 2) +
       "\" text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 18 " +
       num((kTop + kBottom) / 2) + ")\">" + north + " (" + xmlEscape(unit) + ")</text>\n";
  o += "</g>\n";

  // The bands, one path each (holes by the even-odd rule of their own rings).
  o += "<g class=\"bands\" clip-path=\"url(#" + id + "-plot)\">\n";
  for (size_t b = 0; b < bands.size(); ++b) {
    if (bands[b].rings.empty()) continue;
    std::string d;
    for (const Ring& r : bands[b].rings) {
      for (size_t k = 0; k < r.size(); ++k) {
        d += (k == 0 ? "M" : "L") + num(px(r[k].x)) + " " + num(py(r[k].y));
      }
      d += "Z";
    }
    o += "<path class=\"band\" data-lower=\"" + mapNumber(bands[b].lower) + "\" d=\"" + d +
         "\" fill=\"" + bandColour(b) + "\" fill-opacity=\"0.85\" stroke=\"" + bandColour(b) +
         "\" stroke-width=\"0.6\" stroke-linejoin=\"round\"/>\n";
  }
  o += "</g>\n";
  o += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(kRight - kLeft) +
       "\" height=\"" + num(kBottom - kTop) + "\" fill=\"none\" stroke=\"black\"/>\n";

  Labels labels;
  auto named = [&](size_t j) { return j < m.names.size() && !m.names[j].empty(); };
  // Receptors: dots, a ringed dot for a named one, a hollow grey ring where the model did not
  // evaluate.
  o += "<g class=\"receptors\">\n";
  for (size_t j = 0; j < n; ++j) {
    const double x = px(m.x[j]), y = py(m.y[j]);
    if (std::isnan(m.value[j])) {
      o += "<circle class=\"receptor notevaluated\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"3.5\" fill=\"none\" stroke=\"#777777\" stroke-width=\"1.2\"/>\n";
    } else if (named(j)) {
      o += "<circle class=\"receptor named\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"3.5\" fill=\"#222222\" stroke=\"white\" stroke-width=\"1.2\"/>\n";
      labels.occupy({x - 3.5, y - 3.5, x + 3.5, y + 3.5});
    } else {
      o += "<circle class=\"receptor\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"1.5\" fill=\"#222222\" fill-opacity=\"0.7\"/>\n";
    }
  }
  o += "</g>\n";

  // The maximum first: its label takes the first free place around it, and a place is made
  // for it when there is none.
  std::string marks;
  if (imax < n) {
    const double x = px(m.x[imax]), y = py(m.y[imax]);
    marks += "<path class=\"maximum\" d=\"M" + num(x - 7) + " " + num(y - 7) + "L" + num(x + 7) +
             " " + num(y + 7) + "M" + num(x - 7) + " " + num(y + 7) + "L" + num(x + 7) + " " +
             num(y - 7) + "\" stroke=\"black\" stroke-width=\"3\"/><path d=\"M" + num(x - 6) + " " +
             num(y - 6) + "L" + num(x + 6) + " " + num(y + 6) + "M" + num(x - 6) + " " +
             num(y + 6) + "L" + num(x + 6) + " " + num(y - 6) +
             "\" stroke=\"#ffde00\" stroke-width=\"1.5\"/>\n";
    labels.occupy({x - 7, y - 7, x + 7, y + 7});
    const std::string text = "max " + threeDigits(vmax);
    const double w = textWidth(text, 12), h = 14;
    double tx = 0, ty = 0;
    bool placed = false;
    for (double gap : {8.0, 16.0, 28.0}) placed = placed || labels.place(x, y, w, h, gap, tx, ty);
    if (!placed) {
      tx = std::clamp(x + 8, kLeft + 2, kRight - 2 - w);
      ty = std::clamp(y - 8, kTop + 2 + h, kBottom - 2) - 0.2 * h;
      labels.occupy({tx, ty + 0.2 * h - h, tx + w, ty + 0.2 * h});
    }
    marks += "<text class=\"maxlabel\" data-value=\"" + shortest(static_cast<float>(vmax)) +
             "\" x=\"" + num(tx) + "\" y=\"" + num(ty) +
             "\" font-size=\"12\" font-weight=\"bold\"" + halo() + ">" + text + "</text>\n";
  }

  // Sources: red triangles; each name where it is free.
  std::string names;
  std::vector<std::string> unplaced;
  o += "<g class=\"sources\">\n";
  for (const auto& s : m.sources) {
    const double x = px(s.x), y = py(s.y);
    o += "<path class=\"source\" d=\"M" + num(x) + " " + num(y - 7) + "L" + num(x + 6) + " " +
         num(y + 4) + "L" + num(x - 6) + " " + num(y + 4) +
         "Z\" fill=\"#d62728\" stroke=\"white\" stroke-width=\"1\"/>\n";
    labels.occupy({x - 6, y - 7, x + 6, y + 4});
  }
  // A label beside (x, y) where it is free, else further out with a leader line to its point;
  // where there is no room at all, a number beside the point and the text in the legend.
  // Where more receptors are named than a map can take, each is labelled only where its label
  // fits beside it.
  size_t namedCount = 0;
  for (size_t j = 0; j < n; ++j) namedCount += named(j) && !std::isnan(m.value[j]) ? 1 : 0;
  const bool crowded = namedCount > kMostNamed;
  auto label = [&](double x, double y, const std::string& text, const std::string& key,
                   const char* cls, const char* fill, double font, bool beside) {
    double tx = 0, ty = 0;
    const double w = textWidth(text, font), h = font * 1.2;
    for (double gap : {5.0, 14.0, 26.0, 42.0, 64.0}) {
      if (beside && gap > 5) return;
      if (!labels.place(x, y, w, h, gap, tx, ty)) continue;
      if (gap > 5) {
        // From the point to the nearest point of the label's box.
        const double bx = std::clamp(x, tx, tx + w),
                     by = std::clamp(y, ty + 0.2 * h - h, ty + 0.2 * h);
        names += "<line class=\"leader\" x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" +
                 num(bx) + "\" y2=\"" + num(by) + "\" stroke=\"" + fill +
                 "\" stroke-width=\"0.8\"/>\n";
      }
      names += std::string("<text class=\"") + cls + "\" x=\"" + num(tx) + "\" y=\"" + num(ty) +
               "\" font-size=\"" + num(font) + "\" fill=\"" + fill + "\"" + halo() + ">" +
               xmlEscape(text) + "</text>\n";
      return;
    }
    if (labels.place(x, y, textWidth(key, font), h, 4, tx, ty)) {
      names += std::string("<text class=\"") + cls + "key\" x=\"" + num(tx) + "\" y=\"" + num(ty) +
               "\" font-size=\"" + num(font) + "\" fill=\"" + fill + "\"" + halo() + ">" +
               xmlEscape(key) + "</text>\n";
    }
    unplaced.push_back(key + " " + text);
  };
  for (size_t j = 0; j < n; ++j) {
    if (!named(j) || std::isnan(m.value[j])) continue;
    label(px(m.x[j]), py(m.y[j]), m.names[j] + " " + threeDigits(m.value[j]),
          "R" + std::to_string(j + 1), "receptorname", "#111111", 10.5, crowded);
  }
  for (size_t i = 0; i < m.sources.size(); ++i) {
    const auto& s = m.sources[i];
    label(px(s.x), py(s.y), s.name, std::to_string(i + 1), "sourcename", "#a01010", 11, false);
  }
  o += names + "</g>\n";
  o += "<g class=\"values\">\n" + marks + "</g>\n";

  // Legend: one box per band, highest on top, then the symbols.
  double ly = kTop + 8;
  o += "<g class=\"legend\" font-size=\"12\">\n";
  o += "<text x=\"" + num(kLegendX) + "\" y=\"" + num(ly) + "\" font-weight=\"bold\">" +
       xmlEscape(m.unit) + "</text>\n";
  ly += 10;
  for (size_t k = bands.size(); k-- > 0;) {
    const auto& b = bands[k];
    o += "<rect x=\"" + num(kLegendX) + "\" y=\"" + num(ly) +
         "\" width=\"22\" height=\"18\" fill=\"" + bandColour(k) +
         "\" fill-opacity=\"0.85\" stroke=\"#222222\" stroke-width=\"0.5\"/>";
    std::string text = std::isinf(b.upper) ? "≥ " + mapNumber(b.lower)
                       : k == 0 && (levels.empty() || b.lower < levels.front())
                           ? "&lt; " + mapNumber(b.upper)
                           : mapNumber(b.lower) + " – " + mapNumber(b.upper);
    if (m.limit > 0 && !(k == 0 && b.lower < levels.front())) {
      text += " (" + mapNumber(100 * b.lower / m.limit) +
              (std::isinf(b.upper) ? "" : "–" + mapNumber(100 * b.upper / m.limit)) + " %)";
    }
    o += "<text class=\"scale\" x=\"" + num(kLegendX + 30) + "\" y=\"" + num(ly + 13) + "\">" +
         text + "</text>\n";
    ly += 20;
  }
  ly += 16;
  auto legendItem = [&](const std::string& symbol, const std::string& text) {
    o += symbol + "<text x=\"" + num(kLegendX + 22) + "\" y=\"" + num(ly + 4) + "\">" +
         xmlEscape(text) + "</text>\n";
    ly += 22;
  };
  legendItem("<path d=\"M" + num(kLegendX + 2) + " " + num(ly - 5) + "L" + num(kLegendX + 14) +
                 " " + num(ly + 7) + "M" + num(kLegendX + 2) + " " + num(ly + 7) + "L" +
                 num(kLegendX + 14) + " " + num(ly - 5) +
                 "\" stroke=\"black\" stroke-width=\"3\"/>",
             "highest value");
  if (std::any_of(m.names.begin(), m.names.end(), [](const auto& s) { return !s.empty(); })) {
    legendItem("<circle cx=\"" + num(kLegendX + 8) + "\" cy=\"" + num(ly) +
                   "\" r=\"3.5\" fill=\"#222222\" stroke=\"white\" stroke-width=\"1.2\"/>",
               "named receptor");
  }
  legendItem("<circle cx=\"" + num(kLegendX + 8) + "\" cy=\"" + num(ly) +
                 "\" r=\"1.5\" fill=\"#222222\"/>",
             "receptor");
  if (std::any_of(m.value.begin(), m.value.end(), [](double v) { return std::isnan(v); })) {
    legendItem("<circle cx=\"" + num(kLegendX + 8) + "\" cy=\"" + num(ly) +
                   "\" r=\"3.5\" fill=\"none\" stroke=\"#777777\" stroke-width=\"1.2\"/>",
               "not evaluated");
  }
  if (!m.sources.empty()) {
    legendItem("<path d=\"M" + num(kLegendX + 8) + " " + num(ly - 7) + "L" + num(kLegendX + 14) +
                   " " + num(ly + 4) + "L" + num(kLegendX + 2) + " " + num(ly + 4) +
                   "Z\" fill=\"#d62728\"/>",
               "point source");
  }
  // The numbered labels' texts, as many as the margin above the north arrow holds.
  for (size_t k = 0; k < unplaced.size(); ++k) {
    const bool room = ly + 14 < kBottom - 150;
    const std::string text =
        room ? unplaced[k] : "and " + std::to_string(unplaced.size() - k) + " more";
    o += "<text class=\"keylist\" x=\"" + num(kLegendX) + "\" y=\"" + num(ly + 4) +
         "\" font-size=\"10\">" + xmlEscape(text) + "</text>\n";
    ly += 14;
    if (!room) break;
  }
  o += "<text x=\"" + num(kLegendX) + "\" y=\"" + num(ly + 12) + "\" font-size=\"11\">" +
       std::to_string(n) + " receptors</text>\n";
  o += "</g>\n";
  // North arrow and scale bar in the margin beside the plot, clear of the values.
  const double nx = kLegendX + 14, ny = kBottom - 118;
  o += "<g class=\"north\"><path d=\"M" + num(nx) + " " + num(ny) + "L" + num(nx + 9) + " " +
       num(ny + 30) + "L" + num(nx) + " " + num(ny + 23) + "L" + num(nx - 9) + " " + num(ny + 30) +
       "Z\" fill=\"black\"/><text x=\"" + num(nx) + "\" y=\"" + num(ny + 46) +
       "\" text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\">N</text></g>\n";
  // The longest 1, 2 or 5 times a power of ten that fits in the margin, in the axes' unit.
  const double room = (kWidth - 16 - kLegendX) / scale * axisScale;
  const double decade = std::pow(10.0, std::floor(std::log10(room)));
  double barLen = decade;
  for (double k : {2.0, 5.0}) {
    if (k * decade <= room) barLen = k * decade;
  }
  const double bx = kLegendX, by = kBottom - 8, bw = barLen / axisScale * scale;
  o += "<g class=\"scalebar\"><rect x=\"" + num(bx) + "\" y=\"" + num(by) + "\" width=\"" +
       num(bw / 2) + "\" height=\"6\" fill=\"black\"/><rect x=\"" + num(bx + bw / 2) + "\" y=\"" +
       num(by) + "\" width=\"" + num(bw / 2) + "\" height=\"6\" fill=\"white\" stroke=\"black\"/>";
  o += "<text x=\"" + num(bx) + "\" y=\"" + num(by - 6) + "\" font-size=\"11\">0</text><text x=\"" +
       num(bx + bw) + "\" y=\"" + num(by - 6) + "\" text-anchor=\"end\" font-size=\"11\">" +
       mapNumber(barLen) + " " + xmlEscape(unit) + "</text></g>\n";
  o += "</svg>\n";
  return o;
}

bool renderPng(const std::string& svg, const std::string& pngPath, std::string& why) {
  // Drawn in a private scratch folder, then put in place by the writer of every output.
  std::string scratch = "/tmp/kestravon-png-XXXXXX";
  if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') {
    scratch = std::string(t) + "/kestravon-png-XXXXXX";
  }
  if (::mkdtemp(scratch.data()) == nullptr) {
    why = std::string("no scratch folder for rsvg-convert: ") + std::strerror(errno);
    return false;
  }
  const std::string drawn = scratch + "/drawn.png", svgPath = scratch + "/drawn.svg";
  {
    std::FILE* f = std::fopen(svgPath.c_str(), "wb");
    const bool ok = f != nullptr && std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    if (f == nullptr || std::fclose(f) != 0 || !ok) {
      why = "cannot write the scratch SVG for rsvg-convert";
      std::remove(svgPath.c_str());
      ::rmdir(scratch.c_str());
      return false;
    }
  }
  // The file names go to the program as arguments of their own: no shell reads them.
  std::string prog = "rsvg-convert", fmt = "--format=png", outFlag = "--output",
              bg = "--background-color=white";
  std::string out = drawn, in = svgPath;
  char* argv[] = {prog.data(), fmt.data(), bg.data(), outFlag.data(),
                  out.data(),  in.data(),  nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
  bool done = false;
  int status = 0;
  if (rc != 0) {
    why = rc == ENOENT ? "rsvg-convert is not installed"
                       : std::string("rsvg-convert: ") + std::strerror(rc);
  } else if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "rsvg-convert failed";
  } else {
    try {
      copyIntoOutput(drawn, pngPath);
      done = true;
    } catch (const ToolError& e) {
      why = e.what();
    }
  }
  std::remove(drawn.c_str());
  std::remove(svgPath.c_str());
  ::rmdir(scratch.c_str());
  return done;
}

}  // namespace kvtool
