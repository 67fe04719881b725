#include "Terrain.h"

#include <cpl_error.h>
#include <gdal.h>
#include <proj.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

namespace {

// The raster's values in metres: its unit type, when it gives one.
double metresPerValue(std::string_view unit, const std::string& where) {
  if (unit.empty() || unit == "m" || unit == "metre" || unit == "meter" || unit == "metres" ||
      unit == "meters") {
    return 1.0;
  }
  if (unit == "ft" || unit == "foot" || unit == "feet") return 0.3048;
  if (unit == "US survey foot" || unit == "ft-us") return 1200.0 / 3937.0;
  throw ToolError{where + ": the raster's values are in '" + std::string(unit) +
                  "'; elevations must be in metres or feet"};
}

std::string number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

}  // namespace

struct Terrain::Raster {
  GDALDatasetH ds = nullptr;
  GDALRasterBandH band = nullptr;
  int width = 0, height = 0;
  std::array<double, 6> inverse{};
  bool hasNoData = false;
  double noData = 0;
  double toMetres = 1;
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* toRaster = nullptr;  // site system (easting, northing) to the raster's (x, y)

  ~Raster() {
    if (toRaster) proj_destroy(toRaster);
    proj_context_destroy(ctx);
    if (ds) GDALClose(ds);
  }
};

Terrain::Terrain(const std::string& path, const std::string& where, const kvtool::SiteFrame* site)
    : raster_(std::make_unique<Raster>()), path_(path), site_(site) {
  if (!site) {
    throw ToolError{where +
                    ": a terrain model needs [site] crs and origin, to find the deck's "
                    "points on it"};
  }
  GDALAllRegister();
  CPLPushErrorHandler(CPLQuietErrorHandler);
  Raster& r = *raster_;
  r.ds = GDALOpen(path.c_str(), GA_ReadOnly);
  CPLPopErrorHandler();
  if (!r.ds) {
    throw ToolError{where + ": GDAL cannot read the terrain model " + path + " (" +
                    CPLGetLastErrorMsg() + ")"};
  }
  if (GDALGetRasterCount(r.ds) < 1) throw ToolError{where + ": " + path + " has no raster band"};
  r.band = GDALGetRasterBand(r.ds, 1);
  r.width = GDALGetRasterXSize(r.ds);
  r.height = GDALGetRasterYSize(r.ds);
  std::array<double, 6> gt{};
  if (GDALGetGeoTransform(r.ds, gt.data()) != CE_None ||
      !GDALInvGeoTransform(gt.data(), r.inverse.data())) {
    throw ToolError{where + ": " + path + " has no georeferencing (no geotransform)"};
  }
  int has = 0;
  r.noData = GDALGetRasterNoDataValue(r.band, &has);
  r.hasNoData = has != 0;
  r.toMetres = metresPerValue(GDALGetRasterUnitType(r.band), where + ": " + path);
  const char* wkt = GDALGetProjectionRef(r.ds);
  if (!wkt || !*wkt) throw ToolError{where + ": " + path + " has no coordinate system"};
  proj_log_level(r.ctx, PJ_LOG_NONE);
  PJ* t = proj_create_crs_to_crs(r.ctx, site->definition().c_str(), wkt, nullptr);
  if (t) {
    r.toRaster = proj_normalize_for_visualization(r.ctx, t);
    proj_destroy(t);
  }
  if (!r.toRaster) {
    throw ToolError{where + ": PROJ cannot turn the site's coordinates into those of " + path};
  }
}

Terrain::~Terrain() = default;

double Terrain::metresAt(double x, double y, const std::string& what) const {
  const Raster& r = *raster_;
  const kvtool::Planar p = site_->projected(x, y);
  proj_errno_reset(r.toRaster);
  const PJ_COORD c = proj_trans(r.toRaster, PJ_FWD, proj_coord(p.x, p.y, 0, 0));
  const double X = c.xy.x, Y = c.xy.y;
  const auto& g = r.inverse;
  const double px = g[0] + g[1] * X + g[2] * Y;
  const double py = g[3] + g[4] * X + g[5] * Y;
  const std::string at = " (easting " + number(p.x) + ", northing " + number(p.y) + ")";
  if (proj_errno(r.toRaster) != 0 || !std::isfinite(px) || !std::isfinite(py) || px < 0 || py < 0 ||
      px > r.width || py > r.height) {
    throw ToolError{what + ": the point" + at + " lies outside the terrain model " + path_};
  }
  // Between the centres of the four nearest cells; the outer half cell takes the edge values.
  auto corner = [](double u, int n, int& i0, double& f) {
    i0 = n < 2 ? 0 : std::clamp(static_cast<int>(std::floor(u)), 0, n - 2);
    f = n < 2 ? 0 : std::clamp(u - i0, 0.0, 1.0);
  };
  int i0 = 0, j0 = 0;
  double fx = 0, fy = 0;
  corner(px - 0.5, r.width, i0, fx);
  corner(py - 0.5, r.height, j0, fy);
  const int nx = std::min(2, r.width), ny = std::min(2, r.height);
  std::array<double, 4> z{};
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const CPLErr read =
      GDALRasterIO(r.band, GF_Read, i0, j0, nx, ny, z.data(), nx, ny, GDT_Float64, 0, 0);
  CPLPopErrorHandler();
  if (read != CE_None) {
    throw ToolError{what + ": cannot read the terrain model " + path_ + " at the point" + at};
  }
  const double w[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  double sum = 0;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      const double v = z[static_cast<size_t>(j * nx + i)];
      const double wt = w[j * 2 + i];
      if (wt == 0) continue;
      if ((r.hasNoData && v == r.noData) || !std::isfinite(v)) {
        throw ToolError{what + ": the terrain model " + path_ + " has no elevation at the point" +
                        at};
      }
      sum += wt * v;
    }
  }
  return sum * r.toMetres;
}

}  // namespace kvdeck
