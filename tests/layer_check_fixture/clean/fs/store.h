#pragma once
#include <fcntl.h>

#include <vector>

#include "fs/handle.h"
#include "platform/clock.h"
