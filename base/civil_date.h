// Dates of the proleptic Gregorian calendar counted in days from 1970-01-01,
// both ways, for every codec that reads or writes points in time.
#ifndef BASE_CIVIL_DATE_H_
#define BASE_CIVIL_DATE_H_

#include <cstdint>

namespace pbconv::base {

struct CivilDate {
  std::int64_t year;  // astronomical: 0 is 1 BC
  unsigned month;     // 1..12
  unsigned day;       // 1..31
};

// Days from 1970-01-01 to y-m-d. False, leaving *days alone, when y-m-d is not
// a date: month outside 1..12, day outside the month (29 February only in leap
// years), or year outside -32767..32767.
bool DaysFromCivil(std::int64_t year, unsigned month, unsigned day, std::int64_t* days);

// The date `days` after 1970-01-01 (before, when negative); exact for every
// day that int64 seconds can name (|days| below 2^47).
CivilDate CivilFromDays(std::int64_t days);

}  // namespace pbconv::base

#endif  // BASE_CIVIL_DATE_H_
