#pragma once
// One source or receptor as the description gives it: the keys of a [[source]] table or the
// columns of one row of a table file, each with where it was written. The same reading serves
// both, so that a column of stacks.csv means what the key of the same name means.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "DeckCards.h"

namespace kvdeck {

struct Field {
  enum class Kind { kText, kNumber, kCell };  // a string or a number of the description, a cell
  Kind kind = Kind::kText;
  std::string text;              // the text, or the number as written
  std::optional<Number> number;  // a number, or a cell that reads as one
  std::string where;             // "run.toml:12:5: [[source]] 2 height_m"
};

// " (did you mean height_m?)" when one of `known` is a slip of the keyboard away from `key` (a
// letter wrong, missing, added, or two swapped, at most two such) or is `key` with its unit
// (velocity_ms for velocity), else "".
std::string probablyMeant(const std::string& key, const std::vector<std::string>& known);

class Entry {
 public:
  Entry(std::string what, std::string where) : what_(std::move(what)), where_(std::move(where)) {}

  void add(const std::string& key, Field f) { fields_[key] = std::move(f); }
  bool has(const std::string& key) const { return fields_.count(key) != 0; }
  // Whether the value is a number of the description (not a text or a cell).
  bool isNumber(const std::string& key) const {
    const auto it = fields_.find(key);
    return it != fields_.end() && it->second.kind == Field::Kind::kNumber;
  }
  // A number: throws when the value is given but is not one.
  std::optional<Number> number(const std::string& key);
  // A text: a string of the description or a cell of a table; throws for a number of the
  // description (which should be quoted).
  std::optional<std::string> text(const std::string& key);
  // Throws for a key not in `known`, naming it and the keys that are.
  void onlyKeys(const std::vector<std::string>& known) const;

  const std::string& what() const { return what_; }    // "[[source]] 2" or "stacks.csv line 3"
  const std::string& where() const { return where_; }  // "run.toml:12:1: [[source]] 2"
  std::string whereKey(const std::string& key) const;

 private:
  std::string what_, where_;
  std::map<std::string, Field> fields_;
};

}  // namespace kvdeck
