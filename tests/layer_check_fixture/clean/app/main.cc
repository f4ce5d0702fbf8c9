#include "app/options.h"
#include "ops/job.h"
#include "platform/clock.h"
