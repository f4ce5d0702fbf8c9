// Result of the per-file operations, and what the batch run does with it.
#pragma once

#include <cstdint>

enum class FileResult : uint16_t {
  Fatal = 0,      // the data may be only in the temporary file: the run stops
  Failed = 1,     // not processed; the source is as it was
  Succeeded = 2,  // processed (in status mode: examined)
  Declined = 4,   // the user answered N to the per-file question
  Aborted = 5,    // a break was seen; the program ends after this file
};
