// The local time of the system's clock and time zone.
#pragma once

struct LocalTime {
  int Year, Month, Day;  // Month and Day from 1
  int Hour, Minute;
};

// Now, in the local time zone.
LocalTime LocalTimeNow();
