#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "fs/file_system.h"
#include "support/fault_file_system.h"
#include "support/run_vk.h"
#include "support/screen_console.h"

namespace {

using Options = std::function<void(RunSettings&)>;

constexpr uint8_t D = MarkerOn, f = MarkerOff, X = MarkerNotGiven;

// The defaults with options applied.
RunSettings Defaults(const Options& options) {
  RunSettings s;
  if (options) options(s);
  return s;
}

// The fields the record can reach, for comparing whole settings at once.
std::vector<int> StoredFields(const RunSettings& s) {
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

std::string AsText(const SettingsRecord& r) {
  return std::string(r.begin(), r.end());
}

TEST(SettingsRecord, EncodesOptionSets) {
  struct Case {
    const char* options;
    Options set;
    SettingsRecord bytes;
  };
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
    RunSettings settings = Defaults(c.commandLine);
    ApplySettings(c.bytes, settings);
    EXPECT_EQ(StoredFields(settings), StoredFields(Defaults(c.expected)));
  }
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { settings.ProgramDir = dir.path() + "/"; }
  std::string Ini() const { return dir / "VK.INI"; }
  TempDir dir;
  ScopedScreen screen;
  RunSettings settings;
  FaultFileSystem fs{PosixFileSystem()};
};

TEST_F(SettingsFileTest, SaveWritesTheRecordReplacingAnyFile) {
  WriteFileBytes(Ini(), std::string(40, 'D'));
  settings.SoundOff = settings.WipeSource = true;
  settings.WipePasses = 4;
  SaveSettingsFile(fs, settings);
  EXPECT_EQ(ReadFileBytes(Ini()),
            "D\xff"
            "D\xff\x04\xff\xff\xff\xff\xff\xff\xff\xff");
  EXPECT_EQ(screen->Text(), "Optionen gesichert.\n");
}

TEST_F(SettingsFileTest, SaveFailuresAreReported) {
  const std::vector<std::string> dirs = {
      dir / "missing/",  // cannot create
      dir / "full/",     // VK.INI there leads to a full device: the flush at close fails
  };
  std::filesystem::create_directory(dir / "full");
  std::filesystem::create_symlink("/dev/full", dir / "full/VK.INI");
  for (const std::string& programDir : dirs) {
    SCOPED_TRACE(programDir);
    ScopedScreen fresh;
    settings.ProgramDir = programDir;
    SaveSettingsFile(fs, settings);
    EXPECT_EQ(fresh->Text(), "Optionen konnten nicht gesichert werden.\n");
  }
}

TEST_F(SettingsFileTest, LoadAppliesThirteenBytesOrNothing) {
  const std::string saved = "D\xff\xff\xff\x01\xff\xff\xff\xff\xff\xff\xff\x02";
  struct Case {
    const char* name;
    std::string bytes;  // empty: no file
    bool applied;
  };
  const std::vector<Case> cases = {
      {"no file", "", false},
      {"twelve bytes", saved.substr(0, 12), false},
      {"thirteen bytes", saved, true},
      {"bytes after the thirteenth are ignored", saved + "\x66\x66\x66", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScreen fresh;
    settings = RunSettings{};
    settings.ProgramDir = dir.path() + "/";
    std::filesystem::remove(Ini());
    if (!c.bytes.empty()) WriteFileBytes(Ini(), c.bytes);
    LoadSettings(fs, settings);
    EXPECT_EQ(fresh->Text(), c.applied ? "Vorhergehende Optionen geladen.\n" : "");
    EXPECT_EQ(settings.SoundOff, c.applied);
    EXPECT_EQ(settings.Echo, c.applied ? PasswordEcho::Hidden : PasswordEcho::Stars);
  }
}

TEST_F(SettingsFileTest, UnreadableFileIsIgnoredSilently) {
  std::filesystem::create_directory(Ini());  // opens, but every read fails
  LoadSettings(fs, settings);
  EXPECT_EQ(screen->Text(), "");
  EXPECT_FALSE(settings.SoundOff);
}

TEST_F(SettingsFileTest, SavedOptionsComeBack) {
  settings.SoundOff = settings.WriteReport = settings.WipeSource = true;
  settings.WipeRandom = true;
  settings.WipePasses = 3;
  settings.Echo = PasswordEcho::Shown;
  settings.NoScroll = false;
  SaveSettingsFile(fs, settings);
  RunSettings loaded;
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
  std::filesystem::current_path(before);
  EXPECT_EQ(ReadFileBytes(Ini()).size(), 13u);
}

}  // namespace
