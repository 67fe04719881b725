#include "run/Plausibility.h"

#include <cctype>
#include <charconv>

#include "records/Stop.h"

namespace kv {

std::string upperText(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lowerText(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string shortestRealText(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string implausibleText(const PlausibleRange& r, bool report) {
  const std::string unit = report ? r.reportUnit : r.unit;
  std::string text = r.low == -kNoLimit ? "above " + shortestRealText(r.high) + " " + unit
                                        : "outside " + shortestRealText(r.low) + " to " +
                                              shortestRealText(r.high) + " " + unit;
  if (report) {
    // The units keep their case (K is kelvin), the words are the report's.
    text = upperText(text.substr(0, text.size() - unit.size())) + unit;
  }
  return text;
}

void warnImplausible(Run& run, Plausible what, float value, const PlausibilityPlace& where,
                     bool once) {
  PlausibilityState& state = run.config.plausibility;
  state.warnings += 1;
  const auto bit = 1u << static_cast<unsigned>(what);
  if (once && (state.listedOnce & bit) != 0) return;
  if (once) state.listedOnce |= bit;

  const PlausibleRange& r = plausibleRange(what);
  const std::string line = std::string(r.name) + std::string(where.report) + " IS " +
                           upperText(shortestRealText(value)) + " " + r.reportUnit + ", " +
                           implausibleText(r, true);
  const std::string diagnostic = std::string(where.diagnostic) + ": " + lowerText(r.name) + " " +
                                 shortestRealText(value) + " " + r.unit + " is " +
                                 implausibleText(r, false) + ", implausible";
  if (state.strict) {
    run.units.print.record(" " + line + " - RUN TERMINATED (--STRICT)");
    stopAfterMessage(diagnostic + " (--strict)");
  }
  if (!state.silent) warn(diagnostic + (once ? "; later hours of this kind are not listed" : ""));
  if (state.onReport) run.units.print.record(" WARNING: " + line);
}

}  // namespace kv
