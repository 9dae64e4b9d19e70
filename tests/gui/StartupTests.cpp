/*
 * Pins down what the user meets before a file is opened: the frame's place and size, which
 * commands work, and the menus item by item. These tests only read from the frame their fixture
 * provides. The last test builds and destroys a frame of its own, because it compares the active
 * log target before, during and after the frame's life.
 */
#include "GuiTestSupport.h"

#include <wx/log.h>
#include <wx/radiobox.h>
#include <wx/statusbr.h>

namespace {

using StartupTest = FrameTest;

TEST_F(StartupTest, WindowStartsAt50By50With350By300AndCannotShrink) {
    EXPECT_EQ(frame->GetTitle(), "Vornix TestApp");
    EXPECT_EQ(frame->GetPosition(), wxPoint(50, 50));
    EXPECT_EQ(frame->GetSize(), wxSize(350, 300));
    // The minimum equals the starting size, so the window can't shrink. The default size as
    // maximum means that growth has no limit.
    EXPECT_EQ(frame->GetMinSize(), wxSize(350, 300));
    EXPECT_EQ(frame->GetMaxSize(), wxDefaultSize);
    EXPECT_EQ(frame->GetIcons().GetIconCount(), 3u);
    EXPECT_TRUE(frame->GetIcon().IsOk());
    ASSERT_NE(frame->GetStatusBar(), nullptr);
    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 2);
}

TEST_F(StartupTest, FileCommandsAndPanelStartDisabled) {
    EXPECT_FALSE(FileCommandsEnabled());
    // A disabled panel blocks its controls too.
    EXPECT_FALSE(Panel()->GetRadioBox()->IsEnabled());
    EXPECT_TRUE(Menus()->IsEnabledTop(0));
    EXPECT_TRUE(Menus()->IsEnabledTop(2));
    for (int id : {ID_OPEN, ID_QUIT, ID_HELP, ID_HOMEPAGE, ID_ABOUT}) EXPECT_TRUE(Menus()->IsEnabled(id)) << id;
    // The menu's check mark and the frame's own answer are read separately, since they must agree
    // from the start.
    EXPECT_TRUE(Menus()->IsChecked(ID_CREATE_UNDOFILE));
    EXPECT_TRUE(frame->CreatesUndofile());
    EXPECT_EQ(frame->GetChecker(), nullptr);
    EXPECT_EQ(LogText(), kInitialLog);
}

// One expected menu entry. Menu and position count from zero, and separators take up a position
// too.
struct MenuItemCase {
    int menu;
    std::size_t position;
    int id;  // wxID_SEPARATOR for a separator
    const char* label;
    const char* help;
    wxItemKind kind;
};

TEST_F(StartupTest, MenusHoldTheirItemsInOrder) {
    const MenuItemCase items[] = {
        {0, 0, ID_OPEN, "&Open\tCtrl-O", "Open a RealMedia file", wxITEM_NORMAL},
        {0, 1, wxID_SEPARATOR, "", "", wxITEM_SEPARATOR},
        {0, 2, ID_FILE_INFO, "File &Info\tCtrl-I", "RealMedia fileheader info", wxITEM_NORMAL},
        {0, 3, ID_PREFERENCES, "&Preferences\tCtrl-P", "Change some basic values", wxITEM_NORMAL},
        {0, 4, wxID_SEPARATOR, "", "", wxITEM_SEPARATOR},
        {0, 5, ID_QUIT, "E&xit\tAlt-X", "Quit Vornix", wxITEM_NORMAL},
        {1, 0, ID_RESTORE, "&Restore", "Restore a 'fixed' file to it's former state", wxITEM_NORMAL},
        {1, 1, wxID_SEPARATOR, "", "", wxITEM_SEPARATOR},
        {1, 2, ID_CREATE_UNDOFILE, "&Create Undofile", "Create an undofile for restoring changes made to the file",
         wxITEM_CHECK},
        {2, 0, ID_HELP, "Help\tF1", "", wxITEM_NORMAL},
        {2, 1, wxID_SEPARATOR, "", "", wxITEM_SEPARATOR},
        {2, 2, ID_HOMEPAGE, "Tolvane Homepage", "Visit our Homepage", wxITEM_NORMAL},
        {2, 3, ID_ABOUT, "&About", "", wxITEM_NORMAL},
    };
    ASSERT_EQ(Menus()->GetMenuCount(), 3u);
    EXPECT_EQ(Menus()->GetMenuLabel(0), "&File");
    EXPECT_EQ(Menus()->GetMenuLabel(1), "&Undo");
    EXPECT_EQ(Menus()->GetMenuLabel(2), "&Help");
    // The counts add up to the 13 rows above. They catch an extra item at the end of a menu, which
    // the loop over the rows would never visit.
    const std::size_t counts[] = {6, 3, 4};
    for (int menu = 0; menu < 3; ++menu) EXPECT_EQ(Menus()->GetMenu(menu)->GetMenuItemCount(), counts[menu]);

    for (const MenuItemCase& item : items) {
        SCOPED_TRACE(testing::Message() << "menu " << item.menu << ", item " << item.position);
        const wxMenuItem* actual = Menus()->GetMenu(item.menu)->FindItemByPosition(item.position);
        ASSERT_NE(actual, nullptr);
        EXPECT_EQ(actual->GetKind(), item.kind);
        // For a separator only its place and kind matter, so its id and texts aren't compared.
        if (item.kind == wxITEM_SEPARATOR) continue;
        EXPECT_EQ(actual->GetId(), item.id);
        EXPECT_EQ(actual->GetItemLabel(), item.label);
        EXPECT_EQ(actual->GetHelp(), item.help);
    }
    EXPECT_TRUE(Menus()->GetMenu(0)->GetStyle() & wxMENU_TEAROFF);
}

// Uses no fixture, because the log target has to be read before any frame of this test exists.
TEST(FrameLifetimeTest, ClosingTheFrameGivesTheLogBackToTheTargetBefore) {
    wxLog* before = wxLog::GetActiveTarget();
    MainFrame* frame = MainApp::BuildMainFrame();
    EXPECT_NE(wxLog::GetActiveTarget(), before);
    frame->Destroy();
    // Destroying a top-level window only queues it for deletion. Idle processing carries that out,
    // and without it the old target would be looked for while the frame still exists.
    wxTheApp->ProcessIdle();
    EXPECT_EQ(wxLog::GetActiveTarget(), before);
}

}  // namespace
