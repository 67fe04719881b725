#include "common/WindFrequencies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/RecordReader.h"
#include "common/TableText.h"

namespace kvtool {

namespace {

constexpr double kKnot = 0.514444;
constexpr float kCalmSpeed = 1.009f;  // the model's calm test

// INT(AFV + 0.5) of the model's calm test, for a finite flow vector.
int64_t roundedFlow(float v) {
  return static_cast<int64_t>(v + 0.5f);
}

}  // namespace

int32_t wholeKnots(double speed) {
  return static_cast<int32_t>(std::floor(speed / kKnot + 0.5));
}

int sectorOf(double from) {
  // fmod is exact, so a direction far outside 0 to 360 keeps its sector; 360 itself is sector 0.
  double d = std::fmod(from, 360.0);
  if (d < 0) d += 360.0;
  return static_cast<int>((d + 11.25) / 22.5) % kWindSectors;
}

int speedClassOf(int32_t knots) {
  static constexpr int32_t kUpper[kSpeedClasses - 1] = {3, 6, 10, 16, 21};
  for (int c = 0; c < kSpeedClasses - 1; ++c) {
    if (knots <= kUpper[c]) return c;
  }
  return kSpeedClasses - 1;
}

bool isModelCalm(float speed, float calmFlow, float calmFlowBefore) {
  return speed < kCalmSpeed && roundedFlow(calmFlow) == roundedFlow(calmFlowBefore);
}

WindFrequencies countWinds(std::span<const WindHour> hours) {
  WindFrequencies f;
  for (const WindHour& h : hours) {
    ++f.total;
    if (h.calm) {
      ++f.calms;
      continue;
    }
    const int cls = std::clamp(h.KST, 1, kWindStabilities) - 1;
    ++f.hours[static_cast<size_t>(cls)][static_cast<size_t>(sectorOf(h.WD))]
             [static_cast<size_t>(speedClassOf(wholeKnots(h.QU)))];
  }
  return f;
}

WindFrequencies windFrequencies(std::span<const kv::MetDayRecord> days) {
  std::vector<WindHour> hours;
  hours.reserve(days.size() * 24);
  float before = 0;
  for (size_t r = 0; r < days.size(); ++r) {
    const kv::MetDayRecord& d = days[r];
    for (size_t i = 0; i < 24; ++i) {
      const auto fault = [&](const std::string& what) {
        return ToolError{"record " + std::to_string(r + 2) + " (day " + shortest(d.DAYM) +
                         ", hour " + std::to_string(i + 1) + "): " + what +
                         " cannot be counted in the frequency table"};
      };
      if (d.IKST[i] < 1 || d.IKST[i] > 7) {
        throw fault("stability class " + std::to_string(d.IKST[i]));
      }
      if (!std::isfinite(d.QU[i]) || !std::isfinite(d.FV[i]) || !std::isfinite(d.AFV[i]) ||
          std::fabs(d.AFV[i]) > 1e9f) {
        throw fault("a wind value");
      }
      double from = static_cast<double>(d.FV[i]) + 180.0;
      if (from > 360.0) from -= 360.0;
      const bool calm = !hours.empty() && isModelCalm(d.QU[i], d.AFV[i], before);
      before = d.AFV[i];
      hours.push_back({from, d.QU[i], d.IKST[i], calm});
    }
  }
  return countWinds(hours);
}

std::string windFrequencyCsv(const WindFrequencies& f) {
  std::string out = "stability_class,sector,from_deg,speed_kn,hours,fraction\n";
  char buf[128];
  const auto fraction = [&](int64_t n) {
    return f.total > 0 ? static_cast<double>(n) / static_cast<double>(f.total) : 0.0;
  };
  for (int c = 0; c < kWindStabilities; ++c) {
    for (int s = 0; s < kWindSectors; ++s) {
      for (int k = 0; k < kSpeedClasses; ++k) {
        const int64_t n =
            f.hours[static_cast<size_t>(c)][static_cast<size_t>(s)][static_cast<size_t>(k)];
        std::snprintf(buf, sizeof buf, "%d,%d,%.1f,%s,%lld,%.6f\n", c + 1, s + 1, 22.5 * s,
                      kSpeedClassNames[static_cast<size_t>(k)], static_cast<long long>(n),
                      fraction(n));
        out += buf;
      }
    }
  }
  std::snprintf(buf, sizeof buf, "calm,,,,%lld,%.6f\n", static_cast<long long>(f.calms),
                fraction(f.calms));
  return out + buf;
}

}  // namespace kvtool
