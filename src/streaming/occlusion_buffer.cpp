#include "streaming/occlusion_buffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {
// Corners nearer than this along the view axis (or behind the eye) are not projected: a box
// reaching there neither hides nor is hidden.
constexpr float NEAREST_W = 0.05f;
// Slack in pixels for the rounding of the projection, always towards showing.
constexpr float SLACK = 0.02f;
constexpr float NONE = std::numeric_limits<float>::infinity();

struct Point {
  float x, y;
};
float Cross(Point o, Point a, Point b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }
}  // namespace

void OcclusionBuffer::Begin(const Mat4& viewProj) {
  _viewProj = viewProj;
  _depth.assign(static_cast<size_t>(WIDTH) * HEIGHT, NONE);
  _empty = true;
}

OcclusionBuffer::Corners OcclusionBuffer::Project(const Vec3& min, const Vec3& max) const {
  Corners c{};
  c.nearW = NONE;
  c.farW = -NONE;
  c.inFront = true;
  for (int k = 0; k < 8; ++k) {
    const Vec4 p = _viewProj * Vec4(k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z, 1);
    if (!(p.w >= NEAREST_W)) {
      c.inFront = false;
      return c;
    }
    c.x[k] = (p.x / p.w * 0.5f + 0.5f) * static_cast<float>(WIDTH);
    c.y[k] = (p.y / p.w * 0.5f + 0.5f) * static_cast<float>(HEIGHT);
    c.nearW = std::min(c.nearW, p.w);
    c.farW = std::max(c.farW, p.w);
  }
  return c;
}

void OcclusionBuffer::AddOccluder(const Vec3& min, const Vec3& max) {
  const Corners c = Project(min, max);
  if (!c.inFront) return;
  // The outline: the convex hull of the corners, counter-clockwise (monotone chain).
  std::array<Point, 8> p;
  for (int k = 0; k < 8; ++k) p[static_cast<size_t>(k)] = {c.x[k], c.y[k]};
  std::sort(p.begin(), p.end(), [](Point a, Point b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::array<Point, 16> hull;
  size_t n = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (n >= 2 && Cross(hull[n - 2], hull[n - 1], p[i]) <= 0) --n;
    hull[n++] = p[i];
  }
  for (size_t i = p.size() - 1, lower = n + 1; i-- > 0;) {
    while (n >= lower && Cross(hull[n - 2], hull[n - 1], p[i]) <= 0) --n;
    hull[n++] = p[i];
  }
  --n;  // the first point came round again
  if (n < 3) return;
  float minX = NONE, maxX = -NONE, minY = NONE, maxY = -NONE;
  for (size_t i = 0; i < n; ++i) {
    minX = std::min(minX, hull[i].x);
    maxX = std::max(maxX, hull[i].x);
    minY = std::min(minY, hull[i].y);
    maxY = std::max(maxY, hull[i].y);
  }
  // Only pixels that lie whole inside the outline: row by row, each edge bounds the run of
  // such pixels on one side. A pixel corner c is inside edge a-b when nx (cx - ax) + ny (cy - ay)
  // >= slack, with (nx, ny) the edge's inward normal; the corner least inside decides.
  struct Edge {
    float ax, ay, nx, ny, inverseNx, slack;
  };
  std::array<Edge, 16> edges;
  for (size_t i = 0; i < n; ++i) {
    const Point a = hull[i], b = hull[(i + 1) % n];
    const float nx = a.y - b.y, ny = b.x - a.x;
    edges[i] = {a.x, a.y, nx, ny, nx != 0 ? 1 / nx : 0, SLACK * std::sqrt(nx * nx + ny * ny)};
  }
  const int y0 = std::max(0, static_cast<int>(std::ceil(std::max(minY, -1.0f))));
  const int y1 = std::min(HEIGHT, static_cast<int>(std::floor(std::min(maxY, static_cast<float>(HEIGHT + 1)))));
  for (int y = y0; y < y1; ++y) {
    float left = std::max(minX, 0.0f), right = std::min(maxX, static_cast<float>(WIDTH));
    for (size_t i = 0; i < n && left < right; ++i) {
      const Edge& e = edges[i];
      const float need = e.slack - e.ny * (static_cast<float>(e.ny >= 0 ? y : y + 1) - e.ay);
      if (e.nx > 0) {
        left = std::max(left, e.ax + need * e.inverseNx);  // the pixel's left side at least here
      } else if (e.nx < 0) {
        right = std::min(right, e.ax + need * e.inverseNx);  // its right side at most here
      } else if (need > 0) {
        right = left;
      }
    }
    if (!(left < right)) continue;
    const int x0 = static_cast<int>(std::ceil(left)), x1 = static_cast<int>(std::floor(right));  // x0 .. x1 - 1
    float* row = &_depth[static_cast<size_t>(y) * WIDTH];
    for (int x = x0; x < x1; ++x) row[x] = std::min(row[x], c.farW);
    if (x0 < x1) _empty = false;
  }
}

bool OcclusionBuffer::Hides(const Vec3& min, const Vec3& max) const {
  if (_empty) return false;
  const Corners c = Project(min, max);
  if (!c.inFront) return false;
  float minX = NONE, maxX = -NONE, minY = NONE, maxY = -NONE;
  for (int k = 0; k < 8; ++k) {
    minX = std::min(minX, c.x[k]);
    maxX = std::max(maxX, c.x[k]);
    minY = std::min(minY, c.y[k]);
    maxY = std::max(maxY, c.y[k]);
  }
  // Every pixel the box's bounds touch, off the screen's edge left out (nothing shows there).
  const int x0 = std::max(0, static_cast<int>(std::floor(std::max(minX - SLACK, -1.0f))));
  const int x1 = std::min(WIDTH, static_cast<int>(std::ceil(std::min(maxX + SLACK, static_cast<float>(WIDTH + 1)))));
  const int y0 = std::max(0, static_cast<int>(std::floor(std::max(minY - SLACK, -1.0f))));
  const int y1 = std::min(HEIGHT, static_cast<int>(std::ceil(std::min(maxY + SLACK, static_cast<float>(HEIGHT + 1)))));
  if (x0 >= x1 || y0 >= y1) return false;
  for (int y = y0; y < y1; ++y) {
    const float* row = &_depth[static_cast<size_t>(y) * WIDTH];
    for (int x = x0; x < x1; ++x)
      if (!(row[x] < c.nearW)) return false;
  }
  return true;
}

size_t OcclusionBuffer::CoveredPixels() const {
  return static_cast<size_t>(std::count_if(_depth.begin(), _depth.end(), [](float d) { return d != NONE; }));
}
