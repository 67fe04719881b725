#pragma once
// The site of a run: where its deck lies on the earth, as the [site] table of the run description
// (TOML) gives it. The deck holds offsets from an origin in its own length unit; the site names
// the coordinate reference system (an EPSG code or a PROJ string), the origin (easting and
// northing in that system, or latitude and longitude on its datum) and the deck's length unit.
// Only the table is read here; turning it into coordinates is the reader's business.
#include <optional>
#include <string>

namespace kvtool {

struct SiteTable {
  std::string where;  // "run.toml:24:1: [site]", for messages
  // The system as written: "EPSG:32617", "32617" (an EPSG code given as a number) or a PROJ
  // string; empty when the table names none.
  std::string crs;
  std::string crsWhere;
  bool hasOrigin = false;
  bool originLatLon = false;  // the origin as latitude and longitude
  double easting = 0;         // or longitude (degrees east)
  double northing = 0;        // or latitude (degrees north)
  std::string originWhere;
  std::optional<double> kmPerUnit;  // the deck's length unit: 1 (km), 0.001 (m) or length_to_km
  std::string unitWhere;
};

// The system's definition as PROJ and GDAL take it: a bare number is an EPSG code ("EPSG:N"), a
// PROJ string without "+type=crs" gets it (people write them without).
std::string crsDefinition(const std::string& text);

// The [site] table of the run description at `path`; none when it has no [site]. A file that
// cannot be read or parsed, and a key of the wrong kind, throw ToolError naming the file, line
// and key. Keys of [site] that place nothing (terrain, height_unit) are left to the deck writer.
std::optional<SiteTable> readSiteTable(const std::string& path);

}  // namespace kvtool
