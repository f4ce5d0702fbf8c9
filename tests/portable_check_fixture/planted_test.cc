// A test that the portable check must refuse: a system header, a test
// header that brings one, and a directory of the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "support/run_vk.h"

TEST(Planted, UsesTheDisk) {
  TempDir dir;  // TempDir in a comment is no offence
  EXPECT_FALSE(dir.path().empty());
}
