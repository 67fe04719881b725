#include "Layers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

#include "common/MapSvg.h"
#include "common/RunMaps.h"
#include "common/results/Tiles.h"
#include "records/Version.h"

namespace kvgis {

namespace {

using kvtool::DesignValue;
using kvtool::shortest;

constexpr const char* kMicrograms = "\u00b5g/m\u00b3";

std::string hourly(int32_t h) {
  return std::to_string(h) + "-hour";
}

// The statistic in words, without its unit ("highest 24-hour value").
std::string statisticText(const DesignValue& d) {
  const std::string& s = d.statistic;
  const std::string kind = d.window == "running" ? " running average" : " value";
  if (s == "period-mean") return "period-of-record mean";
  if (s == "highest" || s == "second-highest" || s.rfind("rank-", 0) == 0) {
    return s + " " + hourly(d.hours) + kind;
  }
  if (s.rfind("daily-max-rank-", 0) == 0) {
    return "rank-" + s.substr(15) + " daily maximum of the 1-hour values";
  }
  if (s.rfind("daily-max-p", 0) == 0) {
    return s.substr(11) + "th percentile of the daily maxima of the 1-hour values";
  }
  if (s.rfind("count-over-", 0) == 0) {
    return "number of " + hourly(d.hours) +
           (d.window == "running" ? " running averages" : " values") + " over " + s.substr(11) +
           " " + kMicrograms;
  }
  return s + " " + hourly(d.hours);
}

std::string valueAlias(const DesignValue& d) {
  return statisticText(d) + (d.count ? "" : std::string(" (") + kMicrograms + ")");
}

// A 32-bit value of the model as the decimal number that its shortest text says (12.3, not
// 12.300000190734863): the same number as the statistics table prints, which reads back as the
// very same 32-bit value.
double decimal(float v) {
  return std::strtod(shortest(v).c_str(), nullptr);
}

Value measured(const DesignValue& d) {
  if (!d.evaluated) return {};
  if (d.count) return d.number;
  return decimal(d.value);
}

Value ending(const kvtool::RunResults& r, const DesignValue& d) {
  if (!d.stamped || d.direction) return {};
  return kvtool::isoEnding(r.year, d.at.JDAY, d.at.IHR);
}

}  // namespace

kvtool::Point placeOf(const kvtool::DeckReceptor& rec) {
  return {decimal(rec.x), decimal(rec.y)};
}

namespace {

struct Column {
  std::string name;
  size_t value = 0, at = 0, wd = 0;  // field indices; 0 for none
};

}  // namespace

std::string columnName(const DesignValue& d) {
  return kvtool::statisticColumn(d);
}

std::vector<std::pair<std::string, std::string>> RunMetadata::items() const {
  return {{"TITLE", title},          {"TITLES", titles},       {"POLLUTANT", pollutant},
          {"UNITS", units},          {"PROGRAM", "KESTRAVON"}, {"PROGRAM_VERSION", version},
          {"STATISTICS_FROM", basis}};
}

RunMetadata runMetadata(const kvtool::RunResults& r) {
  RunMetadata m;
  auto trimmed = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  m.title = trimmed(r.deck.titles[0]);
  for (const std::string& t : r.deck.titles) {
    m.titles += (m.titles.empty() ? "" : "\n") + trimmed(t);
  }
  m.pollutant = r.deck.IPOL == 4 ? "particulate matter (PART)" : "sulfur dioxide (SO2)";
  m.version = kv::programVersion();
  m.basis = r.basis;
  return m;
}

Layer receptorsLayer(const kvtool::RunResults& r) {
  const std::string unit = r.deck.lengthUnit();
  Layer l;
  l.name = "receptors";
  l.description = "The receptors with their design-value statistics (" + r.basis + ")";
  l.shape = Shape::kPoint;
  l.fields = {{"number", FieldKind::kInteger, "receptor number"},
              {"name", FieldKind::kText, "receptor name"},
              {"x", FieldKind::kReal, "x in the deck (" + unit + " east of the origin)"},
              {"y", FieldKind::kReal, "y in the deck (" + unit + " north of the origin)"},
              {"elev_m", FieldKind::kReal, "ground elevation (m)"}};
  // One column per statistic, in the order of the table; its time and wind direction where
  // some receptor's value has them.
  std::map<std::string, size_t> index;
  std::vector<Column> columns;
  std::vector<const DesignValue*> first;
  for (const DesignValue& d : r.rows) {
    const std::string c = columnName(d);
    if (index.emplace(c, columns.size()).second) {
      columns.push_back({c});
      first.push_back(&d);
    }
  }
  std::vector<bool> stamped(columns.size()), direction(columns.size());
  for (const DesignValue& d : r.rows) {
    const size_t c = index.at(columnName(d));
    stamped[c] = stamped[c] || (d.stamped && !d.direction);
    direction[c] = direction[c] || (d.stamped && d.direction);
  }
  for (size_t c = 0; c < columns.size(); ++c) {
    const DesignValue& d = *first[c];
    columns[c].value = l.fields.size();
    l.fields.push_back(
        {columns[c].name, d.count ? FieldKind::kInteger : FieldKind::kReal, valueAlias(d)});
    if (stamped[c]) {
      columns[c].at = l.fields.size();
      l.fields.push_back({columns[c].name + "_at", FieldKind::kText,
                          "end of the " + statisticText(d) + " (local time)"});
    }
    if (direction[c]) {
      columns[c].wd = l.fields.size();
      l.fields.push_back({columns[c].name + "_wd", FieldKind::kReal,
                          "wind direction of the " + statisticText(d) + " (degrees)"});
    }
  }
  for (size_t j = 0; j < r.deck.receptors.size(); ++j) {
    const kvtool::DeckReceptor& rec = r.deck.receptors[j];
    Feature f;
    f.at = placeOf(rec);
    f.values.resize(l.fields.size());
    f.values[0] = static_cast<int64_t>(j + 1);
    f.values[1] = rec.name;
    f.values[2] = decimal(rec.x);
    f.values[3] = decimal(rec.y);
    f.values[4] = decimal(rec.elevation);
    l.features.push_back(std::move(f));
  }
  for (const DesignValue& d : r.rows) {
    const Column& c = columns[index.at(columnName(d))];
    Feature& f = l.features[static_cast<size_t>(d.J - 1)];
    f.values[c.value] = measured(d);
    if (c.at) f.values[c.at] = ending(r, d);
    if (c.wd && d.stamped && d.direction) f.values[c.wd] = decimal(d.WD);
  }
  return l;
}

Layer sourcesLayer(const kvtool::RunDeck& deck) {
  const std::string unit = deck.lengthUnit();
  Layer l;
  l.name = "sources";
  l.description = "The point sources of the run";
  l.shape = Shape::kPoint;
  l.fields = {{"number", FieldKind::kInteger, "source number"},
              {"name", FieldKind::kText, "source name"},
              {"x", FieldKind::kReal, "x in the deck (" + unit + " east of the origin)"},
              {"y", FieldKind::kReal, "y in the deck (" + unit + " north of the origin)"},
              {"base_m", FieldKind::kReal, "base elevation (m)"},
              {"height_m", FieldKind::kReal, "stack height (m)"},
              {"temp_k", FieldKind::kReal, "exit temperature (K)"},
              {"diam_m", FieldKind::kReal, "stack diameter (m)"},
              {"vel_ms", FieldKind::kReal, "exit velocity (m/s)"},
              {"rate_gs", FieldKind::kReal, "emission rate of " + deck.pollutant() + " (g/s)"},
              {"rank", FieldKind::kInteger, "rank in the list of significant sources"}};
  for (size_t i = 0; i < deck.sources.size(); ++i) {
    const kvtool::DeckSource& s = deck.sources[i];
    Feature f;
    f.at = {decimal(s.x), decimal(s.y)};
    f.values = {static_cast<int64_t>(i + 1),
                s.name,
                decimal(s.x),
                decimal(s.y),
                decimal(s.elevation),
                decimal(s.HSTACK),
                decimal(s.TEXIT),
                decimal(s.DSTACK),
                decimal(s.VEXIT),
                decimal(s.Q),
                s.ISRANK > 0 ? Value(static_cast<int64_t>(s.ISRANK)) : Value()};
    l.features.push_back(std::move(f));
  }
  return l;
}

Layer contoursLayer(const kvtool::RunResults& r, const std::vector<double>& levels) {
  Layer l;
  l.name = "contours";
  l.description =
      "Filled contour bands of the period mean and the highest 24-hour and 1-hour "
      "values, interpolated over the receptors";
  l.shape = Shape::kPolygons;
  l.fields = {{"name", FieldKind::kText, "the band's values"},
              {"field", FieldKind::kText, "the receptors' column the band is drawn from"},
              {"map", FieldKind::kText, "what the band shows"},
              {"band", FieldKind::kInteger, "band number, from 1 for the lowest"},
              {"lower", FieldKind::kReal, std::string("lower value (") + kMicrograms + ")"},
              {"upper", FieldKind::kReal,
               std::string("upper value (") + kMicrograms + "; none for the highest band)"},
              {"colour", FieldKind::kText, "fill colour of the band (viridis)"}};
  struct Map {
    std::string statistic;
    int32_t hours;
    std::string column, text;
  };
  std::vector<Map> maps = {{"period-mean", 0, "mean", "period-of-record mean"},
                           {"highest", 24, "hi1_24h", "highest 24-hour value"}};
  if (!r.deck.valley()) maps.push_back({"highest", 1, "hi1_1h", "highest 1-hour value"});
  for (const Map& m : maps) {
    const std::vector<double> v = kvtool::statisticField(r, m.statistic, m.hours);
    std::vector<kvtool::Point> points;
    std::vector<double> values;
    for (size_t j = 0; j < v.size(); ++j) {
      if (std::isnan(v[j])) continue;
      points.push_back(placeOf(r.deck.receptors[j]));
      values.push_back(v[j]);
    }
    if (points.empty()) continue;
    const auto bands =
        kvtool::fieldBands(points, values, levels.empty() ? kvtool::mapLevels(v) : levels);
    const size_t group = l.groups.size();
    l.groups.push_back(m.text);
    for (size_t b = 0; b < bands.size(); ++b) {
      const std::vector<kvtool::Polygon> polygons = kvtool::bandPolygons(bands[b]);
      if (polygons.empty()) continue;
      const bool top = std::isinf(bands[b].upper);
      Feature f;
      f.group = group;
      f.polygons = polygons;
      f.colour = kvtool::viridis(
          bands.size() <= 1 ? 0.5 : static_cast<double>(b) / static_cast<double>(bands.size() - 1));
      const std::string name =
          top ? kvtool::mapNumber(bands[b].lower) + " " + kMicrograms + " and above"
              : kvtool::mapNumber(bands[b].lower) + " to " + kvtool::mapNumber(bands[b].upper) +
                    " " + kMicrograms;
      f.values = {name,           m.column,
                  m.text,         static_cast<int64_t>(b + 1),
                  bands[b].lower, top ? Value() : Value(bands[b].upper),
                  f.colour};
      l.features.push_back(std::move(f));
    }
  }
  return l;
}

namespace {

// The value that leads each averaging time: the highest (and second-highest) value over the
// receptors per averaging time, then the highest period mean.
std::vector<std::pair<std::string, DesignValue>> leading(const kvtool::RunResults& r,
                                                         bool secondHighest) {
  std::vector<std::pair<std::string, DesignValue>> lead;
  for (int32_t h : r.deck.averagingTimes()) {
    for (const char* stat : {"highest", "second-highest"}) {
      if (!secondHighest && std::string(stat) != "highest") continue;
      if (const auto d = kvtool::leadingValue(r.rows, stat, h)) {
        lead.push_back(
            {(std::string(stat) == "highest" ? "Highest " : "Highest second-highest ") + hourly(h),
             *d});
      }
    }
  }
  if (const auto d = kvtool::leadingValue(r.rows, "period-mean", 0)) {
    lead.push_back({"Highest period mean", *d});
  }
  return lead;
}

}  // namespace

Layer maxLayer(const kvtool::RunResults& r) {
  Layer l;
  l.name = "max";
  l.description =
      "Where the highest value of each averaging time (and the highest period mean) "
      "occurred";
  l.shape = Shape::kPoint;
  l.fields = {{"name", FieldKind::kText, "the value and what it is"},
              {"statistic", FieldKind::kText, "statistic (as in the statistics table)"},
              {"hours", FieldKind::kInteger, "averaging hours (the run's for the period mean)"},
              {"value", FieldKind::kReal, std::string("value (") + kMicrograms + ")"},
              {"ending", FieldKind::kText, "end of the value's last hour (local time)"},
              {"receptor", FieldKind::kInteger, "receptor number"},
              {"rec_name", FieldKind::kText, "receptor name"},
              {"calm", FieldKind::kInteger, "1 when a calm hour lay in the value's hours"}};
  for (const auto& [label, d] : leading(r, false)) {
    const kvtool::DeckReceptor& rec = r.deck.receptors[static_cast<size_t>(d.J - 1)];
    Feature f;
    f.at = placeOf(rec);
    f.values = {label + ": " + kvtool::threeDigits(d.value) + " " + kMicrograms,
                d.statistic,
                static_cast<int64_t>(d.hours),
                decimal(d.value),
                ending(r, d),
                static_cast<int64_t>(d.J),
                rec.name,
                static_cast<int64_t>(d.calm ? 1 : 0)};
    l.features.push_back(std::move(f));
  }
  return l;
}

Layer runTable(const kvtool::RunResults& r) {
  Layer l;
  l.name = "run";
  l.description =
      "The design values of the run: the highest and highest second-highest value "
      "of each averaging time and the highest period mean";
  l.shape = Shape::kNone;
  const std::string unit = r.deck.lengthUnit();
  l.fields = {{"value_of", FieldKind::kText, "design value"},
              {"statistic", FieldKind::kText, "statistic (as in the statistics table)"},
              {"window", FieldKind::kText, "block or run"},
              {"hours", FieldKind::kInteger, "averaging hours (the run's for the period mean)"},
              {"value", FieldKind::kReal, std::string("value (") + kMicrograms + ")"},
              {"receptor", FieldKind::kInteger, "receptor number"},
              {"rec_name", FieldKind::kText, "receptor name"},
              {"x", FieldKind::kReal, "x in the deck (" + unit + ")"},
              {"y", FieldKind::kReal, "y in the deck (" + unit + ")"},
              {"ending", FieldKind::kText, "end of the value's last hour (local time)"},
              {"julian_day", FieldKind::kInteger, "Julian day of the value's last hour"},
              {"hour", FieldKind::kInteger, "hour of that day"},
              {"calm", FieldKind::kInteger, "1 when a calm hour lay in the value's hours"},
              {"shares", FieldKind::kText, "the significant sources' shares of the value"}};
  for (const auto& [label, d] : leading(r, true)) {
    const kvtool::DeckReceptor& rec = r.deck.receptors[static_cast<size_t>(d.J - 1)];
    std::string shares;
    for (const kvtool::Share& s : d.shares) {
      char pct[16];
      std::snprintf(pct, sizeof pct, "%.1f%%", 100.0 * s.fraction);
      shares += (shares.empty() ? "" : "; ") + s.source + " " + pct;
    }
    const bool timed = d.stamped && !d.direction;
    Feature f;
    f.at = placeOf(rec);
    f.values = {label,
                d.statistic,
                d.window,
                static_cast<int64_t>(d.hours),
                decimal(d.value),
                static_cast<int64_t>(d.J),
                rec.name,
                decimal(rec.x),
                decimal(rec.y),
                ending(r, d),
                timed ? Value(static_cast<int64_t>(d.at.JDAY)) : Value(),
                timed ? Value(static_cast<int64_t>(d.at.IHR)) : Value(),
                static_cast<int64_t>(d.calm ? 1 : 0),
                shares.empty() ? Value() : Value(shares)};
    l.features.push_back(std::move(f));
  }
  return l;
}

}  // namespace kvgis
