#include "MixingHeights.h"

#include <algorithm>

namespace kvmet {

namespace {

constexpr double kAfternoonHour = 14.0;

// A value of the scheme at a time in hours from the start of the day being computed.
struct Anchor {
  double time = 0;
  std::optional<double> value;
  NeededValue needs;
};

class Scheme {
 public:
  Scheme(std::span<const TwiceDaily> v, std::span<const SunTimes> s) : v_(v), s_(s) {}

  Anchor morning(size_t d, double time) const { return {time, v_[d].morning, {d, true}}; }
  Anchor afternoon(size_t d, double time) const { return {time, v_[d].afternoon, {d, false}}; }
  Anchor mean(size_t d, double time) const {
    if (!v_[d].morning) return morning(d, time);
    if (!v_[d].afternoon) return afternoon(d, time);
    return {time, (*v_[d].morning + *v_[d].afternoon) / 2.0, {}};
  }
  bool polar(size_t d) const { return !s_[d].hasSunriseAndSunset(); }
  const SunTimes& sun(size_t d) const { return s_[d]; }
  size_t days() const { return v_.size(); }

 private:
  std::span<const TwiceDaily> v_;
  std::span<const SunTimes> s_;
};

HourlyMixing valueOf(const Anchor& a) {
  return {a.value, a.needs};
}

HourlyMixing between(const Anchor& a, const Anchor& b, double t) {
  if (!a.value) return valueOf(a);
  if (!b.value) return valueOf(b);
  if (b.time <= a.time) return valueOf(b);
  const double f = std::clamp((t - a.time) / (b.time - a.time), 0.0, 1.0);
  return {*a.value + (*b.value - *a.value) * f, {}};
}

}  // namespace

HourlyMixing mixingHeight(std::span<const TwiceDaily> values, std::span<const SunTimes> sun,
                          size_t day, int32_t hour) {
  const Scheme s(values, sun);
  const double t = hour;
  if (s.polar(day)) return valueOf(s.mean(day, t));
  const double rise = s.sun(day).sunrise, set = s.sun(day).sunset;
  const double peak = std::min(kAfternoonHour, set);
  if (t < rise) {
    if (day == 0) return valueOf(s.morning(0, t));
    const size_t d = day - 1;
    const Anchor before = s.polar(d) ? s.mean(d, 0.0) : s.afternoon(d, s.sun(d).sunset - 24.0);
    return between(before, s.morning(day, rise), t);
  }
  if (t <= peak) return between(s.morning(day, rise), s.afternoon(day, peak), t);
  if (t <= set) return valueOf(s.afternoon(day, t));
  Anchor after;
  if (day + 1 == s.days()) {
    after = s.morning(day, rise + 24.0);
  } else if (s.polar(day + 1)) {
    after = s.mean(day + 1, 24.0);
  } else {
    after = s.morning(day + 1, s.sun(day + 1).sunrise + 24.0);
  }
  return between(s.afternoon(day, set), after, t);
}

}  // namespace kvmet
