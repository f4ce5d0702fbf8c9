#include "fs/store.h"

#include <app/options.h>
