#include "Frame.h"

#include <cpl_error.h>

#include <cmath>

#include "common/DesignValues.h"
#include "common/Tool.h"

namespace kvgis {

namespace {

using kvtool::ToolError;

std::string gdalReason() {
  const std::string m = CPLGetLastErrorMsg();
  return m.empty() ? std::string() : " (" + m + ")";
}

}  // namespace

Frame::Frame(const kvtool::SiteTable& site, const kvtool::RunDeck& deck) {
  CPLErrorReset();
  // Only definitions in the text itself: a system read from a file or fetched from a network
  // address named by the input is refused.
  if (site.crs.empty() ||
      system_.SetFromUserInput(kvtool::crsDefinition(site.crs).c_str(),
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
  if (!toWgs84_) {
    throw ToolError{site.crsWhere + ": PROJ cannot turn '" + site.crs +
                    "' into longitude and latitude" + gdalReason()};
  }

  // The deck's unit: its length factor (km per unit) decides; the site's unit is a check.
  const std::string unit = deck.lengthUnit();
  metresPerUnit_ = unit == "km"  ? 1000.0
                   : unit == "m" ? 1.0
                                 : static_cast<double>(deck.FACT) * 1000.0;
  if (site.kmPerUnit) {
    const double k = *site.kmPerUnit;
    if (!(k > 0) || std::fabs(k - static_cast<double>(deck.FACT)) > 1e-6 * k) {
      throw ToolError{site.unitWhere + ": the deck's length unit is " +
                      (unit == "user units" ? kvtool::shortest(deck.FACT) + " km" : unit) +
                      " (its length factor " + kvtool::shortest(deck.FACT) + "), not " +
                      kvtool::shortest(k) + " km"};
    }
    metresPerUnit_ = k * 1000.0;
  }

  if (!site.hasOrigin) {
    throw ToolError{site.where +
                    ": a coordinate system needs its origin, the point at x = 0, "
                    "y = 0 of the deck (origin = { easting = ..., northing = ... } "
                    "or { lat = ..., lon = ... })"};
  }
  origin_ = {site.easting, site.northing};
  if (site.originLatLon) {
    const double lat = site.northing, lon = site.easting;
    if (!(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 360)) {
      throw ToolError{site.originWhere +
                      ": latitude must be from -90 to 90 and longitude from -360 to 360"};
    }
    std::unique_ptr<OGRSpatialReference> geographic(system_.CloneGeogCS());
    geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> t(
        OGRCreateCoordinateTransformation(geographic.get(), &system_));
    double x = lon, y = lat;
    if (!t || !t->Transform(1, &x, &y) || !std::isfinite(x) || !std::isfinite(y)) {
      throw ToolError{site.originWhere + ": latitude " + kvtool::shortest(lat) + ", longitude " +
                      kvtool::shortest(lon) + " has no easting and northing in " + site.crs};
    }
    origin_ = {x, y};
  }
  if (!std::isfinite(origin_.x) || !std::isfinite(origin_.y)) {
    throw ToolError{site.originWhere + ": the origin must be finite numbers"};
  }
}

std::string Frame::systemName() const {
  std::string s = system_.GetName() ? system_.GetName() : "unnamed system";
  const char* authority = system_.GetAuthorityName(nullptr);
  const char* code = system_.GetAuthorityCode(nullptr);
  if (authority && code) s += std::string(" (") + authority + ":" + code + ")";
  return s;
}

Planar Frame::projected(double x, double y) const {
  const double k = metresPerUnit_ / systemUnit_;
  return {origin_.x + x * k, origin_.y + y * k};
}

Planar Frame::geographic(double x, double y) const {
  Planar p = projected(x, y);
  if (!toWgs84_->Transform(1, &p.x, &p.y) || !std::isfinite(p.x) || !std::isfinite(p.y)) {
    throw ToolError{"the point x = " + kvtool::shortest(x) + ", y = " + kvtool::shortest(y) +
                    " of the deck has no longitude and latitude" + gdalReason()};
  }
  return p;
}

}  // namespace kvgis
