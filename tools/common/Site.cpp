#include "common/Site.h"

#include <toml++/toml.h>

#include <fstream>
#include <sstream>
#include <string_view>

#include "common/Tool.h"

namespace kvtool {

namespace {

std::string at(const std::string& path, const toml::source_region& r) {
  return path + ":" + std::to_string(r.begin.line) + ":" + std::to_string(r.begin.column);
}

// The number of a key: an integer or a float; absent is nothing.
std::optional<double> numberOf(const toml::table& t, std::string_view key,
                               const std::string& where) {
  const toml::node* n = t.get(key);
  if (!n) return std::nullopt;
  if (const auto* f = n->as_floating_point()) return f->get();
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
  SiteTable s;
  s.where = at(path, site->source()) + ": [site]";
  auto whereOf = [&](const toml::node& n, std::string_view key) {
    return at(path, n.source()) + ": [site] " + std::string(key);
  };

  if (const toml::node* crs = site->get("crs")) {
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

  if (const toml::node* o = site->get("origin")) {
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

  const toml::node* unit = site->get("unit");
  const toml::node* factor = site->get("length_to_km");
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
    s.kmPerUnit = numberOf(*site, "length_to_km", s.unitWhere);
  }
  return s;
}

}  // namespace kvtool
