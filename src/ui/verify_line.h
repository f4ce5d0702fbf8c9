// The file's line of the runs of mode d that only read (--test, --stdout,
// --tar): the line of mode d, ending in "in Ordnung." or in the message
// that says why the file failed its check or where its output was cut
// off, or that it went into the archive as it is.
#pragma once

#include <string_view>

#include "ops/file_result.h"
#include "ops/verify_file.h"
#include "ui/file_line.h"

// Checks the file (and, with a sink, writes its plaintext there) while its
// line shows how far it got, then the outcome's message. Fatal when the
// sink failed or the source could not be closed: the run cannot go on.
FileResult VerifyFileLine(const CryptContext& context, const FilePlace& place,
                          const FileLineStyle& style, std::string_view counter, OutputSink* sink,
                          VerifyOutcome& outcome);
