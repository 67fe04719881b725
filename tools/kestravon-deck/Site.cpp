#include "Site.h"

#include <proj.h>

#include <cmath>

#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

struct Site::Proj {
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* crs = nullptr;
  PJ* fromGeographic = nullptr;  // (lon, lat) on the system's datum to (easting, northing)

  Proj() { proj_log_level(ctx, PJ_LOG_NONE); }
  ~Proj() {
    if (fromGeographic) proj_destroy(fromGeographic);
    if (crs) proj_destroy(crs);
    proj_context_destroy(ctx);
  }
  Proj(const Proj&) = delete;
  Proj& operator=(const Proj&) = delete;

  std::string reason() const {
    const int e = proj_context_errno(ctx);
    return e ? std::string(" (") + proj_context_errno_string(ctx, e) + ")" : std::string();
  }
};

namespace {

// PROJ strings name a system only with +type=crs; the bare form is how people write them.
std::string systemDefinition(const std::string& text) {
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    return "EPSG:" + text;
  }
  if (text.find("+proj=") != std::string::npos && text.find("+type=crs") == std::string::npos) {
    return text + " +type=crs";
  }
  return text;
}

}  // namespace

Site::Site(double metresPerUnit) : deckUnit_(metresPerUnit) {}
Site::~Site() = default;
Site::Site(Site&&) noexcept = default;
Site& Site::operator=(Site&&) noexcept = default;

bool Site::hasSystem() const {
  return proj_ != nullptr;
}

void Site::setSystem(const std::string& text, const std::string& where) {
  auto p = std::make_unique<Proj>();
  const std::string def = systemDefinition(text);
  p->crs = proj_create(p->ctx, def.c_str());
  if (!p->crs) {
    throw ToolError{where + ": PROJ does not know the coordinate system '" + text + "'" +
                    p->reason()};
  }
  PJ* projected = p->crs;
  PJ* base = nullptr;
  if (proj_get_type(p->crs) == PJ_TYPE_BOUND_CRS)
    projected = base = proj_get_source_crs(p->ctx, p->crs);
  const bool isProjected = projected && proj_get_type(projected) == PJ_TYPE_PROJECTED_CRS;
  double factor = 0;
  if (isProjected) {
    PJ* cs = proj_crs_get_coordinate_system(p->ctx, projected);
    if (cs) {
      proj_cs_get_axis_info(p->ctx, cs, 0, nullptr, nullptr, nullptr, &factor, nullptr, nullptr,
                            nullptr);
      proj_destroy(cs);
    }
  }
  PJ* geographic = isProjected ? proj_crs_get_geodetic_crs(p->ctx, p->crs) : nullptr;
  if (base) proj_destroy(base);
  if (!isProjected || !(factor > 0) || !geographic) {
    if (geographic) proj_destroy(geographic);
    throw ToolError{where + ": '" + text + "' is not a projected coordinate system; the deck " +
                    "needs easting and northing in metres or feet (a UTM zone, a national grid)"};
  }
  PJ* t = proj_create_crs_to_crs_from_pj(p->ctx, geographic, p->crs, nullptr, nullptr);
  proj_destroy(geographic);
  if (t) {
    p->fromGeographic = proj_normalize_for_visualization(p->ctx, t);
    proj_destroy(t);
  }
  if (!p->fromGeographic) {
    throw ToolError{where + ": PROJ cannot convert latitude and longitude into '" + text + "'" +
                    p->reason()};
  }
  definition_ = def;
  systemUnit_ = factor;
  proj_ = std::move(p);
}

void Site::setOriginProjected(double easting, double northing) {
  origin_ = {easting, northing};
  hasOrigin_ = true;
}

void Site::setOriginLatLon(double lat, double lon, const std::string& where) {
  const Planar p = projectedOfLatLon(lat, lon, where);
  setOriginProjected(p.x, p.y);
}

Planar Site::projectedOfLatLon(double lat, double lon, const std::string& where) const {
  if (!proj_) throw ToolError{where + ": latitude and longitude need [site] crs"};
  if (!(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 360)) {
    throw ToolError{where + ": latitude must be from -90 to 90 and longitude from -360 to 360"};
  }
  proj_errno_reset(proj_->fromGeographic);
  const PJ_COORD c = proj_trans(proj_->fromGeographic, PJ_FWD, proj_coord(lon, lat, 0, 0));
  if (proj_errno(proj_->fromGeographic) != 0 || !std::isfinite(c.xy.x) || !std::isfinite(c.xy.y) ||
      c.xy.x == HUGE_VAL) {
    throw ToolError{where + ": latitude " + kvtool::realText(static_cast<float>(lat)) +
                    ", longitude " + kvtool::realText(static_cast<float>(lon)) +
                    " has no easting and northing in " + definition_};
  }
  return {c.xy.x, c.xy.y};
}

Planar Site::fromProjected(double easting, double northing) const {
  const double k = systemUnit_ / deckUnit_;
  return {(easting - origin_.x) * k, (northing - origin_.y) * k};
}

Planar Site::fromLatLon(double lat, double lon, const std::string& where) const {
  const Planar p = projectedOfLatLon(lat, lon, where);
  return fromProjected(p.x, p.y);
}

Planar Site::toProjected(double x, double y) const {
  const double k = deckUnit_ / systemUnit_;
  return {origin_.x + x * k, origin_.y + y * k};
}

}  // namespace kvdeck
