#pragma once
// The site of a run: where its deck lies on the earth, as the [site] table of the run description
// (TOML) gives it. The deck holds offsets from an origin in its own length unit; the site names
// the coordinate reference system (an EPSG code or a PROJ string), the origin (easting and
// northing in that system, or latitude and longitude on its datum) and the deck's length unit.
// The table is read once, here, for every program that places a deck; its frame turns deck
// coordinates into easting and northing, and into longitude and latitude on WGS 84, and back
// (through PROJ, by GDAL's spatial references).
#include <ogr_spatialref.h>
#include <toml++/toml.h>

#include <memory>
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

// The [site] table `site` of the run description `path`: its keys crs, origin and unit (or
// length_to_km). A key of the wrong kind throws ToolError naming the file, line and key. Keys of
// [site] that place nothing (terrain, height_unit) are left to the deck writer.
SiteTable siteTableOf(const toml::table& site, const std::string& path);

// The [site] table of the run description at `path`; none when it has no [site]. A file that
// cannot be read or parsed throws ToolError naming the file and line, and so does a [site] that
// siteTableOf refuses.
std::optional<SiteTable> readSiteTable(const std::string& path);

struct Planar {
  double x = 0, y = 0;
};

// The deck on the earth: the site's system (projected: easting and northing), its origin and the
// deck's length unit.
class SiteFrame {
 public:
  // `metresPerUnit`: the deck's length unit in metres (1000 for km, 1 for m). The site must name
  // its system and origin; an origin given as latitude and longitude is on the system's own
  // datum. Throws ToolError naming the site's key.
  SiteFrame(const SiteTable& site, double metresPerUnit);

  const OGRSpatialReference& system() const { return system_; }
  const OGRSpatialReference& wgs84() const { return wgs84_; }
  const std::string& definition() const { return definition_; }  // as PROJ takes it
  std::string systemName() const;  // "WGS 84 / UTM zone 17N (EPSG:32617)"
  Planar origin() const { return origin_; }
  double metresPerUnit() const { return metresPerUnit_; }

  // Deck coordinates to easting and northing, and to longitude and latitude on WGS 84.
  Planar projected(double x, double y) const;
  Planar geographic(double x, double y) const;
  // Easting and northing, and latitude and longitude on the system's datum, to deck coordinates.
  // `where` names the point in messages.
  Planar deckOfProjected(double easting, double northing) const;
  Planar deckOfLatLon(double lat, double lon, const std::string& where) const;
  // Latitude and longitude on the system's datum to easting and northing.
  Planar projectedOfLatLon(double lat, double lon, const std::string& where) const;

 private:
  void checkAreaOfUse(const std::string& where) const;

  OGRSpatialReference system_, wgs84_;
  std::unique_ptr<OGRCoordinateTransformation> toWgs84_, fromGeographic_;
  std::string definition_, crs_;
  Planar origin_;
  double metresPerUnit_ = 1000;  // the deck's length unit in metres
  double systemUnit_ = 1;        // the system's axis unit in metres
};

}  // namespace kvtool
