#include "ArchiveLines.h"

#include <charconv>
#include <cmath>
#include <numbers>

#include "common/TableText.h"

namespace kvmet {

using kvtool::ToolError;

std::string ArchiveLine::at(int column, const char* what) const {
  return kvtool::where(file_, number_, column, what);
}

std::string_view ArchiveLine::fixed(int first, int width, const char* what) const {
  const size_t end = static_cast<size_t>(first - 1 + width);
  if (text_.size() < end) {
    throw ToolError{at(length() + 1, what) + "the record ends at column " +
                    std::to_string(length()) + ", before columns " + std::to_string(first) + "-" +
                    std::to_string(end) + ": a truncated record"};
  }
  return text_.substr(static_cast<size_t>(first - 1), static_cast<size_t>(width));
}

int64_t ArchiveLine::wholeNumber(std::string_view s, int column, const char* what) const {
  const std::string original(s);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1), ++column;
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    throw ToolError{at(column, what) + "'" + original + "' is not a whole number"};
  }
  return v;
}

int64_t ArchiveLine::integer(int first, int width, const char* what) const {
  return wholeNumber(fixed(first, width, what), first, what);
}

int64_t ArchiveLine::integer(const ArchiveField& f, const char* what) const {
  return wholeNumber(f.text, f.column, what);
}

double ArchiveLine::real(const ArchiveField& f, const char* what) const {
  std::string_view s = f.text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
    throw ToolError{at(f.column, what) + "'" + std::string(f.text) + "' is not a number"};
  }
  return v;
}

std::vector<ArchiveField> ArchiveLine::fields() const {
  std::vector<ArchiveField> out;
  size_t i = 0;
  while (i < text_.size()) {
    while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text_.size() && text_[i] != ' ' && text_[i] != '\t') ++i;
    if (i > start) out.push_back({text_.substr(start, i - start), static_cast<int>(start) + 1});
  }
  return out;
}

std::vector<ArchiveLine> archiveLines(const std::string& text, const std::string& file) {
  std::vector<ArchiveLine> lines;
  kvtool::forEachLine(text, [&](int number, std::string_view s) {
    if (s.find_first_not_of(" \t") != std::string_view::npos) lines.emplace_back(file, number, s);
  });
  return lines;
}

double signedDegrees(double degrees, char hemisphere) {
  return hemisphere == 'S' || hemisphere == 'W' ? -degrees : degrees;
}

double distanceKm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kEarthRadiusKm = 6371.0;
  const double r = std::numbers::pi / 180.0;
  const double dLat = (lat2 - lat1) * r, dLon = (lon2 - lon1) * r;
  const double a =
      std::sin(dLat / 2) * std::sin(dLat / 2) +
      std::cos(lat1 * r) * std::cos(lat2 * r) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 2.0 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

}  // namespace kvmet
