#include "TilesSection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/DesignValues.h"
#include "common/MapSvg.h"
#include "common/TableText.h"
#include "records/Sha256.h"

namespace kvsummary {

namespace {

using kvtool::xmlEscape;

std::string td(const std::string& text, const char* cls = nullptr) {
  return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" +
         xmlEscape(text) + "</td>";
}

std::string fileRow(const std::string& path, const std::string& what) {
  long long size = 0;
  std::string digest;
  if (!kv::fileSha256(path, size, digest)) throw kvtool::ToolError{path + ": cannot read the file"};
  return "<tr>" + td(path) + td(what) + td(std::to_string(size), "num") + td(digest, "hash") +
         "</tr>";
}

std::string fixed(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

const char* const kRoundColours[] = {"#888888", "#d95f02", "#7570b3", "#e7298a", "#1b9e77"};

const char* roundColour(int32_t round) {
  return kRoundColours[std::min<size_t>(static_cast<size_t>(std::max(round, 0)), 4)];
}

}  // namespace

std::string tilesTable(const kvtool::TileManifest& m) {
  size_t refined = 0;
  for (const kvtool::Tile& t : m.tiles) refined += t.round > 0 ? t.receptors.size() : 0;
  std::string o = "<p class=\"note\">A run of " + std::to_string(m.receptorCount) +
                  " receptors in " + std::to_string(m.tiles.size()) + " tiles of at most " +
                  std::to_string(m.mostPerTile) +
                  " (each a run of the model with the same sources, weather and options; its "
                  "report stays as the model wrote it)" +
                  (refined ? ", " + std::to_string(refined) + " of them laid by refinement" : "") +
                  ". Every file's SHA-256 was checked against the manifest.</p>";
  o += "<table class=\"files\"><tr><th>File</th><th>Holds</th><th class=\"num\">Bytes</th>"
       "<th>SHA-256</th></tr>";
  o += fileRow(m.path, "manifest of the tiles");
  if (m.met) o += fileRow(m.pathOf(*m.met), "meteorology (unit 11)");
  o += "</table>\n<table class=\"tiles\"><tr><th>Tile</th><th>Round</th>"
       "<th class=\"num\">Receptors</th><th>First and last</th><th>Report</th></tr>";
  for (const kvtool::Tile& t : m.tiles) {
    const auto [lo, hi] = std::minmax_element(t.receptors.begin(), t.receptors.end());
    const kvtool::TileFile* report = t.file("report");
    o += "<tr>" + td(t.name) + td(t.round == 0 ? "run" : "refinement " + std::to_string(t.round)) +
         td(std::to_string(t.receptors.size()), "num") +
         td(std::to_string(*lo) + " to " + std::to_string(*hi)) +
         td(report ? m.pathOf(*report) : "") + "</tr>";
  }
  return o + "</table>\n";
}

namespace {

// The refined area drawn: every receptor in it (coloured by the round that laid it), each
// round's patches as squares, the peak found as a cross.
// A square view of the plane: its centre and its width.
struct View {
  double cx = 0, cy = 0, span = 0;
};

// The view of every patch, and the view around the peak found (three times the finest patch
// laid there).
View allPatches(const kvtool::TileManifest& m) {
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (const auto& round : m.refinement) {
    for (const auto& p : round.patches) {
      x0 = std::min(x0, p.x - 1.5 * p.reach);
      x1 = std::max(x1, p.x + 1.5 * p.reach);
      y0 = std::min(y0, p.y - 1.5 * p.reach);
      y1 = std::max(y1, p.y + 1.5 * p.reach);
    }
  }
  if (!(x1 > x0)) return {};
  return {(x0 + x1) / 2, (y0 + y1) / 2, std::max(x1 - x0, y1 - y0)};
}

View aroundPeak(const kvtool::RunResults& r, const kvtool::TileManifest& m) {
  const auto& last = m.refinement.back();
  if (last.peakReceptor <= 0) return {};
  const auto& q = r.deck.receptors[static_cast<size_t>(last.peakReceptor - 1)];
  double reach = HUGE_VAL;
  for (const auto& round : m.refinement) {
    for (const auto& p : round.patches) {
      const double out = std::max(std::abs(p.x - q.x), std::abs(p.y - q.y));
      if (out <= p.reach * 1.0001) reach = std::min(reach, p.reach);
    }
  }
  if (!std::isfinite(reach)) return {};
  return {q.x, q.y, 3 * reach};
}

// The refined area drawn in view v: every receptor in it (coloured by the round that laid it),
// each round's patches as squares, the peak found as a cross.
std::string refinementSvg(const kvtool::RunResults& r, const kvtool::TileManifest& m, View v,
                          const std::string& id) {
  if (!(v.span > 0)) return "";
  const double span = v.span, cx = v.cx, cy = v.cy, W = 520;
  auto X = [&](double x) { return fixed(20 + (x - cx + span / 2) / span * W, 1); };
  auto Y = [&](double y) { return fixed(20 + (cy + span / 2 - y) / span * W, 1); };
  std::vector<int32_t> roundOf(r.deck.receptors.size(), 0);
  for (const kvtool::Tile& t : m.tiles) {
    for (int32_t j : t.receptors) roundOf[static_cast<size_t>(j - 1)] = t.round;
  }
  std::string o =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 760 560\" "
      "font-family=\"DejaVu Sans, sans-serif\" font-size=\"11\">"
      "<clipPath id=\"" +
      id +
      "\"><rect x=\"20\" y=\"20\" width=\"520\" height=\"520\"/></clipPath>"
      "<rect x=\"20\" y=\"20\" width=\"520\" height=\"520\" fill=\"#fafafa\" "
      "stroke=\"#999\"/><g clip-path=\"url(#" +
      id + ")\">";
  for (size_t j = 0; j < r.deck.receptors.size(); ++j) {
    const auto& q = r.deck.receptors[j];
    if (std::abs(q.x - cx) > span / 2 || std::abs(q.y - cy) > span / 2) continue;
    o += "<circle cx=\"" + X(q.x) + "\" cy=\"" + Y(q.y) + "\" r=\"" +
         (roundOf[j] == 0 ? "3" : "1.8") + "\" fill=\"" + roundColour(roundOf[j]) + "\"/>";
  }
  for (const auto& round : m.refinement) {
    for (const auto& p : round.patches) {
      const double s = p.reach / span * W;
      o += "<rect x=\"" + X(p.x - p.reach) + "\" y=\"" + Y(p.y + p.reach) + "\" width=\"" +
           fixed(2 * s, 1) + "\" height=\"" + fixed(2 * s, 1) + "\" fill=\"none\" stroke=\"" +
           roundColour(round.round) + "\" stroke-width=\"1.2\"/>";
    }
  }
  const auto& last = m.refinement.back();
  if (last.peakReceptor > 0) {
    const auto& q = r.deck.receptors[static_cast<size_t>(last.peakReceptor - 1)];
    const std::string px = X(q.x), py = Y(q.y);
    o += "<path d=\"M" + px + " " + py +
         "m-7 -7l14 14m0 -14l-14 14\" stroke=\"#000\" "
         "stroke-width=\"2.5\"/>";
  }
  o += "</g>";
  double y = 40;
  auto legend = [&](const std::string& colour, const std::string& text) {
    o += "<circle cx=\"560\" cy=\"" + fixed(y - 4, 1) + "\" r=\"4\" fill=\"" + colour +
         "\"/><text x=\"572\" y=\"" + fixed(y, 1) + "\">" + xmlEscape(text) + "</text>";
    y += 18;
  };
  legend(roundColour(0), "receptor of the run");
  for (const auto& round : m.refinement) {
    if (round.round > 0) legend(roundColour(round.round), "round " + std::to_string(round.round));
  }
  o += "<path d=\"M553 " + fixed(y - 11, 1) +
       "l14 14m0 -14l-14 14\" stroke=\"#000\" "
       "stroke-width=\"2.5\"/><text x=\"572\" y=\"" +
       fixed(y, 1) + "\">peak found</text>";
  o += "<text x=\"20\" y=\"556\">" +
       xmlEscape(fixed(span, 3) + " " + r.deck.lengthUnit() + " across, centred on x " +
                 fixed(cx, 3) + ", y " + fixed(cy, 3)) +
       "</text></svg>";
  return o;
}

}  // namespace

std::string refinementSection(const kvtool::RunResults& r) {
  if (!r.tiles || r.tiles->refinement.empty()) return "";
  const kvtool::TileManifest& m = *r.tiles;
  const std::string unit = r.deck.lengthUnit();
  auto name = [&](int32_t j) {
    return std::to_string(j) + " " + r.deck.receptors[static_cast<size_t>(j - 1)].cardName;
  };
  std::string o = "<section id=\"refinement\"><h2>Refinement around the peak</h2>";
  o += "<p class=\"note\">Finer grids laid around the highest values of " +
       xmlEscape(m.refinement.front().statistic) +
       " (kestravon-deck --refine), each run as further tiles and merged into the run, until "
       "the peak changed by less than the tolerance or the rounds ran out. Values in "
       "\u00b5g/m\u00b3 (a standard's design values in the standard's unit).</p>";
  o += "<table class=\"refinement\"><tr><th>Round</th><th>Patches (centre receptor, x, y)</th>"
       "<th class=\"num\">Spacing (" +
       xmlEscape(unit) + ")</th><th class=\"num\">Reach (" + xmlEscape(unit) +
       ")</th><th class=\"num\">Receptors added</th><th class=\"num\">Peak"
       "</th><th>At receptor</th><th class=\"num\">Change</th></tr>";
  float before = 0;
  for (const auto& round : m.refinement) {
    std::string patches, spacing, reach;
    int32_t added = 0;
    for (const auto& p : round.patches) {
      patches += (patches.empty() ? "" : "; ") + name(p.centre) + " (" + kvtool::shortest(p.x) +
                 ", " + kvtool::shortest(p.y) + ")";
      spacing += (spacing.empty() ? "" : "; ") + fixed(p.spacing, 3);
      reach += (reach.empty() ? "" : "; ") + fixed(p.reach, 3);
      added += p.points;
    }
    const std::string change =
        round.round == 0 || before == 0
            ? ""
            : fixed(100.0 * (double{round.peak} - before) / std::abs(double{before}), 2) + " %";
    o += "<tr>" + td(round.round == 0 ? "the run's grid" : std::to_string(round.round)) +
         td(patches) + td(spacing, "num") + td(reach, "num") +
         td(round.round == 0 ? "" : std::to_string(added), "num") +
         td(kvtool::shortest(round.peak), "num") + td(name(round.peakReceptor)) +
         td(change, "num") + "</tr>";
    before = round.peak;
  }
  o += "</table>\n";
  const std::string all = refinementSvg(r, m, allPatches(m), "refined-area-frame");
  if (!all.empty()) {
    o += "<figure id=\"refined-area\">" + all +
         "<figcaption>The refined area: the run's receptors, those each round laid, its "
         "patches and the peak found.</figcaption></figure>\n";
  }
  const std::string peak = refinementSvg(r, m, aroundPeak(r, m), "refined-peak-frame");
  if (!peak.empty()) {
    o += "<figure id=\"refined-peak\">" + peak +
         "<figcaption>Around the peak found: three times the finest patch laid there."
         "</figcaption></figure>\n";
  }
  return o + "</section>\n";
}

}  // namespace kvsummary
