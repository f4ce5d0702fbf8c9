// The end of a file's line in the runs of mode d that only read (--test,
// --stdout, --tar): "in Ordnung." or the message that says why the file
// failed its check or where its output was cut off, or that it went into
// the archive as it is.
#pragma once

#include "ops/verify_file.h"
#include "ui/file_line.h"

// The check's outcome on the file's line, then the source's failed close
// (which ends the run) where a break did not end it first.
void ShowVerifyOutcome(FileLine& line, const FileLineStyle& style, const VerifyOutcome& outcome);
