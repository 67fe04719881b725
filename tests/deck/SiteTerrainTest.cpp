// Real-world coordinates and terrain models: positions given as easting/northing or latitude/
// longitude land where PROJ puts them, to a millimetre, whichever way the origin is given; and
// elevations are sampled bilinearly from a small GeoTIFF made here with GDAL, in the raster's own
// coordinate system, with a point outside it refused.
#include <cpl_conv.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <ogr_srs_api.h>
#include <proj.h>

#include <cmath>
#include <functional>
#include <string>

#include "common/Site.h"
#include "deck/DeckFixtures.h"

namespace {

using namespace kvdecktest;

// Easting and northing of a latitude/longitude in an EPSG system, straight from PROJ.
kvtool::Planar projected(const char* system, double lat, double lon) {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* t = proj_create_crs_to_crs(ctx, "EPSG:4326", system, nullptr);
  PJ* n = proj_normalize_for_visualization(ctx, t);
  const PJ_COORD c = proj_trans(n, PJ_FWD, proj_coord(lon, lat, 0, 0));
  proj_destroy(n);
  proj_destroy(t);
  proj_context_destroy(ctx);
  return {c.xy.x, c.xy.y};
}

// A one-band GeoTIFF of `w` x `h` cells: `z(x, y)` at each cell centre, the geotransform `gt`.
void writeRaster(const std::string& path, int epsg, const double gt[6], int w, int h,
                 const std::function<double(double, double)>& z, double noData = NAN,
                 int noDataCell = -1) {
  GDALAllRegister();
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  ASSERT_NE(driver, nullptr);
  GDALDatasetH ds = GDALCreate(driver, path.c_str(), w, h, 1, GDT_Float32, nullptr);
  ASSERT_NE(ds, nullptr);
  double g[6];
  for (int i = 0; i < 6; ++i) g[i] = gt[i];
  GDALSetGeoTransform(ds, g);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, epsg);
  char* wkt = nullptr;
  OSRExportToWkt(srs, &wkt);
  GDALSetProjection(ds, wkt);
  CPLFree(wkt);
  OSRDestroySpatialReference(srs);
  GDALRasterBandH band = GDALGetRasterBand(ds, 1);
  if (!std::isnan(noData)) GDALSetRasterNoDataValue(band, noData);
  std::vector<float> v(static_cast<size_t>(w * h));
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) {
      const double x = gt[0] + (i + 0.5) * gt[1], y = gt[3] + (j + 0.5) * gt[5];
      v[static_cast<size_t>(j * w + i)] =
          j * w + i == noDataCell ? static_cast<float>(noData) : static_cast<float>(z(x, y));
    }
  }
  ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Float32, 0, 0), CE_None);
  GDALClose(ds);
}

const double kE0 = 500000.0, kN0 = 4650000.0;

// Ground rising 1 m per 100 m to the east and 2 m per 100 m to the north, 100 m above the
// origin: bilinear sampling between cell centres gives the plane back exactly.
double plane(double e, double n) {
  return 100.0 + 0.01 * (e - kE0) + 0.02 * (n - kN0);
}

// 20 x 20 cells of 100 m around the origin, in UTM zone 33 north.
const double kUtmGrid[6] = {kE0 - 1000.0, 100.0, 0.0, kN0 + 1000.0, 0.0, -100.0};

std::string siteOf(const std::string& origin, const std::string& extra = "",
                   const std::string& unit = "km", const std::string& crs = "EPSG:32633") {
  return "\n[site]\ncrs = \"" + crs + "\"\norigin = " + origin + "\nunit = \"" + unit + "\"\n" +
         extra;
}

std::string runWithTerrain() {
  std::string run = kRun;
  run.insert(run.find("\n[met]"),
             "\nterrain_adjustment = true\nterrain_factors = [0.5, 0.5, 0.5, 0.5, 0.5, 0.5]\n"
             "min_plume_height_m = 10.0\n");
  return run;
}

using SiteAndTerrain = DeckTest;

TEST_F(SiteAndTerrain, LatLonAndUtmOriginsAgreeWithProjToAMillimetre) {
  const kvtool::Planar o = projected("EPSG:32633", 42.2, 15.3);
  const kvtool::Planar s = projected("EPSG:32633", 42.25, 15.35);
  char originEN[160];
  std::snprintf(originEN, sizeof originEN, "{ easting = %.6f, northing = %.6f }", o.x, o.y);
  const std::string sources =
      sourceTable("BY EN", "easting = 512345.678\nnorthing = 4670000.125\n") +
      sourceTable("BY LATLON", "lat = 42.25\nlon = 15.35\n");
  const std::string systems[] = {"\"EPSG:32633\"", "32633",
                                 "\"+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs\""};
  for (const std::string& system : systems) {
    for (const std::string& origin :
         {std::string("{ lat = 42.2, lon = 15.3 }"), std::string(originEN)}) {
      const std::string site = "\n[site]\ncrs = " + system + "\norigin = " + origin + "\n";
      const auto d = describe(kRun + site + sources + kReceptor).cards;
      const auto& en = d.sources[0].fields;
      const auto& ll = d.sources[1].fields;
      SCOPED_TRACE(system + " " + origin);
      EXPECT_NEAR(en[0].value, (512345.678 - o.x) / 1000.0, 1e-6);  // km: 1e-6 is a millimetre
      EXPECT_NEAR(en[1].value, (4670000.125 - o.y) / 1000.0, 1e-6);
      EXPECT_NEAR(ll[0].value, (s.x - o.x) / 1000.0, 1e-6);
      EXPECT_NEAR(ll[1].value, (s.y - o.y) / 1000.0, 1e-6);
    }
  }
  // In metres the offsets are the differences of eastings and northings.
  const auto m = describe(kRun + siteOf("{ lat = 42.2, lon = 15.3 }", "", "m") + sources +
                          kReceptor.substr(0, kReceptor.find("x = ")) + "x = 1500.0\ny = -250.0\n")
                     .cards;
  EXPECT_NEAR(m.sources[0].fields[0].value, 512345.678 - o.x, 1e-3);
  EXPECT_EQ(m.control.values[kvdeck::kFACT].text, "0.001");
}

TEST_F(SiteAndTerrain, ASystemInFeetScalesToTheDecksUnit) {
  // New York Long Island, in US survey feet: 1000 ft east of the origin is 0.3048006 km.
  const std::string toml = kRun +
                           "\n[site]\ncrs = \"EPSG:2263\"\norigin = { easting = 1000000.0, "
                           "northing = 200000.0 }\n" +
                           sourceTable("EAST", "easting = 1001000.0\nnorthing = 200000.0\n") +
                           kReceptor;
  EXPECT_NEAR(describe(toml).cards.sources[0].fields[0].value, 1000.0 * 1200.0 / 3937.0 / 1000.0,
              1e-9);
}

TEST_F(SiteAndTerrain, SystemsThatAreNotProjectedOrUnknownAreRefused) {
  EXPECT_NE(error(kRun + siteOf("{ lat = 42.0, lon = 15.0 }", "", "km", "EPSG:4326") + kSource +
                  kReceptor)
                .find("is not a projected coordinate system"),
            std::string::npos);
  EXPECT_NE(error(kRun + siteOf("{ lat = 42.0, lon = 15.0 }", "", "km", "EPSG:999999") + kSource +
                  kReceptor)
                .find("PROJ does not know the coordinate system 'EPSG:999999'"),
            std::string::npos);
  std::string noSite = kSource;
  noSite.replace(noSite.find("x = 0.0\ny = 0.0"), 15, "lat = 42.0\nlon = 15.0");
  EXPECT_NE(error(kRun + noSite + kReceptor).find("needs [site] crs and origin"),
            std::string::npos);
}

TEST_F(SiteAndTerrain, ElevationsComeFromTheTerrainModelAtKnownPoints) {
  writeRaster(path("dem.tif"), 32633, kUtmGrid, 20, 20, plane);
  const std::string points = sourceTable("STACK", "x = 0.25\ny = -0.35\n") + R"(
[[receptor]]
name = "BY EN"
easting = 500420.0
northing = 4650130.0

[[receptor]]
name = "GIVEN"
x = 0.1
y = 0.1
elevation = 5.0

[rings]
radii = [0.5]
centre = [0.0, 0.0]
)";
  const auto d =
      describe(runWithTerrain() +
               siteOf("{ easting = 500000.0, northing = 4650000.0 }", "terrain = \"dem.tif\"\n") +
               points)
          .cards;
  EXPECT_NEAR(d.sources[0].SELEV.value, 100.0 + 2.5 - 7.0, 1e-3);
  EXPECT_NEAR(d.receptors[0].ZG.value, 100.0 + 4.2 + 2.6, 1e-3);
  EXPECT_EQ(d.receptors[1].ZG.value, 5.0);
  // Ring azimuth 90 degrees (card 9) lies 0.5 km east, 180 degrees (card 18) 0.5 km south.
  ASSERT_EQ(d.elevations.size(), 36u);
  EXPECT_NEAR(d.elevations[8].ZG[0].value, 105.0, 1e-3);
  EXPECT_NEAR(d.elevations[17].ZG[0].value, 90.0, 1e-3);
  const auto lines = kvdeck::deckLines(d);
  EXPECT_EQ(lines[6].substr(76), " 96.");  // 95.5 m in the four columns of the source card
  EXPECT_EQ(between(lines, "0.5 0.0", "ENDR")[8], " 9             105.0");
}

TEST_F(SiteAndTerrain, TheRastersOwnSystemAndTheDecksHeightUnitAreUsed) {
  // A raster in latitude/longitude: 1000 m per degree east, 10 m per degree north.
  const double grid[6] = {14.9, 0.01, 0.0, 42.1, 0.0, -0.01};
  writeRaster(path("geo.tif"), 4326, grid, 20, 20,
              [](double lon, double lat) { return 1000.0 * (lon - 15.0) + 10.0 * (lat - 42.0); });
  const std::string point = R"(
[[receptor]]
name = "LATLON"
lat = 42.015
lon = 15.033
)";
  const auto d = describe(runWithTerrain() +
                          siteOf("{ lat = 42.0, lon = 15.0 }",
                                 "terrain = \"geo.tif\"\nheight_unit = \"ft\"\n") +
                          kSource.substr(0, kSource.find("velocity_ms")) +
                          "velocity_ms = 10.0\nelevation = 1\n" + point)
                     .cards;
  EXPECT_NEAR(d.receptors[0].ZG.value, (33.0 + 0.15) / 0.3048, 0.01);
}

TEST_F(SiteAndTerrain, APointOutsideTheRasterOrOnNoDataIsRefused) {
  writeRaster(path("dem.tif"), 32633, kUtmGrid, 20, 20, plane, -9999.0, 0);
  const std::string site =
      siteOf("{ easting = 500000.0, northing = 4650000.0 }", "terrain = \"dem.tif\"\n");
  std::string far = kReceptor;
  far.replace(far.find("x = 1.5"), 7, "x = 5.0");
  const std::string outside = error(runWithTerrain() + site + kSource + far);
  EXPECT_NE(outside.find("[[receptor]] 1: the point (easting 505000.000, northing 4649750.000) "
                         "lies outside the terrain model"),
            std::string::npos)
      << outside;
  std::string corner = kReceptor;
  corner.replace(corner.find("x = 1.5\ny = -0.25"), 17, "x = -0.99\ny = 0.99");
  const std::string noData = error(runWithTerrain() + site + kSource + corner);
  EXPECT_NE(noData.find("has no elevation at the point"), std::string::npos) << noData;
  EXPECT_NE(
      error(runWithTerrain() +
            siteOf("{ easting = 500000.0, northing = 4650000.0 }", "terrain = \"missing.tif\"\n") +
            kSource + kReceptor)
          .find("GDAL cannot read the terrain model"),
      std::string::npos);
}

}  // namespace
