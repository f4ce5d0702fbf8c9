// Crash points, in test builds with VK_CRASH_POINTS only: a decorator that
// ends the process with _exit(CrashPointExitCode) just before the k-th
// file-system call does its work, when the environment variable
// VK_CRASH_AT=k is set (read once). Every call of every kind counts, from 1,
// across all threads and all such decorators, so a test can stop a run at
// each step of its commit protocol in turn.
//
// With VK_CRASH_SHUTDOWN=dir as well, the file system holding dir is shut
// down first without flushing its log (the shutdown ioctl of ext4 and XFS),
// as a power cut would leave it. VK_PAUSE_AT=Kind:n instead stops the
// process (SIGSTOP) just before the n-th call of that kind ("Rename:2", by
// the name of the FileSystem method), so that a test can act as another
// program at exactly that moment and then let it go on (SIGCONT).
#pragma once

#include "fs/file_system.h"

constexpr int CrashPointExitCode = 86;

// A decorator of inner, alive to the end of the process.
FileSystem& CrashPointFileSystem(FileSystem& inner);
