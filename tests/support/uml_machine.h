// User-mode Linux for the proofs on file systems this host's kernel lacks
// (vfat, NFS): the machine's root is the host's own files through hostfs,
// so that it runs the built vk, its first disk (/dev/ubda) an image file,
// its init a script the test writes.
#pragma once

#include <string>
#include <vector>

#include "support/run_vk.h"

// Why user-mode Linux cannot run this build's vk here, "" where it can: a
// sanitizer's shadow memory does not fit its address space, it runs
// x86-64 programs only, or linux.uml is missing.
std::string UmlUnavailable();

// The user-mode kernel's own modules (named as modules.dep names them,
// "kernel/fs/fat/vfat.ko"), each after those it needs, as paths for insmod
// in that order, separated by blanks; "" where one of them is missing.
std::string UmlModules(const std::vector<std::string>& modules);

// linux.uml and its arguments for a machine of memoryMb megabytes, the
// host's files its root (read-only unless writable), init its first
// program and image its disk; the console's arguments are the caller's.
std::vector<std::string> UmlArguments(int memoryMb, bool writable, const std::string& init,
                                      const std::string& image);

// Boots the machine of UmlArguments and waits until it halts, at most
// seconds; its console is the output (the kernel's lines and init's).
VkRun RunUml(const std::vector<std::string>& arguments, int seconds);
