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

// A finer triangulation of a field for drawing: each triangle cut into n x n, the value at each
// new point a blend of its corners' values carried along their gradients (estimated from the
// neighbouring points), kept within the triangle's own values so that no point exceeds the
// receptors' highest value. A point on a shared edge depends on that edge's ends alone, so both
// triangles of an edge meet on it to the bit.
struct Mesh {
  std::vector<Point> points;
  std::vector<double> values;
  std::vector<Triangle> triangles;
};
Mesh smoothMesh(const std::vector<Point>& points, const std::vector<double>& values,
                const std::vector<Triangle>& triangles, int n);

// The filled bands of a receptor field as every map and layer draws them: over the smooth mesh of
// the points' Delaunay triangulation, a first band from the field's lowest value up to the lowest
// level (so that the whole hull of the receptors is filled), then one band per level.
std::vector<Band> fieldBands(const std::vector<Point>& points, const std::vector<double>& values,
                             const std::vector<double>& levels);

// The levels of a map. With a limit (a standard's, > 0): 10, 25, 50, 75 and 100 % of it, then
// 150, 200, 300 and 500 % while below the highest value, and nice levels below 10 % when the
// whole field lies there. Without: 1, 2 and 5 times the powers of ten over about two and a half
// decades below the highest value, with one finer level (1.5, 2.5, 3, 4, 6, 7 or 8 times a power
// of ten) when the highest level is below 60 % of the highest value, so that the peak has a band
// of its own. Ascending; none when no value is positive.
std::vector<double> mapLevels(const std::vector<double>& values, double limit = 0);

// Levels 1, 2 and 5 times the powers of ten from the highest value down over three decades (not
// below the lowest positive value), ascending; none when there is no positive value.
std::vector<double> logLevels(double lowestPositive, double highest);

}  // namespace kvtool
