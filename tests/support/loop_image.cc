#include "support/loop_image.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

// ext4's EXT4_IOC_SHUTDOWN and XFS's XFS_IOC_GOINGDOWN are the same request.
#ifndef FS_IOC_SHUTDOWN
#define FS_IOC_SHUTDOWN _IOR('X', 125, uint32_t)
#endif

namespace {

// Runs a shell command quietly; true when it succeeded.
bool Quietly(const std::string& command) {
  return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

LoopImage::LoopImage(const std::string& type) : type_(type) {
  if (geteuid() != 0) {
    why_ = "loop-mounted images need root";
    return;
  }
  char dir[] = "/tmp/vkimage-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    why_ = "no directory for the image";
    return;
  }
  image_ = std::string(dir) + ".img";
  mountPoint_ = dir;
  // XFS wants 300 MiB at least; the file is sparse either way.
  const std::string make = type == "xfs" ? "mkfs.xfs -q -f " : "mkfs.ext4 -q -F ";
  if (!Quietly("truncate -s 320M " + image_) || !Quietly(make + image_)) {
    why_ = "mkfs." + type + " is missing or failed (scripts/deps.sh installs it)";
    return;
  }
  if (!Mount()) why_ = "the " + type + " image cannot be loop-mounted here";
}

LoopImage::~LoopImage() {
  Unmount();
  std::error_code ignored;
  if (!mountPoint_.empty()) std::filesystem::remove(mountPoint_, ignored);
  if (!image_.empty()) std::filesystem::remove(image_, ignored);
}

bool LoopImage::Mount() {
  mounted_ = Quietly("mount -o loop -t " + type_ + " " + image_ + " " + mountPoint_);
  return mounted_;
}

void LoopImage::Unmount() {
  if (!mounted_) return;
  // The loop device goes with the mount (mount -o loop sets it to clear itself).
  if (umount(mountPoint_.c_str()) != 0) (void)umount2(mountPoint_.c_str(), MNT_DETACH);
  mounted_ = false;
}

bool LoopImage::Remount() {
  Unmount();
  return Mount();
}

bool LoopImage::CutPower() {
  const int fd = open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  uint32_t noLogFlush = 2;
  const bool shut = ioctl(fd, FS_IOC_SHUTDOWN, &noLogFlush) == 0;
  close(fd);
  return shut && Remount();
}
