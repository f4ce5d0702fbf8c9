// The batch's fixed lines at narrow widths.
#include "ui/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_console.h"

namespace {

// A read-only, hidden or system file is named so that it can be told
// apart at every width: where the fixed text leaves too little room, the
// name goes below it.
TEST(ReadOnlySkipped, NameStaysRecognisableAtEachWidth) {
  const std::string longName = "Jahresabschluss_Entwurf_Steuerberater_2024.xlsx";
  const struct {
    void (*show)(const std::vector<std::string>&);
    const char* lead;
  } kinds[] = {{ShowReadOnlySkipped, "■ schreibgeschützt, bleibt unverändert:"},
               {ShowHiddenSkipped, "■ versteckt oder System, übergangen:"}};
  for (const auto& kind : kinds) {
    for (const int width : {40, 50, 80}) {
      for (const std::string& name : {std::string("r1.txt"), longName}) {
        SCOPED_TRACE(std::to_string(width) + " columns, " + name + ", " + kind.lead);
        ScopedScreen screen;
        screen->SetWidth(width);
        kind.show({name});
        const std::string text = screen->Text();
        EXPECT_EQ(screen->Wraps(), 0) << text;
        EXPECT_NE(text.find(kind.lead), std::string::npos) << text;
        EXPECT_NE(text.find(name.substr(0, 6)), std::string::npos) << text;
        EXPECT_NE(text.find(name.substr(name.size() - 6)), std::string::npos) << text;
      }
    }
  }
}

// The search line of a 61-character name takes 80 cells: at 80 columns it
// is whole on one row; a longer name is shortened in its middle to fit.
TEST(ShowSearch, FillsTheLastColumnAtEightyColumns) {
  const std::string name(61, 'n');
  {
    ScopedScreen screen;
    ShowSearch(name);
    EXPECT_EQ(screen->Text(), "■ suche nach '" + name + "' ...\n");
    EXPECT_EQ(screen->Wraps(), 0);
  }
  ScopedScreen screen;
  ShowSearch(name + "xy");
  EXPECT_EQ(screen->Text(),
            "■ suche nach '" + std::string(30, 'n') + "…" + std::string(28, 'n') + "xy' ...\n");
}

}  // namespace
