// Mode v: whether one file is encrypted, and in which format.
#pragma once

#include <string_view>

#include "ops/file_result.h"
#include "app/report_file.h"

// Writes the file's screen line and, with /r, puts the status text at the
// start of its report line (the batch run completes the line). Reads the
// first 23 bytes of dir + name and changes nothing. Failed when the file
// cannot be opened, Fatal when it cannot be closed. counter is not shown.
FileResult ShowFileStatus(std::string_view name, std::string_view dir, std::string_view counter,
                          ReportFile& report);
