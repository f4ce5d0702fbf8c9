#include "support/loop_image.h"

#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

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
