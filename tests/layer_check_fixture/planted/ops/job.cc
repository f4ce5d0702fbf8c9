#include "ops/job.h"

#include <cerrno>

#include "fs/store.h"
#include "ui/screen.h"
