#pragma once
// The description file: parsed with toml++, every value with the file, line and key it was
// written at, and numbers with the exact text they were written in.
#include <toml++/toml.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DeckCards.h"
#include "Entry.h"

namespace kvdeck {

class TomlFile {
 public:
  // Parses `text`, named `path` in messages; a syntax error throws with its line and column.
  TomlFile(std::string text, std::string path);
  static TomlFile load(const std::string& path);

  const toml::table& root() const { return root_; }
  const std::string& path() const { return path_; }
  // The folder the description is in: tables and rasters it names are found there.
  std::string folder() const;

  std::string at(const toml::node& node) const;  // "run.toml:12:5"
  // A number node as a Number with its text; nothing for a node that is not a number.
  std::optional<Number> number(const toml::node& node, const std::string& where) const;

 private:
  std::string text_, path_;
  std::vector<std::string> lines_;
  toml::table root_;
  std::string sourceText(const toml::source_region& r) const;
};

// One table of the description. Every key read is marked, and `finish` refuses the rest, so that
// a misspelt key is an error instead of a silent default.
class Section {
 public:
  Section(const TomlFile& file, const toml::table& table, std::string name);

  const std::string& name() const { return name_; }
  std::string where() const;                      // "run.toml:3:1: [run]"
  std::string where(std::string_view key) const;  // "run.toml:4:7: [run] periods"
  const toml::node* take(std::string_view key);   // nothing when absent

  // Typed values: absent is nothing, the wrong type throws naming the key.
  std::optional<Number> number(std::string_view key);
  std::optional<Number> integer(std::string_view key);
  std::optional<std::string> text(std::string_view key);
  std::optional<bool> flag(std::string_view key);
  std::optional<Section> table(std::string_view key);
  const toml::array* array(std::string_view key);
  // An array of numbers (integers when `whole`).
  std::optional<std::vector<Number>> numbers(std::string_view key, bool whole);
  // A text or an array of texts (card lines).
  std::optional<std::vector<std::string>> lines(std::string_view key);

  // Throws for a key not taken.
  void finish() const;
  // For a key that must be given and is not: " (is titel it?)" when a key of the table is a
  // slip of the keyboard away from it, else "".
  std::string misspelt(std::string_view key) const;

  const TomlFile& file() const { return *file_; }
  const toml::table& raw() const { return *table_; }

 private:
  const TomlFile* file_;
  const toml::table* table_;
  std::string name_;
  std::vector<std::string> taken_;
};

// The keys of a table as an Entry: numbers, texts; anything else is refused.
Entry entryOf(const Section& s, const std::string& what);
// An entry of an inline table or of an array [x, y] of two numbers, for positions.
std::optional<Entry> positionEntry(Section& parent, std::string_view key);

}  // namespace kvdeck
