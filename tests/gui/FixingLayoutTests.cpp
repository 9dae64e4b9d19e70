// The Fixing page at the sizes people give the window: everything on it can
// be reached, nothing is squeezed away, and it never shows the file checked
// before.

#include "GuiTestSupport.h"

#include "gui/DamageMapView.h"
#include "gui/FixingPage.h"
#include "testing/RMWriter.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

namespace {

class FixingLayoutTest : public FrameTest {
protected:
    // GTK sizes windows when the X server answers: the loop runs until the
    // page has taken the new size on.
    void Resize(const wxSize& size) {
        const wxSize before = Fixing()->GetClientSize();
        frame->SetSize(size);
        RunLoopUntil([&] { return frame->GetSize() == size && Fixing()->GetClientSize() != before; });
        for (int turn = 0; turn < 20; ++turn) wxTheApp->Yield(true);
    }
    FixtureFolder files;
};

TEST_F(FixingLayoutTest, EveryPartCanBeReachedAtAnySize) {
    const std::string path = files.Path("no-index.rm");
    rmwriter::FileRecipe recipe;
    recipe.writeIndex = false;
    recipe.packetCount = 20;
    rmwriter::WriteFile(recipe, path);
    CheckAndWait(path, false);

    for (const wxSize size : {wxSize(1024, 768), wxSize(640, 480), wxSize(350, 300)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        Resize(size);
        // The check log keeps room for its lines, and whatever the page
        // cannot show at once it scrolls to.
        EXPECT_GE(Fixing()->GetCheckLog()->GetSize().y, 100);
        int unitX = 0;
        int unitY = 0;
        Fixing()->GetScrollPixelsPerUnit(&unitX, &unitY);
        EXPECT_GT(unitY, 0);
        const wxTextCtrl* log = Fixing()->GetCheckLog();
        const int bottom = Fixing()->CalcUnscrolledPosition(log->GetPosition()).y + log->GetSize().y;
        EXPECT_LE(bottom, Fixing()->GetVirtualSize().y);
        // The page is never wider than its window: labels wrap instead.
        EXPECT_LE(Fixing()->GetVirtualSize().x, Fixing()->GetClientSize().x + 1);
    }
}

TEST_F(FixingLayoutTest, AFailedCheckShowsItsOwnFileAndVerdictNotThePreviousOnes) {
    const std::string first = files.Path("no-index.rm");
    rmwriter::FileRecipe recipe;
    recipe.writeIndex = false;
    rmwriter::WriteFile(recipe, first);
    const std::string second = files.Path("notes.rm");
    rmwriter::WriteBytes("plain text, no movie\n", second);

    CheckAndWait(first, false);
    Fixing()->GetMap()->SetToolTip("offset 100, intact");
    CheckAndWait(second, false);
    EXPECT_EQ(Fixing()->GetHeading()->GetLabel(), wxString::FromUTF8(second));
    EXPECT_TRUE(Fixing()->GetStatusWords().StartsWith("notes.rm: File Problem.")) << Fixing()->GetStatusWords();
    EXPECT_EQ(Fixing()->GetMap()->GetToolTip(), nullptr);
    // The panel stays disabled after such a check, but the page that names
    // the file and its verdict is the one shown.
    EXPECT_FALSE(Panel()->IsEnabled());
    EXPECT_EQ(Panel()->GetNotebook()->GetSelection(), 1);
}

}  // namespace
