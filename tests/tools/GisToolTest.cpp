// kestravon-gis end to end: the layers of the flat-week example as `make run` writes them, and in
// the other formats, read back through GDAL (never by parsing their text). Feature counts, the
// coordinate systems, every attribute against kestravon-stats' CSV, a known receptor placed at
// the origin plus its offset (projected) and where PROJ's own transform puts it (geographic) to a
// millimetre, the contour bands valid and nested, the metadata; then the site from a run
// description, and the refusals.
#include <cpl_json.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>
#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/RunFiles.h"
#include "common/Site.h"
#include "common/Tool.h"
#include "records/Version.h"
#include "support/PrivateDevice.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;

// The site of the flat-week example (the [site] of its run.toml), as the command line gives it.
constexpr double kEasting = 580500, kNorthing = 4478000;
const std::vector<std::string> kSite = {"--crs", "EPSG:32617", "--origin", "580500", "4478000"};
const std::vector<std::string> kFiles = {"--deck",     "deck.txt", "--hourly",
                                         "hourly.bin", "--met",    "met.bin"};

struct DatasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

Dataset open(const fs::path& p, const char* const* options = nullptr) {
  GDALAllRegister();
  return Dataset(GDALDataset::Open(p.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, options));
}

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> f(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      f.emplace_back();
    } else {
      f.back() += c;
    }
  }
  return f;
}

struct CsvRow {
  int receptor = 0;
  std::string name, statistic, window, value, ending;
  int hours = 0;
};

std::vector<CsvRow> csvRows(const std::string& text) {
  std::vector<CsvRow> rows;
  size_t at = text.find('\n') + 1;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const auto f = csvFields(text.substr(at, end - at));
    at = end + 1;
    if (f.size() < 10) continue;
    rows.push_back({std::stoi(f[0]), f[1], f[5], f[6], f[8], f[9], std::stoi(f[7])});
  }
  return rows;
}

// The receptors' column of a statistic, worked out here from its meaning.
std::string column(const CsvRow& r) {
  if (r.statistic == "period-mean") return "mean";
  const std::string code = r.statistic == "highest" ? "hi1" : "hi2";
  return code + "_" + std::to_string(r.hours) + "h";
}

// Longitude and latitude of an easting and northing in UTM zone 17N, by PROJ itself.
void projToWgs84(double easting, double northing, double& lon, double& lat) {
  PJ_CONTEXT* c = proj_context_create();
  PJ* t = proj_create_crs_to_crs(c, "EPSG:32617", "EPSG:4326", nullptr);
  PJ* n = proj_normalize_for_visualization(c, t);
  const PJ_COORD r = proj_trans(n, PJ_FWD, proj_coord(easting, northing, 0, 0));
  lon = r.lpzt.lam;
  lat = r.lpzt.phi;
  proj_destroy(n);
  proj_destroy(t);
  proj_context_destroy(c);
}

void projFromWgs84(double lon, double lat, double& easting, double& northing) {
  PJ_CONTEXT* c = proj_context_create();
  PJ* t = proj_create_crs_to_crs(c, "EPSG:4326", "EPSG:32617", nullptr);
  PJ* n = proj_normalize_for_visualization(c, t);
  const PJ_COORD r = proj_trans(n, PJ_FWD, proj_coord(lon, lat, 0, 0));
  easting = r.xy.x;
  northing = r.xy.y;
  proj_destroy(n);
  proj_destroy(t);
  proj_context_destroy(c);
}

// The point of the feature whose `field` is `value`.
std::unique_ptr<OGRFeature> featureWhere(OGRLayer& l, const char* field, const char* value) {
  l.ResetReading();
  for (;;) {
    std::unique_ptr<OGRFeature> f(l.GetNextFeature());
    if (!f || std::string(f->GetFieldAsString(field)) == value) return f;
  }
}

const OGRPoint* pointOf(const OGRFeature& f) {
  const OGRGeometry* g = f.GetGeometryRef();
  return g && wkbFlatten(g->getGeometryType()) == wkbPoint ? g->toPoint() : nullptr;
}

int epsgOf(OGRLayer& l) {
  const OGRSpatialReference* s = l.GetSpatialRef();
  if (!s) return 0;
  const char* code = s->GetAuthorityCode(nullptr);
  return code ? std::atoi(code) : 0;
}

struct GisTool : ::testing::Test {
  static fs::path out, dir;
  static kvtool::RunDeck deck;
  static void SetUpTestSuite() {
    out = kvtest::scratchDir("gis");
    const kvtest::PrivateDevice null(kvtest::Device::kNull);
    const std::string cmd = "make -s -C " +
                            kvtest::shellQuote(std::string(KV_SOURCE_DIR) + "/examples") +
                            " flat-week BUILD=" + kvtest::shellQuote(KV_BUILD_DIR) +
                            " OUT=" + kvtest::shellQuote(out.string()) + " > " +
                            kvtest::shellQuote(null.path().string()) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    dir = out / "flat-week";
    deck = kvtool::readRunDeck((dir / "deck.txt").string());
  }
  static kvtest::ProgramResult gis(std::vector<std::string> args) {
    return kvtest::runProgram("kestravon-gis", args, "", dir);
  }
  static std::vector<std::string> with(std::vector<std::string> a,
                                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};
fs::path GisTool::out, GisTool::dir;
kvtool::RunDeck GisTool::deck;

TEST_F(GisTool, GeoPackageOfMakeRunHoldsEveryLayerInTheSitesSystem) {
  const Dataset ds = open(dir / "results.gpkg");
  ASSERT_TRUE(ds);
  const size_t times = deck.averagingTimes().size();
  const std::map<std::string, size_t> counts = {{"receptors", deck.receptors.size()},
                                                {"sources", deck.sources.size()},
                                                {"max", times + 1},
                                                {"run", 2 * times + 1}};
  for (const auto& [name, n] : counts) {
    SCOPED_TRACE(name);
    OGRLayer* l = ds->GetLayerByName(name.c_str());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(static_cast<size_t>(l->GetFeatureCount()), n);
    EXPECT_EQ(epsgOf(*l), name == "run" ? 0 : 32617);
    EXPECT_STREQ(l->GetMetadataItem("TITLE"),
                 "FLAT TERRAIN: FOUR STACKS OF AN INDUSTRIAL SITE, ONE WEEK OF HOURLY WEATHER");
    EXPECT_STREQ(l->GetMetadataItem("UNITS"), "\u00b5g/m\u00b3");
    EXPECT_STREQ(l->GetMetadataItem("POLLUTANT"), "sulfur dioxide (SO2)");
    EXPECT_STREQ(l->GetMetadataItem("PROGRAM_VERSION"), kv::programVersion());
  }
  OGRLayer* contours = ds->GetLayerByName("contours");
  ASSERT_NE(contours, nullptr);
  EXPECT_GT(contours->GetFeatureCount(), 3);
  EXPECT_EQ(epsgOf(*contours), 32617);
  EXPECT_EQ(ds->GetLayerByName("run")->GetGeomType(), wkbNone);

  // Known places: the origin plus the deck's offset, in metres (the deck is in km).
  OGRLayer& receptors = *ds->GetLayerByName("receptors");
  const struct {
    const char* layer;
    const char* name;
    double x, y;  // km, as the deck's cards give them
  } places[] = {{"receptors", "SCHOOL", 1.2, -0.8},
                {"receptors", "TOWNHALL", 4.5, 3.2},
                {"sources", "POWER UNIT 1", 0, 0},
                {"sources", "CEMENT KILN", 0.8, -0.6}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    const auto f = featureWhere(*ds->GetLayerByName(p.layer), "name", p.name);
    ASSERT_TRUE(f);
    const OGRPoint* at = pointOf(*f);
    ASSERT_NE(at, nullptr);
    EXPECT_NEAR(at->getX(), kEasting + 1000 * p.x, 1e-3);
    EXPECT_NEAR(at->getY(), kNorthing + 1000 * p.y, 1e-3);
  }
  const auto unit2 = featureWhere(*ds->GetLayerByName("sources"), "name", "POWER UNIT 2");
  ASSERT_TRUE(unit2);
  EXPECT_EQ(unit2->GetFieldAsDouble("rate_gs"), 90.0);  // SO2, g/s
  EXPECT_EQ(unit2->GetFieldAsDouble("height_m"), 80.0);
  EXPECT_EQ(unit2->GetFieldAsInteger("rank"), 2);

  // Every statistic of the CSV is its receptor's value and time.
  const std::vector<CsvRow> rows = csvRows(kvtest::readFile(dir / "stats.csv"));
  ASSERT_EQ(rows.size(), deck.receptors.size() * (2 * times + 1));
  std::map<int, std::unique_ptr<OGRFeature>> byNumber;
  receptors.ResetReading();
  while (OGRFeature* f = receptors.GetNextFeature()) {
    byNumber[f->GetFieldAsInteger("number")].reset(f);
  }
  ASSERT_EQ(byNumber.size(), deck.receptors.size());
  for (const CsvRow& r : rows) {
    SCOPED_TRACE("receptor " + std::to_string(r.receptor) + " " + r.statistic + " " +
                 std::to_string(r.hours));
    const OGRFeature& f = *byNumber.at(r.receptor);
    EXPECT_EQ(std::string(f.GetFieldAsString("name")), r.name);
    const std::string c = column(r);
    ASSERT_GE(f.GetFieldIndex(c.c_str()), 0) << c;
    EXPECT_EQ(static_cast<float>(f.GetFieldAsDouble(c.c_str())),
              std::strtof(r.value.c_str(), nullptr));
    if (c == "mean") continue;
    const int at = f.GetFieldIndex((c + "_at").c_str());
    ASSERT_GE(at, 0);
    EXPECT_EQ(f.IsFieldSetAndNotNull(at) ? std::string(f.GetFieldAsString(at)) : "", r.ending);
  }

  // The max layer: the highest of each averaging time over the CSV, where it occurred.
  OGRLayer& max = *ds->GetLayerByName("max");
  for (int32_t h : deck.averagingTimes()) {
    SCOPED_TRACE(h);
    const CsvRow* top = nullptr;
    for (const CsvRow& r : rows) {
      if (r.statistic != "highest" || r.hours != h) continue;
      if (!top ||
          std::strtof(r.value.c_str(), nullptr) > std::strtof(top->value.c_str(), nullptr)) {
        top = &r;
      }
    }
    ASSERT_NE(top, nullptr);
    max.ResetReading();
    std::unique_ptr<OGRFeature> m;
    while ((m.reset(max.GetNextFeature()), m)) {
      if (std::string(m->GetFieldAsString("statistic")) == "highest" &&
          m->GetFieldAsInteger("hours") == h) {
        break;
      }
    }
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetFieldAsInteger("receptor"), top->receptor);
    EXPECT_EQ(static_cast<float>(m->GetFieldAsDouble("value")),
              std::strtof(top->value.c_str(), nullptr));
    EXPECT_EQ(std::string(m->GetFieldAsString("ending")), top->ending);
    const OGRPoint* at = pointOf(*m);
    const OGRPoint* rec = pointOf(*byNumber.at(top->receptor));
    ASSERT_TRUE(at && rec);
    EXPECT_TRUE(at->Equals(rec));
  }
}

// Bands of one map tile its area like the rings of an onion: valid polygons; neighbours share
// edges but no area; a band two or more levels away never even touches (the field is continuous,
// so it passes through the bands between); upper values join the next band's lower values; the
// highest band holds the map's maximum.
TEST_F(GisTool, ContourBandsAreValidAndNested) {
  const Dataset ds = open(dir / "results.gpkg");
  ASSERT_TRUE(ds);
  OGRLayer& contours = *ds->GetLayerByName("contours");
  OGRLayer& max = *ds->GetLayerByName("max");
  struct Band {
    int band;
    double lower, upper;
    bool top;
    std::unique_ptr<OGRGeometry> g;
  };
  std::map<std::string, std::vector<Band>> maps;
  contours.ResetReading();
  while (OGRFeature* f = contours.GetNextFeature()) {
    std::unique_ptr<OGRFeature> keep(f);
    const OGRGeometry* g = f->GetGeometryRef();
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->IsValid()) << f->GetFieldAsString("name");
    EXPECT_EQ(wkbFlatten(g->getGeometryType()), wkbMultiPolygon);
    const int upper = f->GetFieldIndex("upper");
    maps[f->GetFieldAsString("field")].push_back(
        {f->GetFieldAsInteger("band"), f->GetFieldAsDouble("lower"),
         f->IsFieldSetAndNotNull(upper) ? f->GetFieldAsDouble(upper) : HUGE_VAL,
         !f->IsFieldSetAndNotNull(upper), std::unique_ptr<OGRGeometry>(g->clone())});
  }
  ASSERT_EQ(maps.size(), 3u);  // period mean, highest 24-hour and 1-hour values
  const std::map<std::string, std::pair<const char*, int>> leaders = {
      {"mean", {"period-mean", 168}}, {"hi1_24h", {"highest", 24}}, {"hi1_1h", {"highest", 1}}};
  for (auto& [field, bands] : maps) {
    SCOPED_TRACE(field);
    ASSERT_GE(bands.size(), 3u);
    for (size_t i = 0; i < bands.size(); ++i) {
      EXPECT_EQ(bands[i].top, i + 1 == bands.size());
      EXPECT_LT(bands[i].lower, bands[i].upper);
      for (size_t j = i + 1; j < bands.size(); ++j) {
        SCOPED_TRACE("bands " + std::to_string(bands[i].band) + " and " +
                     std::to_string(bands[j].band));
        ASSERT_LT(bands[i].band, bands[j].band);
        if (bands[j].band == bands[i].band + 1) {
          EXPECT_EQ(bands[i].upper, bands[j].lower);
          EXPECT_TRUE(bands[i].g->Touches(bands[j].g.get()));
          // No area in common: the union is as large as the two together.
          std::unique_ptr<OGRGeometry> u(bands[i].g->Union(bands[j].g.get()));
          ASSERT_TRUE(u);
          const double sum =
              bands[i].g->toMultiPolygon()->get_Area() + bands[j].g->toMultiPolygon()->get_Area();
          EXPECT_NEAR(OGR_G_Area(OGRGeometry::ToHandle(u.get())), sum, 1e-6 * sum);
        } else {
          EXPECT_FALSE(bands[i].g->Intersects(bands[j].g.get()));
        }
      }
    }
    // The maximum of the map lies in its highest band (on its edge at most).
    const auto& [statistic, hours] = leaders.at(field);
    max.ResetReading();
    bool seen = false;
    while (OGRFeature* m = max.GetNextFeature()) {
      std::unique_ptr<OGRFeature> keep(m);
      if (std::string(m->GetFieldAsString("statistic")) != statistic ||
          m->GetFieldAsInteger("hours") != hours) {
        continue;
      }
      seen = true;
      EXPECT_GE(m->GetFieldAsDouble("value"), bands.back().lower);
      EXPECT_LT(m->GetGeometryRef()->Distance(bands.back().g.get()), 1e-6);
    }
    EXPECT_TRUE(seen);
  }
}

// GeoJSON: one file per layer in longitude and latitude (RFC 7946), each point where PROJ's own
// transform of the site's easting and northing puts it; the metadata as members of each file.
TEST_F(GisTool, GeoJsonFilesAreInLongitudeAndLatitude) {
  const auto r = gis(with(with(kFiles, kSite), {"--format", "geojson", "--out", "geojson"}));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* layer : {"receptors", "sources", "contours", "max"}) {
    SCOPED_TRACE(layer);
    const char* const options[] = {"NATIVE_DATA=YES", nullptr};
    const Dataset ds = open(dir / "geojson" / (std::string(layer) + ".geojson"), options);
    ASSERT_TRUE(ds);
    ASSERT_EQ(ds->GetLayerCount(), 1);
    OGRLayer& l = *ds->GetLayer(0);
    EXPECT_EQ(epsgOf(l), 4326);
    const char* native = l.GetMetadataItem("NATIVE_DATA", "NATIVE_DATA");
    ASSERT_NE(native, nullptr);
    CPLJSONDocument doc;
    ASSERT_TRUE(doc.LoadMemory(std::string(native))) << native;
    const CPLJSONObject root = doc.GetRoot();
    EXPECT_EQ(root.GetString("program_version"), kv::programVersion());
    EXPECT_EQ(root.GetString("units"), "\u00b5g/m\u00b3");
    EXPECT_EQ(root.GetString("pollutant"), "sulfur dioxide (SO2)");
    EXPECT_EQ(root.GetString("title"),
              "FLAT TERRAIN: FOUR STACKS OF AN INDUSTRIAL SITE, ONE WEEK OF HOURLY WEATHER");
  }
  const Dataset ds = open(dir / "geojson" / "receptors.geojson");
  OGRLayer& l = *ds->GetLayer(0);
  EXPECT_EQ(static_cast<size_t>(l.GetFeatureCount()), deck.receptors.size());
  for (const auto& [name, x, y] :
       {std::tuple{"SCHOOL", 1.2, -0.8}, std::tuple{"HOSPITAL", -2.0, 1.5}}) {
    SCOPED_TRACE(name);
    const auto f = featureWhere(l, "name", name);
    ASSERT_TRUE(f);
    const OGRPoint* at = pointOf(*f);
    ASSERT_NE(at, nullptr);
    double lon = 0, lat = 0;
    projToWgs84(kEasting + 1000 * x, kNorthing + 1000 * y, lon, lat);
    // A millimetre: 1e-3 m over the metres of a degree of latitude and longitude here.
    constexpr double kMetresPerDegree = 111320;
    EXPECT_NEAR(at->getY(), lat, 1e-3 / kMetresPerDegree);
    EXPECT_NEAR(at->getX(), lon, 1e-3 / (kMetresPerDegree * std::cos(lat * M_PI / 180)));
  }
}

// The other formats: every layer there, in its system, with every feature.
TEST_F(GisTool, KmlShapefileAndFlatGeobuf) {
  const struct {
    const char* format;
    const char* out;
    std::vector<std::string> files;  // relative to the example's folder; one for all layers
    int epsg;
  } cases[] = {
      {"kml", "results.kml", {"results.kml"}, 4326},
      {"ESRI Shapefile",
       "shapefiles",
       {"shapefiles/receptors.shp", "shapefiles/sources.shp", "shapefiles/contours.shp",
        "shapefiles/max.shp"},
       32617},
      {"FlatGeobuf",
       "flatgeobuf",
       {"flatgeobuf/receptors.fgb", "flatgeobuf/sources.fgb", "flatgeobuf/contours.fgb",
        "flatgeobuf/max.fgb"},
       32617},
  };
  const Dataset gpkg = open(dir / "results.gpkg");
  ASSERT_TRUE(gpkg);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto r = gis(with(with(kFiles, kSite), {"--format", c.format, "--out", c.out}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, GIntBig> counts;
    for (const std::string& file : c.files) {
      const Dataset ds = open(dir / file);
      ASSERT_TRUE(ds) << file;
      for (int i = 0; i < ds->GetLayerCount(); ++i) {
        OGRLayer& l = *ds->GetLayer(i);
        EXPECT_EQ(epsgOf(l), c.epsg) << l.GetName();
        std::string name = l.GetName();
        // KML: each map of the contours is a folder of its own.
        if (name.rfind("Contours", 0) == 0) name = "contours";
        counts[name] += l.GetFeatureCount();
        if (std::string(c.format) == "kml" && name == "contours") {
          std::unique_ptr<OGRFeature> f(l.GetNextFeature());
          ASSERT_TRUE(f);
          ASSERT_NE(f->GetStyleString(), nullptr);
          EXPECT_NE(std::string(f->GetStyleString()).find("BRUSH(fc:#"), std::string::npos);
        }
      }
    }
    for (const char* layer : {"receptors", "sources", "contours", "max"}) {
      EXPECT_EQ(counts[layer], gpkg->GetLayerByName(layer)->GetFeatureCount()) << layer;
    }
  }
  // KML's legends: an image of each map's bands beside the file, where rsvg-convert is there.
  if (std::system("command -v rsvg-convert > /dev/null 2>&1") == 0) {
    for (int m = 1; m <= 3; ++m) {
      EXPECT_TRUE(fs::exists(dir / ("results-legend-" + std::to_string(m) + ".png"))) << m;
    }
  }
}

// A name or a title holding "]]>", which would end the CDATA section the KML driver puts it in:
// the file stays well-formed XML and reads back with the very names.
TEST_F(GisTool, KmlKeepsANameHoldingTheEndOfACdataSection) {
  std::string text = kvtest::readFile(dir / "deck.txt");
  const auto swap = [&](const std::string& from, const std::string& to) {
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
  };
  swap("FLAT TERRAIN: FOUR STACKS", "A ]]> <b>B: FOUR STACKS");
  swap("POWER UNIT 2", "PO]]>UNIT 2 ");
  kvtest::writeFile(dir / "cdata-deck.txt", text);
  const auto r = gis(
      with({"--deck", "cdata-deck.txt", "--hourly", "hourly.bin", "--out", "cdata.kml"}, kSite));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string check =
      "python3 -c \"import xml.dom.minidom,sys; xml.dom.minidom.parse(sys.argv[1])\" " +
      kvtest::shellQuote((dir / "cdata.kml").string());
  EXPECT_EQ(std::system(check.c_str()), 0) << "cdata.kml is not well-formed XML";
  const Dataset ds = open(dir / "cdata.kml");
  ASSERT_TRUE(ds);
  OGRLayer* sources = ds->GetLayerByName("sources");
  ASSERT_NE(sources, nullptr);
  EXPECT_TRUE(featureWhere(*sources, "Name", "PO]]>UNIT 2"));
  EXPECT_NE(kvtest::readFile(dir / "cdata.kml").find("A ]]]]><![CDATA[> <b>B: FOUR STACKS"),
            std::string::npos);
}

// The site from a run description: an origin by latitude and longitude lands where PROJ puts it,
// one by easting and northing (the system as a bare EPSG number) where the command line does.
TEST_F(GisTool, SiteFromTheRunDescription) {
  const struct {
    const char* site;
    bool latlon;
  } cases[] = {
      {"[site]\ncrs = \"EPSG:32617\"\norigin = { lat = 40.45, lon = -80.05 }\nunit = \"km\"\n",
       true},
      {"[site]\ncrs = 32617\nunit = \"km\"\n\n[site.origin]\neasting = 580500\nnorthing = "
       "4478000\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    kvtest::writeFile(dir / "run.toml", std::string("[run]\npollutant = \"SO2\"\n\n") + c.site);
    fs::remove(dir / "site.gpkg");
    const auto r = gis(with(kFiles, {"--site", "run.toml", "--out", "site.gpkg"}));
    ASSERT_EQ(r.status, 0) << r.err;
    double e0 = kEasting, n0 = kNorthing;
    if (c.latlon) projFromWgs84(-80.05, 40.45, e0, n0);
    const Dataset ds = open(dir / "site.gpkg");
    ASSERT_TRUE(ds);
    const auto f = featureWhere(*ds->GetLayerByName("receptors"), "name", "SCHOOL");
    ASSERT_TRUE(f);
    const OGRPoint* at = pointOf(*f);
    ASSERT_NE(at, nullptr);
    EXPECT_NEAR(at->getX(), e0 + 1200, 1e-3);
    EXPECT_NEAR(at->getY(), n0 - 800, 1e-3);
  }
}

TEST_F(GisTool, Refusals) {
  kvtest::writeFile(dir / "nocrs.toml", "[run]\npollutant = \"SO2\"\n\n[site]\nunit = \"km\"\n");
  kvtest::writeFile(dir / "bad.toml", "[site]\ncrs = \"EPSG:32617\n");
  kvtest::writeFile(dir / "latlon.toml",
                    "[site]\ncrs = \"EPSG:32617\"\norigin = { lat = 40.4, northing = 7 }\n");
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {kFiles, 2,
       "give the run description with its [site] (--site run.toml), or --crs EPSG:NNNN "
       "--origin EASTING NORTHING"},
      {with(kFiles, {"--site", "nocrs.toml"}), 1,
       "nocrs.toml:4:1: [site] names no coordinate system (crs): give crs and origin"},
      {with(kFiles, {"--site", "bad.toml"}), 1, "bad.toml:2:"},
      {with(kFiles, {"--site", "latlon.toml"}), 1,
       "latlon.toml:3:10: [site] origin: give easting and northing, or lat and lon"},
      {with(kFiles, {"--site", "missing.toml"}), 1, "cannot read the run description missing.toml"},
      {with(kFiles, {"--crs", "EPSG:32617"}), 2, "--crs needs --origin EASTING NORTHING"},
      {with(kFiles, {"--crs", "EPSG:4326", "--origin", "0", "0"}), 1,
       "--crs: 'EPSG:4326' is not a projected coordinate system"},
      {with(kFiles, {"--crs", "EPSG:999999", "--origin", "0", "0"}), 1,
       "--crs: PROJ does not know the coordinate system 'EPSG:999999'"},
      {with(with(kFiles, kSite), {"--unit", "m"}), 1,
       "--unit: the deck's length unit is km (its length factor 1), not 0.001 km"},
      {with(with(kFiles, kSite), {"--format", "nonsense"}), 2,
       "GDAL has no vector format nonsense"},
      {with(kFiles, {"--site", "nocrs.toml", "--crs", "EPSG:32617"}), 2, "not both"},
      {with(with(kFiles, kSite), {"--levels", "1,5,2"}), 2, "the contour levels must ascend"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const auto args = with(c.args, {"--out", "refused.gpkg"});
    const auto r = gis(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("kestravon-gis: ", 0), 0u) << r.err;
    // Nothing written, nothing left over.
    EXPECT_FALSE(fs::exists(dir / "refused.gpkg"));
    for (const auto& e : fs::directory_iterator(dir)) {
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
  }
}

TEST(SiteTable, CoordinateSystemDefinitions) {
  EXPECT_EQ(kvtool::crsDefinition("32617"), "EPSG:32617");
  EXPECT_EQ(kvtool::crsDefinition("EPSG:32617"), "EPSG:32617");
  EXPECT_EQ(kvtool::crsDefinition("+proj=utm +zone=17 +datum=WGS84"),
            "+proj=utm +zone=17 +datum=WGS84 +type=crs");
  EXPECT_EQ(kvtool::crsDefinition("+proj=utm +zone=17 +type=crs"), "+proj=utm +zone=17 +type=crs");
}

TEST(SiteTable, KeysAndTheirPlaces) {
  const fs::path d = kvtest::scratchDir("site-table");
  const fs::path p = d / "run.toml";
  kvtest::writeFile(p,
                    "[run]\nyear = 88\n\n[site]\ncrs = 32617\nunit = \"m\"\n"
                    "origin = { easting = 500000.5, northing = 4400000 }\n");
  auto s = kvtool::readSiteTable(p.string());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->crs, "32617");
  EXPECT_EQ(s->crsWhere, p.string() + ":5:7: [site] crs");
  EXPECT_TRUE(s->hasOrigin);
  EXPECT_FALSE(s->originLatLon);
  EXPECT_EQ(s->easting, 500000.5);
  EXPECT_EQ(s->northing, 4400000.0);
  EXPECT_EQ(s->kmPerUnit, 0.001);

  kvtest::writeFile(p, "[site]\nlength_to_km = 0.3048\norigin = { lat = -33.9, lon = 18.4 }\n");
  s = kvtool::readSiteTable(p.string());
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->crs.empty());
  EXPECT_TRUE(s->originLatLon);
  EXPECT_EQ(s->northing, -33.9);
  EXPECT_EQ(s->easting, 18.4);
  EXPECT_EQ(s->kmPerUnit, 0.3048);

  kvtest::writeFile(p, "[run]\nyear = 88\n");
  EXPECT_FALSE(kvtool::readSiteTable(p.string()));

  const struct {
    const char* text;
    const char* says;
  } bad[] = {
      {"[site]\ncrs = 1.5\n", ":2:7: [site] crs: an EPSG code"},
      {"[site]\nunit = \"ft\"\n", ":2:8: [site] unit: the deck's length unit is \"km\" or \"m\""},
      {"[site]\nunit = \"km\"\nlength_to_km = 1\n", ":3:16: [site] length_to_km: give unit or"},
      {"[site]\norigin = [1, 2]\n", ":2:10: [site] origin: must be a table"},
      {"[site]\norigin = { easting = 1, north = 2 }\n", ": [site] origin north: unknown key"},
      {"[site]\norigin = { easting = \"1\", northing = 2 }\n", "origin easting: must be a number"},
      {"site = 3\n", ":1:8: site must be a table"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    kvtest::writeFile(p, b.text);
    try {
      kvtool::readSiteTable(p.string());
      ADD_FAILURE() << "not refused";
    } catch (const kvtool::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
    }
  }
  fs::remove_all(d);
}

// The one frame both programs place a deck by: a point by latitude and longitude goes into deck
// coordinates where PROJ's own transform puts it, and comes back out as the same longitude and
// latitude, whichever way the system and the origin are written and in either length unit.
TEST(SiteFrame, DeckCoordinatesGoInAndOutThroughOneFrame) {
  double e0 = 0, n0 = 0, east = 0, north = 0;
  projFromWgs84(-80.05, 40.45, e0, n0);
  projFromWgs84(-80.0, 40.5, east, north);
  const struct {
    const char* crs;
    bool latLon;
    double metresPerUnit;
  } cases[] = {
      {"EPSG:32617", false, 1000},
      {"32617", true, 1000},
      {"+proj=utm +zone=17 +datum=WGS84 +units=m +no_defs", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crs);
    kvtool::SiteTable t;
    t.crs = c.crs;
    t.hasOrigin = true;
    t.originLatLon = c.latLon;
    t.easting = c.latLon ? -80.05 : e0;
    t.northing = c.latLon ? 40.45 : n0;
    const kvtool::SiteFrame f(t, c.metresPerUnit);
    EXPECT_NEAR(f.origin().x, e0, 1e-3);
    EXPECT_NEAR(f.origin().y, n0, 1e-3);
    const kvtool::Planar d = f.deckOfLatLon(40.5, -80.0, "the point");
    const double mm = 1e-3 / c.metresPerUnit;
    EXPECT_NEAR(d.x, (east - e0) / c.metresPerUnit, mm);
    EXPECT_NEAR(d.y, (north - n0) / c.metresPerUnit, mm);
    const kvtool::Planar ll = f.geographic(d.x, d.y);
    EXPECT_NEAR(ll.x, -80.0, 1e-8);  // a millimetre is about 1e-8 degrees
    EXPECT_NEAR(ll.y, 40.5, 1e-8);
    const kvtool::Planar en = f.projected(d.x, d.y);
    const kvtool::Planar back = f.deckOfProjected(en.x, en.y);
    EXPECT_NEAR(back.x, d.x, 1e-9);
    EXPECT_NEAR(back.y, d.y, 1e-9);
  }

  // A [site] as the reader leaves it: crs and origin (latitude and longitude when `lat` is set).
  auto site = [](const char* crs, bool origin, double lat = 0) {
    kvtool::SiteTable t;
    t.where = "run.toml:3:1: [site]";
    t.crs = crs;
    t.crsWhere = "run.toml:4:7: [site] crs";
    t.hasOrigin = origin;
    t.originLatLon = lat != 0;
    t.northing = lat;
    t.originWhere = "run.toml:5:10: [site] origin";
    return t;
  };
  const struct {
    kvtool::SiteTable table;
    const char* says;
  } refused[] = {
      {site("", true), "run.toml:5:10: [site] origin: needs [site] crs"},
      {site("EPSG:32617", false), "run.toml:3:1: [site]: a coordinate system needs its origin"},
      {site("EPSG:32617", true, 95), "run.toml:5:10: [site] origin: latitude must be from -90"},
      {site("EPSG:4326", true), "run.toml:4:7: [site] crs: 'EPSG:4326' is not a projected"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.says);
    try {
      const kvtool::SiteFrame f(r.table, 1000);
      ADD_FAILURE() << "not refused";
    } catch (const kvtool::ToolError& e) {
      EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
    }
  }
}

}  // namespace
