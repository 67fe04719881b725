#pragma once
// The layer of the air-quality standards (with --standard): every receptor's design value under
// every standard asked for, its verdict and whether it governs.
#include "Layers.h"

namespace kvgis {

Layer standardsLayer(const kvtool::RunResults& r);

}  // namespace kvgis
