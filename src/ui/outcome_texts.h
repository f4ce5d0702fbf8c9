// The texts with which a file's line ends: each outcome's message, in the
// two directions' words where they differ, and the words for what an I/O
// error hit.
#pragma once

#include <cstdint>
#include <string>

#include "fs/file_system.h"
#include "ops/crypt_file.h"

constexpr uint8_t EncryptBarChar = 176;  // light shade
constexpr uint8_t DecryptBarChar = 177;  // medium shade

// The texts in which the two directions differ. Where the two also differ
// in cursor moves and line ends, the code that writes them says so: both
// follow the screens the program always drew.
struct DirectionTexts {
  const char* Question;     // the /a question
  const char* Verb;         // of the line's prefix
  const char* WrongKind;    // the status test refused the file
  const char* IoError;      // encrypting: 8 trailing blanks, decrypting: 7
  const char* CloseFailed;  // the files of a rejected body could not be closed
  const char* NotDeleted;
  const char* NotWiped;
  const char* Replaced;     // the source's name changed while it was being removed
  const char* Changed;      // another program changed the source: the result stands, it stays
  const char* ChangedBack;  // likewise at the exchange: the source stands, the result went
  const char* ChangeLost;   // likewise, once the source had lost its name: the change went with it
  const char* Kept;         // a sync failed: the source stays under its name
  const char* InTemp;       // a sync failed: "… steht in " VK.TMP's path
  const char* Superseded;   // a sync failed: the result replaced the source all the same
  const char* DataWord;     // "Die … Daten stehen in …"
  uint8_t BarChar;
  bool Encrypts;
};

// Each direction's texts, as its outcomes write them.
extern const DirectionTexts EncryptTexts, DecryptTexts;

// The texts every reading of a file shares (e, d and the runs that only read).
constexpr char NotOpenedText[] = "  kann Originaldatei nicht öffnen.";
constexpr char NotClosedText[] = "kann Originaldatei nicht schließen.";
constexpr char ChecksumDiffersText[] = "PRÜFSUMMENFEHLER - falsches Passwort ?";
// e and d.
constexpr char TargetExistsText[] = "Datei existiert bereits.";
constexpr char HardLinksText[] = "  Datei hat weitere Namen (harte Links).";
constexpr char DiskFullText[] = "Datenträger voll - Datei nicht bearbeitet.";
// e: the format holds no size past 31 bits.
constexpr char TooLargeText[] = "  Datei ist zu groß (höchstens 2.147.483.647 Bytes).";
// The runs that only read.
constexpr char ChecksumBlindText[] = "Prüfsumme ohne Aussage: Passwort nicht prüfbar.";
constexpr char ChangedInOutputText[] = "Datei wurde geändert - Ausgabe abgebrochen.";

// A check that passed: "in Ordnung.", or with the bytes after the body.
std::string PassedText(uint64_t trailing);

// A file that lacks missing bytes of what its header claims, as the
// refusal says it: "unvollständig: N Bytes fehlen."
std::string MissingText(uint64_t missing);
// The same file's whole blocks decrypted into a target (/c), on its line.
std::string PartialText(uint64_t missing);
// The same in the report, with the plaintext bytes the result holds.
std::string PartialReportText(uint64_t missing, uint64_t decrypted);

// The system's reason in a user's words ("Datenträgerfehler"); the error's
// name where no words fit it better.
std::string ReasonWords(FsError error);

// The reason of a failed call as a sentence of its own after a DOS text
// (without its full stop, which the line adds); empty where none is known.
std::string ReasonAfter(const IoFailure& failure);

// What an I/O error hit, in a few words ("VK.TMP schreiben: Datenträger
// voll"); empty when it is not known.
std::string IoFailureText(const IoFailure& failure);
