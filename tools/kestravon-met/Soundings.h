#pragma once
// Radiosonde soundings of the archives: the FSL format of NOAA's radiosonde archive and the text
// format of IGRA 2 (the Integrated Global Radiosonde Archive), told apart by their content. A
// sounding keeps the levels that have a pressure and a temperature, from its surface level up;
// a level without its height gets one from the level below by the hypsometric equation.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ObservationTables.h"

namespace kvmet {

struct SoundingLevel {
  double pressure = 0;     // hPa
  double height = 0;       // m above sea level
  double temperature = 0;  // degrees C
};

struct Sounding {
  int64_t utcMinute = 0;              // minutes since 1970-01-01 00:00 UTC
  int line = 0;                       // of its first line
  std::vector<SoundingLevel> levels;  // from the surface up; empty when it cannot be used
  std::string problem;                // why it cannot be used
};

struct SoundingFile {
  std::string name;
  std::string format;  // "FSL", "IGRA 2"
  FileStation station;
  std::vector<Sounding> soundings;  // in time order
};

// Throws ToolError naming the line and column of a wrong or truncated record.
SoundingFile readSoundings(const std::string& text, const std::string& name);

// The heights of the levels that lack one, from the level below by the hypsometric equation
// (dry air): dz = R/g x mean T x ln(p below / p above).
void fillHeights(std::vector<SoundingLevel>& levels, const std::vector<bool>& known);

}  // namespace kvmet
