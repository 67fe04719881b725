#pragma once
// The random generator of the direction randomisation: PCG32 (a 64-bit linear congruential
// state, output by the XSH-RR permutation), whose sequence is fixed by its definition, so that
// one input gives one meteorology file on every machine and with every standard library.
#include <cstdint>

namespace kvmet {

class Pcg32 {
 public:
  // Seeds as the generator's reference does: state 0, the stream's increment, one step, the
  // seed added, one more step.
  Pcg32(uint64_t seed, uint64_t stream) : inc_((stream << 1u) | 1u) {
    next();
    state_ += seed;
    next();
  }

  uint32_t next() {
    const uint64_t old = state_;
    state_ = old * 6364136223846793005ULL + inc_;
    const auto xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
  }

  // A value in [0, bound), every value equally likely: draws below 2^32 mod bound are rejected.
  uint32_t bounded(uint32_t bound) {
    const uint32_t threshold = (0u - bound) % bound;
    for (;;) {
      const uint32_t r = next();
      if (r >= threshold) return r % bound;
    }
  }

 private:
  uint64_t state_ = 0;
  uint64_t inc_;
};

// The stream of the direction randomisation; the seed is the user's (--seed, 1 by default).
constexpr uint64_t kDirectionStream = 0;

// The offset added to a direction reported in whole tens of degrees: -4 to +5, one draw.
inline int32_t directionOffset(Pcg32& rng) {
  return static_cast<int32_t>(rng.bounded(10)) - 4;
}

}  // namespace kvmet
