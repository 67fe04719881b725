#pragma once
// The observation tables' calendar is the tools' own (common/Calendar.h), under the names this
// program's code uses.
#include "common/Calendar.h"

namespace kvmet {

using kvtool::Date;
using kvtool::dateOfDayNumber;
using kvtool::dateOfDayOfYear;
using kvtool::dateText;
using kvtool::dayNumber;
using kvtool::dayOfYear;
using kvtool::daysInMonth;
using kvtool::daysInYear;
using kvtool::isLeapYear;
using kvtool::parseDate;
using kvtool::parseDateTimeMinutes;

}  // namespace kvmet
