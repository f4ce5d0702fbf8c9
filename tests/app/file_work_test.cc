#include "app/file_work.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/process.h"
#include "support/screen_console.h"

namespace {

// The break polls are the batch run's: a break during a wiping pass is
// said on the line at once, stops the wipe after that pass, names the
// pass, and stays pending for the run to end on; the body's poll takes it.
TEST(LineProgressTest, ABreakWhileWipingStopsAfterItsPassAndStaysForTheRun) {
  ScopedScreen screen;
  FileLineStyle style;
  style.ToTargetDir = true;
  style.TargetDirText = "ziel/";
  FileLine line(style, "1/1         ", 176);
  line.Start("verschlüssele", "VIDEO.MP4");
  LineProgress progress(line);
  progress.BodyStarts(65024 * 40);
  EXPECT_FALSE(progress.BreakRequested());
  progress.BodyComplete();
  progress.WipeStarts();
  progress.WipePassStarts(1, 65024 * 40);
  progress.WipeAdvanced(65024 * 10);
  EXPECT_FALSE(progress.WipeShouldStop());
  progress.WipePassEnds(1, false);
  progress.WipePassStarts(2, 65024 * 40);
  BreakFlag = 1;
  progress.WipeAdvanced(65024 * 20);
  EXPECT_EQ(screen->Row(2), "    Abbruch nach dieser Datei ...") << screen->Text();
  progress.WipePassEnds(2, false);
  EXPECT_TRUE(progress.WipeShouldStop());
  EXPECT_EQ(progress.WipeCutAfter(), 2);
  EXPECT_EQ(BreakFlag, 1);
  EXPECT_TRUE(progress.BreakRequested());
  EXPECT_EQ(BreakFlag, 0);
  EXPECT_FALSE(progress.BreakRequested());
}

}  // namespace
