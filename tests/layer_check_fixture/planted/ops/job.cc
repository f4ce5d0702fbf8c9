#include "ops/job.h"

#include "fs/store.h"
#include "ui/screen.h"
