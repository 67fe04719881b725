// kestravon-map: an SVG map of the receptor values of an hourly (unit 12) or averaging-period
// (unit 13) concentration file: receptors as points coloured on a labelled scale with their
// values beside them, the sources when the deck is given, axes in the deck's length units, the
// run's title and a legend.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/ResultFiles.h"
#include "common/Tool.h"

namespace {

constexpr const char* kUsage =
    "Usage: kestravon-map [--deck DECK] [--value por|max|period N] [--kind auto|hourly|period]\n"
    "                     FILE OUT.svg\n"
    "\n"
    "Draws an SVG map of the receptor values of an hourly concentration file (unit 12) or an\n"
    "averaging-period concentration file (unit 13) of a KESTRAVON run.\n"
    "\n"
    "  --value por       the mean of all records: the period-of-record average (default)\n"
    "  --value max       the highest value of each receptor over all records: the highest\n"
    "                    hourly value, or the highest period value\n"
    "  --value period N  record N of the file (1 is the first): period N of a period file,\n"
    "                    hour N of an hourly file\n"
    "  --kind K          what the file holds. auto (default) tells it by the records' hours:\n"
    "                    one hour apart is an hourly file, NAVG hours apart (or a single record\n"
    "                    when NAVG > 1) a period file. hourly or period say it; a file whose\n"
    "                    records show the other kind is refused.\n"
    "  --deck DECK       the run's card deck: marks the sources and checks that its receptors\n"
    "                    are the file's\n"
    "  --help            this text\n"
    "\n"
    "Values are in micrograms per cubic metre. A receptor the model did not evaluate is drawn\n"
    "as a hollow grey circle marked \"n/e\".\n"
    "\n"
    "Exit status: 0 when the map was written; 1 for a file or deck that cannot be read, is\n"
    "damaged or truncated (a message on standard error; no map is written); 2 for bad\n"
    "arguments.\n";

enum class Value { Por, Max, Period };

struct Arguments {
  std::string file, out, deck;
  Value value = Value::Por;
  long period = 0;
  std::string kind = "auto";
  bool help = false;
};

[[noreturn]] void badArguments(const std::string& why) {
  std::fprintf(stderr, "kestravon-map: %s\n\n%s", why.c_str(), kUsage);
  std::exit(2);
}

Arguments parseArguments(int argc, char** argv) {
  Arguments a;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto operand = [&](const char* what) {
      if (i + 1 >= argc) badArguments(std::string(arg) + " needs " + what);
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      a.help = true;
    } else if (arg == "--deck") {
      a.deck = operand("the name of the card deck");
    } else if (arg == "--kind") {
      a.kind = operand("auto, hourly or period");
      if (a.kind != "auto" && a.kind != "hourly" && a.kind != "period") {
        badArguments("unknown kind " + a.kind);
      }
    } else if (arg == "--value") {
      const std::string v = operand("por, max or period N");
      if (v == "por") {
        a.value = Value::Por;
      } else if (v == "max") {
        a.value = Value::Max;
      } else if (v == "period") {
        const std::string n = operand("the period number");
        char* end = nullptr;
        a.period = std::strtol(n.c_str(), &end, 10);
        if (n.empty() || *end != '\0' || a.period < 1) {
          badArguments("the period number must be a whole number from 1, not " + n);
        }
        a.value = Value::Period;
      } else {
        badArguments("unknown value " + v + " (por, max or period N)");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      badArguments("unknown option " + std::string(arg));
    } else {
      words.emplace_back(arg);
    }
  }
  if (a.help) return a;
  if (words.size() < 2) badArguments("a concentration file and the SVG file to write are needed");
  if (words.size() > 2) badArguments("more than two file names given");
  a.file = words[0];
  a.out = words[1];
  return a;
}

std::string escape(std::string_view s) {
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
      default:
        r += c;
    }
  }
  return r;
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// A value label: four significant digits are plenty on a map.
std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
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

// Colour ramp from dark blue through green to yellow, low to high.
std::string colour(double t) {
  static constexpr double kStops[][3] = {
      {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  t = std::clamp(t, 0.0, 1.0) * 4;
  const int k = std::min(3, static_cast<int>(t));
  const double f = t - k;
  char buf[16];
  std::snprintf(
      buf, sizeof buf, "#%02x%02x%02x",
      static_cast<int>(std::lround(kStops[k][0] + f * (kStops[k + 1][0] - kStops[k][0]))),
      static_cast<int>(std::lround(kStops[k][1] + f * (kStops[k + 1][1] - kStops[k][1]))),
      static_cast<int>(std::lround(kStops[k][2] + f * (kStops[k + 1][2] - kStops[k][2]))));
  return buf;
}

struct Selected {
  std::vector<double> ug;  // per receptor; NaN where not evaluated
  std::string what;        // the line under the title
};

Selected selectValues(const Arguments& a, const kv::ConcentrationFile& f, bool hourly) {
  Selected s;
  const size_t n = static_cast<size_t>(f.NREC);
  const size_t records = f.records.size();
  const double nan = std::nan("");
  const std::string unitName = hourly ? "HOURLY" : std::to_string(f.header.NAVG) + "-HOUR";
  if (a.value == Value::Period) {
    if (static_cast<size_t>(a.period) > records) {
      throw kv::ResultFileError(a.file + " holds " + std::to_string(records) + " " +
                                (hourly ? "hourly" : "period") + " records; there is no record " +
                                std::to_string(a.period));
    }
    const auto& r = f.records[static_cast<size_t>(a.period - 1)];
    for (float v : r.values) s.ug.push_back(kv::notEvaluated(v) ? nan : kv::toMicrograms(v));
    s.what = (hourly ? "HOUR " : "PERIOD ") + std::to_string(a.period) + ": " +
             (hourly ? "DAY " + std::to_string(r.JDAY) + " HOUR " + std::to_string(r.hour)
                     : std::to_string(f.header.NAVG) + "-HOUR AVERAGE, DAY " +
                           std::to_string(r.JDAY) + " START HOUR " + std::to_string(r.hour));
    return s;
  }
  for (size_t j = 0; j < n; ++j) {
    double acc = a.value == Value::Max ? -HUGE_VAL : 0.0;
    bool evaluated = true;
    for (const auto& r : f.records) {
      const float v = r.values[j];
      if (kv::notEvaluated(v)) {
        evaluated = false;
        break;
      }
      acc = a.value == Value::Max ? std::max(acc, double{v}) : acc + v;
    }
    if (a.value == Value::Por) acc /= static_cast<double>(records);
    s.ug.push_back(evaluated ? static_cast<double>(kv::toMicrograms(static_cast<float>(acc)))
                             : nan);
  }
  if (a.value == Value::Max) {
    s.what = "HIGHEST " + unitName + " VALUE OF " + std::to_string(records) +
             (hourly ? " HOURS" : " PERIODS");
  } else {
    s.what = "AVERAGE OF " + std::to_string(records) + " " + unitName +
             (hourly ? " VALUES (PERIOD OF RECORD)" : " PERIODS (PERIOD OF RECORD)");
  }
  return s;
}

std::string drawMap(const kv::ConcentrationFile& f, const Selected& sel,
                    const kv::DeckPositions* deck) {
  constexpr double kWidth = 960, kHeight = 720;
  constexpr double kLeft = 90, kRight = 700, kTop = 80, kBottom = 640;  // the plot area

  // Bounds of everything drawn, with a margin, at one scale for both axes so that distances
  // on the map are true.
  double x0 = f.XR[0], x1 = f.XR[0], y0 = f.YR[0], y1 = f.YR[0];
  auto extend = [&](double x, double y) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  };
  for (size_t j = 0; j < f.XR.size(); ++j) extend(f.XR[j], f.YR[j]);
  if (deck != nullptr) {
    for (const auto& s : deck->sources) extend(s.x, s.y);
  }
  double span = std::max(x1 - x0, y1 - y0);
  if (!(span > 0)) span = std::max(1.0, std::fabs(x0) + std::fabs(y0));
  const double pad = 0.08 * span;
  const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const double half = span / 2 + pad;
  const double scale = std::min(kRight - kLeft, kBottom - kTop) / (2 * half);
  const double midX = (kLeft + kRight) / 2, midY = (kTop + kBottom) / 2;
  auto px = [&](double x) { return midX + (x - cx) * scale; };
  auto py = [&](double y) { return midY - (y - cy) * scale; };
  const double ux0 = cx - (midX - kLeft) / scale, ux1 = cx + (kRight - midX) / scale;
  const double uy0 = cy - (kBottom - midY) / scale, uy1 = cy + (midY - kTop) / scale;

  double vmax = 0;
  for (double v : sel.ug) {
    if (!std::isnan(v)) vmax = std::max(vmax, v);
  }
  auto t = [&](double v) { return vmax > 0 ? v / vmax : 0.0; };

  std::string o;
  o += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  o += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" +
       num(kHeight) + "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
       "\" font-family=\"sans-serif\">\n";
  o += "<rect x=\"0\" y=\"0\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
       "\" fill=\"white\"/>\n";
  const std::string title = f.header.titleLine(1);
  o += "<text id=\"title\" x=\"" + num(kWidth / 2) +
       "\" y=\"30\" text-anchor=\"middle\" font-size=\"18\" font-weight=\"bold\">" + escape(title) +
       "</text>\n";
  o += "<text id=\"subtitle\" x=\"" + num(kWidth / 2) +
       "\" y=\"54\" text-anchor=\"middle\" font-size=\"13\">" +
       escape(sel.what + ", MICROGRAMS/M**3") + "</text>\n";

  // Frame, grid and axes in user units.
  o += "<g id=\"axes\" font-size=\"11\">\n";
  o += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(kRight - kLeft) +
       "\" height=\"" + num(kBottom - kTop) + "\" fill=\"none\" stroke=\"black\"/>\n";
  const double step = niceStep(ux1 - ux0, 8);
  for (double v = std::ceil(ux0 / step) * step; v <= ux1 + 1e-9 * step; v += step) {
    const double p = px(v);
    const double shown = std::fabs(v) < 1e-9 * step ? 0 : v;
    o += "<line x1=\"" + num(p) + "\" y1=\"" + num(kTop) + "\" x2=\"" + num(p) + "\" y2=\"" +
         num(kBottom) + "\" stroke=\"#dddddd\"/>\n";
    o += "<text class=\"xtick\" x=\"" + num(p) + "\" y=\"" + num(kBottom + 16) +
         "\" text-anchor=\"middle\">" + label(shown) + "</text>\n";
  }
  for (double v = std::ceil(uy0 / step) * step; v <= uy1 + 1e-9 * step; v += step) {
    const double p = py(v);
    const double shown = std::fabs(v) < 1e-9 * step ? 0 : v;
    o += "<line x1=\"" + num(kLeft) + "\" y1=\"" + num(p) + "\" x2=\"" + num(kRight) + "\" y2=\"" +
         num(p) + "\" stroke=\"#dddddd\"/>\n";
    o += "<text class=\"ytick\" x=\"" + num(kLeft - 6) + "\" y=\"" + num(p + 4) +
         "\" text-anchor=\"end\">" + label(shown) + "</text>\n";
  }
  o += "<text x=\"" + num((kLeft + kRight) / 2) + "\" y=\"" + num(kBottom + 40) +
       "\" text-anchor=\"middle\" font-size=\"13\">EAST (USER UNITS)</text>\n";
  o += "<text x=\"30\" y=\"" + num((kTop + kBottom) / 2) +
       "\" text-anchor=\"middle\" font-size=\"13\" transform=\"rotate(-90 30 " +
       num((kTop + kBottom) / 2) + ")\">NORTH (USER UNITS)</text>\n";
  o += "</g>\n";

  if (deck != nullptr) {
    o += "<g id=\"sources\" font-size=\"11\">\n";
    for (const auto& s : deck->sources) {
      const double x = px(s.x), y = py(s.y);
      o += "<path class=\"source\" d=\"M " + num(x) + " " + num(y - 8) + " L " + num(x + 7) + " " +
           num(y + 5) + " L " + num(x - 7) + " " + num(y + 5) +
           " Z\" fill=\"#d62728\" stroke=\"black\"/>\n";
      o += "<text class=\"sourcename\" x=\"" + num(x + 9) + "\" y=\"" + num(y + 14) +
           "\" fill=\"#d62728\">" + escape(s.name) + "</text>\n";
    }
    o += "</g>\n";
  }

  o += "<g id=\"receptors\" font-size=\"10\">\n";
  for (size_t j = 0; j < sel.ug.size(); ++j) {
    const double x = px(f.XR[j]), y = py(f.YR[j]);
    const double v = sel.ug[j];
    if (std::isnan(v)) {
      o += "<circle class=\"receptor notevaluated\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"5\" fill=\"none\" stroke=\"#888888\" stroke-width=\"1.5\"/>\n";
      o += "<text class=\"value\" x=\"" + num(x + 7) + "\" y=\"" + num(y - 5) +
           "\" fill=\"#888888\">n/e</text>\n";
    } else {
      o += "<circle class=\"receptor\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
           "\" r=\"5\" fill=\"" + colour(t(v)) + "\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
      o += "<text class=\"value\" x=\"" + num(x + 7) + "\" y=\"" + num(y - 5) + "\">" + label(v) +
           "</text>\n";
    }
  }
  o += "</g>\n";

  // Legend: the colour scale with its labels, then the symbols.
  constexpr double kBarX = 740, kBarTop = 110, kBarHeight = 300, kBarWidth = 24;
  o += "<g id=\"legend\" font-size=\"12\">\n";
  o += "<text x=\"" + num(kBarX) + "\" y=\"" + num(kBarTop - 14) +
       "\" font-weight=\"bold\">MICROGRAMS/M**3</text>\n";
  o += "<defs><linearGradient id=\"ramp\" x1=\"0\" y1=\"1\" x2=\"0\" y2=\"0\">";
  for (int k = 0; k <= 4; ++k) {
    o += "<stop offset=\"" + num(k / 4.0) + "\" stop-color=\"" + colour(k / 4.0) + "\"/>";
  }
  o += "</linearGradient></defs>\n";
  o += "<rect x=\"" + num(kBarX) + "\" y=\"" + num(kBarTop) + "\" width=\"" + num(kBarWidth) +
       "\" height=\"" + num(kBarHeight) + "\" fill=\"url(#ramp)\" stroke=\"black\"/>\n";
  for (int k = 0; k <= 4; ++k) {
    const double y = kBarTop + kBarHeight * (1 - k / 4.0);
    o += "<line x1=\"" + num(kBarX + kBarWidth) + "\" y1=\"" + num(y) + "\" x2=\"" +
         num(kBarX + kBarWidth + 5) + "\" y2=\"" + num(y) + "\" stroke=\"black\"/>\n";
    o += "<text class=\"scale\" x=\"" + num(kBarX + kBarWidth + 8) + "\" y=\"" + num(y + 4) +
         "\">" + label(vmax * k / 4.0) + "</text>\n";
  }
  double ly = kBarTop + kBarHeight + 40;
  o += "<circle cx=\"" + num(kBarX + 8) + "\" cy=\"" + num(ly) + "\" r=\"5\" fill=\"" +
       colour(0.5) + "\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
  o += "<text x=\"" + num(kBarX + 22) + "\" y=\"" + num(ly + 4) + "\">receptor and value</text>\n";
  ly += 24;
  o += "<circle cx=\"" + num(kBarX + 8) + "\" cy=\"" + num(ly) +
       "\" r=\"5\" fill=\"none\" stroke=\"#888888\" stroke-width=\"1.5\"/>\n";
  o += "<text x=\"" + num(kBarX + 22) + "\" y=\"" + num(ly + 4) + "\">not evaluated (n/e)</text>\n";
  if (deck != nullptr) {
    ly += 24;
    o += "<path d=\"M " + num(kBarX + 8) + " " + num(ly - 8) + " L " + num(kBarX + 15) + " " +
         num(ly + 5) + " L " + num(kBarX + 1) + " " + num(ly + 5) +
         " Z\" fill=\"#d62728\" stroke=\"black\"/>\n";
    o += "<text x=\"" + num(kBarX + 22) + "\" y=\"" + num(ly + 4) + "\">point source</text>\n";
  }
  ly += 30;
  o += "<text x=\"" + num(kBarX) + "\" y=\"" + num(ly) + "\">" + std::to_string(f.NREC) +
       " receptors</text>\n";
  o += "</g>\n";
  o += "</svg>\n";
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (kvtool::asksVersion(argc, argv)) return kvtool::printVersion("kestravon-map");
  const Arguments a = parseArguments(argc, argv);
  if (a.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    const kv::ConcentrationFile f = kv::readConcentrationFile(
        a.file, a.kind == "period" ? kv::ConcentrationKind::Period : kv::ConcentrationKind::Hourly);
    if (f.records.empty()) throw kv::ResultFileError(a.file + ": the file holds no records");
    const auto found = kv::detectKind(f);
    bool hourly = true;
    if (a.kind == "auto") {
      if (!found) {
        throw kv::ResultFileError(a.file + ": the records are neither one hour nor NAVG = " +
                                  std::to_string(f.header.NAVG) +
                                  " hours apart; say which with --kind hourly or --kind period");
      }
      hourly = *found == kv::ConcentrationKind::Hourly;
    } else {
      hourly = a.kind == "hourly";
      if (f.header.NAVG > 1 && found && (*found == kv::ConcentrationKind::Hourly) != hourly) {
        throw kv::ResultFileError(a.file + ": the records are " +
                                  (hourly ? std::string("NAVG hours apart: a period file")
                                          : std::string("one hour apart: an hourly file")) +
                                  ", not " + a.kind);
      }
    }
    std::unique_ptr<kv::DeckPositions> deck;
    if (!a.deck.empty()) {
      deck = std::make_unique<kv::DeckPositions>(kv::readDeckPositions(a.deck));
      kv::checkDeckMatches(*deck, a.deck, f, a.file);
    }
    const Selected sel = selectValues(a, f, hourly);
    const std::string svg = drawMap(f, sel, deck.get());
    // Written whole or not at all: a failed write leaves no half map behind.
    const std::string tmp = a.out + ".part";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (out == nullptr) throw kv::ResultFileError("cannot create " + a.out);
    const bool ok = std::fwrite(svg.data(), 1, svg.size(), out) == svg.size();
    if (std::fclose(out) != 0 || !ok || std::rename(tmp.c_str(), a.out.c_str()) != 0) {
      std::remove(tmp.c_str());
      throw kv::ResultFileError("cannot write " + a.out);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestravon-map: %s\n", e.what());
    return 1;
  }
  return 0;
}
