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

namespace {

// Where a deck point falls on the page: everything drawn at one scale for both axes, so that
// distances are true, centred in the plot area.
struct Frame {
  double cx = 0, cy = 0, scale = 1;
  double ux0 = 0, ux1 = 0, uy0 = 0, uy1 = 0;  // the plot area's extent in the deck's units
  double px(double x) const { return (kLeft + kRight) / 2 + (x - cx) * scale; }
  double py(double y) const { return (kTop + kBottom) / 2 - (y - cy) * scale; }
};

// One map being drawn: its request, frame and field, the labels placed so far and the text.
struct Drawing {
  Drawing(const MapRequest& request, const Frame& frame)
      : m(request), n(request.x.size()), f(frame) {}
  const MapRequest& m;
  size_t n = 0;
  Frame f;
  std::vector<double> levels;
  std::vector<Band> bands;
  double vmax = -HUGE_VAL;
  size_t imax = 0;  // the receptor of the highest value; n when none is evaluated
  // Axes: easting and northing in km in the site's system, else the deck's own units.
  double axisScale = 1, axisX0 = 0, axisY0 = 0;
  std::string unit;
  Labels labels;
  std::string names;                  // the labels of receptors and sources
  std::vector<std::string> unplaced;  // numbered labels whose texts go in the legend
  std::string o;

  std::string bandColour(size_t b) const {
    return viridis(
        bands.size() <= 1 ? 0.5 : static_cast<double>(b) / static_cast<double>(bands.size() - 1));
  }
  bool named(size_t j) const { return j < m.names.size() && !m.names[j].empty(); }
};

Frame mapFrame(const MapRequest& m) {
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  auto extend = [&](double x, double y) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  };
  for (size_t j = 0; j < m.x.size(); ++j) extend(m.x[j], m.y[j]);
  for (const auto& s : m.sources) extend(s.x, s.y);
  if (!(x1 >= x0)) x0 = x1 = y0 = y1 = 0;
  double span = std::max(x1 - x0, y1 - y0);
  if (!(span > 0)) span = std::max(1.0, std::fabs(x0) + std::fabs(y0));
  Frame f;
  f.cx = (x0 + x1) / 2;
  f.cy = (y0 + y1) / 2;
  const double half = span / 2 * 1.1;
  f.scale = std::min(kRight - kLeft, kBottom - kTop) / (2 * half);
  const double midX = (kLeft + kRight) / 2, midY = (kTop + kBottom) / 2;
  f.ux0 = f.cx - (midX - kLeft) / f.scale;
  f.ux1 = f.cx + (kRight - midX) / f.scale;
  f.uy0 = f.cy - (kBottom - midY) / f.scale;
  f.uy1 = f.cy + (midY - kTop) / f.scale;
  return f;
}

// The evaluated receptors carry the field: its bands and its maximum.
void fieldOf(Drawing& d) {
  const MapRequest& m = d.m;
  std::vector<Point> pts;
  std::vector<double> vals;
  d.imax = d.n;
  for (size_t j = 0; j < d.n; ++j) {
    const double v = m.value[j];
    if (std::isnan(v)) continue;
    pts.push_back({m.x[j], m.y[j]});
    vals.push_back(v);
    if (v > d.vmax) {
      d.vmax = v;
      d.imax = j;
    }
  }
  d.levels = m.levels.empty() ? mapLevels(m.value, m.limit) : m.levels;
  d.bands = fieldBands(pts, vals, d.levels);
}

void drawHeader(Drawing& d) {
  const MapRequest& m = d.m;
  const std::string& id = m.idPrefix;
  std::string& o = d.o;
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
}

// Each multiple of `step` from lo to hi (on the axis that starts at `origin` and has `perUnit`
// axis units to the deck's unit), with its place in the deck's units.
template <class Tick>
void forEachTick(double lo, double hi, double step, double origin, double perUnit, Tick tick) {
  const double from = origin + lo * perUnit, to = origin + hi * perUnit;
  for (double v = std::ceil(from / step) * step; v <= to + 1e-9 * step; v += step) {
    tick(v, (v - origin) / perUnit);
  }
}

// Grid lines, tick labels and the axes' names.
void drawAxes(Drawing& d) {
  const MapRequest& m = d.m;
  const Frame& f = d.f;
  std::string& o = d.o;
  o += "<g class=\"axes\" font-size=\"11\" fill=\"#333333\">\n";
  const double step = niceStep((f.ux1 - f.ux0) * d.axisScale, 8);
  auto tickText = [&](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", std::fabs(v) < 1e-9 * step ? 0 : v);
    return std::string(buf);
  };
  forEachTick(f.ux0, f.ux1, step, d.axisX0, d.axisScale, [&](double v, double at) {
    const double p = f.px(at);
    o += "<line x1=\"" + num(p) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(p) + "\" y2=\"" +
         num(kBottom) + "\" stroke=\"#e4e4e4\"/>\n";
    o += "<text class=\"xtick\" x=\"" + num(p) + "\" y=\"" + num(kBottom + 16) +
         "\" text-anchor=\"middle\">" + tickText(v) + "</text>\n";
  });
  forEachTick(f.uy0, f.uy1, step, d.axisY0, d.axisScale, [&](double v, double at) {
    const double p = f.py(at);
    o += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(p) + "\" x2=\"" + num(kRight) + "\" y2=\"" +
         num(p) + "\" stroke=\"#e4e4e4\"/>\n";
    o += "<text class=\"ytick\" x=\"" + num(kLeft - 6) + "\" y=\"" + num(p + 4) +
         "\" text-anchor=\"end\"" + (m.site ? " font-size=\"9\"" : "") + ">" + tickText(v) +
         "</text>\n";
  });
  const std::string east = m.site ? "Easting" : "East", north = m.site ? "Northing" : "North";
  o += "<text class=\"axisname\" x=\"" + num((kLeft + kRight) / 2) + "\" y=\"" + num(kBottom + 38) +
       "\" text-anchor=\"middle\" font-size=\"13\">" + east + " (" + xmlEscape(d.unit) + ")" +
       (m.site ? ", " + xmlEscape(m.site->system) : "") + "</text>\n";
  o += "<text class=\"axisname\" x=\"18\" y=\"" + num((kTop + kBottom) / 2) +
       "\" text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 18 " +
       num((kTop + kBottom) / 2) + ")\">" + north + " (" + xmlEscape(d.unit) + ")</text>\n";
  o += "</g>\n";
}

// The bands, one path each (holes by the even-odd rule of their own rings), and the plot's frame.
void drawBands(Drawing& d) {
  std::string& o = d.o;
  o += "<g class=\"bands\" clip-path=\"url(#" + d.m.idPrefix + "-plot)\">\n";
  for (size_t b = 0; b < d.bands.size(); ++b) {
    if (d.bands[b].rings.empty()) continue;
    std::string path;
    for (const Ring& r : d.bands[b].rings) {
      for (size_t k = 0; k < r.size(); ++k) {
        path += (k == 0 ? "M" : "L") + num(d.f.px(r[k].x)) + " " + num(d.f.py(r[k].y));
      }
      path += "Z";
    }
    o += "<path class=\"band\" data-lower=\"" + mapNumber(d.bands[b].lower) + "\" d=\"" + path +
         "\" fill=\"" + d.bandColour(b) + "\" fill-opacity=\"0.85\" stroke=\"" + d.bandColour(b) +
         "\" stroke-width=\"0.6\" stroke-linejoin=\"round\"/>\n";
  }
  o += "</g>\n";
  o += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(kRight - kLeft) +
       "\" height=\"" + num(kBottom - kTop) + "\" fill=\"none\" stroke=\"black\"/>\n";
}

// Receptors: dots, a ringed dot for a named one, a hollow grey ring where the model did not
// evaluate.
void drawReceptors(Drawing& d) {
  std::string& o = d.o;
  o += "<g class=\"receptors\">\n";
  for (size_t j = 0; j < d.n; ++j) {
    const double x = d.f.px(d.m.x[j]), y = d.f.py(d.m.y[j]);
    if (std::isnan(d.m.value[j])) {
      o += "<circle class=\"receptor notevaluated\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"3.5\" fill=\"none\" stroke=\"#777777\" stroke-width=\"1.2\"/>\n";
    } else if (d.named(j)) {
      o += "<circle class=\"receptor named\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"3.5\" fill=\"#222222\" stroke=\"white\" stroke-width=\"1.2\"/>\n";
      d.labels.occupy({x - 3.5, y - 3.5, x + 3.5, y + 3.5});
    } else {
      o += "<circle class=\"receptor\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"1.5\" fill=\"#222222\" fill-opacity=\"0.7\"/>\n";
    }
  }
  o += "</g>\n";
}

// The maximum's cross and label. It goes first: its label takes the first free place around it,
// and a place is made for it when there is none.
std::string markMaximum(Drawing& d) {
  std::string marks;
  if (d.imax >= d.n) return marks;
  const double x = d.f.px(d.m.x[d.imax]), y = d.f.py(d.m.y[d.imax]);
  marks += "<path class=\"maximum\" d=\"M" + num(x - 7) + " " + num(y - 7) + "L" + num(x + 7) +
           " " + num(y + 7) + "M" + num(x - 7) + " " + num(y + 7) + "L" + num(x + 7) + " " +
           num(y - 7) + "\" stroke=\"black\" stroke-width=\"3\"/><path d=\"M" + num(x - 6) + " " +
           num(y - 6) + "L" + num(x + 6) + " " + num(y + 6) + "M" + num(x - 6) + " " + num(y + 6) +
           "L" + num(x + 6) + " " + num(y - 6) + "\" stroke=\"#ffde00\" stroke-width=\"1.5\"/>\n";
  d.labels.occupy({x - 7, y - 7, x + 7, y + 7});
  const std::string text = "max " + threeDigits(d.vmax);
  const double w = textWidth(text, 12), h = 14;
  double tx = 0, ty = 0;
  bool placed = false;
  for (double gap : {8.0, 16.0, 28.0}) placed = placed || d.labels.place(x, y, w, h, gap, tx, ty);
  if (!placed) {
    tx = std::clamp(x + 8, kLeft + 2, kRight - 2 - w);
    ty = std::clamp(y - 8, kTop + 2 + h, kBottom - 2) - 0.2 * h;
    d.labels.occupy({tx, ty + 0.2 * h - h, tx + w, ty + 0.2 * h});
  }
  marks += "<text class=\"maxlabel\" data-value=\"" + shortest(static_cast<float>(d.vmax)) +
           "\" x=\"" + num(tx) + "\" y=\"" + num(ty) + "\" font-size=\"12\" font-weight=\"bold\"" +
           halo() + ">" + text + "</text>\n";
  return marks;
}

// Sources: red triangles (their names come later, where they are free).
void drawSources(Drawing& d) {
  d.o += "<g class=\"sources\">\n";
  for (const auto& s : d.m.sources) {
    const double x = d.f.px(s.x), y = d.f.py(s.y);
    d.o += "<path class=\"source\" d=\"M" + num(x) + " " + num(y - 7) + "L" + num(x + 6) + " " +
           num(y + 4) + "L" + num(x - 6) + " " + num(y + 4) +
           "Z\" fill=\"#d62728\" stroke=\"white\" stroke-width=\"1\"/>\n";
    d.labels.occupy({x - 6, y - 7, x + 6, y + 4});
  }
}

// A label's look: its class, colour and font size.
struct LabelStyle {
  const char* cls;
  const char* fill;
  double font;
};

// A label beside (x, y) where it is free, else (unless it must stay beside) further out with a
// leader line to its point; where there is no room at all, the key beside the point and the
// text in the legend.
void placeLabel(Drawing& d, double x, double y, const std::string& text, const std::string& key,
                const LabelStyle& st, bool beside) {
  double tx = 0, ty = 0;
  const double w = textWidth(text, st.font), h = st.font * 1.2;
  auto write = [&](const std::string& cls, const std::string& s) {
    d.names += "<text class=\"" + cls + "\" x=\"" + num(tx) + "\" y=\"" + num(ty) +
               "\" font-size=\"" + num(st.font) + "\" fill=\"" + st.fill + "\"" + halo() + ">" +
               xmlEscape(s) + "</text>\n";
  };
  for (double gap : {5.0, 14.0, 26.0, 42.0, 64.0}) {
    if (beside && gap > 5) return;
    if (!d.labels.place(x, y, w, h, gap, tx, ty)) continue;
    if (gap > 5) {
      // From the point to the nearest point of the label's box.
      const double bx = std::clamp(x, tx, tx + w),
                   by = std::clamp(y, ty + 0.2 * h - h, ty + 0.2 * h);
      d.names += "<line class=\"leader\" x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" +
                 num(bx) + "\" y2=\"" + num(by) + "\" stroke=\"" + st.fill +
                 "\" stroke-width=\"0.8\"/>\n";
    }
    write(st.cls, text);
    return;
  }
  if (d.labels.place(x, y, textWidth(key, st.font), h, 4, tx, ty)) {
    write(std::string(st.cls) + "key", key);
  }
  d.unplaced.push_back(key + " " + text);
}

// The named receptors' and the sources' labels. Where more receptors are named than a map can
// take, each is labelled only where its label fits beside it.
void labelNames(Drawing& d) {
  const MapRequest& m = d.m;
  size_t namedCount = 0;
  for (size_t j = 0; j < d.n; ++j) namedCount += d.named(j) && !std::isnan(m.value[j]) ? 1 : 0;
  const bool crowded = namedCount > kMostNamed;
  for (size_t j = 0; j < d.n; ++j) {
    if (!d.named(j) || std::isnan(m.value[j])) continue;
    placeLabel(d, d.f.px(m.x[j]), d.f.py(m.y[j]), m.names[j] + " " + threeDigits(m.value[j]),
               "R" + std::to_string(j + 1), {"receptorname", "#111111", 10.5}, crowded);
  }
  for (size_t i = 0; i < m.sources.size(); ++i) {
    const auto& s = m.sources[i];
    placeLabel(d, d.f.px(s.x), d.f.py(s.y), s.name, std::to_string(i + 1),
               {"sourcename", "#a01010", 11}, false);
  }
}

// The legend's scale: one box per band, highest on top. Returns where the next item goes.
double legendBands(Drawing& d, double ly) {
  const MapRequest& m = d.m;
  std::string& o = d.o;
  o += "<text x=\"" + num(kLegendX) + "\" y=\"" + num(ly) + "\" font-weight=\"bold\">" +
       xmlEscape(m.unit) + "</text>\n";
  ly += 10;
  for (size_t k = d.bands.size(); k-- > 0;) {
    const auto& b = d.bands[k];
    o += "<rect x=\"" + num(kLegendX) + "\" y=\"" + num(ly) +
         "\" width=\"22\" height=\"18\" fill=\"" + d.bandColour(k) +
         "\" fill-opacity=\"0.85\" stroke=\"#222222\" stroke-width=\"0.5\"/>";
    std::string text = std::isinf(b.upper) ? "≥ " + mapNumber(b.lower)
                       : k == 0 && (d.levels.empty() || b.lower < d.levels.front())
                           ? "&lt; " + mapNumber(b.upper)
                           : mapNumber(b.lower) + " – " + mapNumber(b.upper);
    if (m.limit > 0 && !(k == 0 && b.lower < d.levels.front())) {
      text += " (" + mapNumber(100 * b.lower / m.limit) +
              (std::isinf(b.upper) ? "" : "–" + mapNumber(100 * b.upper / m.limit)) + " %)";
    }
    o += "<text class=\"scale\" x=\"" + num(kLegendX + 30) + "\" y=\"" + num(ly + 13) + "\">" +
         text + "</text>\n";
    ly += 20;
  }
  return ly;
}

// The legend's symbols, those the map shows. Returns where the next item goes.
double legendSymbols(Drawing& d, double ly) {
  const MapRequest& m = d.m;
  auto legendItem = [&](const std::string& symbol, const std::string& text) {
    d.o += symbol + "<text x=\"" + num(kLegendX + 22) + "\" y=\"" + num(ly + 4) + "\">" +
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
  return ly;
}

// Legend: the scale, the symbols, the numbered labels' texts (as many as the margin above the
// north arrow holds) and the count of receptors.
void drawLegend(Drawing& d) {
  std::string& o = d.o;
  o += "<g class=\"legend\" font-size=\"12\">\n";
  double ly = legendSymbols(d, legendBands(d, kTop + 8) + 16);
  for (size_t k = 0; k < d.unplaced.size(); ++k) {
    const bool room = ly + 14 < kBottom - 150;
    const std::string text =
        room ? d.unplaced[k] : "and " + std::to_string(d.unplaced.size() - k) + " more";
    o += "<text class=\"keylist\" x=\"" + num(kLegendX) + "\" y=\"" + num(ly + 4) +
         "\" font-size=\"10\">" + xmlEscape(text) + "</text>\n";
    ly += 14;
    if (!room) break;
  }
  o += "<text x=\"" + num(kLegendX) + "\" y=\"" + num(ly + 12) + "\" font-size=\"11\">" +
       std::to_string(d.n) + " receptors</text>\n";
  o += "</g>\n";
}

// North arrow in the margin beside the plot, clear of the values.
void drawNorthArrow(Drawing& d) {
  const double nx = kLegendX + 14, ny = kBottom - 118;
  d.o += "<g class=\"north\"><path d=\"M" + num(nx) + " " + num(ny) + "L" + num(nx + 9) + " " +
         num(ny + 30) + "L" + num(nx) + " " + num(ny + 23) + "L" + num(nx - 9) + " " +
         num(ny + 30) + "Z\" fill=\"black\"/><text x=\"" + num(nx) + "\" y=\"" + num(ny + 46) +
         "\" text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\">N</text></g>\n";
}

// Scale bar below the north arrow: the longest 1, 2 or 5 times a power of ten that fits in the
// margin, in the axes' unit.
void drawScaleBar(Drawing& d) {
  std::string& o = d.o;
  const double room = (kWidth - 16 - kLegendX) / d.f.scale * d.axisScale;
  const double decade = std::pow(10.0, std::floor(std::log10(room)));
  double barLen = decade;
  for (double k : {2.0, 5.0}) {
    if (k * decade <= room) barLen = k * decade;
  }
  const double bx = kLegendX, by = kBottom - 8, bw = barLen / d.axisScale * d.f.scale;
  o += "<g class=\"scalebar\"><rect x=\"" + num(bx) + "\" y=\"" + num(by) + "\" width=\"" +
       num(bw / 2) + "\" height=\"6\" fill=\"black\"/><rect x=\"" + num(bx + bw / 2) + "\" y=\"" +
       num(by) + "\" width=\"" + num(bw / 2) + "\" height=\"6\" fill=\"white\" stroke=\"black\"/>";
  o += "<text x=\"" + num(bx) + "\" y=\"" + num(by - 6) + "\" font-size=\"11\">0</text><text x=\"" +
       num(bx + bw) + "\" y=\"" + num(by - 6) + "\" text-anchor=\"end\" font-size=\"11\">" +
       mapNumber(barLen) + " " + xmlEscape(d.unit) + "</text></g>\n";
}

}  // namespace

std::string mapSvg(const MapRequest& m) {
  Drawing d(m, mapFrame(m));
  fieldOf(d);
  d.axisScale = m.site ? m.site->kmPerUnit : 1;
  d.axisX0 = m.site ? m.site->eastKm : 0;
  d.axisY0 = m.site ? m.site->northKm : 0;
  d.unit = m.site ? "km" : m.lengthUnit;
  drawHeader(d);
  drawAxes(d);
  drawBands(d);
  drawReceptors(d);
  const std::string marks = markMaximum(d);
  drawSources(d);
  labelNames(d);
  d.o += d.names + "</g>\n";
  d.o += "<g class=\"values\">\n" + marks + "</g>\n";
  drawLegend(d);
  drawNorthArrow(d);
  drawScaleBar(d);
  d.o += "</svg>\n";
  return d.o;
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
