// A file system of its own for a test: an image file formatted as ext4 or
// XFS and mounted through a loop device, as root only. Unmounted (which
// also frees the loop device) when the object goes, also after a failed
// assertion.
#pragma once

#include <string>

class LoopImage {
 public:
  // type: "ext4" or "xfs". Check Ready() before use; Why() says what was missing.
  explicit LoopImage(const std::string& type);
  ~LoopImage();
  LoopImage(const LoopImage&) = delete;
  LoopImage& operator=(const LoopImage&) = delete;

  bool Ready() const { return mounted_; }
  const std::string& Why() const { return why_; }
  // The mount point, where the test's files go.
  const std::string& Root() const { return mountPoint_; }
  // Unmounts and mounts again: what a restart after a power cut finds
  // (the journal replayed). False when either step fails.
  bool Remount();
  // A power cut now: the file system shut down where it stands, its
  // journal not written out, then mounted again. False when a step fails.
  bool CutPower();

 private:
  bool Mount();
  void Unmount();

  std::string type_, image_, mountPoint_, why_;
  bool mounted_ = false;
};
