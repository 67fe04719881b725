#pragma once
// The table files a description names (sources = "stacks.csv", receptors = "points.csv"):
// comma-separated values, the first row naming the columns. A cell may be quoted ("POWER UNIT 1",
// "" for a quote inside); blanks around an unquoted cell are dropped; a line starting with # is a
// comment. Each row becomes an Entry keyed by the column names, so that a column means what the
// description's key of the same name means, in whatever order the columns come.
#include <string>
#include <vector>

#include "Entry.h"

namespace kvdeck {

// `text` is the file's content, `name` how messages call it; `kind` names a row ("source").
// The column names land in `header`.
std::vector<Entry> csvEntries(const std::string& text, const std::string& name,
                              const std::string& kind, std::vector<std::string>& header);

}  // namespace kvdeck
