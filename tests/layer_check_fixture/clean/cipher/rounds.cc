#include "cipher/rounds.h"

#include <immintrin.h>

#include <cstdint>
