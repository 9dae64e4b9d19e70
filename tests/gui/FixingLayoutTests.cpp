// The Fixing page at the sizes people give the window: everything on it can
// be reached, nothing is squeezed away, and it never shows the file checked
// before.

#include "GuiTestSupport.h"

#include "gui/DamageMapView.h"
#include "gui/FixingPage.h"
#include "testing/RMWriter.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

namespace {

class FixingLayoutTest : public FrameTest {
protected:
    // GTK sizes windows when the X server answers: the loop runs until the
    // page has taken the new size on.
    void Resize(const wxSize& size) {
        if (frame->GetSize() == size) return;
        const wxSize before = Fixing()->GetClientSize();
        frame->SetSize(size);
        RunLoopUntil([&] { return frame->GetSize() == size && Fixing()->GetClientSize() != before; });
        for (int turn = 0; turn < 20; ++turn) wxTheApp->Yield(true);
    }
    // A file without an index: the check leaves the panel enabled, and the
    // page is taller than a small window.
    std::string NoIndex(const std::string& name) {
        const std::string path = files.Path(name);
        rmwriter::FileRecipe recipe;
        recipe.writeIndex = false;
        recipe.packetCount = 20;
        rmwriter::WriteFile(recipe, path);
        return path;
    }
    int ViewTop() const {
        int x = 0;
        int y = 0;
        Fixing()->GetViewStart(&x, &y);
        return y;
    }
    testfiles::TempFolder files;
};

// Whether GTK lets `window` take the pointer and the wheel: a window inside
// a greyed one is greyed with it, whatever wx says of the window itself.
bool Sensitive(const wxWindow* window) {
    using IsSensitive = int (*)(void*);
    const auto sensitive = reinterpret_cast<IsSensitive>(dlsym(RTLD_DEFAULT, "gtk_widget_is_sensitive"));
    return sensitive && sensitive(window->GetHandle());
}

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
    // How the file stands leads; the verdict follows, named as the
    // header-and-index check's.
    EXPECT_TRUE(
        Fixing()->GetStatusWords().StartsWith("This is not a RealMedia file.\n"
                                              "header-and-index check: File Problem."))
        << Fixing()->GetStatusWords();
    EXPECT_EQ(Fixing()->GetMap()->GetToolTip(), nullptr);
    // The panel stays disabled after such a check, but the page that names
    // the file and its verdict is the one shown.
    EXPECT_FALSE(Panel()->IsEnabled());
    EXPECT_EQ(Panel()->GetNotebook()->GetSelection(), 1);
}

// A check that leaves the panel disabled greys the controls that act, but
// the page that says how the file stands still scrolls, and its findings and
// log can be read.
TEST_F(FixingLayoutTest, ADisabledPanelGreysItsControlsButNotThePageToRead) {
    const std::string path = files.Path("notes.rm");
    rmwriter::WriteBytes("plain text, no movie\n", path);
    CheckAndWait(path, false);
    ASSERT_FALSE(Panel()->IsEnabled());
    ASSERT_GT(Fixing()->MissingHeight(), 0);
    const wxWindow* const reading[] = {Fixing(), Fixing()->GetFindings(), Fixing()->GetCheckLog(),
                                       Panel()->GetLogText()};
    for (const wxWindow* read : reading) EXPECT_TRUE(Sensitive(read)) << read->GetClassInfo()->GetClassName();
    const wxWindow* const acting[] = {Fixing()->GetRepairButton(), Fixing()->GetDecodeButton(),
                                      Fixing()->GetCancelButton(), Panel()->GetRadioBox()};
    for (const wxWindow* act : acting) EXPECT_FALSE(Sensitive(act)) << act->GetClassInfo()->GetClassName();
    // A check that passes gives the controls back.
    CheckAndWait(NoIndex("no-index.rm"), false);
    ASSERT_TRUE(Panel()->IsEnabled());
    EXPECT_TRUE(Sensitive(Fixing()->GetRepairButton()));
    EXPECT_TRUE(Sensitive(Panel()->GetRadioBox()));
}

TEST_F(FixingLayoutTest, EachFileOpensAtTheTopOfItsPage) {
    CheckAndWait(NoIndex("first.rm"), false);
    Resize(wxSize(640, 480));
    ASSERT_GT(Fixing()->MissingHeight(), 0);
    Fixing()->Scroll(0, 1000);
    ASSERT_GT(ViewTop(), 0);
    CheckAndWait(NoIndex("second.rm"), false);
    EXPECT_EQ(ViewTop(), 0);
}

// Scrolling moves the page's windows; GTK warns of each hidden one moved
// (the busy row once the scan is done), three warnings a step.
TEST_F(FixingLayoutTest, ScrollingThePageMovesNoHiddenWindow) {
    CheckAndWait(NoIndex("no-index.rm"), false);
    Resize(wxSize(640, 480));
    ASSERT_GT(Fixing()->MissingHeight(), 0);
    GtkCriticals criticals;
    ASSERT_TRUE(criticals.Listening());
    for (int step = 1; step <= 6; ++step) {
        Fixing()->Scroll(0, step);
        wxTheApp->Yield(true);
    }
    ASSERT_GT(ViewTop(), 0);
    EXPECT_EQ(criticals.Containing("gtk_widget_set_allocation"), std::vector<std::string>{});
}

// The wheel scrolls the page over its lists and its log while the page is
// being scrolled; once the page has rested, the one under the pointer takes
// the wheel.
TEST_F(FixingLayoutTest, AListPassingUnderThePointerDoesNotTakeTheWheel) {
    CheckAndWait(NoIndex("no-index.rm"), false);
    Resize(wxSize(640, 480));
    ASSERT_GT(Fixing()->MissingHeight(), 100);
    const auto turn = [](wxWindow* window) {
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.m_wheelRotation = -120;
        wheel.m_wheelDelta = 120;
        wheel.m_linesPerAction = 1;
        wheel.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(wheel);
    };
    std::vector<wxWindow*> inner{Fixing()->GetFindings(), Fixing()->GetCheckLog()};
    for (wxWindow* part : Fixing()->GetFindings()->GetChildren()) inner.push_back(part);

    for (wxWindow* window : inner) turn(window);
    EXPECT_EQ(ViewTop(), 0);
    // Over the page's own texts the wheel scrolls the page, and goes on
    // scrolling it over whatever comes under the pointer.
    turn(Fixing()->GetHeading()->GetParent());
    EXPECT_EQ(ViewTop(), 1);
    for (wxWindow* window : inner) turn(window);
    EXPECT_EQ(ViewTop(), 1 + static_cast<int>(inner.size()));
}

}  // namespace
