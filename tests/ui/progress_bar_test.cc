/*
 * Checks on a simulated screen that a progress bar draws from the cursor position it was created
 * at, in whole cells only.
 */
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include "support/screen_console.h"

namespace {

const char* const Light = "░";  // code page 437 byte 176

// Advance takes the running total, not an increment. The step is 65024 / 20 rounded down to 3251,
// so 3250 bytes draw nothing and 32512 draw 32512 / 3251 = 10 cells.
TEST(ProgressBar, AdvanceGrowsFromItsPlaceByWholeSteps) {
  ScopedScreen screen;
  screen->GotoXY(10, 4);
  ProgressBar bar(20, 176, 65024);  // step 3251
  bar.Advance(3250);
  EXPECT_EQ(screen->Row(4), "");
  bar.Advance(3251 * 3);
  EXPECT_EQ(screen->Row(4), std::string(9, ' ') + "░░░");
  bar.Advance(32512);
  EXPECT_EQ(screen->Row(4), std::string(9, ' ') + "░░░░░░░░░░");
  bar.Advance(65024);
  std::string full;
  for (int i = 0; i < 20; ++i) full += Light;
  EXPECT_EQ(screen->Row(4), std::string(9, ' ') + full);
  EXPECT_EQ(screen->WhereX(), 30);
}

TEST(ProgressBar, FillDrawsEveryCellAndMoveToStartReturns) {
  ScopedScreen screen;
  screen->Write("[              Bytes ]");
  screen->GotoXY(2, 1);
  ProgressBar bar(20, 219, 10);  // fewer bytes than cells: no step, only Fill draws
  bar.Advance(10);
  EXPECT_EQ(screen->Row(1), "[              Bytes ]");
  bar.Fill();
  EXPECT_EQ(screen->Row(1), "[████████████████████]");
  EXPECT_EQ(screen->WhereX(), 22);
  bar.MoveToStart();
  EXPECT_EQ(screen->WhereX(), 2);
  EXPECT_EQ(screen->WhereY(), 1);
}

// No cells means no step to divide by, and both calls must leave the row empty.
TEST(ProgressBar, WidthZeroDrawsNothing) {
  ScopedScreen screen;
  ProgressBar bar(0, 178, 1000);
  bar.Advance(1000);
  bar.Fill();
  EXPECT_EQ(screen->Row(1), "");
}

}  // namespace
