#include "dispersion/SigmaZ.h"

#include <cmath>
#include <cstddef>

namespace kv {

namespace {

// One power law sz = a * x^b, used from `lower` km up to the next larger breakpoint.
struct Row {
  float lower;
  float a;
  float b;
};

// Rows from the largest breakpoint down; the last row (lower bound 0) covers everything below.
constexpr Row kClassA[] = {{0.5f, 453.85f, 2.1166f}, {0.4f, 346.75f, 1.7283f},
                           {0.3f, 258.89f, 1.4094f}, {0.25f, 217.41f, 1.2644f},
                           {0.2f, 179.52f, 1.1262f}, {0.15f, 170.22f, 1.0932f},
                           {0.1f, 158.08f, 1.0542f}, {0.0f, 122.8f, 0.9447f}};
constexpr Row kClassB[] = {
    {0.4f, 109.3f, 1.0971f}, {0.2f, 98.483f, 0.98332f}, {0.0f, 90.673f, 0.93198f}};
constexpr Row kClassC[] = {{0.0f, 61.141f, 0.91465f}};
constexpr Row kClassD[] = {{30.0f, 44.053f, 0.51179f}, {10.0f, 36.65f, 0.56589f},
                           {3.0f, 33.504f, 0.60486f},  {1.0f, 32.093f, 0.64403f},
                           {0.3f, 32.093f, 0.81066f},  {0.0f, 34.459f, 0.86974f}};
constexpr Row kClassE[] = {
    {40.0f, 47.618f, 0.29592f}, {20.0f, 35.42f, 0.37615f}, {10.0f, 26.97f, 0.46713f},
    {4.0f, 24.703f, 0.50527f},  {2.0f, 22.534f, 0.57154f}, {1.0f, 21.628f, 0.63077f},
    {0.3f, 21.628f, 0.7566f},   {0.1f, 23.331f, 0.81956f}, {0.0f, 24.26f, 0.8366f}};
constexpr Row kClassF[] = {{60.0f, 34.219f, 0.21716f}, {30.0f, 27.074f, 0.27436f},
                           {15.0f, 22.651f, 0.32681f}, {7.0f, 17.836f, 0.41507f},
                           {3.0f, 16.187f, 0.4649f},   {2.0f, 14.823f, 0.54503f},
                           {1.0f, 13.953f, 0.63227f},  {0.7f, 13.953f, 0.68465f},
                           {0.2f, 14.457f, 0.78407f},  {0.0f, 15.209f, 0.81558f}};

constexpr float kMaxSZ = 5000.0f;

// The first row whose lower bound does not exceed X; the last row when X is below them all
// (its own bound is never compared, so a negative or NaN distance lands there too).
template <size_t N>
float powerLaw(const Row (&rows)[N], float X) {
  size_t k = 0;
  while (k + 1 < N && !(X >= rows[k].lower)) ++k;
  return rows[k].a * std::pow(X, rows[k].b);
}

}  // namespace

float sigmaZ(float X, int32_t KST) {
  float SZ = 0;
  switch (KST) {
    case 2:
      if (X > 35.0f) return kMaxSZ;
      SZ = powerLaw(kClassB, X);
      break;
    case 3:
      SZ = powerLaw(kClassC, X);
      break;
    case 4:
      SZ = powerLaw(kClassD, X);
      break;
    case 5:
      SZ = powerLaw(kClassE, X);
      break;
    case 6:
      SZ = powerLaw(kClassF, X);
      break;
    default:
      // Class A grows so fast that the table ends at 3.11 km; within it no cap applies.
      if (X > 3.11f) return kMaxSZ;
      return powerLaw(kClassA, X);
  }
  if (SZ > kMaxSZ) SZ = kMaxSZ;
  return SZ;
}

}  // namespace kv
