#pragma once
// The weather: the current day's 24 slots, the weather of one hour, the calm tests, the valley
// presets, the period summary and the hourly emission date.
#include <cstdint>

#include "run/Capacities.h"

namespace kv {

struct DayMet {
  Table1<float, kHoursPerDay> THETA;   // direction the wind blows from (deg)
  Table1<float, kHoursPerDay> QU;      // wind speed at anemometer height (m/s)
  Table1<int32_t, kHoursPerDay> IKST;  // stability class 1..6 (7 stored as 6)
  Table1<float, kHoursPerDay> QHL;     // mixing height (m)
  Table1<float, kHoursPerDay> TEMP;    // ambient temperature (K)
  Table1<float, kHoursPerDay> AFV;     // file only: flow vector for the calm tests
  Table1<int32_t, kHoursPerDay> IFV;   // file only, calm processing: AFV + 0.5 truncated
  Table1<int32_t, kHoursPerDay> IDCALM;
  int32_t IYRM = 0;  // year, day and hour slot of the current record or card
  float DAYM = 0;
  int32_t IHM = 0;
};

struct HourMet {
  float WD = 0;  // wind direction (deg, from which it blows)
  float SINT = 0, COST = 0;
  float UA = 0;  // wind speed at anemometer height (m/s)
  float TA = 0;  // ambient temperature (K)
  float HL = 0;  // mixing height (m)
  int32_t KST = 0;
  float CTER = 0;  // CONTER of the hour's class
  int32_t ICALM = 0;
};

struct MetState {
  // Met file identifiers (header record of unit 11)
  int32_t ISFCF = 0, ISFYF = 0, IMXF = 0, IMXYF = 0;
  // Calm tests
  float AFVPRV = -1.0f;
  int32_t IFVPRV = 9999;
  int32_t NCALM = 0;   // calm hours of the current period
  int32_t NCALMR = 0;  // calm hours of the run
  float DAYEND = 0;    // FLOAT(JDAY) of the latest period
  // Valley screening
  float TVAL = 0;
  Table1<float, kMaxValleyDirections> WDIR;
  // Period summary sums, and its means in the fields of an hour: the resultant direction WD, the
  // mean speed UA and temperature TA, the modal class KST
  float SUMS = 0, SUMC = 0, RSPD = 0, PERSIS = 0;
  HourMet means;
  Table1<int32_t, 7> NSTAB;
  int32_t MAXCNT = 0, MODE = 0;
  // Hourly emissions
  int32_t IDATE = 0;
};

}  // namespace kv
