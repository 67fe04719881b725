#pragma once
// Filled contour bands of values known at scattered points (the receptors): a Delaunay
// triangulation of the points, the values interpolated linearly over each triangle, and each
// band [lower, upper) cut out of every triangle and joined into closed rings (marching
// triangles). Outer rings run counter-clockwise, holes clockwise, in the points' own axes
// (x east, y north), so that a map or a GIS layer can take them as they are.
#include <vector>

namespace kvtool {

struct Point {
  double x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Triangle {
  int a = 0, b = 0, c = 0;  // point indices, counter-clockwise
};

// The Delaunay triangulation of the points (coincident points after the first are left out;
// all points on one line give none).
std::vector<Triangle> delaunay(const std::vector<Point>& points);

using Ring = std::vector<Point>;  // closed: the last point joins the first

struct Band {
  double lower = 0;
  double upper = 0;  // +infinity for the band above the highest level
  std::vector<Ring> rings;
};

// One band per level: [levels[i], levels[i+1]) and [levels.back(), +infinity). Levels ascending.
std::vector<Band> contourBands(const std::vector<Point>& points, const std::vector<double>& values,
                               const std::vector<Triangle>& triangles,
                               const std::vector<double>& levels);

// Polygons of a band: each outer ring with the holes that lie inside it.
struct Polygon {
  Ring outer;
  std::vector<Ring> holes;
};
std::vector<Polygon> bandPolygons(const Band& band);

// Signed area: positive for a counter-clockwise ring.
double ringArea(const Ring& ring);

// Levels 1, 2 and 5 times the powers of ten from the highest value down over three decades (not
// below the lowest positive value), ascending; none when there is no positive value.
std::vector<double> logLevels(double lowestPositive, double highest);

}  // namespace kvtool
