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
