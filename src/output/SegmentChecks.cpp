#include "output/SegmentChecks.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "records/Stop.h"

namespace kv {

std::string unitName(int unit, const std::string& path) {
  return "unit " + std::to_string(unit) + " (" + path + ")";
}

std::string valueText(int32_t v) {
  return std::to_string(v);
}
std::string valueText(float v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INFINITY" : "-INFINITY";
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string t(buf, res.ptr);
  for (char& c : t) {
    if (c == 'e') c = 'E';
  }
  return t;
}

[[noreturn]] void refuseSegment(Run& run, const std::string& found, const std::string& rule) {
  static const RecordLayout kRefused("('0','***',A/5X,A)");
  run.units.print.write(kRefused, {std::string_view(found), std::string_view(rule)});
  stopRun();
}

}  // namespace kv
