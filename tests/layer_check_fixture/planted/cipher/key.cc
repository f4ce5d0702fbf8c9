#include "cipher/key.h"

#include "../app/options.h"
