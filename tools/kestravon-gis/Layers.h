#pragma once
// The layers of a run's results on the map, before any format: their fields, their features
// with geometry in the deck's own coordinates (offsets from the site's origin in the deck's
// length unit) and the metadata every layer carries. The writer places and writes them.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/Contours.h"
#include "common/RunResults.h"

namespace kvgis {

enum class FieldKind { kInteger, kReal, kText };

struct Field {
  std::string name;  // short enough for every format (ten characters at most)
  FieldKind kind = FieldKind::kText;
  std::string alias;  // what it holds, in words, with its unit
};

// Empty where the value is unknown (a receptor the model did not evaluate, a zero value's time).
using Value = std::variant<std::monostate, int64_t, double, std::string>;

enum class Shape { kNone, kPoint, kPolygons };

struct Feature {
  std::vector<Value> values;              // one per field
  kvtool::Point at;                       // kPoint
  std::vector<kvtool::Polygon> polygons;  // kPolygons
  size_t group = 0;                       // the map a contour band belongs to
  std::string colour;                     // "#rrggbb" of a contour band
};

struct Layer {
  std::string name;
  std::string description;
  Shape shape = Shape::kPoint;
  std::vector<Field> fields;
  std::vector<Feature> features;
  std::vector<std::string> groups;  // names of the maps of a contours layer
};

// What every layer says about the run it came from.
struct RunMetadata {
  std::string title;   // the first title line
  std::string titles;  // all three, one per line
  std::string pollutant;
  std::string units = "\u00b5g/m\u00b3";
  std::string version;  // "KESTRAVON 0.1.0"
  std::string basis;    // where the statistics came from
  std::vector<std::pair<std::string, std::string>> items() const;
};

RunMetadata runMetadata(const kvtool::RunResults& r);

// Where a receptor lies, in the deck's own coordinates as the statistics table prints them.
kvtool::Point placeOf(const kvtool::DeckReceptor& rec);

// The receptors with every statistic as columns; the sources; the contour bands of the summary's
// maps (period mean, highest 24-hour and 1-hour values; `levels` when given, else mapLevels of
// each map's values); the highest value of each averaging time; and the run's design values (a
// table without geometry).
Layer receptorsLayer(const kvtool::RunResults& r);
Layer sourcesLayer(const kvtool::RunDeck& deck);
Layer contoursLayer(const kvtool::RunResults& r, const std::vector<double>& levels);
Layer maxLayer(const kvtool::RunResults& r);
Layer runTable(const kvtool::RunResults& r);

// The column of a statistic: "mean" for the period mean, else a code of the statistic with the
// averaging hours ("hi1_24h" highest, "hi2_24h" second-highest, "hi5_24h" rank 5, "dm3_1h"
// third-highest daily maximum, "dp98_1h" 98th percentile of the daily maxima, "n365_24h" count
// over 365), with "r" after the hours for running averages ("hi1_8hr").
std::string columnName(const kvtool::DesignValue& d);

}  // namespace kvgis
