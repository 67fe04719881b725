// Triangulation and contour bands on fields of known shape: a square grid must be covered
// exactly, without overlap, by its triangles; a cone's bands are the annuli between the circles
// where the cone has the level values; the default levels are 1-2-5 steps over three decades.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/Contours.h"

namespace {

using kvtool::Point;

double area(const std::vector<Point>& p, const kvtool::Triangle& t) {
  const Point &a = p[static_cast<size_t>(t.a)], &b = p[static_cast<size_t>(t.b)],
              &c = p[static_cast<size_t>(t.c)];
  return ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
}

// A grid of (2 n + 1)^2 points with spacing h, centred on the origin.
std::vector<Point> grid(int n, double h) {
  std::vector<Point> p;
  for (int i = -n; i <= n; ++i) {
    for (int j = -n; j <= n; ++j) p.push_back({i * h, j * h});
  }
  return p;
}

TEST(Contours, TrianglesCoverTheHullOnceAndAreDelaunay) {
  // A square grid (every cell's four corners on one circle) and the polar rings of a deck.
  std::vector<std::vector<Point>> sets = {grid(5, 1.0)};
  std::vector<Point> rings;
  for (double r : {1.0, 3.0, 6.0}) {
    for (int k = 0; k < 36; ++k) {
      const double a = k * 10.0 * M_PI / 180.0;
      rings.push_back({r * std::sin(a), r * std::cos(a)});
    }
  }
  sets.push_back(rings);
  const double hullArea[] = {100.0, 36 * 0.5 * 36.0 * std::sin(10.0 * M_PI / 180.0)};
  for (size_t s = 0; s < sets.size(); ++s) {
    const auto& p = sets[s];
    const auto tris = kvtool::delaunay(p);
    double total = 0;
    for (const auto& t : tris) {
      EXPECT_GT(area(p, t), 0) << "a triangle is not counter-clockwise";
      total += area(p, t);
    }
    // Every triangle positive and the sum the hull's area: no gap and no overlap.
    EXPECT_NEAR(total, hullArea[s], 1e-9 * hullArea[s]);
    // Euler: a triangulation of n points with h on the hull has 2n - h - 2 triangles.
    const size_t hull = s == 0 ? 40 : 36;
    EXPECT_EQ(tris.size(), 2 * p.size() - hull - 2);
  }
  // Points on one line have no triangle; coincident points count once.
  EXPECT_TRUE(kvtool::delaunay({{0, 0}, {1, 1}, {2, 2}, {3, 3}}).empty());
  EXPECT_EQ(kvtool::delaunay({{0, 0}, {1, 0}, {0, 1}, {1, 0}}).size(), 1u);
}

// A cone of height 100 and radius 10: value 100 (1 - r / 10). The band from 20 to 40 lies between
// the circles r = 8 and r = 6; the band from 80 up is the disc r < 2 around the apex.
TEST(Contours, ConeBandsLieBetweenTheirCircles) {
  const std::vector<Point> p = grid(24, 0.5);
  std::vector<double> v;
  for (const Point& q : p) v.push_back(std::max(0.0, 100.0 * (1.0 - std::hypot(q.x, q.y) / 10.0)));
  const auto tris = kvtool::delaunay(p);
  const auto bands = kvtool::contourBands(p, v, tris, {20, 40, 60, 80});
  ASSERT_EQ(bands.size(), 4u);
  struct Want {
    double outer, inner;  // radii of the band's rings; inner 0 for none
  };
  const Want want[] = {{8, 6}, {6, 4}, {4, 2}, {2, 0}};
  for (size_t b = 0; b < bands.size(); ++b) {
    SCOPED_TRACE("band from " + std::to_string(bands[b].lower));
    const auto polys = kvtool::bandPolygons(bands[b]);
    ASSERT_EQ(polys.size(), 1u);
    const auto& poly = polys[0];
    // Linear interpolation along grid edges bends the circle by less than a few hundredths.
    for (const Point& q : poly.outer) EXPECT_NEAR(std::hypot(q.x, q.y), want[b].outer, 0.03);
    // A polygon with its corners on the circle: a little less than the disc.
    const double disc = M_PI * want[b].outer * want[b].outer;
    EXPECT_LT(kvtool::ringArea(poly.outer), disc);
    EXPECT_GT(kvtool::ringArea(poly.outer), 0.98 * disc);
    if (want[b].inner > 0) {
      ASSERT_EQ(poly.holes.size(), 1u);
      for (const Point& q : poly.holes[0]) EXPECT_NEAR(std::hypot(q.x, q.y), want[b].inner, 0.03);
      EXPECT_LT(kvtool::ringArea(poly.holes[0]), 0) << "a hole runs clockwise";
    } else {
      EXPECT_TRUE(poly.holes.empty());
    }
  }
}

TEST(Contours, LogSpacedLevels) {
  EXPECT_EQ(kvtool::logLevels(0.0001, 4.902),
            (std::vector<double>{0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2}));
  EXPECT_EQ(kvtool::logLevels(0.5, 7.4), (std::vector<double>{0.5, 1, 2, 5}));
  EXPECT_EQ(kvtool::logLevels(1, 10), (std::vector<double>{1, 2, 5}));
  EXPECT_TRUE(kvtool::logLevels(1, 0).empty());
}

}  // namespace

namespace {

struct LevelCase {
  const char* what;
  std::vector<double> values;
  double limit;
  std::vector<double> want;
};

// The levels a map gets: 1-2-5 steps over two and a half decades below the highest value with a
// finer level when the top one would leave the peak in a wide band (4.9 over 2: a band from 4),
// or the fractions of a standard's limit and their multiples below the highest value.
TEST(Contours, MapLevelsResolveThePeak) {
  const LevelCase cases[] = {
      {"peak 4.9 over 2", {0.0001, 1.2, 4.9}, 0, {0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 4}},
      {"peak 252 over 200", {1, 50, 251.7}, 0, {1, 2, 5, 10, 20, 50, 100, 200}},
      {"limit 196, peak 252", {1, 251.7}, 196, {19.6, 49, 98, 147, 196}},
      {"limit 196, peak 500", {1, 500}, 196, {19.6, 49, 98, 147, 196, 294, 392}},
      {"limit 100, peak 5", {0.1, 5}, 100, {0.1, 0.2, 0.5, 1, 2, 4, 10, 25, 50, 75, 100}},
      {"nothing positive", {0, 0}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> got = kvtool::mapLevels(c.values, c.limit);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12 * c.want[i]);
  }
}

// The smooth mesh keeps a plane as it is (each receptor's slope is the plane's) and never goes
// beyond a triangle's own values.
TEST(Contours, SmoothMeshKeepsAPlaneAndTheHighestValue) {
  const std::vector<Point> p = grid(3, 1.0);
  std::vector<double> plane, peak;
  for (const Point& q : p) {
    plane.push_back(2 * q.x + 3 * q.y + 1);
    peak.push_back(std::exp(-std::hypot(q.x - 3, q.y - 3)));
  }
  const auto tris = kvtool::delaunay(p);
  const kvtool::Mesh m = kvtool::smoothMesh(p, plane, tris, 4);
  EXPECT_EQ(m.triangles.size(), tris.size() * 16);
  for (size_t i = 0; i < m.points.size(); ++i) {
    EXPECT_NEAR(m.values[i], 2 * m.points[i].x + 3 * m.points[i].y + 1, 1e-9);
  }
  const kvtool::Mesh k = kvtool::smoothMesh(p, peak, tris, 4);
  for (double v : k.values) EXPECT_LE(v, 1.0);
}

// A grid with a hole, the peak in its corner: the bands together cover the receptors' hull (the
// hole filled, nothing left white), without overlap, and the highest band holds the peak.
TEST(Contours, FieldBandsFillTheHull) {
  std::vector<Point> p;
  std::vector<double> v;
  for (int i = 0; i <= 11; ++i) {
    for (int j = 0; j <= 11; ++j) {
      if (i >= 4 && i < 8 && j >= 4 && j < 8) continue;
      p.push_back({double(i), double(j)});
      v.push_back(100 * std::exp(-std::hypot(11.0 - i, 11.0 - j) / 3));
    }
  }
  const auto levels = kvtool::mapLevels(v);
  const auto bands = kvtool::fieldBands(p, v, levels);
  ASSERT_EQ(bands.size(), levels.size() + 1);  // the lowest band below the first level
  double covered = 0;
  for (const auto& b : bands) {
    for (const auto& r : b.rings) covered += kvtool::ringArea(r);
  }
  EXPECT_NEAR(covered, 121.0, 1e-9);
  bool peakInTop = false;
  for (const auto& poly : kvtool::bandPolygons(bands.back())) {
    for (const Point& q : poly.outer) peakInTop = peakInTop || (q == Point{11, 11});
  }
  EXPECT_TRUE(peakInTop);
}

}  // namespace
