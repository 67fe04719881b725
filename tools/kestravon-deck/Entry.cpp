#include "Entry.h"

#include <algorithm>
#include <vector>

#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

namespace {

// The edits that turn a into b: letters changed, left out, added, or two neighbours swapped.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string probablyMeant(const std::string& key, const std::vector<std::string>& known) {
  const std::string* best = nullptr;
  size_t bestDistance = 3;
  for (const std::string& k : known) {
    // A key without its unit (velocity for velocity_ms) is as near as a key can be.
    if (k.rfind(key + "_", 0) == 0) return " (did you mean " + k + "?)";
    const size_t d = editDistance(key, k);
    if (d < bestDistance && 2 * d < std::max(key.size(), k.size())) {
      best = &k;
      bestDistance = d;
    }
  }
  return best ? " (did you mean " + *best + "?)" : "";
}

std::optional<Number> Entry::number(const std::string& key) {
  const auto it = fields_.find(key);
  if (it == fields_.end()) return std::nullopt;
  if (!it->second.number) {
    throw ToolError{it->second.where + ": '" + it->second.text + "' is not a number"};
  }
  return it->second.number;
}

std::optional<std::string> Entry::text(const std::string& key) {
  const auto it = fields_.find(key);
  if (it == fields_.end()) return std::nullopt;
  if (it->second.kind == Field::Kind::kNumber) {
    throw ToolError{it->second.where + ": must be a text (in quotes)"};
  }
  return it->second.text;
}

std::string Entry::whereKey(const std::string& key) const {
  const auto it = fields_.find(key);
  return it != fields_.end() ? it->second.where : where_ + " " + key;
}

void Entry::onlyKeys(const std::vector<std::string>& known) const {
  for (const auto& [key, field] : fields_) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    std::string list;
    for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
    throw ToolError{field.where + ": unknown key" + probablyMeant(key, known) + " (" + what_ +
                    " takes " + list + ")"};
  }
}

}  // namespace kvdeck
