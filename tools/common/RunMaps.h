#pragma once
// The maps of a run's results as every tool draws them (kestravon-map, the summary page and the
// GIS contours): the field of one statistic over the receptors from the design-value rows, so
// that a statistic shows the same number wherever it is mapped (calm processing included), and
// the map request around it: the run's title, the receptors with the names of the named ones,
// the sources and the axes of the run's site.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/MapSvg.h"
#include "common/RunResults.h"

namespace kvtool {

// The values of one statistic at every receptor: the block rows of `hours` (or the period mean,
// window "run"), NaN where the model did not evaluate the receptor or there is no row.
std::vector<double> statisticField(const RunResults& r, const std::string& statistic,
                                   int32_t hours);

// The map of a field of the deck's receptors: title, subtitle, receptors with their labels,
// sources and length unit.
MapRequest runMapRequest(const RunDeck& deck, const std::vector<double>& field,
                         const std::string& subtitle);

// The axes of the site of a run description (its [site] table: system, origin, unit) for the
// deck; none when the description has no [site] or the site names no system or origin. Throws
// ToolError for a description or site that cannot be read.
std::optional<MapSite> mapSiteOf(const std::string& runDescription, const RunDeck& deck);

// The four-digit year a run description gives its run ([run] or [site] year of four digits);
// none when it gives two digits or none.
std::optional<int32_t> describedYear(const std::string& runDescription);

}  // namespace kvtool
