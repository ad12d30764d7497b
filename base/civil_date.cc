#include "base/civil_date.h"

#include <chrono>

namespace pbconv::base {

bool DaysFromCivil(std::int64_t year, unsigned month, unsigned day, std::int64_t* days) {
  using namespace std::chrono;
  if (year < static_cast<int>(year::min()) || year > static_cast<int>(year::max())) return false;
  const year_month_day ymd{std::chrono::year{static_cast<int>(year)}, std::chrono::month{month},
                           std::chrono::day{day}};
  if (!ymd.ok()) return false;
  *days = sys_days{ymd}.time_since_epoch().count();
  return true;
}

CivilDate CivilFromDays(std::int64_t z) {
  // <chrono>'s year stops at ±32767, short of the days int64 seconds name, so
  // the era arithmetic (H. Hinnant's civil_from_days) is written out here.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = doy - (153 * mp + 2) / 5 + 1;
  date.month = mp < 10 ? mp + 3 : mp - 9;
  date.year = static_cast<std::int64_t>(yoe) + era * 400 + (date.month <= 2);
  return date;
}

}  // namespace pbconv::base
