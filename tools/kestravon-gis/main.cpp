// kestravon-gis: a run's results on the map. The receptors with their design-value statistics,
// the sources, the contour bands of the summary's maps and the highest values, placed on the
// earth from the site of the run description (or a system and origin given on the command line)
// and written through GDAL: a GeoPackage, GeoJSON, KML or any other vector format GDAL writes.
#include <cpl_error.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Layers.h"
#include "StandardsLayer.h"
#include "Writer.h"
#include "common/DesignValues.h"
#include "common/Outputs.h"
#include "common/RunResults.h"
#include "common/Site.h"
#include "common/Tool.h"

namespace {

using kvtool::ToolError;
using kvtool::UsageError;

const char* const kUsageHead =
    R"(usage: kestravon-gis --deck DECK (--hourly FILE | --report FILE | --restart FILE)
                     [--met FILE] [--partial FILE] [statistics options]
                     (--site RUN.toml | --crs CRS --origin EASTING NORTHING [--unit km|m])
                     [--format FORMAT] [--levels L1,L2,...] --out PATH

The results of a KESTRAVON run on the map, for QGIS or Google Earth, in four layers:
  receptors  points: number, name, ground elevation and every statistic of kestravon-stats
             as a column (mean: the period mean; hi1_24h, hi2_24h: the highest and
             second-highest 24-hour values, and so on for each averaging time; hi1_24h_at:
             when the value's last hour ended, local time)
  sources    points: name, stack data, emission rate, rank among the significant sources
  contours   polygons: the bands of the summary's maps (period mean, highest 24-hour and
             1-hour values) with their lower and upper values and colours
  max        points: the highest value of each averaging time and the highest period mean
  standards  with --standard: points, every receptor's design value under each standard, in
             the standard's unit, with the limit, the verdict and the governing receptor
each with the run's title, pollutant, units (ug/m3) and program version in its metadata.
The GeoPackage also holds the table `run`: the design values of the summary page.

)";

const char* const kUsageTail =
    R"(  --site RUN.toml    the run description whose [site] places the deck: crs (an EPSG code
                     or a PROJ string), origin (easting and northing, or lat and lon) and
                     unit (km or m)
  --crs CRS          for a deck written by hand: its projected system (EPSG:32617, 32617 or
                     a PROJ string)
  --origin E N       the easting and northing of the deck's x = 0, y = 0 in that system
  --unit km|m        the deck's length unit (a check: the deck's length factor decides)
  --format FORMAT    gpkg (the default: one file, every layer, in the site's system);
                     kml (one file, longitude and latitude, coloured bands with a legend);
                     geojson (one file per layer in the folder PATH, longitude and latitude
                     as RFC 7946 has it); or any vector driver of GDAL by its name ("ESRI
                     Shapefile", FlatGeobuf: one file per layer in the folder PATH, in the
                     site's system)
  --levels L1,...    the contour levels in ug/m3, ascending (default: each map's levels as
                     kestravon-map and the summary draw them)
  --out PATH         the file (.gpkg, .kml) or the folder to write, whole or not at all
  --help             this text
  --version          the program's version

Exit status: 0 when the layers were written; 1 for a file, deck or site that cannot be read
or used, or a format that fails to write; 2 for bad arguments.
)";

double number(const std::string& s, const char* what) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) {
    throw UsageError{std::string(what) + " must be a number, not " + s};
  }
  return v;
}

std::vector<double> levelsOf(const std::string& s) {
  std::vector<double> v;
  size_t at = 0;
  while (at <= s.size()) {
    const size_t comma = std::min(s.find(',', at), s.size());
    v.push_back(number(s.substr(at, comma - at), "each contour level"));
    if (v.size() > 1 && !(v.back() > v[v.size() - 2])) {
      throw UsageError{"the contour levels must ascend: " + s};
    }
    at = comma + 1;
  }
  return v;
}

// The deck's length unit in metres: its length factor (km per unit) decides; the unit the site
// names is a check.
double metresPerUnit(const kvtool::SiteTable& site, const kvtool::RunDeck& deck) {
  const std::string unit = deck.lengthUnit();
  if (site.kmPerUnit) {
    const double k = *site.kmPerUnit;
    if (!(k > 0) || std::fabs(k - static_cast<double>(deck.FACT)) > 1e-6 * k) {
      throw ToolError{site.unitWhere + ": the deck's length unit is " +
                      (unit == "user units" ? kvtool::shortest(deck.FACT) + " km" : unit) +
                      " (its length factor " + kvtool::shortest(deck.FACT) + "), not " +
                      kvtool::shortest(k) + " km"};
    }
    return k * 1000.0;
  }
  return unit == "km" ? 1000.0 : unit == "m" ? 1.0 : static_cast<double>(deck.FACT) * 1000.0;
}

// The command line: the results to read and the site, format, levels and output of the map.
struct GisOptions {
  kvtool::ResultOptions results;
  std::string sitePath, crs, unit, format, out;
  bool origin = false;
  double easting = 0, northing = 0;
  std::vector<double> levels;
};

GisOptions parseGisOptions(const std::vector<std::string>& args) {
  GisOptions g;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto operand = [&](const char* what) {
      if (i + 1 >= args.size()) throw UsageError{arg + " needs " + what};
      return args[++i];
    };
    if (kvtool::takeResultOption(args, i, g.results)) continue;
    if (arg == "--site") {
      g.sitePath = operand("the run description");
    } else if (arg == "--crs") {
      g.crs = operand("the coordinate system (EPSG:NNNN or a PROJ string)");
    } else if (arg == "--origin") {
      g.easting = number(operand("the easting and northing of the origin"), "the easting");
      g.northing = number(operand("the northing of the origin"), "the northing");
      g.origin = true;
    } else if (arg == "--unit") {
      g.unit = operand("km or m");
      if (g.unit != "km" && g.unit != "m") throw UsageError{"--unit is km or m, not " + g.unit};
    } else if (arg == "--format") {
      g.format = operand("a format (gpkg, kml, geojson, or a GDAL driver's name)");
    } else if (arg == "--levels") {
      g.levels = levelsOf(operand("the contour levels, comma-separated"));
    } else if (arg == "--out") {
      g.out = operand("the file or folder to write");
    } else {
      kvtool::unknownArgument(arg);
    }
  }
  return g;
}

// The deck and the output are needed, and the site by --site or by --crs and --origin.
void checkGisOptions(const GisOptions& g) {
  if (g.results.paths.deck.empty() && g.results.paths.tiles.empty()) {
    throw UsageError{"the run's card deck is needed (--deck, or --tiles tiles.toml)"};
  }
  if (g.out.empty()) throw UsageError{"the file or folder to write is needed (--out)"};
  if (!g.sitePath.empty() && (!g.crs.empty() || g.origin || !g.unit.empty())) {
    throw UsageError{"give the site by --site or by --crs and --origin, not both"};
  }
  if (g.sitePath.empty() && g.crs.empty()) {
    throw UsageError{
        "the deck does not say where it lies on the earth: give the run description "
        "with its [site] (--site run.toml), or --crs EPSG:NNNN --origin EASTING "
        "NORTHING [--unit km|m] for a deck written by hand"};
  }
  if (!g.crs.empty() && !g.origin) {
    throw UsageError{
        "--crs needs --origin EASTING NORTHING, the point at x = 0, y = 0 of the "
        "deck"};
  }
  if (g.crs.empty() && g.origin) throw UsageError{"--origin needs --crs, the system it is in"};
}

// The site from the run description's [site], or from --crs, --origin and --unit.
kvtool::SiteTable gisSite(const GisOptions& g) {
  kvtool::SiteTable site;
  if (!g.sitePath.empty()) {
    const auto t = kvtool::readSiteTable(g.sitePath);
    if (!t || t->crs.empty()) {
      throw ToolError{(t ? t->where : g.sitePath) +
                      (t ? " names no coordinate system (crs)" : ": has no [site]") +
                      ": give crs and origin in [site] of " + g.sitePath +
                      ", or --crs EPSG:NNNN --origin EASTING NORTHING on the command line"};
    }
    return *t;
  }
  site.where = "--crs";
  site.crs = g.crs;
  site.crsWhere = "--crs";
  site.hasOrigin = true;
  site.easting = g.easting;
  site.northing = g.northing;
  site.originWhere = "--origin";
  if (!g.unit.empty()) site.kmPerUnit = g.unit == "km" ? 1.0 : 0.001;
  site.unitWhere = "--unit";
  return site;
}

int run(const std::vector<std::string>& args) {
  const GisOptions g = parseGisOptions(args);
  const kvtool::ResultOptions& o = g.results;
  checkGisOptions(g);
  const kvtool::SiteTable site = gisSite(g);

  CPLSetErrorHandler(CPLQuietErrorHandler);
  const std::string driver = kvgis::driverFor(g.format, g.out);
  {
    std::vector<std::string> inputs = kvtool::inputFiles(o);
    inputs.push_back(g.sitePath);
    const kvtool::OutputKind kind = driver == "GPKG"     ? kvtool::OutputKind::kGeoPackage
                                    : driver == "LIBKML" ? kvtool::OutputKind::kText
                                                         : kvtool::OutputKind::kFolder;
    kvtool::checkOutputs(inputs, {{g.out, kind}});
  }
  kvtool::RunResults r = kvtool::loadRunResults(o.paths, o.request, o.century, o.year);
  kvtool::judgeByStandards(r, o.standards);
  for (const std::string& m : r.missing) {
    std::fprintf(stderr, "kestravon-gis: not in the %s: %s (they need the hourly file)\n",
                 r.basis.c_str(), m.c_str());
  }
  const kvtool::SiteFrame frame(site, metresPerUnit(site, r.deck));
  std::vector<kvgis::Layer> layers = {kvgis::receptorsLayer(r), kvgis::sourcesLayer(r.deck),
                                      kvgis::contoursLayer(r, g.levels), kvgis::maxLayer(r),
                                      kvgis::runTable(r)};
  if (r.standards) layers.push_back(kvgis::standardsLayer(r));
  std::vector<std::string> notes;
  kvgis::writeLayers(layers, frame, kvgis::runMetadata(r), driver, g.out, notes);
  for (const std::string& n : notes) std::fprintf(stderr, "kestravon-gis: %s\n", n.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = std::string(kUsageHead) + kvtool::kResultOptionsHelp + kUsageTail;
  return kvtool::toolMain("kestravon-gis", usage.c_str(), argc, argv, run);
}
