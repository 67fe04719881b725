#include "common/RunMaps.h"

#include <toml++/toml.h>

#include <cmath>

#include "common/Site.h"
#include "common/Tool.h"

namespace kvtool {

std::vector<double> statisticField(const RunResults& r, const std::string& statistic,
                                   int32_t hours) {
  std::vector<double> v(r.deck.receptors.size(), std::nan(""));
  for (const DesignValue& d : r.rows) {
    if (d.statistic != statistic || d.window == "running" || !d.evaluated) continue;
    if (d.window == "block" && d.hours != hours) continue;
    v[static_cast<size_t>(d.J - 1)] = d.value;
  }
  return v;
}

MapRequest runMapRequest(const RunDeck& deck, const std::vector<double>& field,
                         const std::string& subtitle) {
  MapRequest m;
  m.title = deck.titles[0];
  while (!m.title.empty() && m.title.back() == ' ') m.title.pop_back();
  m.subtitle = subtitle;
  for (const DeckReceptor& rec : deck.receptors) {
    m.x.push_back(rec.x);
    m.y.push_back(rec.y);
    m.names.push_back(receptorLabel(rec.name));
  }
  m.value = field;
  for (const DeckSource& s : deck.sources) m.sources.push_back({s.name, s.x, s.y});
  m.lengthUnit = deck.lengthUnit();
  return m;
}

std::optional<MapSite> mapSiteOf(const std::string& runDescription, const RunDeck& deck) {
  const std::optional<SiteTable> site = readSiteTable(runDescription);
  if (!site || site->crs.empty() || !site->hasOrigin) return std::nullopt;
  const double kmPerUnit = site->kmPerUnit.value_or(static_cast<double>(deck.FACT));
  const SiteFrame frame(*site, kmPerUnit * 1000.0);
  const Planar origin = frame.projected(0, 0);
  return MapSite{frame.systemName(), origin.x / 1000.0, origin.y / 1000.0, kmPerUnit};
}

std::optional<int32_t> describedYear(const std::string& runDescription) {
  toml::table t;
  try {
    t = toml::parse_file(runDescription);
  } catch (const toml::parse_error& e) {
    throw ToolError{runDescription + ":" + std::to_string(e.source().begin.line) + ": " +
                    std::string(e.description())};
  }
  for (const char* table : {"run", "site"}) {
    if (const auto y = t[table]["year"].value<int64_t>(); y && *y >= 1000 && *y <= 9999) {
      return static_cast<int32_t>(*y);
    }
  }
  return std::nullopt;
}

}  // namespace kvtool
