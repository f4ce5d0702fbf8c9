/*
 * Reads the local clock once and drops the seconds: 14:05:59 gives 14:05.
 */
#include <windows.h>

#include "platform/local_time.h"

LocalTime LocalTimeNow() {
  SYSTEMTIME local;
  GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute};
}
