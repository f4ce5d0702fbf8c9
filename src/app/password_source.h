// --password-file and --password-fd: the password from the first line of
// a file or of an open descriptor, so that neither the argument list nor
// standard input carries it.
#pragma once

#include "app/run_settings.h"
#include "fs/file_system.h"
#include "ui/password_entry.h"

// Whether the run takes its password from a file or a descriptor.
bool PasswordFromSource(const RunSettings& settings);

// Reads the first line of settings.PasswordFile (an ordinary file that
// neither its group nor others may read) or of descriptor
// settings.PasswordFd into password, with the checks of a piped line;
// false when it cannot be had (a line says why).
bool ReadPasswordSource(FileSystem& fs, const RunSettings& settings, PasswordText& password);
