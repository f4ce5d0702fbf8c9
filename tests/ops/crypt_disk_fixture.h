// The file operation tests whose files must be on the disk: another
// process, a lease, a user of the system or a real mount takes part.
#pragma once

#include "ops/crypt_fixture.h"
#include "support/run_vk.h"

class DiskCryptTest : public CryptTest {
 protected:
  DiskCryptTest() { UseDisk(SystemFileSystem(), dir.path()); }

  TempDir dir;
};
