#include "Entry.h"

#include <algorithm>

#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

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
    throw ToolError{field.where + ": unknown key (" + what_ + " takes " + list + ")"};
  }
}

}  // namespace kvdeck
