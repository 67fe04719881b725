#pragma once
// Calendar dates of the tables the tools read (observations, emissions, series): the proleptic
// Gregorian calendar, days counted from 1970-01-01 so that hours and minutes of different days
// can be subtracted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvtool {

struct Date {
  int32_t year = 0, month = 0, day = 0;
};

bool isLeapYear(int32_t year);
int32_t daysInYear(int32_t year);
int32_t daysInMonth(int32_t year, int32_t month);
// The Julian day of the year (1 to 366).
int32_t dayOfYear(const Date& d);
// Days since 1970-01-01 (negative before it).
int64_t dayNumber(const Date& d);
Date dateOfDayNumber(int64_t n);
Date dateOfDayOfYear(int32_t year, int32_t julianDay);

// "YYYY-MM-DD" of a real date; nothing for any other text.
std::optional<Date> parseDate(std::string_view text);
// "YYYY-MM-DD HH:MM" as minutes since 1970-01-01 00:00; nothing for any other text.
std::optional<int64_t> parseDateTimeMinutes(std::string_view text);
std::string dateText(const Date& d);

}  // namespace kvtool
