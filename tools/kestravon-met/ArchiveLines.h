#pragma once
// One record (line) of an archive's text file, as the readers of the surface and upper-air
// archives see it: fixed columns by position and blank-separated fields with the column each
// starts in, every fault naming the file, the line and the column (characters from 1).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvmet {

struct ArchiveField {
  std::string_view text;
  int column = 0;  // of its first character, from 1
};

class ArchiveLine {
 public:
  ArchiveLine(const std::string& file, int number, std::string_view text)
      : file_(file), number_(number), text_(text) {}

  int number() const { return number_; }
  std::string_view text() const { return text_; }
  int length() const { return static_cast<int>(text_.size()); }
  // "FILE: line L, column C (WHAT): ".
  std::string at(int column, const char* what) const;

  // The characters `first` to `first + width - 1`; a record that ends earlier is truncated.
  std::string_view fixed(int first, int width, const char* what) const;
  // A whole number in those columns (blanks around it allowed, a sign in front).
  int64_t integer(int first, int width, const char* what) const;
  // The same for a blank-separated field.
  int64_t integer(const ArchiveField& f, const char* what) const;
  double real(const ArchiveField& f, const char* what) const;

  // The blank-separated fields of the line.
  std::vector<ArchiveField> fields() const;

 private:
  int64_t wholeNumber(std::string_view s, int column, const char* what) const;
  const std::string& file_;
  int number_;
  std::string_view text_;
};

// Every line of the text with its number, the carriage return before a line end dropped; blank
// lines are left out.
std::vector<ArchiveLine> archiveLines(const std::string& text, const std::string& file);

// Degrees of a latitude or longitude and its hemisphere letter (N, S, E, W): south and west
// negative.
double signedDegrees(double degrees, char hemisphere);

// Great-circle distance in km between two points given in degrees.
double distanceKm(double lat1, double lon1, double lat2, double lon2);

}  // namespace kvmet
