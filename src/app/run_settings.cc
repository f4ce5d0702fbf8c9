/*
 * Assigns starting values to the options: switches that a slash option turns off, such as
 * KeepSources (/t), StartConfirm (/n) and NoScroll (/l), start on, and WipePasses starts at one.
 */
#include "app/run_settings.h"

void SetDefaultSettings() {
  RunSettings.TargetDir.clear();
  RunSettings.SaveSettings = 0;
  RunSettings.SoundOff = 0;
  RunSettings.SkipStatusCheck = 0;
  RunSettings.IgnoreChecksums = 0;
  RunSettings.WipeSource = 0;
  RunSettings.NoScroll = 1;
  RunSettings.PasswordGiven = 0;
  RunSettings.WriteReport = 0;
  RunSettings.SelfTest = 1;
  RunSettings.KeepDateTime = 0;
  RunSettings.StartConfirm = 1;
  RunSettings.ConfirmEach = 0;
  RunSettings.TargetDirGiven = 0;
  RunSettings.KeepSources = 1;
  RunSettings.OldFormat = 0;
  RunSettings.PasswordEcho = 1;
  RunSettings.WipePasses = 1;
}
