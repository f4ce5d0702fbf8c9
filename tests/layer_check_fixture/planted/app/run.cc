#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/options.h"
