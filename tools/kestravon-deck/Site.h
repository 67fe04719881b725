#pragma once
// The site: where the deck's coordinates are on the earth. The deck holds offsets from an origin
// in its own length unit; the site's coordinate reference system (an EPSG code or a PROJ string,
// through PROJ) turns easting/northing and latitude/longitude into those offsets, and the offsets
// back into the system for the terrain model.
#include <memory>
#include <optional>
#include <string>

namespace kvdeck {

struct Planar {
  double x = 0, y = 0;
};

class Site {
 public:
  // `metresPerUnit`: the deck's length unit in metres (1000 for km, 1 for m).
  explicit Site(double metresPerUnit);
  ~Site();
  Site(Site&&) noexcept;
  Site& operator=(Site&&) noexcept;

  // The system: "EPSG:32633", a number (EPSG code) or a PROJ string ("+proj=utm +zone=33 ...").
  // Throws with `where` when PROJ does not know it or it is not projected.
  void setSystem(const std::string& definition, const std::string& where);
  bool hasSystem() const;
  const std::string& definition() const { return definition_; }

  void setOriginProjected(double easting, double northing);
  void setOriginLatLon(double lat, double lon, const std::string& where);
  bool hasOrigin() const { return hasOrigin_; }
  Planar origin() const { return origin_; }

  // Easting/northing in the system, and latitude/longitude on the system's datum, to deck
  // coordinates; and deck coordinates back to easting/northing.
  Planar fromProjected(double easting, double northing) const;
  Planar fromLatLon(double lat, double lon, const std::string& where) const;
  Planar toProjected(double x, double y) const;
  Planar projectedOfLatLon(double lat, double lon, const std::string& where) const;

 private:
  struct Proj;
  std::unique_ptr<Proj> proj_;
  std::string definition_;
  double deckUnit_ = 1000;
  double systemUnit_ = 1;
  bool hasOrigin_ = false;
  Planar origin_;
};

}  // namespace kvdeck
