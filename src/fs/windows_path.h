// Paths as the Windows file system is asked them: UTF-16, absolute, and in
// the \\?\ form, which passes them to the volume as they are, so that a
// name such as NUL.txt or CON is a file and a path may pass 260 characters.
#pragma once

#include <string>
#include <string_view>

#include "fs/fs_error.h"

// UTF-8 as UTF-16; Invalid for bytes that are not UTF-8.
[[nodiscard]] FsError WideOf(std::string_view text, std::wstring& wide);
// UTF-16 as UTF-8 (a lone surrogate becomes U+FFFD).
std::string Utf8Of(std::wstring_view wide);
// An absolute path (C:\x, \\server\share\x) in the \\?\ form; one in that
// form already, or a device's \\.\ one, as it is.
std::wstring LongForm(std::wstring_view full);
// base (in the \\?\ form) with relative's parts added, "." dropped and
// ".." going up, never above base's volume; each other part taken as it
// is spelled, never as a device.
std::wstring JoinParts(std::wstring base, std::wstring_view relative);
// Whether the path names its volume itself (C:..., \..., \\...): it does
// not depend on a directory it is relative to.
bool NamesItsVolume(std::wstring_view path);
