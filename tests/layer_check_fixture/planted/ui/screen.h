#pragma once
#include "ops/job.h"
