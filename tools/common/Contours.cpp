#include "common/Contours.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <tuple>

namespace kvtool {

namespace {

using Real = long double;

// Twice the signed area of (a, b, c): positive when the turn a-b-c is counter-clockwise.
Real orient(const Point& a, const Point& b, const Point& c) {
  return (static_cast<Real>(b.x) - a.x) * (static_cast<Real>(c.y) - a.y) -
         (static_cast<Real>(b.y) - a.y) * (static_cast<Real>(c.x) - a.x);
}

// Positive when d lies inside the circle through the counter-clockwise a, b, c.
Real inCircle(const Point& a, const Point& b, const Point& c, const Point& d) {
  const Real ax = static_cast<Real>(a.x) - d.x, ay = static_cast<Real>(a.y) - d.y;
  const Real bx = static_cast<Real>(b.x) - d.x, by = static_cast<Real>(b.y) - d.y;
  const Real cx = static_cast<Real>(c.x) - d.x, cy = static_cast<Real>(c.y) - d.y;
  return (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
         (cx * cx + cy * cy) * (ax * by - bx * ay);
}

// A first triangulation: points in order of x, the hull kept counter-clockwise, every new point
// joined to the hull edges it sees.
std::vector<Triangle> sweep(const std::vector<Point>& p, const std::vector<int>& order, Real eps) {
  std::vector<Triangle> tris;
  size_t k = 2;
  while (k < order.size() &&
         std::fabs(orient(p[static_cast<size_t>(order[0])], p[static_cast<size_t>(order[1])],
                          p[static_cast<size_t>(order[k])])) <= eps) {
    ++k;
  }
  if (k >= order.size()) return tris;
  const int apex = order[k];
  const Point& q = p[static_cast<size_t>(apex)];
  const bool above =
      orient(p[static_cast<size_t>(order[0])], p[static_cast<size_t>(order[1])], q) > 0;
  std::vector<int> hull;
  for (size_t i = 0; i + 1 < k; ++i) {
    const int a = order[i], b = order[i + 1];
    tris.push_back(above ? Triangle{a, b, apex} : Triangle{b, a, apex});
  }
  if (above) {
    hull.assign(order.begin(), order.begin() + static_cast<long>(k));
    hull.push_back(apex);
  } else {
    hull.push_back(order[0]);
    hull.push_back(apex);
    for (size_t i = k - 1; i >= 1; --i) hull.push_back(order[i]);
  }
  for (size_t n = k + 1; n < order.size(); ++n) {
    const int v = order[n];
    const Point& pv = p[static_cast<size_t>(v)];
    const size_t H = hull.size();
    std::vector<bool> sees(H);
    bool any = false;
    for (size_t i = 0; i < H; ++i) {
      sees[i] = orient(p[static_cast<size_t>(hull[i])], p[static_cast<size_t>(hull[(i + 1) % H])],
                       pv) < -eps;
      any = any || sees[i];
    }
    if (!any) continue;  // on the hull's line: left out rather than a flat triangle
    // The seen edges form one run; find where it starts.
    size_t start = 0;
    while (!(sees[start] && !sees[(start + H - 1) % H])) ++start;
    size_t count = 0;
    while (sees[(start + count) % H]) {
      const int a = hull[(start + count) % H], b = hull[(start + count + 1) % H];
      tris.push_back({a, v, b});
      ++count;
    }
    // Hull points strictly inside the run go; the new point comes between its ends.
    std::vector<int> next;
    for (size_t i = 0; i <= H - count; ++i) {
      next.push_back(hull[(start + count + i) % H]);
    }
    next.push_back(v);
    hull = next;
  }
  return tris;
}

// Edges flipped until every one is locally Delaunay.
void flipToDelaunay(const std::vector<Point>& p, std::vector<Triangle>& tris, Real eps) {
  auto P = [&](int i) -> const Point& { return p[static_cast<size_t>(i)]; };
  for (int pass = 0; pass < 10000; ++pass) {
    std::map<std::pair<int, int>, std::pair<size_t, int>> edges;  // directed edge -> triangle
    for (size_t t = 0; t < tris.size(); ++t) {
      const int v[3] = {tris[t].a, tris[t].b, tris[t].c};
      for (int e = 0; e < 3; ++e) edges[{v[e], v[(e + 1) % 3]}] = {t, v[(e + 2) % 3]};
    }
    bool flipped = false;
    std::vector<bool> changed(tris.size(), false);
    for (const auto& [edge, own] : edges) {
      const auto [a, b] = edge;
      const auto other = edges.find({b, a});
      if (other == edges.end()) continue;
      const auto [t1, c] = own;
      const auto [t2, d] = other->second;
      if (changed[t1] || changed[t2]) continue;
      if (inCircle(P(a), P(b), P(c), P(d)) <= eps) continue;
      if (orient(P(a), P(d), P(c)) <= 0 || orient(P(d), P(b), P(c)) <= 0) continue;
      tris[t1] = {a, d, c};
      tris[t2] = {d, b, c};
      changed[t1] = changed[t2] = true;
      flipped = true;
    }
    if (!flipped) return;
  }
}

// A vertex of a clipped piece: where it is, the interpolated value, and the triangle edge (i, j)
// it lies on (i == j for a triangle vertex), so that both triangles of an edge cut it at the
// same point to the bit.
struct Cut {
  Point at;
  double v;
  int i, j;
};

Cut crossing(const Cut& P, const Cut& Q, double level, const std::vector<Point>& pts,
             const std::vector<double>& vals) {
  int ends[4] = {P.i, P.j, Q.i, Q.j};
  std::sort(ends, ends + 4);
  const int i = ends[0], j = ends[3];
  const double vi = vals[static_cast<size_t>(i)], vj = vals[static_cast<size_t>(j)];
  const double t = (level - vi) / (vj - vi);
  const Point& a = pts[static_cast<size_t>(i)];
  const Point& b = pts[static_cast<size_t>(j)];
  return {{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}, level, i, j};
}

std::vector<Cut> clip(const std::vector<Cut>& poly, double level, bool keepAbove,
                      const std::vector<Point>& pts, const std::vector<double>& vals) {
  std::vector<Cut> out;
  auto inside = [&](const Cut& c) { return keepAbove ? c.v >= level : c.v <= level; };
  for (size_t k = 0; k < poly.size(); ++k) {
    const Cut& P = poly[k];
    const Cut& Q = poly[(k + 1) % poly.size()];
    if (inside(P)) out.push_back(P);
    if (inside(P) != inside(Q)) out.push_back(crossing(P, Q, level, pts, vals));
  }
  return out;
}

struct PointLess {
  bool operator()(const Point& a, const Point& b) const {
    return std::tie(a.x, a.y) < std::tie(b.x, b.y);
  }
};

using Edge = std::pair<Point, Point>;
struct EdgeLess {
  bool operator()(const Edge& a, const Edge& b) const {
    PointLess l;
    if (l(a.first, b.first)) return true;
    if (l(b.first, a.first)) return false;
    return l(a.second, b.second);
  }
};

// The boundary of the union of the pieces: edges that two pieces share in opposite directions
// cancel; what is left joins into rings.
std::vector<Ring> joinPieces(const std::vector<std::vector<Point>>& pieces) {
  std::map<Edge, int, EdgeLess> open;
  for (const auto& piece : pieces) {
    for (size_t k = 0; k < piece.size(); ++k) {
      const Point& a = piece[k];
      const Point& b = piece[(k + 1) % piece.size()];
      auto back = open.find({b, a});
      if (back != open.end()) {
        if (--back->second == 0) open.erase(back);
      } else {
        ++open[{a, b}];
      }
    }
  }
  std::multimap<Point, Point, PointLess> from;
  for (const auto& [e, n] : open) {
    for (int k = 0; k < n; ++k) from.emplace(e.first, e.second);
  }
  std::vector<Ring> rings;
  while (!from.empty()) {
    Ring ring;
    const Point start = from.begin()->first;
    Point at = start;
    for (;;) {
      auto it = from.find(at);
      if (it == from.end()) break;
      ring.push_back(at);
      at = it->second;
      from.erase(it);
      if (at == start) break;
    }
    if (ring.size() >= 3) rings.push_back(ring);
  }
  return rings;
}

bool insideRing(const Point& q, const Ring& r) {
  bool in = false;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    if ((r[i].y > q.y) != (r[j].y > q.y) &&
        q.x < (r[j].x - r[i].x) * (q.y - r[i].y) / (r[j].y - r[i].y) + r[i].x) {
      in = !in;
    }
  }
  return in;
}

}  // namespace

double ringArea(const Ring& r) {
  double a = 0;
  for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    a += (r[j].x * r[i].y - r[i].x * r[j].y);
  }
  return a / 2;
}

std::vector<Triangle> delaunay(const std::vector<Point>& points) {
  std::vector<int> order(points.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return PointLess{}(points[static_cast<size_t>(a)], points[static_cast<size_t>(b)]);
  });
  order.erase(std::unique(order.begin(), order.end(),
                          [&](int a, int b) {
                            return points[static_cast<size_t>(a)] == points[static_cast<size_t>(b)];
                          }),
              order.end());
  if (order.size() < 3) return {};
  double x0 = points[static_cast<size_t>(order.front())].x, x1 = x0;
  double y0 = points[static_cast<size_t>(order.front())].y, y1 = y0;
  for (int i : order) {
    x0 = std::min(x0, points[static_cast<size_t>(i)].x);
    x1 = std::max(x1, points[static_cast<size_t>(i)].x);
    y0 = std::min(y0, points[static_cast<size_t>(i)].y);
    y1 = std::max(y1, points[static_cast<size_t>(i)].y);
  }
  const Real span = std::max<Real>(x1 - x0, y1 - y0);
  // The sweep takes every turn as it is, however flat (the flips then mend thin triangles); only
  // a point inside a circle by more than rounding makes a flip, so that four points on one
  // circle do not flip for ever.
  std::vector<Triangle> tris = sweep(points, order, 0);
  flipToDelaunay(points, tris, 1e-12L * span * span * span * span);
  return tris;
}

std::vector<Band> contourBands(const std::vector<Point>& points, const std::vector<double>& values,
                               const std::vector<Triangle>& triangles,
                               const std::vector<double>& levels) {
  std::vector<Band> bands;
  const double inf = std::numeric_limits<double>::infinity();
  for (size_t b = 0; b < levels.size(); ++b) {
    Band band;
    band.lower = levels[b];
    band.upper = b + 1 < levels.size() ? levels[b + 1] : inf;
    std::vector<std::vector<Point>> pieces;
    for (const Triangle& t : triangles) {
      std::vector<Cut> poly;
      for (int i : {t.a, t.b, t.c}) {
        poly.push_back({points[static_cast<size_t>(i)], values[static_cast<size_t>(i)], i, i});
      }
      poly = clip(poly, band.lower, true, points, values);
      if (band.upper < inf && !poly.empty()) poly = clip(poly, band.upper, false, points, values);
      std::vector<Point> piece;
      for (const Cut& c : poly) {
        if (piece.empty() || !(piece.back() == c.at)) piece.push_back(c.at);
      }
      while (piece.size() > 1 && piece.front() == piece.back()) piece.pop_back();
      if (piece.size() < 3 || !(ringArea(piece) > 0)) continue;
      pieces.push_back(piece);
    }
    band.rings = joinPieces(pieces);
    bands.push_back(band);
  }
  return bands;
}

std::vector<Polygon> bandPolygons(const Band& band) {
  std::vector<Polygon> polys;
  std::vector<const Ring*> holes;
  for (const Ring& r : band.rings) {
    if (ringArea(r) > 0) {
      polys.push_back({r, {}});
    } else {
      holes.push_back(&r);
    }
  }
  for (const Ring* h : holes) {
    Polygon* best = nullptr;
    for (Polygon& p : polys) {
      if (insideRing((*h)[0], p.outer) &&
          (best == nullptr || ringArea(p.outer) < ringArea(best->outer))) {
        best = &p;
      }
    }
    if (best != nullptr) best->holes.push_back(*h);
  }
  return polys;
}

std::vector<double> logLevels(double lowestPositive, double highest) {
  std::vector<double> levels;
  if (!(highest > 0)) return levels;
  const double floor = std::max(lowestPositive, highest / 1000.0);
  const int top = static_cast<int>(std::ceil(std::log10(highest)));
  for (int e = top - 4; e <= top; ++e) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double L = m * std::pow(10.0, e);
      // Rounded to the decimal it stands for, so that 0.2 reads as 0.2 in every label.
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.0e", L);
      const double level = std::strtod(buf, nullptr);
      if (level >= floor * (1 - 1e-12) && level < highest) levels.push_back(level);
    }
  }
  return levels;
}

}  // namespace kvtool

namespace kvtool {

namespace {

// The least-squares gradient of the field at each point from the points it shares a triangle
// with; zero where they do not fix one.
std::vector<Point> gradients(const std::vector<Point>& p, const std::vector<double>& v,
                             const std::vector<Triangle>& tris) {
  std::vector<std::array<double, 5>> sums(p.size(), {0, 0, 0, 0, 0});  // xx, xy, yy, xv, yv
  auto add = [&](int i, int j) {
    const auto a = static_cast<size_t>(i), b = static_cast<size_t>(j);
    const double dx = p[b].x - p[a].x, dy = p[b].y - p[a].y, dv = v[b] - v[a];
    auto& s = sums[a];
    s[0] += dx * dx;
    s[1] += dx * dy;
    s[2] += dy * dy;
    s[3] += dx * dv;
    s[4] += dy * dv;
  };
  for (const Triangle& t : tris) {
    for (auto [i, j] : {std::pair{t.a, t.b}, {t.b, t.c}, {t.c, t.a}}) {
      add(i, j);
      add(j, i);
    }
  }
  std::vector<Point> g(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    const auto& s = sums[i];
    const double det = s[0] * s[2] - s[1] * s[1];
    if (!(std::fabs(det) > 1e-12 * (s[0] * s[2] + 1e-300))) continue;
    g[i] = {(s[3] * s[2] - s[4] * s[1]) / det, (s[0] * s[4] - s[1] * s[3]) / det};
  }
  return g;
}

// The value at `q` from corners with barycentric weights l: each corner's value carried along
// its gradient, blended by the squared weights, kept within [lo, hi].
double blend(const Point& q, const std::array<size_t, 3>& c, const std::array<double, 3>& l,
             const std::vector<Point>& p, const std::vector<double>& v, const std::vector<Point>& g,
             double lo, double hi) {
  double num = 0, den = 0;
  for (int k = 0; k < 3; ++k) {
    if (l[k] == 0) continue;
    const size_t i = c[k];
    const double w = l[k] * l[k];
    num += w * (v[i] + g[i].x * (q.x - p[i].x) + g[i].y * (q.y - p[i].y));
    den += w;
  }
  return std::clamp(num / den, lo, hi);
}

}  // namespace

Mesh smoothMesh(const std::vector<Point>& p, const std::vector<double>& v,
                const std::vector<Triangle>& tris, int n) {
  Mesh m;
  m.points = p;
  m.values = v;
  if (n <= 1) {
    m.triangles = tris;
    return m;
  }
  const std::vector<Point> g = gradients(p, v, tris);
  // Points on an edge, keyed by its lower end, its upper end and the step from the lower end.
  std::map<std::tuple<int, int, int>, int> onEdge;
  auto edgePoint = [&](int a, int b, int step) -> int {
    if (step == 0) return a;
    if (step == n) return b;
    if (a > b) {
      std::swap(a, b);
      step = n - step;
    }
    const auto key = std::make_tuple(a, b, step);
    if (const auto it = onEdge.find(key); it != onEdge.end()) return it->second;
    const Point& A = p[static_cast<size_t>(a)];
    const Point& B = p[static_cast<size_t>(b)];
    const double t = static_cast<double>(step) / n;
    const Point q{A.x + t * (B.x - A.x), A.y + t * (B.y - A.y)};
    const double va = v[static_cast<size_t>(a)], vb = v[static_cast<size_t>(b)];
    m.points.push_back(q);
    m.values.push_back(blend(q, {static_cast<size_t>(a), static_cast<size_t>(b), 0}, {1 - t, t, 0},
                             p, v, g, std::min(va, vb), std::max(va, vb)));
    const int index = static_cast<int>(m.points.size() - 1);
    onEdge.emplace(key, index);
    return index;
  };
  for (const Triangle& t : tris) {
    const int c[3] = {t.a, t.b, t.c};
    const std::array<size_t, 3> cs = {static_cast<size_t>(t.a), static_cast<size_t>(t.b),
                                      static_cast<size_t>(t.c)};
    const double lo = std::min({v[cs[0]], v[cs[1]], v[cs[2]]});
    const double hi = std::max({v[cs[0]], v[cs[1]], v[cs[2]]});
    // The point with i steps towards b and j towards c from a.
    std::vector<int> grid(static_cast<size_t>((n + 1) * (n + 1)), -1);
    auto at = [&](int i, int j) -> int& { return grid[static_cast<size_t>(i * (n + 1) + j)]; };
    for (int i = 0; i <= n; ++i) {
      for (int j = 0; i + j <= n; ++j) {
        if (j == 0) {
          at(i, j) = edgePoint(c[0], c[1], i);
        } else if (i == 0) {
          at(i, j) = edgePoint(c[0], c[2], j);
        } else if (i + j == n) {
          at(i, j) = edgePoint(c[1], c[2], j);
        } else {
          const double lb = static_cast<double>(i) / n, lc = static_cast<double>(j) / n;
          const double la = 1 - lb - lc;
          const Point& A = p[cs[0]];
          const Point& B = p[cs[1]];
          const Point& C = p[cs[2]];
          const Point q{la * A.x + lb * B.x + lc * C.x, la * A.y + lb * B.y + lc * C.y};
          m.points.push_back(q);
          m.values.push_back(blend(q, cs, {la, lb, lc}, p, v, g, lo, hi));
          at(i, j) = static_cast<int>(m.points.size() - 1);
        }
      }
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; i + j < n; ++j) {
        m.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
        if (i + j + 1 < n) m.triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
      }
    }
  }
  return m;
}

std::vector<Band> fieldBands(const std::vector<Point>& points, const std::vector<double>& values,
                             const std::vector<double>& levels) {
  if (points.empty()) return {};
  const Mesh mesh = smoothMesh(points, values, delaunay(points), 4);
  std::vector<double> all;
  const double lowest = *std::min_element(values.begin(), values.end());
  if (levels.empty() || lowest < levels.front()) all.push_back(lowest);
  all.insert(all.end(), levels.begin(), levels.end());
  return contourBands(mesh.points, mesh.values, mesh.triangles, all);
}

std::vector<double> mapLevels(const std::vector<double>& values, double limit) {
  double highest = -HUGE_VAL, lowestPositive = HUGE_VAL;
  for (double v : values) {
    if (std::isnan(v)) continue;
    highest = std::max(highest, v);
    if (v > 0) lowestPositive = std::min(lowestPositive, v);
  }
  std::vector<double> levels;
  if (!(highest > 0)) return levels;
  if (limit > 0) {
    if (highest < 0.1 * limit) {
      for (double l : mapLevels(values)) {
        if (l < 0.1 * limit) levels.push_back(l);
      }
    }
    for (double f : {0.1, 0.25, 0.5, 0.75, 1.0}) levels.push_back(f * limit);
    for (double f : {1.5, 2.0, 3.0, 5.0}) {
      if (f * limit < highest) levels.push_back(f * limit);
    }
    return levels;
  }
  levels = logLevels(std::max(lowestPositive, highest / 300), highest);
  if (levels.empty() || levels.back() < 0.6 * highest) {
    const double p = std::pow(10.0, std::floor(std::log10(highest)));
    double finer = 0;
    for (double k : {1.0, 1.5, 2.5, 3.0, 4.0, 6.0, 7.0, 8.0}) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2g", k * p);
      const double level = std::strtod(buf, nullptr);
      if (level < 0.95 * highest && (levels.empty() || level > levels.back())) finer = level;
    }
    if (finer > 0) levels.push_back(finer);
  }
  return levels;
}

}  // namespace kvtool
