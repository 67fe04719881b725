#pragma once
// A map of receptor values for a report: filled contour bands over a smooth triangulation of the
// receptors (fieldBands: the whole hull filled; levels from mapLevels unless given), the maximum
// marked and always labelled (placed first, so nothing crowds it out), the named receptors
// labelled and the others as dots, the sources as symbols with their names, a scale bar, a north
// arrow, axes in the site's easting and northing (km) or the deck's length units, and a viridis
// colour scale (readable in grey and by colour-blind readers). No two labels overlap. SVG,
// standalone or to be placed inline in a page; every map of the tools is drawn here.
#include <optional>
#include <string>
#include <vector>

namespace kvtool {

struct MapSource {
  std::string name;
  double x = 0, y = 0;
};

// Axes in the site's system: a deck point (x, y) lies at easting eastKm + x * kmPerUnit km and
// northing northKm + y * kmPerUnit km.
struct MapSite {
  std::string system;  // "WGS 84 / UTM zone 17N (EPSG:32617)"
  double eastKm = 0, northKm = 0, kmPerUnit = 1;
};

struct MapRequest {
  std::string title, subtitle;
  std::vector<double> x, y;   // receptors, in the deck's length units
  std::vector<double> value;  // in `unit`; NaN where not evaluated
  std::string unit = "\u00b5g/m\u00b3";
  std::vector<MapSource> sources;
  std::string lengthUnit = "user units";  // "km", "m" or "user units"
  std::vector<std::string> names;         // per receptor: the label of a named receptor, else empty
  std::vector<double> levels;             // ascending; empty: mapLevels of the values and the limit
  double limit = 0;              // a standard's limit (µg/m³) the levels are fractions of
  std::optional<MapSite> site;   // axes in the site's system instead of the deck's units
  std::string idPrefix = "map";  // keeps ids apart when several maps share a page
  bool standalone = true;        // with the XML declaration, as a file of its own
};

std::string mapSvg(const MapRequest& request);

// The viridis colour at t (0 to 1) as "#rrggbb".
std::string viridis(double t);

// A value to three significant digits in fixed notation ("79.6", "0.0123", "252", "2350",
// "4.90"; below 0.0001 with its power of ten, "3.15e-11"): the digits of the maps' values and of
// the pages' tables.
std::string threeDigits(double v);

// A level or a length on a map: threeDigits without trailing zeros ("0.5", "2000", "2.5").
std::string mapNumber(double v);

// The label of a receptor on a map: its name, unless the name is blank or one the programs make
// for a receptor they lay out: a ring's azimuth and distance ("10, 1.0"), a grid's prefix and
// indices ("G1,39") or a refinement point ("R1A001").
std::string receptorLabel(const std::string& name);

// Text with &, <, >, " and ' written as XML entities.
std::string xmlEscape(const std::string& s);

// The PNG of an SVG document through rsvg-convert, run without a shell in a private scratch
// folder, then written to `pngPath` by the writer of every output. False (with the reason) when
// the program is not installed or fails, or the PNG cannot be written.
bool renderPng(const std::string& svg, const std::string& pngPath, std::string& why);

}  // namespace kvtool
