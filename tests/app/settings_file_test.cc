/*
 * Checks how options are packed into a record of 13 bytes, laid over other settings, and saved,
 * loaded, shown and removed as VK.INI. The record tests work in memory; the file tests use real
 * temporary directories through a FaultFileSystem, which logs the calls and fails chosen ones. A
 * save writes a temporary file and renames it, and a load changes the settings it is given. Two
 * places count, the program's directory and the user's, and the owner of the first decides where a
 * save goes. The tests give files to other users with chown, so they need to run as root.
 */
#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/batch_fixture.h"
#include "app/command_line.h"
#include "app/run_settings.h"
#include "app/slash_options.h"
#include "fs/file_system.h"
#include "support/fault_file_system.h"
#include "support/run_vk.h"
#include "support/screen_console.h"

namespace {

using Options = std::function<void(RunSettings&)>;

// D and f are the stored letters themselves, 0x44 and 0x66, and X is 0xff, so a row of the tables
// below reads like the bytes of the file.
constexpr uint8_t D = MarkerOn, f = MarkerOff, X = MarkerNotGiven;

// The defaults with options applied.
RunSettings Defaults(const Options& options) {
  // A null function stands for the plain defaults; calling an empty std::function would throw.
  RunSettings s;
  if (options) options(s);
  return s;
}

// The fields the record can reach, for comparing whole settings at once.
std::vector<int> StoredFields(const RunSettings& s) {
  // In the order of the record's bytes, from SoundOff in byte 0 to Echo in byte 12. A field added
  // to the record has to be added here as well, or the comparisons pass without looking at it.
  return {s.SoundOff,
          s.SkipStatusCheck,
          s.WipeSource,
          s.WipeRandom,
          s.WipePasses,
          s.NoScroll,
          s.WriteReport,
          s.SelfTest,
          s.KeepDateTime,
          s.StartConfirm,
          s.ConfirmEach,
          s.OldFormat,
          static_cast<int>(s.Echo)};
}

// Built from iterators and not as a C string, since a record may hold a zero byte: /s0 ends it
// with one.
std::string AsText(const SettingsRecord& r) {
  return std::string(r.begin(), r.end());
}

TEST(SettingsRecord, EncodesOptionSets) {
  struct Case {
    const char* options;
    Options set;
    SettingsRecord bytes;
  };
  // An option left at its default is stored as not given, so /y alone gives X all through, except
  // for the pass count, a plain number that stays 1. /l and /n switch off something that is on by
  // default, which is why they are stored as f and the others as D.
  const std::vector<Case> cases = {
      {"/y alone", nullptr, {X, X, X, X, 1, X, X, X, X, X, X, X, X}},
      {"/u /r /or3 /s0",
       [](RunSettings& s) {
         s.SoundOff = s.WriteReport = s.WipeSource = s.WipeRandom = true;
         s.WipePasses = 3;
         s.Echo = PasswordEcho::Shown;
       },
       {D, X, D, D, 3, X, D, X, X, X, X, X, 0}},
      {"/o", [](RunSettings& s) { s.WipeSource = true; }, {X, X, D, X, 1, X, X, X, X, X, X, X, X}},
      {"/f /l /m /n /a /x /s2",
       [](RunSettings& s) {
         s.SkipStatusCheck = s.KeepDateTime = s.ConfirmEach = s.OldFormat = true;
         s.NoScroll = s.StartConfirm = false;
         s.Echo = PasswordEcho::Hidden;
       },
       {X, D, X, X, 1, f, X, X, D, f, D, D, 2}},
      {"options that are never stored: /c /d /t /p",
       [](RunSettings& s) {
         s.IgnoreChecksums = s.TargetDirGiven = s.PasswordGiven = true;
         s.KeepSources = false;
         s.TargetDir = "out/";
       },
       {X, X, X, X, 1, X, X, X, X, X, X, X, X}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    EXPECT_EQ(AsText(EncodeSettings(Defaults(c.set))), AsText(c.bytes));
  }
}

TEST(SettingsRecord, AppliesOnTopOfTheCommandLine) {
  struct Case {
    const char* name;
    Options commandLine;
    SettingsRecord bytes;
    Options expected;  // changes from the defaults after loading
  };
  const auto soundOff = [](RunSettings& s) { s.SoundOff = true; };
  // The record wins over the command line only where a byte means something. Markers must match
  // exactly: 'd', 'F', 0, 1 and 0xc4 (a D with its top bit set) leave the option alone. The pass
  // count is taken from 1 to 9 and only beside a D for /o in byte 2: 9 is used, 0 and 10 are not,
  // nor is 7 beside X or f. Echo 3 is out of range, while 0 is a real value and replaces the
  // command line's.
  const std::vector<Case> cases = {
      {"a /y-only file changes nothing",
       soundOff,
       {X, X, X, X, 1, X, X, X, X, X, X, X, X},
       soundOff},
      {"the saved /u /r /or3 /s0",
       nullptr,
       {D, X, D, D, 3, X, D, X, X, X, X, X, 0},
       [](RunSettings& s) {
         s.SoundOff = s.WriteReport = s.WipeSource = s.WipeRandom = true;
         s.WipePasses = 3;
         s.Echo = PasswordEcho::Shown;
       }},
      {"f overrides /u", soundOff, {f, X, X, X, 1, X, X, X, X, X, X, X, X}, nullptr},
      {"opposite markers from elsewhere",
       [](RunSettings& s) { s.StartConfirm = false; },
       {X, X, X, X, 1, f, X, f, X, D, X, X, X},
       [](RunSettings& s) { s.NoScroll = s.SelfTest = false; }},
      {"other bytes are not given",
       soundOff,
       {'d', 'F', 0, 1, 1, 'D' + 32, 0x44 ^ 0x80, X, 'f' - 32, 0, 1, 2, X},
       soundOff},
      {"echo 3 keeps the command line's",
       [](RunSettings& s) { s.Echo = PasswordEcho::Hidden; },
       {X, X, X, X, 1, X, X, X, X, X, X, X, 3},
       [](RunSettings& s) { s.Echo = PasswordEcho::Hidden; }},
      {"echo 0 replaces the command line's",
       [](RunSettings& s) { s.Echo = PasswordEcho::Hidden; },
       {X, X, X, X, 1, X, X, X, X, X, X, X, 0},
       [](RunSettings& s) { s.Echo = PasswordEcho::Shown; }},
      {"passes 0 with D keep the command line's",
       [](RunSettings& s) { s.WipePasses = 5; },
       {X, X, D, X, 0, X, X, X, X, X, X, X, X},
       [](RunSettings& s) {
         s.WipeSource = true;
         s.WipePasses = 5;
       }},
      {"passes 10 with D keep the command line's",
       nullptr,
       {X, X, D, X, 10, X, X, X, X, X, X, X, X},
       [](RunSettings& s) { s.WipeSource = true; }},
      {"passes 9 with D",
       nullptr,
       {X, X, D, X, 9, X, X, X, X, X, X, X, X},
       [](RunSettings& s) {
         s.WipeSource = true;
         s.WipePasses = 9;
       }},
      {"passes without D are ignored", nullptr, {X, X, X, X, 7, X, X, X, X, X, X, X, X}, nullptr},
      {"passes with f are ignored",
       [](RunSettings& s) {
         s.WipeSource = true;
         s.WipePasses = 2;
       },
       {X, X, f, X, 7, X, X, X, X, X, X, X, X},
       [](RunSettings& s) { s.WipePasses = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The record changes the command line's settings in place, but the expected ones start from
    // the defaults. A row must therefore repeat whatever the command line set and the record
    // leaves alone, as the echo 3 row does.
    RunSettings settings = Defaults(c.commandLine);
    ApplySettings(c.bytes, settings);
    EXPECT_EQ(StoredFields(settings), StoredFields(Defaults(c.expected)));
  }
}

// What --settings shows of a saved option is the option as it was typed:
// the parse, the record and the listing read one table, and a stored
// option whose entry disagrees with the parse would show as another.
TEST(SettingsRecord, ShowsEachStoredOptionAsTyped) {
  // Forms with a suffix, which the loop below does not make: r for random, a number of passes,
  // both together, and another echo value.
  std::vector<std::string> typed = {"/or", "/o7", "/or3", "/s2"};
  for (const SlashOption& option : KnownSlashOptions()) {
    // Options outside the record would come back as nothing and could not equal what was typed.
    if (option.RecordOffset == NotInRecord) continue;
    // The braces make a string of two characters; parentheses would take '/' as a count and give
    // 47 copies of the letter. Echo gets a digit because its value is what the record stores.
    typed.push_back(std::string{'/', option.Letter} +
                    (option.Action == SlashAction::Echo ? "0" : ""));
  }
  for (const std::string& text : typed) {
    SCOPED_TRACE(text);
    ScopedScreen screen;
    RunSettings settings;
    PasswordText password{};
    Arguments args({"e", text});
    FileSystem& fs = SystemFileSystem();
    ASSERT_EQ(
        ParseCommandLine(args.Line(), TokenizeCommandLine(args.Line(), fs), fs, settings, password)
            .Verdict,
        LineVerdict::Accepted);
    // Each option is parsed alone onto fresh settings, so any second option in the listing is a
    // failure too.
    EXPECT_EQ(RecordOptions(EncodeSettings(settings)), text);
  }
}

class SettingsFileTest : public ::testing::Test {
 protected:
  // The trailing slash is needed, as the file's name is put straight after ProgramDir.
  void SetUp() override { settings.ProgramDir = dir.path() + "/"; }
  std::string Ini() const { return dir / "VK.INI"; }
  TempDir dir;
  ScopedScreen screen;
  RunSettings settings;
  FaultFileSystem fs{SystemFileSystem()};
};

TEST_F(SettingsFileTest, SaveWritesTheRecordReplacingAnyFile) {
  // Longer than a record, so that a save writing over the old bytes without cutting the file would
  // leave 27 of them behind.
  WriteFileBytes(Ini(), std::string(40, 'D'));
  settings.SoundOff = settings.WipeSource = true;
  settings.WipePasses = 4;
  SaveSettingsFile(fs, settings);
  // The literal is split because a hex escape takes every hex digit after it: "\xffD" would be
  // read as one number. The last eight bytes are options not given.
  EXPECT_EQ(ReadFileBytes(Ini()),
            "D\xff"
            "D\xff\x04\xff\xff\xff\xff\xff\xff\xff\xff");
  EXPECT_EQ(screen->Text(), "Optionen gesichert.\n");
  // The new name is synced, so that the saved options outlast a power cut.
  const std::vector<RecordedCall> calls = fs.Calls();
  // The search for the directory's sync starts at the rename, since one made earlier would not
  // cover the new name.
  const auto renamed = std::find_if(calls.begin(), calls.end(), [](const RecordedCall& call) {
    return call.Kind == FsCall::Rename && call.SecondPath.ends_with(SettingsFileName);
  });
  ASSERT_NE(renamed, calls.end());
  EXPECT_TRUE(std::any_of(renamed, calls.end(), [](const RecordedCall& call) {
    return call.Kind == FsCall::SyncDirectory;
  }));
}

// A failed save leaves the earlier file and no temporary one.
TEST_F(SettingsFileTest, SaveFailuresAreReported) {
  struct Case {
    const char* name;
    FsCall call;  // fails on the temporary file; Any: the directory is missing
  };
  const std::vector<Case> cases = {
      {"no directory", FsCall::Any}, {"create", FsCall::Open}, {"write", FsCall::Write},
      {"sync", FsCall::Sync},        {"close", FsCall::Close}, {"rename", FsCall::Rename},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScreen fresh;
    WriteFileBytes(Ini(), "earlier");
    // Without a directory there is no call on the temporary file to fail, so this case points
    // ProgramDir at a missing one instead. The others fail the first call of their kind on the
    // temporary name.
    settings.ProgramDir = c.call == FsCall::Any ? dir / "missing/" : dir.path() + "/";
    if (c.call != FsCall::Any) fs.FailNthCall(c.call, 1, SettingsTempName, FsError::Io);
    SaveSettingsFile(fs, settings);
    // Takes back the fault and the logged calls, so that the next case starts afresh.
    fs.Clear();
    EXPECT_EQ(fresh->Text(), "Optionen konnten nicht gesichert werden.\n");
    EXPECT_EQ(ReadFileBytes(Ini()), "earlier");
    // From the write on, the temporary file already exists when the call fails, so the save itself
    // has to remove it.
    EXPECT_FALSE(PathExists(dir / SettingsTempName));
  }
}

// /y once wrote 13 bytes into whatever file a link named VK.INI pointed
// to, and gave VK.INI the umask's mode.
TEST_F(SettingsFileTest, SaveReplacesALinkAndIgnoresTheUmask) {
  WriteFileBytes(dir / "target", "untouched");
  std::filesystem::create_symlink(dir / "target", Ini());
  // A leftover under the temporary name must not block later saves.
  WriteFileBytes(dir / SettingsTempName, "left by a save that died");
  // Mask 0 would let too many permissions through and 0077 would cut 0644 down to 0600, so only a
  // mode set outright passes both. The first round replaces the link, the second a regular file.
  for (const mode_t mask : {0000, 0077}) {
    const mode_t before = umask(mask);
    SaveSettingsFile(fs, settings);
    // The umask belongs to the whole process, so it is put back before any check can leave the
    // test.
    umask(before);
    struct stat info;
    // lstat looks at the name itself; stat would follow a link that was still there and report its
    // target as a regular file.
    ASSERT_EQ(lstat(Ini().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u) << mask;
    EXPECT_EQ(ReadFileBytes(Ini()).size(), 13u);
  }
  EXPECT_EQ(ReadFileBytes(dir / "target"), "untouched");
  EXPECT_EQ(screen->Text(), "Optionen gesichert.\nOptionen gesichert.\n");
}

TEST_F(SettingsFileTest, LoadAppliesOnlyATrustedRegularFile) {
  const std::string saved = "D\xff\xff\xff\x01\xff\xff\xff\xff\xff\xff\xff\x02";
  const std::string notice =
      "VK.INI wird nicht beachtet: andere Benutzer können die Datei ändern.\n";
  const std::string applied = "Vorhergehende Optionen geladen.\n";
  const auto file = [](const std::string& bytes, mode_t mode = 0644, uid_t owner = 0) {
    // Captured by value, because bytes may refer to a temporary, such as the one from substr, that
    // is gone when the case runs. chmod sets the mode after the write, so the umask has no say in
    // it.
    return [=](const std::string& path) {
      WriteFileBytes(path, bytes);
      chmod(path.c_str(), mode);
      ASSERT_EQ(chown(path.c_str(), owner, 0), 0);
    };
  };
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;  // null: no file
    std::string message;
  };
  // Three outcomes: a good file is applied with a message; one that others could change is refused
  // with a notice; one that is missing, short, a link or no regular file is passed over in
  // silence. The FIFO has no writer, so a plain blocking open for reading would hang the test.
  const std::vector<Case> cases = {
      {"no file", nullptr, ""},
      {"twelve bytes", file(saved.substr(0, 12)), ""},
      {"thirteen bytes", file(saved), applied},
      {"bytes after the thirteenth are ignored", file(saved + "\x66\x66\x66"), applied},
      {"read-only for its owner", file(saved, 0400), applied},
      {"writable by the group", file(saved, 0664), notice},
      {"writable by others", file(saved, 0646), notice},
      {"another user's", file(saved, 0644, 65534), notice},
      {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }, ""},
      {"a FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, ""},
      {"a link to a good file",
       [&](const std::string& p) {
         WriteFileBytes(p + ".real", saved);
         symlink((p + ".real").c_str(), p.c_str());
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScreen fresh;
    // An earlier case may have applied its options, which would look like a load here.
    settings = RunSettings{};
    settings.ProgramDir = dir.path() + "/";
    // Removes whatever kind of entry the last case made, a directory included; of a link it takes
    // the link and not the target.
    std::filesystem::remove_all(Ini());
    if (c.make) c.make(Ini());
    LoadSettings(fs, settings);
    EXPECT_EQ(fresh->Text(), c.message);
    // The saved record holds /u and echo 2, so both fields show whether it was applied.
    EXPECT_EQ(settings.SoundOff, c.message == applied);
    EXPECT_EQ(settings.Echo, c.message == applied ? PasswordEcho::Hidden : PasswordEcho::Stars);
  }
}

// Thirteen bytes none of which is a marker or a value in range.
TEST_F(SettingsFileTest, GarbageChangesNothing) {
  // The size and the owner are right, so the load reports success; each byte is then judged by
  // itself and none counts.
  WriteFileBytes(Ini(), std::string(13, '\x7f'));
  LoadSettings(fs, settings);
  EXPECT_EQ(screen->Text(), "Vorhergehende Optionen geladen.\n");
  EXPECT_EQ(StoredFields(settings), StoredFields(RunSettings{}));
}

TEST_F(SettingsFileTest, SavedOptionsComeBack) {
  settings.SoundOff = settings.WriteReport = settings.WipeSource = true;
  settings.WipeRandom = true;
  settings.WipePasses = 3;
  settings.Echo = PasswordEcho::Shown;
  // Off is the unusual state here, so this option travels as f while the others travel as D or a
  // number.
  settings.NoScroll = false;
  SaveSettingsFile(fs, settings);
  RunSettings loaded;
  // The load looks for the file in the directory of the settings it fills, so a fresh RunSettings
  // needs it first.
  loaded.ProgramDir = settings.ProgramDir;
  LoadSettings(fs, loaded);
  EXPECT_EQ(StoredFields(loaded), StoredFields(settings));
}

TEST_F(SettingsFileTest, EmptyProgramDirMeansTheCurrentDirectory) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  settings.ProgramDir.clear();
  settings.OldFormat = true;
  SaveSettingsFile(fs, settings);
  // The current directory is the whole process's, so it is put back before the check, which reads
  // through the temporary directory's own path.
  std::filesystem::current_path(before);
  EXPECT_EQ(ReadFileBytes(Ini()).size(), 13u);
}

// The user's file and the one beside the program: which is read, where
// /y writes, what --settings shows and what --reset removes.
class SettingsPlacesTest : public ::testing::Test {
 protected:
  // .config is not created here: tests that need a user's file make the directories themselves,
  // and the save has to manage without them.
  void SetUp() override {
    settings.ProgramDir = program.path() + "/";
    settings.ConfigDir = config.path() + "/.config/";
  }
  std::string UserIni() const { return config / ".config/vk/VK.INI"; }
  std::string ProgramIni() const { return program / "VK.INI"; }
  TempDir program, config;
  ScopedScreen screen;
  RunSettings settings;
  FaultFileSystem fs{SystemFileSystem()};
};

TEST_F(SettingsPlacesTest, TheUsersFileAloneIsReadWhenItExists) {
  WriteFileBytes(ProgramIni(), "D\xff\xff\xff\x01\xff\xff\xff\xff\xff\xff\xff\xff");  // /u
  LoadSettings(fs, settings);
  EXPECT_TRUE(settings.SoundOff);
  EXPECT_EQ(SettingsToRead(fs, settings).Path(), ProgramIni());

  std::filesystem::create_directories(config / ".config/vk");
  // The length is given because the last byte is zero; read as a C string the record would be 12
  // bytes long and count as too short.
  const std::string echoShown("\xff\xff\xff\xff\x01\xff\xff\xff\xff\xff\xff\xff\x00", 13);
  // Even a file too short to use keeps the program's one from being read: existing is enough.
  for (const std::string& bytes : {echoShown, std::string("short")}) {
    SCOPED_TRACE(bytes.size());
    WriteFileBytes(UserIni(), bytes);
    RunSettings loaded = settings;
    // Cleared so that only a read of the program's file, which holds /u, could set it again.
    loaded.SoundOff = false;
    LoadSettings(fs, loaded);
    EXPECT_FALSE(loaded.SoundOff);  // the program's file is not read beside it
    EXPECT_EQ(SettingsToRead(fs, settings).Path(), UserIni());
  }
}

TEST_F(SettingsPlacesTest, SaveGoesBesideTheProgramOnlyWhenTheCallerOwnsItsDirectory) {
  settings.SoundOff = true;
  SaveSettingsFile(fs, settings);  // root owns the program directory
  EXPECT_EQ(ReadFileBytes(ProgramIni()).size(), 13u);
  EXPECT_FALSE(PathExists(UserIni()));

  std::filesystem::remove(ProgramIni());
  // Root could still write here, so it is ownership and not permission that sends the next save to
  // the user's directory.
  ASSERT_EQ(chown(program.path().c_str(), 65534, 65534), 0);
  SaveSettingsFile(fs, settings);
  EXPECT_FALSE(PathExists(ProgramIni()));
  EXPECT_EQ(ReadFileBytes(UserIni())[0], 'D');
  struct stat info;
  // The save had to make both directories itself, and opens them to their owner alone.
  for (const std::string& dir : {config / ".config", config / ".config/vk"}) {
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << dir;
  }
  EXPECT_EQ(screen->Text(), "Optionen gesichert.\nOptionen gesichert.\n");

  settings.ConfigDir.clear();  // no HOME: the program's directory is all there is
  // The program's directory still belongs to another user, but with no other place left the save
  // goes there all the same.
  SaveSettingsFile(fs, settings);
  EXPECT_TRUE(PathExists(ProgramIni()));
}

// Saved beside the program while the user's own file is the one read: the
// save says so, or it would seem to have no effect.
TEST_F(SettingsPlacesTest, SaveBesideTheProgramNamesTheUsersFileThatIsRead) {
  std::filesystem::create_directories(config / ".config/vk");
  WriteFileBytes(UserIni(), std::string(13, '\xff'));
  SaveSettingsFile(fs, settings);
  EXPECT_EQ(screen->Text(), "Optionen gesichert.\nGelesen wird aber " + UserIni() + ".\n");
}

TEST_F(SettingsPlacesTest, ShowNamesTheFileAndItsOptions) {
  struct Case {
    const char* name;
    std::string bytes;  // of the user's file; empty: none
    std::string shown;
  };
  // The same in every case: the caller owns the program's directory, so a save would go there
  // whichever file is read.
  const std::string write = "/y sichert nach: " + ProgramIni() + "\n";
  // Byte by byte, the saved options read D for /u, D and D with 3 for /or3, f for /l and 0 for
  // /s0. Opposite markers are shown with "ohne", as f for /u or D for /l. A D for random without
  // one for /o is shown as "r zu /o", as it only adds to an /o given elsewhere.
  const std::vector<Case> cases = {
      {"none", "", "Einstellungsdatei: keine (" + ProgramIni() + " gibt es nicht).\n" + write},
      {"saved options", std::string("D\xff\x44\x44\x03\x66\xff\xff\xff\xff\xff\xff\x00", 13),
       "Einstellungsdatei: " + UserIni() + "\nOptionen daraus: /u /or3 /l /s0\n" + write},
      {"opposite markers", std::string("f\xff\xff\x44\x01\x44\xff\xff\xff\x44\xff\xff\xff", 13),
       "Einstellungsdatei: " + UserIni() + "\nOptionen daraus: ohne /u r zu /o ohne /l ohne /n\n" +
           write},
      {"nothing given", std::string(13, '\xff'),
       "Einstellungsdatei: " + UserIni() + "\nOptionen daraus: keine\n" + write},
      {"too short", "DDD",
       "Einstellungsdatei: " + UserIni() +
           "\nSie wird nicht beachtet: keine gewöhnliche Datei von 13 Bytes.\n" + write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScreen fresh;
    std::filesystem::remove_all(config / ".config");
    if (!c.bytes.empty()) {
      std::filesystem::create_directories(config / ".config/vk");
      WriteFileBytes(UserIni(), c.bytes);
    }
    ShowSettingsFile(fs, settings);
    EXPECT_EQ(fresh->Text(), c.shown);
  }
}

TEST_F(SettingsPlacesTest, ResetRemovesTheFileThatSaveWrites) {
  std::filesystem::create_directories(config / ".config/vk");
  WriteFileBytes(UserIni(), std::string(13, '\xff'));
  WriteFileBytes(ProgramIni(), std::string(13, '\xff'));
  // Reset picks its file as the save does, by the directory's owner, and not as the load does,
  // which would choose the user's.
  EXPECT_TRUE(ResetSettingsFile(fs, settings));  // root owns the program directory
  EXPECT_FALSE(PathExists(ProgramIni()));
  EXPECT_TRUE(PathExists(UserIni()));
  // Nothing left to remove counts as success, with a message of its own.
  EXPECT_TRUE(ResetSettingsFile(fs, settings));
  ASSERT_EQ(chown(program.path().c_str(), 65534, 65534), 0);
  // The fault strikes once: the first reset fails and leaves the user's file, and the second
  // removes it.
  fs.FailNthCall(FsCall::Unlink, 1, "VK.INI", FsError::Access);
  EXPECT_FALSE(ResetSettingsFile(fs, settings));
  EXPECT_TRUE(ResetSettingsFile(fs, settings));
  EXPECT_FALSE(PathExists(UserIni()));
  EXPECT_EQ(screen->Text(), "Gesicherte Optionen gelöscht: " + ProgramIni() +
                                "\nKeine gesicherten Optionen: " + ProgramIni() +
                                " gibt es nicht.\nOptionen konnten nicht gelöscht werden: " +
                                UserIni() + "\nGesicherte Optionen gelöscht: " + UserIni() + "\n");
}

}  // namespace
