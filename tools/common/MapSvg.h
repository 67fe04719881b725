#pragma once
// A map of receptor values for a report: filled contour bands over the receptors' Delaunay
// triangulation (log-spaced levels unless given), the maximum marked and labelled, value labels
// where they do not collide (largest first), the sources as symbols with their names, a scale
// bar, a north arrow, axes in the deck's length units and a viridis colour scale (readable in
// grey and by colour-blind readers). SVG, standalone or to be placed inline in a page.
#include <string>
#include <vector>

namespace kvtool {

struct MapSource {
  std::string name;
  double x = 0, y = 0;
};

struct MapRequest {
  std::string title, subtitle;
  std::vector<double> x, y;   // receptors, in the deck's length units
  std::vector<double> value;  // micrograms per cubic metre; NaN where not evaluated
  std::vector<MapSource> sources;
  std::string lengthUnit = "user units";  // "km", "m" or "user units"
  std::vector<double> levels;             // ascending; empty: log-spaced from the values
  std::string idPrefix = "map";           // keeps ids apart when several maps share a page
  bool standalone = true;                 // with the XML declaration, as a file of its own
};

std::string mapSvg(const MapRequest& request);

// The viridis colour at t (0 to 1) as "#rrggbb".
std::string viridis(double t);

// A number as a map label: four significant digits at most ("79.62", "0.0123").
std::string mapNumber(double v);

// Text with &, <, >, " and ' written as XML entities.
std::string xmlEscape(const std::string& s);

// The PNG of an SVG document through rsvg-convert, run without a shell in a private scratch
// folder, then written to `pngPath` by the writer of every output. False (with the reason) when
// the program is not installed or fails, or the PNG cannot be written.
bool renderPng(const std::string& svg, const std::string& pngPath, std::string& why);

}  // namespace kvtool
