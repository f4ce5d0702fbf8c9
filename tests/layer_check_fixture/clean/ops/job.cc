#include "ops/job.h"

#if defined(__linux__)
#include "fs/store.h"
#endif
#include "format/header.h"
// #include "app/options.h" stays out: a comment is no include.
