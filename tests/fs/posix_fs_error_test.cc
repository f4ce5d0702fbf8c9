// The POSIX system's error numbers as vk's kinds: every message that names
// an error names it as the system does, whether a kind stands for it or
// its number is carried.
#include "fs/posix_fs_error.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

TEST(PosixFsError, EveryErrnoIsNamedAsTheSystemNamesIt) {
  for (int value = 1; value < 200; ++value) {
    const char* name = strerrorname_np(value);
    SCOPED_TRACE(value);
    EXPECT_EQ(ErrorName(FsErrorOfErrno(value)),
              name != nullptr ? std::string(name) : "Fehler " + std::to_string(value));
  }
}

TEST(PosixFsError, KindsAreTheirOwnAndTheRestCarryTheirNumber) {
  EXPECT_EQ(FsErrorOfErrno(0), FsError::None);
  EXPECT_EQ(FsErrorOfErrno(EWOULDBLOCK), FsError::WouldBlock);
  EXPECT_EQ(FsErrorOfErrno(EOPNOTSUPP), FsError::NotSupported);
  EXPECT_EQ(FsErrorOfErrno(EDQUOT), FsError::QuotaExceeded);
  EXPECT_EQ(SystemCodeOf(FsError::Io), 0);
  const FsError other = FsErrorOfErrno(EUCLEAN);
  EXPECT_EQ(SystemCodeOf(other), EUCLEAN);
  EXPECT_EQ(FsErrorOfErrno(EUCLEAN), other) << "the same number is the same error";
  EXPECT_NE(other, FsErrorOfErrno(EBADMSG));
}

}  // namespace
