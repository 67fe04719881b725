#pragma once
// The page's section on permitted emission rates (with --limits): the table kestravon-limits
// solve writes, one row per source group, with the standard, the governing receptor and hours
// and the model's check of the answer.
#include <string>

namespace kvsummary {

// `csv` is the text of the table, `path` where it was read (for messages).
std::string limitsSection(const std::string& csv, const std::string& path);

}  // namespace kvsummary
