#include "common/Site.h"

#include <cpl_error.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "common/Tool.h"

namespace kvtool {

namespace {

std::string at(const std::string& path, const toml::source_region& r) {
  if (r.begin.line == 0) return path;  // a table made by a dotted key has no place of its own
  return path + ":" + std::to_string(r.begin.line) + ":" + std::to_string(r.begin.column);
}

// The number of a key: an integer or a float; absent is nothing.
std::optional<double> numberOf(const toml::table& t, std::string_view key,
                               const std::string& where) {
  const toml::node* n = t.get(key);
  if (!n) return std::nullopt;
  if (const auto* f = n->as_floating_point()) {
    if (!std::isfinite(f->get())) throw ToolError{where + ": must be a finite number"};
    return f->get();
  }
  if (const auto* i = n->as_integer()) return static_cast<double>(i->get());
  throw ToolError{where + ": must be a number"};
}

}  // namespace

std::string crsDefinition(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    return "EPSG:" + text;
  }
  if (text.find("+proj=") != std::string::npos && text.find("+type=crs") == std::string::npos) {
    return text + " +type=crs";
  }
  return text;
}

std::optional<SiteTable> readSiteTable(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw ToolError{"cannot read the run description " + path};
  std::ostringstream text;
  text << f.rdbuf();
  toml::table root;
  try {
    root = toml::parse(text.str(), std::string_view(path));
  } catch (const toml::parse_error& e) {
    throw ToolError{at(path, e.source()) + ": " + std::string(e.description())};
  }
  const toml::node* node = root.get("site");
  if (!node) return std::nullopt;
  const toml::table* site = node->as_table();
  if (!site) throw ToolError{at(path, node->source()) + ": site must be a table ([site])"};
  return siteTableOf(*site, path);
}

SiteTable siteTableOf(const toml::table& site, const std::string& path) {
  SiteTable s;
  s.where = at(path, site.source()) + ": [site]";
  auto whereOf = [&](const toml::node& n, std::string_view key) {
    return at(path, n.source()) + ": [site] " + std::string(key);
  };

  if (const toml::node* crs = site.get("crs")) {
    s.crsWhere = whereOf(*crs, "crs");
    if (const auto* t = crs->as_string()) {
      s.crs = t->get();
    } else if (const auto* i = crs->as_integer()) {
      s.crs = std::to_string(i->get());
    } else {
      throw ToolError{s.crsWhere + ": an EPSG code (\"EPSG:32633\" or 32633) or a PROJ string"};
    }
    if (s.crs.empty()) throw ToolError{s.crsWhere + ": is empty"};
  }

  if (const toml::node* o = site.get("origin")) {
    s.originWhere = whereOf(*o, "origin");
    const toml::table* t = o->as_table();
    if (!t) {
      throw ToolError{s.originWhere +
                      ": must be a table of easting and northing, or of lat and lon"};
    }
    for (const auto& [k, v] : *t) {
      if (k != "easting" && k != "northing" && k != "lat" && k != "lon") {
        throw ToolError{at(path, v.source()) + ": [site] origin " + std::string(k.str()) +
                        ": unknown key (easting and northing, or lat and lon)"};
      }
    }
    const auto e = numberOf(*t, "easting", s.originWhere + " easting");
    const auto n = numberOf(*t, "northing", s.originWhere + " northing");
    const auto lat = numberOf(*t, "lat", s.originWhere + " lat");
    const auto lon = numberOf(*t, "lon", s.originWhere + " lon");
    if (e && n && !lat && !lon) {
      s.easting = *e;
      s.northing = *n;
    } else if (lat && lon && !e && !n) {
      s.originLatLon = true;
      s.easting = *lon;
      s.northing = *lat;
    } else {
      throw ToolError{s.originWhere + ": give easting and northing, or lat and lon"};
    }
    s.hasOrigin = true;
  }

  const toml::node* unit = site.get("unit");
  const toml::node* factor = site.get("length_to_km");
  if (unit && factor) {
    throw ToolError{whereOf(*factor, "length_to_km") + ": give unit or length_to_km"};
  }
  if (unit) {
    s.unitWhere = whereOf(*unit, "unit");
    const auto* u = unit->as_string();
    if (u && u->get() == "km") {
      s.kmPerUnit = 1.0;
    } else if (u && u->get() == "m") {
      s.kmPerUnit = 0.001;
    } else {
      throw ToolError{s.unitWhere +
                      ": the deck's length unit is \"km\" or \"m\" (or give length_to_km, the "
                      "factor to km)"};
    }
  } else if (factor) {
    s.unitWhere = whereOf(*factor, "length_to_km");
    s.kmPerUnit = numberOf(site, "length_to_km", s.unitWhere);
  }
  return s;
}

namespace {

std::string gdalReason() {
  const std::string m = CPLGetLastErrorMsg();
  return m.empty() ? std::string() : " (" + m + ")";
}

// GDAL's messages are kept for the reason a system is refused, not printed.
struct QuietGdal {
  QuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietGdal() { CPLPopErrorHandler(); }
  QuietGdal(const QuietGdal&) = delete;
  QuietGdal& operator=(const QuietGdal&) = delete;
};

}  // namespace

SiteFrame::SiteFrame(const SiteTable& site, double metresPerUnit)
    : crs_(site.crs), metresPerUnit_(metresPerUnit) {
  if (site.crs.empty()) {
    throw ToolError{(site.hasOrigin ? site.originWhere : site.where) + ": needs [site] crs"};
  }
  const QuietGdal quiet;
  definition_ = crsDefinition(site.crs);
  // Only definitions in the text itself: a system read from a file or fetched from a network
  // address named by the input is refused.
  if (system_.SetFromUserInput(definition_.c_str(),
                               OGRSpatialReference::SET_FROM_USER_INPUT_LIMITATIONS) !=
      OGRERR_NONE) {
    throw ToolError{site.crsWhere + ": PROJ does not know the coordinate system '" + site.crs +
                    "'" + gdalReason()};
  }
  system_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  if (!system_.IsProjected()) {
    throw ToolError{site.crsWhere + ": '" + site.crs +
                    "' is not a projected coordinate system; the deck's offsets need easting "
                    "and northing in metres or feet (a UTM zone, a national grid)"};
  }
  systemUnit_ = system_.GetLinearUnits(nullptr);
  if (!(systemUnit_ > 0)) throw ToolError{site.crsWhere + ": the system has no length unit"};
  wgs84_.importFromEPSG(4326);
  wgs84_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  toWgs84_.reset(OGRCreateCoordinateTransformation(&system_, &wgs84_));
  std::unique_ptr<OGRSpatialReference> geographic(system_.CloneGeogCS());
  if (geographic) {
    geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    fromGeographic_.reset(OGRCreateCoordinateTransformation(geographic.get(), &system_));
  }
  if (!toWgs84_ || !fromGeographic_) {
    throw ToolError{site.crsWhere + ": PROJ cannot turn '" + site.crs +
                    "' into longitude and latitude" + gdalReason()};
  }

  if (!site.hasOrigin) {
    throw ToolError{site.where +
                    ": a coordinate system needs its origin, the point at x = 0, "
                    "y = 0 of the deck (origin = { easting = ..., northing = ... } "
                    "or { lat = ..., lon = ... })"};
  }
  origin_ = site.originLatLon ? projectedOfLatLon(site.northing, site.easting, site.originWhere)
                              : Planar{site.easting, site.northing};
  if (!std::isfinite(origin_.x) || !std::isfinite(origin_.y)) {
    throw ToolError{site.originWhere + ": the origin must be finite numbers"};
  }
  checkAreaOfUse(site.originWhere);
}

// An origin outside the region a system is made for is a slip (a zone or a sign wrong, easting
// and northing swapped): the positions placed from it would be distorted or meaningless.
void SiteFrame::checkAreaOfUse(const std::string& where) const {
  double west = 0, south = 0, east = 0, north = 0;
  const char* area = nullptr;  // its name, a long list of countries: not shown
  if (!system_.GetAreaOfUse(&west, &south, &east, &north, &area)) return;
  Planar g;
  try {
    g = geographic(0, 0);
  } catch (const ToolError& e) {
    throw ToolError{where + ": " + e.what()};
  }
  // An area across the antimeridian has its west edge east of its east edge.
  const bool inLon = west <= east ? g.x >= west && g.x <= east : g.x >= west || g.x <= east;
  if (inLon && g.y >= south && g.y <= north) return;
  char text[200];
  std::snprintf(text, sizeof text,
                "(lat %.4f, lon %.4f) lies outside %.4g to %.4g E, %.4g to %.4g N", g.y, g.x, west,
                east, south, north);
  throw ToolError{where + ": the origin " + text + ", where " + systemName() +
                  " is used: check the zone, the signs and the order of easting and northing"};
}

std::string SiteFrame::systemName() const {
  std::string s = system_.GetName() ? system_.GetName() : "unnamed system";
  const char* authority = system_.GetAuthorityName(nullptr);
  const char* code = system_.GetAuthorityCode(nullptr);
  if (authority && code) s += std::string(" (") + authority + ":" + code + ")";
  return s;
}

Planar SiteFrame::projected(double x, double y) const {
  const double k = metresPerUnit_ / systemUnit_;
  return {origin_.x + x * k, origin_.y + y * k};
}

Planar SiteFrame::geographic(double x, double y) const {
  const QuietGdal quiet;
  Planar p = projected(x, y);
  if (!toWgs84_->Transform(1, &p.x, &p.y) || !std::isfinite(p.x) || !std::isfinite(p.y)) {
    throw ToolError{"the point x = " + shortest(x) + ", y = " + shortest(y) +
                    " of the deck has no longitude and latitude" + gdalReason()};
  }
  return p;
}

Planar SiteFrame::deckOfProjected(double easting, double northing) const {
  const double k = systemUnit_ / metresPerUnit_;
  return {(easting - origin_.x) * k, (northing - origin_.y) * k};
}

Planar SiteFrame::deckOfLatLon(double lat, double lon, const std::string& where) const {
  const Planar p = projectedOfLatLon(lat, lon, where);
  return deckOfProjected(p.x, p.y);
}

Planar SiteFrame::projectedOfLatLon(double lat, double lon, const std::string& where) const {
  if (!(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 360)) {
    throw ToolError{where + ": latitude must be from -90 to 90 and longitude from -360 to 360"};
  }
  const QuietGdal quiet;
  double x = lon, y = lat;
  if (!fromGeographic_->Transform(1, &x, &y) || !std::isfinite(x) || !std::isfinite(y)) {
    throw ToolError{where + ": latitude " + shortest(lat) + ", longitude " + shortest(lon) +
                    " has no easting and northing in " + crs_};
  }
  return {x, y};
}

}  // namespace kvtool
