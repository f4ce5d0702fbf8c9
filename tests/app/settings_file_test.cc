#include "app/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "support/run_vk.h"
#include "support/screen_console.h"

namespace {

using Options = std::function<void(RunSettingsRecord&)>;

constexpr uint8_t D = MarkerOn, f = MarkerOff, X = MarkerNotGiven;

void Defaults(const Options& options) {
  SetDefaultSettings();
  RunSettings.WipeRandom = 0;
  if (options) options(RunSettings);
}

// The fields the record can reach, for comparing whole settings at once.
std::vector<int> StoredFields() {
  const RunSettingsRecord& s = RunSettings;
  return {s.SoundOff,    s.SkipStatusCheck, s.WipeSource,  s.WipeRandom,   s.WipePasses,
          s.NoScroll,    s.WriteReport,     s.SelfTest,    s.KeepDateTime, s.StartConfirm,
          s.ConfirmEach, s.OldFormat,       s.PasswordEcho};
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
       [](RunSettingsRecord& s) {
         s.SoundOff = s.WriteReport = s.WipeSource = s.WipeRandom = 1;
         s.WipePasses = 3;
         s.PasswordEcho = 0;
       },
       {D, X, D, D, 3, X, D, X, X, X, X, X, 0}},
      {"/o",
       [](RunSettingsRecord& s) { s.WipeSource = 1; },
       {X, X, D, X, 1, X, X, X, X, X, X, X, X}},
      {"/f /l /m /n /a /x /s2",
       [](RunSettingsRecord& s) {
         s.SkipStatusCheck = s.KeepDateTime = s.ConfirmEach = s.OldFormat = 1;
         s.NoScroll = s.StartConfirm = 0;
         s.PasswordEcho = 2;
       },
       {X, D, X, X, 1, f, X, X, D, f, D, D, 2}},
      {"options that are never stored: /c /d /t /p",
       [](RunSettingsRecord& s) {
         s.IgnoreChecksums = s.TargetDirGiven = s.PasswordGiven = 1;
         s.KeepSources = 0;
         s.TargetDir = "out/";
         s.Password = {4, {'a', 'b', 'c', 'd'}};
       },
       {X, X, X, X, 1, X, X, X, X, X, X, X, X}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Defaults(c.set);
    EXPECT_EQ(AsText(EncodeSettings()), AsText(c.bytes));
  }
}

TEST(SettingsRecord, AppliesOnTopOfTheCommandLine) {
  struct Case {
    const char* name;
    Options commandLine;
    SettingsRecord bytes;
    Options expected;  // changes from the defaults after loading
  };
  const auto soundOff = [](RunSettingsRecord& s) { s.SoundOff = 1; };
  const std::vector<Case> cases = {
      {"a /y-only file changes nothing",
       soundOff,
       {X, X, X, X, 1, X, X, X, X, X, X, X, X},
       soundOff},
      {"the saved /u /r /or3 /s0",
       nullptr,
       {D, X, D, D, 3, X, D, X, X, X, X, X, 0},
       [](RunSettingsRecord& s) {
         s.SoundOff = s.WriteReport = s.WipeSource = s.WipeRandom = 1;
         s.WipePasses = 3;
         s.PasswordEcho = 0;
       }},
      {"f overrides /u", soundOff, {f, X, X, X, 1, X, X, X, X, X, X, X, X}, nullptr},
      {"opposite markers from elsewhere",
       [](RunSettingsRecord& s) { s.StartConfirm = 0; },
       {X, X, X, X, 1, f, X, f, X, D, X, X, X},
       [](RunSettingsRecord& s) { s.NoScroll = s.SelfTest = 0; }},
      {"other bytes are not given",
       soundOff,
       {'d', 'F', 0, 1, 1, 'D' + 32, 0x44 ^ 0x80, X, 'f' - 32, 0, 1, 2, X},
       soundOff},
      {"echo 3 keeps the command line's",
       [](RunSettingsRecord& s) { s.PasswordEcho = 2; },
       {X, X, X, X, 1, X, X, X, X, X, X, X, 3},
       [](RunSettingsRecord& s) { s.PasswordEcho = 2; }},
      {"echo 0 replaces the command line's",
       [](RunSettingsRecord& s) { s.PasswordEcho = 2; },
       {X, X, X, X, 1, X, X, X, X, X, X, X, 0},
       [](RunSettingsRecord& s) { s.PasswordEcho = 0; }},
      {"passes 0 with D keep the command line's",
       [](RunSettingsRecord& s) { s.WipePasses = 5; },
       {X, X, D, X, 0, X, X, X, X, X, X, X, X},
       [](RunSettingsRecord& s) {
         s.WipeSource = 1;
         s.WipePasses = 5;
       }},
      {"passes 10 with D keep the command line's",
       nullptr,
       {X, X, D, X, 10, X, X, X, X, X, X, X, X},
       [](RunSettingsRecord& s) { s.WipeSource = 1; }},
      {"passes 9 with D",
       nullptr,
       {X, X, D, X, 9, X, X, X, X, X, X, X, X},
       [](RunSettingsRecord& s) {
         s.WipeSource = 1;
         s.WipePasses = 9;
       }},
      {"passes without D are ignored", nullptr, {X, X, X, X, 7, X, X, X, X, X, X, X, X}, nullptr},
      {"passes with f are ignored",
       [](RunSettingsRecord& s) {
         s.WipeSource = 1;
         s.WipePasses = 2;
       },
       {X, X, f, X, 7, X, X, X, X, X, X, X, X},
       [](RunSettingsRecord& s) { s.WipePasses = 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Defaults(c.expected);
    const std::vector<int> expected = StoredFields();
    Defaults(c.commandLine);
    ApplySettings(c.bytes);
    EXPECT_EQ(StoredFields(), expected);
  }
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Defaults(nullptr);
    RunSettings.ProgramDir = dir.path() + "/";
  }
  void TearDown() override { RunSettings.ProgramDir.clear(); }
  std::string Ini() const { return dir / "VK.INI"; }
  TempDir dir;
  ScopedScreen screen;
};

TEST_F(SettingsFileTest, SaveWritesTheRecordReplacingAnyFile) {
  WriteFileBytes(Ini(), std::string(40, 'D'));
  RunSettings.SoundOff = RunSettings.WipeSource = 1;
  RunSettings.WipePasses = 4;
  SaveSettingsFile();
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
    RunSettings.ProgramDir = programDir;
    SaveSettingsFile();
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
    Defaults(nullptr);
    std::filesystem::remove(Ini());
    if (!c.bytes.empty()) WriteFileBytes(Ini(), c.bytes);
    LoadSettings();
    EXPECT_EQ(fresh->Text(), c.applied ? "Vorhergehende Optionen geladen.\n" : "");
    EXPECT_EQ(RunSettings.SoundOff, c.applied ? 1 : 0);
    EXPECT_EQ(RunSettings.PasswordEcho, c.applied ? 2 : 1);
  }
}

TEST_F(SettingsFileTest, UnreadableFileIsIgnoredSilently) {
  std::filesystem::create_directory(Ini());  // opens, but every read fails
  LoadSettings();
  EXPECT_EQ(screen->Text(), "");
  EXPECT_EQ(RunSettings.SoundOff, 0);
}

TEST_F(SettingsFileTest, SavedOptionsComeBack) {
  RunSettings.SoundOff = RunSettings.WriteReport = RunSettings.WipeSource = 1;
  RunSettings.WipeRandom = 1;
  RunSettings.WipePasses = 3;
  RunSettings.PasswordEcho = 0;
  RunSettings.NoScroll = 0;
  const std::vector<int> saved = StoredFields();
  SaveSettingsFile();
  Defaults(nullptr);
  LoadSettings();
  EXPECT_EQ(StoredFields(), saved);
}

TEST_F(SettingsFileTest, EmptyProgramDirMeansTheCurrentDirectory) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RunSettings.ProgramDir.clear();
  RunSettings.OldFormat = 1;
  SaveSettingsFile();
  std::filesystem::current_path(before);
  EXPECT_EQ(ReadFileBytes(Ini()).size(), 13u);
}

}  // namespace
