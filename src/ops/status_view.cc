/*
 * Reads one file's first 23 bytes and tells its kind on the screen and, if asked, in the report.
 * The kind picks a pair of texts, so both outputs rest on one decision. The handle is closed after
 * the texts have gone out, so a file can show its status and still end as Fatal.
 */
#include "ops/status_view.h"

#include <cstdint>
#include <string>

#include "ui/console_routines.h"
#include "fs/file_primitives.h"
#include "format/file_header.h"
#include "app/run_settings.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace {

struct StatusTexts {
  const char* Screen;
  const char* Report;
};

StatusTexts TextsOf(HeaderKind kind) {
  switch (kind) {
    case EncryptedCurrent:
      return {"  VERSCHLÜSSELT.", "CBC-VERSCHLÜSSELT -> "};
    case EncryptedOld:
      return {"  VERSCHLÜSSELT, altes Format.", "EBC-VERSCHLÜSSELT -> "};
    default:
      return {"  Datei ist nicht verschlüsselt.", "Unverschlüsselt->"};
  }
}

}  // namespace

FileResult ShowFileStatus(std::string_view name, std::string_view dir, std::string_view /*counter*/,
                          ReportFile& report) {
  // Shorter names are right-aligned to 12 characters: A.TXT gets 7 blanks. Counting characters
  // instead of bytes keeps an umlaut from shifting the column.
  WriteText("  prüfe " + Blanks(12 - static_cast<int>(CharacterCount(name))) + Shown(name));
  const std::string path = std::string(dir) + std::string(name);
  FileHandle handle;
  if (FileOpen(path.c_str(), FileModeRead, handle) != 0) {
    WriteLine("Kann Datei nicht öffnen.");
    return Failed;
  }
  // A file too short for a header fails the read and is simply not encrypted.
  uint8_t header[OldHeaderSize];
  const bool read = FileRead(handle, header, sizeof header) == 0;
  const StatusTexts texts = TextsOf(RecognizeHeader(header, read ? sizeof header : 0));
  WriteLine(texts.Screen);
  if (RunSettings.WriteReport == 1) report.AddText(texts.Report);
  if (FileClose(handle) != 0) {
    WriteLine("Datei konnte nicht geschlossen werden.");
    return Fatal;
  }
  return Succeeded;
}
