#pragma once
// The terrain model: ground elevations sampled from a raster that GDAL reads (a GeoTIFF, or any
// other), bilinearly between the centres of its cells, at deck coordinates turned into the
// raster's own coordinate system with PROJ.
#include <memory>
#include <string>

#include "common/Site.h"

namespace kvdeck {

class Terrain {
 public:
  // Opens `path`; throws with `where` when the deck has no place on the earth (`site` is null),
  // GDAL cannot read the raster or it has no coordinate system.
  Terrain(const std::string& path, const std::string& where, const kvtool::SiteFrame* site);
  ~Terrain();
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;

  // The ground elevation in metres at deck coordinates (x, y); throws naming `what` for a point
  // outside the raster or on a cell without data.
  double metresAt(double x, double y, const std::string& what) const;

  const std::string& path() const { return path_; }

 private:
  struct Raster;
  std::unique_ptr<Raster> raster_;
  std::string path_;
  const kvtool::SiteFrame* site_;
};

}  // namespace kvdeck
