#include <gtest/gtest.h>

#include "ops/crypt_fixture.h"
#include "platform/process.h"

namespace {

class CryptFileTest : public CryptTest {};

constexpr uint32_t B = 65024;  // one work buffer

// Where a failure lies before or beside the body's cipher, encrypting and
// decrypting fail alike: one table, run in both directions.
TEST_F(CryptFileTest, FailureTableOfBothDirections) {
  const std::string plain = Patterned(2 * B + 100);
  const std::vector<FailureCase> cases = {
      {"target directory holds the name",
       [](const std::string& dir, ScreenConsole&) {
         Settings().TargetDirGiven = 1;
         Settings().TargetDir = dir;
       },
       "DATEN.TXT nach /tmp..  Datei existiert bereits.", FileResult::Failed, SourceUntouched},
      {"source cannot be opened",
       [](const std::string&, ScreenConsole&) {
         Faults().FailCallsOnPath(FsCall::Open, "DATEN.TXT");
       },
       "DATEN.TXT    kann Originaldatei nicht öffnen.", FileResult::Failed, SourceUntouched},
      {"a VK.TMP is there already, and survives",
       [](const std::string& dir, ScreenConsole&) { PutFile(dir + "VK.TMP", "die einzige Kopie"); },
       "DATEN.TXT  VK.TMP von früher - Datei bleibt.\n"
       "    VK.TMP prüfen (vielleicht die einzige Kopie einer Datei), dann löschen.\n",
       FileResult::Failed, SourceUntouched},
      {"temporary file cannot be created, then the close fails",
       [](const std::string&, ScreenConsole&) {
         Faults().FailCallsOnPath(FsCall::Open, "VK.TMP");
         Faults().FailNthCall(FsCall::Close, 1);
       },
       "kann Temporärdatei nicht öffnen.\n    Datenträgerfehler.\nkann Originaldatei nicht "
       "schließen.",
       FileResult::Fatal, SourceUntouched},
      {"break at the first cycle", [](const std::string&, ScreenConsole&) { BreakFlag = 1; },
       "DATEN.TXT  [      130.148 Bytes ]  1/1", FileResult::Aborted, SourceUntouched},
      {"break, then a close fails",
       [](const std::string&, ScreenConsole&) {
         BreakFlag = 1;
         Faults().FailNthCall(FsCall::Close, 2);
       },
       "\n\nDateien konnten nicht geschlossen werden.", FileResult::Fatal, PartialTempLeft},
      {"break, then VK.TMP cannot be deleted",
       [](const std::string&, ScreenConsole&) {
         BreakFlag = 1;
         Faults().FailCallsOnPath(FsCall::Unlink, "VK.TMP");
       },
       "\n\nkann Temporärdatei nicht löschen.", FileResult::Fatal, PartialTempLeft},
      {"a file system without an exchange: rename(2) replaces the source",
       [](const std::string&, ScreenConsole&) { Faults().RefuseRenames(RenameHow::Exchange); },
       "DATEN.TXT  [", FileResult::Succeeded, ResultInPlace},
  };
  {
    SCOPED_TRACE("encrypting");
    RunFailureCases(cases, EncryptLine, plain, plain, true);
  }
  {
    SCOPED_TRACE("decrypting");
    RunFailureCases(cases, DecryptLine, ModelEncrypt(plain, false), plain, false);
  }
}

}  // namespace
