#pragma once
// The evaluation on one self-contained HTML page: the counts and statistics of every model as
// tables, and for every averaging time log-log quantile-quantile plots (the network and each
// monitor) with the 1:1 line and the factor-of-two lines, every predicted series in its colour.
#include <string>

#include "Evaluation.h"

namespace kveval {

struct PageText {
  std::string title;     // the page's heading
  std::string observed;  // the measured table, as the page names it
};

std::string evaluationPage(const Evaluation& e, const PageText& text);

}  // namespace kveval
