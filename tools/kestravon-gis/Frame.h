#pragma once
// The deck's coordinates on the earth: offsets from the site's origin in the deck's length unit,
// made easting and northing in the site's coordinate reference system, and longitude and
// latitude on WGS 84 (through PROJ, by GDAL's coordinate transformation).
#include <ogr_spatialref.h>

#include <memory>
#include <string>

#include "common/RunFiles.h"
#include "common/Site.h"

namespace kvgis {

struct Planar {
  double x = 0, y = 0;
};

class Frame {
 public:
  // The site's system must be projected (easting and northing); an origin given as latitude and
  // longitude is on the system's own datum. The deck's length unit comes from its length factor;
  // a unit the site names must agree with it. Throws ToolError naming the site's key.
  Frame(const kvtool::SiteTable& site, const kvtool::RunDeck& deck);

  const OGRSpatialReference& system() const { return system_; }
  const OGRSpatialReference& wgs84() const { return wgs84_; }
  std::string systemName() const;  // "WGS 84 / UTM zone 17N (EPSG:32617)"
  Planar origin() const { return origin_; }
  double metresPerUnit() const { return metresPerUnit_; }

  // Deck coordinates to easting and northing, and to longitude and latitude.
  Planar projected(double x, double y) const;
  Planar geographic(double x, double y) const;

 private:
  OGRSpatialReference system_, wgs84_;
  std::unique_ptr<OGRCoordinateTransformation> toWgs84_;
  Planar origin_;
  double metresPerUnit_ = 1000;  // the deck's length unit in metres
  double systemUnit_ = 1;        // the system's axis unit in metres
};

}  // namespace kvgis
