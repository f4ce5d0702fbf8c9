#pragma once
#include <sys/time.h>

#include <cstdint>
