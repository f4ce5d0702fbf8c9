#pragma once
#include <vector>

#include "fs/handle.h"
#include "platform/clock.h"
