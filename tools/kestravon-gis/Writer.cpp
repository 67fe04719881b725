#include "Writer.h"

#include <cpl_error.h>
#include <cpl_json.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "common/MapSvg.h"
#include "common/Outputs.h"
#include "common/TableText.h"
#include "common/Tool.h"

namespace kvgis {

namespace fs = std::filesystem;
using kvtool::ToolError;

namespace {

std::string gdalReason() {
  const std::string m = CPLGetLastErrorMsg();
  return m.empty() ? std::string() : ": " + m;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool kml(const std::string& driver) {
  return driver == "LIBKML" || driver == "KML";
}

// Formats that hold longitude and latitude only.
bool geographicOnly(const std::string& driver) {
  return kml(driver) || driver == "GeoJSON" || driver == "GeoJSONSeq" || driver == "GPX";
}

// GDAL's options list, kept and freed as one value.
class Options {
 public:
  Options() = default;
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  ~Options() { CSLDestroy(list_); }
  void set(const char* key, const std::string& value) {
    list_ = CSLSetNameValue(list_, key, value.c_str());
  }
  char** get() const { return list_; }

 private:
  char** list_ = nullptr;
};

struct DatasetCloser {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

Dataset create(GDALDriver* driver, const fs::path& path, const Options& options) {
  CPLErrorReset();
  Dataset d(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, options.get()));
  if (!d) throw ToolError{"cannot create " + path.string() + gdalReason()};
  return d;
}

// Closes the dataset, so that everything is on disk, and says whether GDAL reported a fault.
void close(Dataset& d, const std::string& what) {
  CPLErrorReset();
  d.reset();
  if (CPLGetLastErrorType() >= CE_Failure) throw ToolError{"cannot write " + what + gdalReason()};
}

// The KML driver puts a text with a markup character in a CDATA section as it is, so that a
// "]]>" in it would end the section early (and a text that holds "<![CDATA[" it escapes instead).
// Such a text goes to the driver with a mark in place of each "]]>", which holds a markup
// character so that the text always goes in a CDATA section; once the file is written, each mark
// becomes the end of that section and the start of the next around the ">" (or, escaped, "]]&gt;").
constexpr std::string_view kCdataEndMark = "&KESTRAVON-CDATA-END&";

std::string kmlText(const std::string& s) {
  std::string o;
  size_t at = 0;
  for (size_t k; (k = s.find("]]>", at)) != std::string::npos; at = k + 3) {
    o += s.substr(at, k - at);
    o += kCdataEndMark;
  }
  return o + s.substr(at);
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t k = 0; (k = text.find(from, k)) != std::string::npos; k += to.size()) {
    text.replace(k, from.size(), to);
  }
}

// The marks of kmlText in the written file, in place.
void endCdataMarks(const fs::path& kmlFile) {
  std::string text = kvtool::readAll(kmlFile.string());
  if (text.find("KESTRAVON-CDATA-END") == std::string::npos) return;
  replaceAll(text, kCdataEndMark, "]]]]><![CDATA[>");
  replaceAll(text, "&amp;KESTRAVON-CDATA-END&amp;", "]]&gt;");
  std::FILE* f = std::fopen(kmlFile.c_str(), "wb");
  const bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f == nullptr || std::fclose(f) != 0 || !ok) {
    throw ToolError{"cannot write " + kmlFile.string() + " in the scratch folder"};
  }
}

std::string htmlEscape(const std::string& s) {
  return kvtool::xmlEscape(s);
}

// The run's metadata as the lines of a KML description.
std::string metadataHtml(const RunMetadata& meta, const kvtool::SiteFrame& frame) {
  std::string o = "<p><b>" + htmlEscape(meta.title) + "</b></p><table>";
  auto row = [&](const std::string& k, const std::string& v) {
    o += "<tr><td>" + htmlEscape(k) + "</td><td>" + htmlEscape(v) + "</td></tr>";
  };
  row("pollutant", meta.pollutant);
  row("units", meta.units);
  row("statistics from", meta.basis);
  row("site", frame.systemName());
  row("program", "KESTRAVON " + meta.version);
  return o + "</table>";
}

struct Band {
  std::string colour, name;
};

// The bands of one map of a contours layer, lowest first.
std::vector<Band> bandsOf(const Layer& l, size_t group) {
  std::vector<Band> b;
  for (const Feature& f : l.features) {
    if (f.group == group) b.push_back({f.colour, std::get<std::string>(f.values[0])});
  }
  return b;
}

std::string legendHtml(const std::vector<Band>& bands) {
  std::string o = "<table>";
  for (auto it = bands.rbegin(); it != bands.rend(); ++it) {
    o += "<tr><td style=\"background:" + it->colour + ";width:2em\">&#160;</td><td>" +
         htmlEscape(it->name) + "</td></tr>";
  }
  return o + "</table>";
}

// The legend of a map as an image for Google Earth's screen overlay: a box of each band's
// colour with its values, highest first.
std::string legendSvg(const std::string& title, const std::vector<Band>& bands) {
  const int rowHeight = 22, width = 300;
  const int height = 40 + rowHeight * static_cast<int>(bands.size()) + 8;
  std::string o =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "
      "xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
      std::to_string(width) + "\" height=\"" + std::to_string(height) +
      "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
  o += "<rect x=\"0.5\" y=\"0.5\" width=\"" + std::to_string(width - 1) + "\" height=\"" +
       std::to_string(height - 1) + "\" fill=\"white\" fill-opacity=\"0.9\" stroke=\"#555\"/>\n";
  o += "<text x=\"10\" y=\"24\" font-size=\"14\" font-weight=\"bold\">" + kvtool::xmlEscape(title) +
       "</text>\n";
  int y = 36;
  for (auto it = bands.rbegin(); it != bands.rend(); ++it, y += rowHeight) {
    o += "<rect x=\"10\" y=\"" + std::to_string(y) + "\" width=\"28\" height=\"16\" fill=\"" +
         it->colour + "\" stroke=\"#333\"/>\n";
    o += "<text x=\"46\" y=\"" + std::to_string(y + 13) + "\" font-size=\"13\">" +
         kvtool::xmlEscape(it->name) + "</text>\n";
  }
  return o + "</svg>\n";
}

OGRFieldType typeOf(FieldKind k) {
  switch (k) {
    case FieldKind::kInteger:
      return OFTInteger;
    case FieldKind::kReal:
      return OFTReal;
    case FieldKind::kText:
      break;
  }
  return OFTString;
}

OGRwkbGeometryType geometryOf(Shape s) {
  switch (s) {
    case Shape::kPoint:
      return wkbPoint;
    case Shape::kPolygons:
      return wkbMultiPolygon;
    case Shape::kNone:
      break;
  }
  return wkbNone;
}

class Placer {
 public:
  Placer(const kvtool::SiteFrame& frame, bool geographic)
      : frame_(frame), geographic_(geographic) {}
  kvtool::Planar at(const kvtool::Point& p) const {
    return geographic_ ? frame_.geographic(p.x, p.y) : frame_.projected(p.x, p.y);
  }
  OGRLinearRing ring(const kvtool::Ring& r) const {
    OGRLinearRing o;
    for (const kvtool::Point& p : r) {
      const kvtool::Planar q = at(p);
      o.addPoint(q.x, q.y);
    }
    o.closeRings();
    return o;
  }

 private:
  const kvtool::SiteFrame& frame_;
  bool geographic_;
};

std::unique_ptr<OGRGeometry> geometry(const Feature& f, Shape shape, const Placer& place) {
  if (shape == Shape::kPoint) {
    const kvtool::Planar p = place.at(f.at);
    return std::make_unique<OGRPoint>(p.x, p.y);
  }
  auto multi = std::make_unique<OGRMultiPolygon>();
  for (const kvtool::Polygon& poly : f.polygons) {
    OGRPolygon p;
    OGRLinearRing outer = place.ring(poly.outer);
    p.addRing(&outer);
    for (const kvtool::Ring& h : poly.holes) {
      OGRLinearRing hole = place.ring(h);
      p.addRing(&hole);
    }
    multi->addGeometry(&p);
  }
  return multi;
}

struct LayerPlan {
  const Layer* layer = nullptr;
  std::string name;     // the layer's name in the file
  std::string display;  // KML folder name
  bool hasGroup = false;
  size_t group = 0;  // a contours layer's map, for KML
  bool hidden = false;
  std::string legendImage;  // file name of the legend beside the KML
};

void writeLayer(GDALDataset& ds, const LayerPlan& plan, const std::string& driver,
                const kvtool::SiteFrame& frame, const RunMetadata& meta, const std::string& what) {
  const Layer& l = *plan.layer;
  const bool geographic = geographicOnly(driver);
  const OGRSpatialReference* srs = l.shape == Shape::kNone ? nullptr
                                   : geographic            ? &frame.wgs84()
                                                           : &frame.system();
  Options opt;
  if (driver == "GPKG") {
    opt.set("IDENTIFIER", l.name + ": " + meta.title);
    opt.set("DESCRIPTION", l.description);
  } else if (driver == "GeoJSON") {
    opt.set("RFC7946", "YES");
    // Nine decimals of a degree: a tenth of a millimetre.
    opt.set("COORDINATE_PRECISION", "9");
    opt.set("DESCRIPTION", l.description);
    CPLJSONObject native;
    for (const auto& [k, v] : meta.items()) native.Add(lower(k), v);
    native.Add("site_crs", frame.systemName());
    opt.set("NATIVE_DATA", native.Format(CPLJSONObject::PrettyFormat::Plain));
    opt.set("NATIVE_MEDIA_TYPE", "application/vnd.geo+json");
  } else if (driver == "LIBKML") {
    opt.set("NAME", kmlText(plan.display));
    std::string html = "<p>" + htmlEscape(l.description) + "</p>";
    if (plan.hasGroup) html += legendHtml(bandsOf(l, plan.group));
    opt.set("DESCRIPTION", html + metadataHtml(meta, frame));
    if (plan.hidden) opt.set("VISIBILITY", "0");
    if (!plan.legendImage.empty()) {
      opt.set("SO_HREF", plan.legendImage);
      opt.set("SO_NAME", "Legend: " + plan.display);
      opt.set("SO_OVERLAY_X", "0");
      opt.set("SO_OVERLAY_Y", "1");
      opt.set("SO_OVERLAY_XUNITS", "fraction");
      opt.set("SO_OVERLAY_YUNITS", "fraction");
      opt.set("SO_SCREEN_X", "0.02");
      opt.set("SO_SCREEN_Y", "0.98");
    }
  }
  CPLErrorReset();
  // GDAL takes its own copy of the system (older versions ask for it without const).
  OGRLayer* layer = ds.CreateLayer(plan.name.c_str(), const_cast<OGRSpatialReference*>(srs),
                                   geometryOf(l.shape), opt.get());
  if (!layer)
    throw ToolError{"cannot create the layer " + plan.name + " in " + what + gdalReason()};
  for (const Field& f : l.fields) {
    OGRFieldDefn d(f.name.c_str(), typeOf(f.kind));
    d.SetAlternativeName(f.alias.c_str());
    if (layer->CreateField(&d) != OGRERR_NONE) {
      throw ToolError{"cannot create the field " + f.name + " of the layer " + plan.name + " in " +
                      what + gdalReason()};
    }
  }
  for (const auto& [k, v] : meta.items()) layer->SetMetadataItem(k.c_str(), v.c_str());
  layer->SetMetadataItem("SITE_CRS", frame.systemName().c_str());
  layer->SetMetadataItem(
      "SITE_ORIGIN",
      (kvtool::shortest(frame.origin().x) + " " + kvtool::shortest(frame.origin().y)).c_str());
  layer->SetMetadataItem("DECK_METRES_PER_UNIT", kvtool::shortest(frame.metresPerUnit()).c_str());

  const Placer place(frame, geographic);
  const OGRFeatureDefn* defn = layer->GetLayerDefn();
  // A layer of the file may order or name its fields otherwise than asked (a driver's own
  // fields first): each value goes to its field by name.
  std::vector<int> index;
  for (const Field& f : l.fields) index.push_back(defn->GetFieldIndex(f.name.c_str()));
  for (const Feature& f : l.features) {
    if (plan.hasGroup && f.group != plan.group) continue;
    OGRFeature o(layer->GetLayerDefn());
    for (size_t i = 0; i < f.values.size(); ++i) {
      const int k = index[i];
      if (k < 0) continue;
      const Value& v = f.values[i];
      if (std::holds_alternative<int64_t>(v)) {
        o.SetField(k, static_cast<int>(std::get<int64_t>(v)));
      } else if (std::holds_alternative<double>(v)) {
        o.SetField(k, std::get<double>(v));
      } else if (std::holds_alternative<std::string>(v)) {
        const std::string& text = std::get<std::string>(v);
        o.SetField(k, (driver == "LIBKML" ? kmlText(text) : text).c_str());
      } else {
        o.SetFieldNull(k);
      }
    }
    if (l.shape != Shape::kNone) o.SetGeometryDirectly(geometry(f, l.shape, place).release());
    if (!f.colour.empty()) {
      o.SetStyleString(("BRUSH(fc:" + f.colour + "b4);PEN(c:#303030,w:1px)").c_str());
    }
    CPLErrorReset();
    if (layer->CreateFeature(&o) != OGRERR_NONE) {
      throw ToolError{"cannot write a feature of the layer " + plan.name + " in " + what +
                      gdalReason()};
    }
  }
}

// A private scratch folder where GDAL makes the files, removed with what is left in it on every
// way out; each file made there is copied into place by the writer of every output.
class Staging {
 public:
  Staging() {
    std::error_code e;
    std::string name = (fs::temp_directory_path(e) / "kestravon-gis-XXXXXX").string();
    if (e || ::mkdtemp(name.data()) == nullptr) {
      throw ToolError{"cannot create a scratch folder for the layers: " +
                      std::string(std::strerror(errno))};
    }
    dir_ = name;
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    std::error_code e;
    fs::remove_all(dir_, e);
  }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

void moveInto(const fs::path& from, const fs::path& to) {
  kvtool::copyIntoOutput(from.string(), to.string());
}

}  // namespace

std::string driverFor(const std::string& format, const std::string& out) {
  std::string name;
  const std::string f = lower(format);
  if (f.empty()) {
    const std::string ext = lower(fs::path(out).extension().string());
    if (ext == ".gpkg") {
      name = "GPKG";
    } else if (ext == ".kml") {
      name = "LIBKML";
    } else {
      throw kvtool::UsageError{"cannot tell the format from the name " + out +
                               ": give --format (gpkg, kml, geojson, or a GDAL vector driver "
                               "such as \"ESRI Shapefile\" or FlatGeobuf)"};
    }
  } else if (f == "gpkg" || f == "geopackage") {
    name = "GPKG";
  } else if (f == "geojson" || f == "json") {
    name = "GeoJSON";
  } else if (f == "kml" || f == "libkml") {
    name = "LIBKML";
  } else if (f == "shapefile" || f == "shp" || f == "esri shapefile") {
    name = "ESRI Shapefile";
  } else if (f == "flatgeobuf" || f == "fgb") {
    name = "FlatGeobuf";
  } else {
    name = format;
  }
  GDALAllRegister();
  GDALDriverManager* m = GetGDALDriverManager();
  if (name == "LIBKML" && !m->GetDriverByName("LIBKML")) name = "KML";
  GDALDriver* d = m->GetDriverByName(name.c_str());
  if (!d || !d->GetMetadataItem(GDAL_DCAP_VECTOR) || !d->GetMetadataItem(GDAL_DCAP_CREATE)) {
    throw kvtool::UsageError{"GDAL has no vector format " + format +
                             " that it can write (ogrinfo --formats lists them, \"rw\")"};
  }
  return d->GetDescription();
}

bool oneFile(const std::string& driver) {
  return driver == "GPKG" || kml(driver);
}

namespace {

// What one writing of the layers goes by: the driver, the site, the run and where it all goes.
struct LayerOutput {
  GDALDriver* driver;
  const std::string& driverName;
  const kvtool::SiteFrame& frame;
  const RunMetadata& meta;
  const std::string& out;
  fs::path target;
  const Staging& staging;
};

// What goes where: in KML each map of the contours is a folder of its own (they overlap), the
// first one shown; the run table, which has no place on the map, only in the GeoPackage.
std::vector<LayerPlan> planLayers(const std::vector<Layer>& layers, const std::string& driverName) {
  std::vector<LayerPlan> plans;
  for (const Layer& l : layers) {
    if (l.shape == Shape::kNone && driverName != "GPKG") continue;
    if (kml(driverName) && !l.groups.empty()) {
      for (size_t g = 0; g < l.groups.size(); ++g) {
        LayerPlan p;
        p.layer = &l;
        p.name = l.name + " " + std::to_string(g + 1);
        p.display = "Contours: " + l.groups[g];
        p.hasGroup = true;
        p.group = g;
        p.hidden = g > 0;
        plans.push_back(p);
      }
    } else {
      LayerPlan p;
      p.layer = &l;
      p.name = p.display = l.name;
      plans.push_back(p);
    }
  }
  return plans;
}

// KML: a legend image of each map beside the file, where rsvg-convert can draw one.
void drawLegendImages(std::vector<LayerPlan>& plans, const LayerOutput& o,
                      std::vector<std::string>& notes) {
  for (LayerPlan& p : plans) {
    if (!p.hasGroup) continue;
    const std::string stem = o.target.stem().string() + "-legend-" + std::to_string(p.group + 1);
    const std::string svg =
        legendSvg(p.layer->groups[p.group] + ", " + o.meta.units, bandsOf(*p.layer, p.group));
    std::string why;
    if (kvtool::renderPng(svg, (o.staging.dir() / (stem + ".png")).string(), why)) {
      p.legendImage = stem + ".png";
    } else {
      notes.push_back("the legend images of the KML are not drawn (" + why +
                      "); the bands' colours are in each folder's description");
    }
  }
}

// Every layer in one file (a GeoPackage or a KML document).
void writeOneFile(const std::vector<LayerPlan>& plans, const LayerOutput& o) {
  const std::string& driverName = o.driverName;
  // Named by its format in the scratch folder, whatever the output's name (a device, a link).
  const fs::path file = o.staging.dir() / (driverName == "GPKG" ? "layers.gpkg" : "layers.kml");
  Options opt;
  if (driverName == "LIBKML") {
    opt.set("NAME", kmlText(o.meta.title));
    opt.set("DESCRIPTION", metadataHtml(o.meta, o.frame));
  }
  Dataset ds = create(o.driver, file, opt);
  const bool transaction = ds->TestCapability(ODsCTransactions) != 0;
  if (transaction) ds->StartTransaction();
  for (const LayerPlan& p : plans) writeLayer(*ds, p, driverName, o.frame, o.meta, o.out);
  if (transaction && ds->CommitTransaction() != OGRERR_NONE) {
    throw ToolError{"cannot write " + o.out + gdalReason()};
  }
  if (driverName == "GPKG") {
    for (const auto& [k, v] : o.meta.items()) ds->SetMetadataItem(k.c_str(), v.c_str());
  }
  close(ds, o.out);
  if (kml(driverName)) endCdataMarks(file);
  // The legend images first, then the file that refers to them.
  for (const auto& e : fs::directory_iterator(o.staging.dir())) {
    if (e.path() != file) moveInto(e.path(), o.target.parent_path() / e.path().filename());
  }
  moveInto(file, o.target);
}

// The driver's extension; for GeoJSON the one that says what the file is.
std::string layerExtension(GDALDriver* driver) {
  const char* ext = driver->GetMetadataItem(GDAL_DMD_EXTENSION);
  const char* exts = driver->GetMetadataItem(GDAL_DMD_EXTENSIONS);
  const std::string all = exts ? std::string(" ") + exts + " " : "";
  std::string extension = ext ? ext : "";
  if (all.find(" geojson ") != std::string::npos) {
    extension = "geojson";
  } else if (extension.empty() && !all.empty()) {
    extension = all.substr(1, all.find(' ', 1) - 1);
  }
  return extension;
}

// One file per layer in the folder `out`.
void writeLayerFiles(const std::vector<LayerPlan>& plans, const LayerOutput& o) {
  const std::string extension = layerExtension(o.driver);
  for (const LayerPlan& p : plans) {
    const fs::path file = o.staging.dir() / (p.name + (extension.empty() ? "" : "." + extension));
    Dataset ds = create(o.driver, file, Options());
    writeLayer(*ds, p, o.driverName, o.frame, o.meta, file.filename().string());
    close(ds, (o.target / file.filename()).string());
  }
  std::error_code e;
  fs::create_directories(o.target, e);
  if (e || !fs::is_directory(o.target)) {
    throw ToolError{"cannot create the folder " + o.out + (e ? ": " + e.message() : "")};
  }
  for (const auto& f : fs::directory_iterator(o.staging.dir())) {
    moveInto(f.path(), o.target / f.path().filename());
  }
}

}  // namespace

void writeLayers(const std::vector<Layer>& layers, const kvtool::SiteFrame& frame,
                 const RunMetadata& meta, const std::string& driverName, const std::string& out,
                 std::vector<std::string>& notes) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName.c_str());
  if (!driver) throw ToolError{"GDAL has no driver " + driverName};
  const Staging staging;
  const LayerOutput o{driver, driverName, frame, meta, out, fs::path(out), staging};
  std::vector<LayerPlan> plans = planLayers(layers, driverName);
  if (kml(driverName)) drawLegendImages(plans, o, notes);
  if (oneFile(driverName)) {
    writeOneFile(plans, o);
  } else {
    writeLayerFiles(plans, o);
  }
}

}  // namespace kvgis
