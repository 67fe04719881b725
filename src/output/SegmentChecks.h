#pragma once
// What the checks of a continued segment share: the restart record (RestartFile) and the files of
// the earlier segments that the segment continues (ConcentrationFiles).
#include <cstdint>
#include <string>

#include "run/Run.h"

namespace kv {

// "unit 14 (restart.bin)": a unit and its file as the diagnostics name them.
std::string unitName(int unit, const std::string& path);

// A value as the messages name it: a whole number, or the shortest text that reads back as the
// real ("1.5E-05"), or NAN and INFINITY.
std::string valueText(int32_t v);
std::string valueText(float v);

// The stop on the segmented-run card, the restart record or a continued file: what was found on
// one line, what it must be on the next.
[[noreturn]] void refuseSegment(Run& run, const std::string& found, const std::string& rule);

}  // namespace kv
