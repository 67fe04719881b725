#pragma once
// The page's section on the air-quality standards (with --standard): per standard, the
// governing receptor's design value against the limit, the verdict, the valid days and ranks
// behind it and the sources' shares.
#include <string>

#include "common/results/StandardsReport.h"

namespace kvsummary {

std::string standardsSection(const kvtool::StandardsResults& s);

}  // namespace kvsummary
