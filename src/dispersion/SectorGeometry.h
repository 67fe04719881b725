#pragma once
// Where a receptor lies from a source in the hour's wind, and the limits of the sector kernel.
// The kernel and the pair loop, which rejects pairs before it four at a time, make the same
// tests from here, so that a pair the loop rejects is exactly one the kernel gives nothing.
#include <cmath>

namespace kv {

constexpr float kHalfSectorTan = 0.19891f;    // tan 11.25 degrees: half of the 22.5-degree sector
constexpr double kHalfSectorDegrees = 11.25;  // the same half sector as an angle
constexpr float kMinDistance = 0.001f;  // km: a receptor nearer than 1 m downwind gets nothing
constexpr float kNoLid = 5000.0f;       // m: from this mixing height up the kernel ignores the lid

// The downwind distance X (km) of the receptor, positive when it lies downwind of the source,
// and its crosswind distance Y (km), of which only the magnitude matters. DX and DY are the
// source's east and north position minus the receptor's (user length units), c and s the cosine
// and sine of the direction the wind blows from, FACT the user length unit in km.
inline float downwindDistance(float DX, float DY, float c, float s, float FACT) {
  return (DY * c + DX * s) * FACT;
}
inline float crosswindDistance(float DX, float DY, float c, float s, float FACT) {
  return (DY * s - DX * c) * FACT;
}

// The rejections of a pair by its geometry, in the order they are made. Each is the test as
// written, so that a distance that is not a number passes all of them.
inline bool upwind(float X) {
  return X <= 0.0f;
}
inline bool tooNear(float X) {
  return X < kMinDistance;
}
inline bool outsideSector(float X, float Y) {
  return std::fabs(Y) > kHalfSectorTan * X;
}
inline bool inSector(float X, float Y) {
  return !upwind(X) && !tooNear(X) && !outsideSector(X, Y);
}

}  // namespace kv
