/*
 * Splits one clock reading into local fields, shifting tm's 1900-based year and zero-based month.
 */
#include <time.h>

#include "platform/local_time.h"

LocalTime LocalTimeNow() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}
