#include "TomlFile.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "CardText.h"
#include "common/TableText.h"

namespace kvdeck {

using kvtool::ToolError;

namespace {

// The byte offset of a 1-based column counted in characters (UTF-8 code points).
size_t byteOfColumn(const std::string& line, size_t column) {
  size_t b = 0;
  for (size_t c = 1; c < column && b < line.size(); ++c) {
    ++b;
    while (b < line.size() && (static_cast<unsigned char>(line[b]) & 0xC0) == 0x80) ++b;
  }
  return b;
}

const char* typeName(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string:
      return "a text";
    case toml::node_type::integer:
      return "a whole number";
    case toml::node_type::floating_point:
      return "a number";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::table:
      return "a table";
    default:
      return "a date or time";
  }
}

}  // namespace

TomlFile::TomlFile(std::string text, std::string path)
    : text_(std::move(text)), path_(std::move(path)), lines_(splitLines(text_)) {
  try {
    root_ = toml::parse(std::string_view(text_), std::string_view(path_));
  } catch (const toml::parse_error& e) {
    const auto& b = e.source().begin;
    throw ToolError{path_ + ":" + std::to_string(b.line) + ":" + std::to_string(b.column) + ": " +
                    std::string(e.description())};
  }
}

TomlFile TomlFile::load(const std::string& path) {
  return TomlFile(kvtool::readAll(path), path);
}

std::string TomlFile::folder() const {
  const std::filesystem::path p(path_);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string TomlFile::at(const toml::node& node) const {
  const auto& b = node.source().begin;
  if (b.line == 0) return path_;
  return path_ + ":" + std::to_string(b.line) + ":" + std::to_string(b.column);
}

std::string TomlFile::sourceText(const toml::source_region& r) const {
  if (r.begin.line == 0 || r.begin.line != r.end.line || r.begin.line > lines_.size()) return "";
  const std::string& line = lines_[r.begin.line - 1];
  const size_t a = byteOfColumn(line, r.begin.column);
  const size_t b = byteOfColumn(line, r.end.column);
  return b > a ? line.substr(a, b - a) : "";
}

std::optional<Number> TomlFile::number(const toml::node& node, const std::string& where) const {
  Number n;
  n.where = where;
  if (const auto* i = node.as_integer()) {
    n.value = static_cast<double>(i->get());
  } else if (const auto* f = node.as_floating_point()) {
    n.value = f->get();
    if (!std::isfinite(n.value)) throw ToolError{where + ": must be a finite number"};
  } else {
    return std::nullopt;
  }
  n.text = sourceText(node.source());
  return n;
}

Section::Section(const TomlFile& file, const toml::table& table, std::string name)
    : file_(&file), table_(&table), name_(std::move(name)) {}

std::string Section::where() const {
  return file_->at(*table_) + ": " + (name_.empty() ? "the description" : name_);
}

std::string Section::where(std::string_view key) const {
  const toml::node* n = table_->get(key);
  const std::string at = n ? file_->at(*n) : file_->path();
  return at + ": " + (name_.empty() ? "" : name_ + " ") + std::string(key);
}

const toml::node* Section::take(std::string_view key) {
  taken_.emplace_back(key);
  return table_->get(key);
}

std::optional<Number> Section::number(std::string_view key) {
  const toml::node* n = take(key);
  if (!n) return std::nullopt;
  auto v = file_->number(*n, where(key));
  if (!v) throw ToolError{where(key) + ": must be a number, not " + typeName(*n)};
  return v;
}

std::optional<Number> Section::integer(std::string_view key) {
  const toml::node* n = take(key);
  if (!n) return std::nullopt;
  if (!n->is_integer()) {
    throw ToolError{where(key) + ": must be a whole number, not " + typeName(*n)};
  }
  return file_->number(*n, where(key));
}

std::optional<std::string> Section::text(std::string_view key) {
  const toml::node* n = take(key);
  if (!n) return std::nullopt;
  if (!n->is_string()) throw ToolError{where(key) + ": must be a text, not " + typeName(*n)};
  return n->as_string()->get();
}

std::optional<bool> Section::flag(std::string_view key) {
  const toml::node* n = take(key);
  if (!n) return std::nullopt;
  if (!n->is_boolean())
    throw ToolError{where(key) + ": must be true or false, not " + typeName(*n)};
  return n->as_boolean()->get();
}

std::optional<Section> Section::table(std::string_view key) {
  const toml::node* n = take(key);
  if (!n) return std::nullopt;
  if (!n->is_table()) throw ToolError{where(key) + ": must be a table, not " + typeName(*n)};
  // "[run]" for a table of the description, "[run.pages]" for one inside it.
  const std::string name = name_.size() > 1 && name_.front() == '[' && name_[1] != '['
                               ? name_.substr(0, name_.size() - 1) + "." + std::string(key) + "]"
                               : "[" + std::string(key) + "]";
  return Section(*file_, *n->as_table(), name);
}

const toml::array* Section::array(std::string_view key) {
  const toml::node* n = take(key);
  if (!n) return nullptr;
  if (!n->is_array()) throw ToolError{where(key) + ": must be an array, not " + typeName(*n)};
  return n->as_array();
}

std::optional<std::vector<Number>> Section::numbers(std::string_view key, bool whole) {
  const toml::array* a = array(key);
  if (!a) return std::nullopt;
  std::vector<Number> v;
  for (size_t i = 0; i < a->size(); ++i) {
    const toml::node& e = *a->get(i);
    const std::string w =
        file_->at(e) + ": " + name_ + " " + std::string(key) + " value " + std::to_string(i + 1);
    auto x = file_->number(e, w);
    if (!x || (whole && !e.is_integer())) {
      throw ToolError{w + ": must be " + (whole ? "a whole number" : "a number") + ", not " +
                      typeName(e)};
    }
    v.push_back(*x);
  }
  return v;
}

std::optional<std::vector<std::string>> Section::lines(std::string_view key) {
  const toml::node* n = take(key);
  if (!n) return std::nullopt;
  if (n->is_string()) return std::vector<std::string>{n->as_string()->get()};
  std::vector<std::string> v;
  if (const toml::array* a = n->as_array()) {
    for (const toml::node& e : *a) {
      if (!e.is_string())
        throw ToolError{file_->at(e) + ": " + name_ + " " + std::string(key) +
                        ": each card must be a text"};
      v.push_back(e.as_string()->get());
    }
    return v;
  }
  throw ToolError{where(key) + ": must be a text or an array of texts, not " + typeName(*n)};
}

void Section::finish() const {
  for (const auto& [key, node] : *table_) {
    if (std::find(taken_.begin(), taken_.end(), key.str()) != taken_.end()) continue;
    const std::string k(key.str());
    // TOML puts a key written after a [table] line into that table.
    const bool topLevel = k == "sources" || k == "receptors" || k == "source" || k == "receptor";
    throw ToolError{file_->at(node) + ": " + (name_.empty() ? "" : name_ + ": ") + "unknown key " +
                    k +
                    (topLevel ? " (keys of the whole description go before the first [table])"
                              : probablyMeant(k, taken_))};
  }
}

std::string Section::misspelt(std::string_view key) const {
  for (const auto& [k, node] : *table_) {
    const std::string given(k.str());
    if (!probablyMeant(std::string(key), {given}).empty()) return " (is " + given + " it?)";
  }
  return "";
}

Entry entryOf(const Section& s, const std::string& what) {
  Entry e(what, s.where());
  for (const auto& [key, node] : s.raw()) {
    Field f;
    f.where = s.file().at(node) + ": " + what + " " + std::string(key.str());
    if (node.is_string()) {
      f.kind = Field::Kind::kText;
      f.text = node.as_string()->get();
    } else if (auto n = s.file().number(node, f.where)) {
      f.kind = Field::Kind::kNumber;
      f.text = n->text;
      f.number = n;
    } else {
      throw ToolError{f.where + ": must be a number or a text, not " + typeName(node)};
    }
    e.add(std::string(key.str()), f);
  }
  return e;
}

std::optional<Entry> positionEntry(Section& parent, std::string_view key) {
  const toml::node* n = parent.take(key);
  if (!n) return std::nullopt;
  const std::string what = parent.name() + " " + std::string(key);
  if (const toml::table* t = n->as_table()) return entryOf(Section(parent.file(), *t, what), what);
  const toml::array* a = n->as_array();
  if (!a || a->size() != 2) {
    throw ToolError{parent.where(key) + ": must be [x, y] in the deck's units, or a table of " +
                    "x and y, easting and northing, or lat and lon"};
  }
  Entry e(what, parent.where(key));
  const char* names[2] = {"x", "y"};
  for (size_t i = 0; i < 2; ++i) {
    const toml::node& v = *a->get(i);
    Field f;
    f.kind = Field::Kind::kNumber;
    f.where = parent.file().at(v) + ": " + what + " " + names[i];
    f.number = parent.file().number(v, f.where);
    if (!f.number) throw ToolError{f.where + ": must be a number, not " + typeName(v)};
    f.text = f.number->text;
    e.add(names[i], f);
  }
  return e;
}

}  // namespace kvdeck
