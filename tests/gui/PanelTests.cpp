/*
 * Checks the tools panel from outside: its freshly built state, its layout at given sizes, the
 * button's answer to the radio choice, and what happens when a tab image is missing. The
 * fixture-based tests get a new main frame per case, so no selection or log text carries over.
 * Input is imitated by sending wx events straight to the controls, whose handlers finish before
 * the next line reads the result. The missing-image test builds its own panel, because it has to
 * pass in a different bitmap loader.
 */
#include "GuiTestSupport.h"

#include "gui/Resources.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/imaglist.h>
#include <wx/radiobox.h>
#include <wx/tooltip.h>

#include <algorithm>

// Stays outside the unnamed namespace: GoogleTest finds it by argument-dependent lookup, which
// searches the namespace of wxColour.
void PrintTo(const wxColour& colour, std::ostream* out) { *out << colour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string(); }

namespace {

using PanelTest = FrameTest;

TEST_F(PanelTest, NotebookHasToolsAndFixingWithTheirImages) {
    wxNotebook* notebook = Panel()->GetNotebook();
    ASSERT_EQ(notebook->GetPageCount(), 2u);
    EXPECT_EQ(notebook->GetPageText(0), "Tools");
    EXPECT_EQ(notebook->GetPageText(1), "Fixing");
    EXPECT_EQ(notebook->GetPageImage(0), 0);
    EXPECT_EQ(notebook->GetPageImage(1), 1);
    EXPECT_EQ(notebook->GetSelection(), 0);
    ASSERT_NE(notebook->GetImageList(), nullptr);
    EXPECT_EQ(notebook->GetImageList()->GetImageCount(), 2);

    wxRadioBox* radio = Panel()->GetRadioBox();
    EXPECT_EQ(radio->GetLabel(), "Options");
    ASSERT_EQ(radio->GetCount(), 2u);
    EXPECT_EQ(radio->GetString(0), "Check");
    EXPECT_EQ(radio->GetString(1), "Rebuild Index");
    EXPECT_EQ(radio->GetSelection(), 0);
    ASSERT_NE(radio->GetToolTip(), nullptr);
    EXPECT_EQ(radio->GetToolTip()->GetTip(), "Ever seen a radiobox?");
    EXPECT_EQ(radio->GetParent(), notebook->GetPage(0));
    // The Fixing page starts out empty; nothing is placed on it before a file is checked.
    EXPECT_EQ(notebook->GetPage(1)->GetChildren().GetCount(), 0u);

    EXPECT_EQ(Panel()->GetLogText()->GetBackgroundColour(), wxColour(216, 216, 191));
}

struct SizeCase {
    wxSize client;
    wxRect notebook;
    wxRect text;
};

class SizeTest : public FrameTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTest, SplitsTwoThirdsNotebookAndOneThirdLog) {
    const SizeCase& size = GetParam();
    Panel()->SetSize(size.client);
    // The expected rectangles count from the client area, so they only hold if the panel takes the
    // full size it was given.
    ASSERT_EQ(Panel()->GetClientSize(), size.client);
    wxSizeEvent event(size.client, Panel()->GetId());
    event.SetEventObject(Panel());
    // Delivers the size event directly, so the layout is done on return without a turn of the
    // event loop.
    Panel()->ProcessWindowEvent(event);

    EXPECT_EQ(Panel()->GetNotebook()->GetRect(), size.notebook);
    EXPECT_EQ(Panel()->GetLogText()->GetRect(), size.text);
}

// Shares round down and each window keeps 2 pixels clear on every side. Height 100 gives 66 and
// 33: the notebook is 66 - 4 = 62 high, the log starts at 66 + 2 = 68 and is 33 - 4 = 29 high. At
// 301 the extra pixel goes to neither.
INSTANTIATE_TEST_SUITE_P(ClientSizes, SizeTest,
                         testing::Values(SizeCase{{300, 300}, {2, 2, 296, 196}, {2, 202, 296, 96}},
                                         SizeCase{{300, 100}, {2, 2, 296, 62}, {2, 68, 296, 29}},
                                         SizeCase{{300, 301}, {2, 2, 296, 196}, {2, 202, 296, 96}}));

struct ButtonCase {
    const char* name;
    std::vector<wxString> choices;  // radio box selections made before pressing "&Ok"
    const char* text;
    const char* caption;
};

class ButtonTest : public FrameTest, public testing::WithParamInterface<ButtonCase> {
protected:
    // What the library sends when the user picks a choice.
    void Choose(const wxString& label) {
        wxRadioBox* radio = Panel()->GetRadioBox();
        const int index = radio->FindString(label);
        // SetSelection sends no event, hence the one built below. An unknown label leaves the
        // selection alone and travels with index -1.
        if (index != wxNOT_FOUND) radio->SetSelection(index);
        wxCommandEvent event(wxEVT_RADIOBOX, ToolsPanel::ID_RADIOBOX);
        event.SetEventObject(radio);
        event.SetInt(index);
        event.SetString(label);
        radio->ProcessWindowEvent(event);
    }

    void PressOk() {
        auto* button = wxDynamicCast(wxWindow::FindWindowById(ToolsPanel::ID_BUTTON, Panel()), wxButton);
        // A failed assertion leaves only this function; the caller's dialog expectation then
        // reports the missing box as well.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetLabel(), "&Ok");
        wxCommandEvent event(wxEVT_BUTTON, ToolsPanel::ID_BUTTON);
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }
};

TEST_P(ButtonTest, AnswersWithTheChosenOption) {
    const ButtonCase& button = GetParam();
    for (const wxString& choice : button.choices) Choose(choice);

    BoxSeen box;
    wxTEST_DIALOG(PressOk(), ExpectBox(&box));
    EXPECT_EQ(box.text, button.text);
    EXPECT_EQ(box.caption, button.caption);
    // wx hands a modal dialog to the panel's top-level window.
    EXPECT_EQ(box.parent, frame);
    // wxICON_NONE is a flag of its own, not zero, so the box has to ask for no icon explicitly.
    EXPECT_EQ(box.style & wxICON_MASK, wxICON_NONE);
    EXPECT_EQ(LogText(), kInitialLog);
}

// "UnknownLabel" leaves the radio box on "Check" yet expects another answer than "Untouched", so
// the reply must follow the event received and not the current selection.
INSTANTIATE_TEST_SUITE_P(
    Choices, ButtonTest,
    testing::Values(ButtonCase{"Untouched", {}, "You selected Check", "Nice one!"},
                    ButtonCase{"RebuildIndex", {"Rebuild Index"}, "You wanna rebuild some indexes, huh?", "Okies"},
                    ButtonCase{"BackToCheck", {"Rebuild Index", "Check"}, "You selected Check", "Nice one!"},
                    ButtonCase{"UnknownLabel", {"Defragment"}, "You should probably select an option", "DumbAss"}),
    [](const testing::TestParamInfo<ButtonCase>& info) { return info.param.name; });

// Stands in for a build that lacks the "Fixing" picture.
wxBitmap AllButFixing(const wxString& name) { return name == "Fixing" ? wxBitmap() : LoadResourceBitmap(name); }

TEST(PanelImagesTest, MissingTabImageIsLoggedAndTheTabGoesWithout) {
    auto* host = new wxFrame(nullptr, wxID_ANY, "host");
    auto* panel = new ToolsPanel(host, 10, 10, 300, 100, AllButFixing);

    const std::string log = panel->GetLogText()->GetValue().utf8_string();
    const std::string initial = kInitialLog;
    ASSERT_EQ(log.substr(0, initial.size()), initial);
    const std::string added = log.substr(initial.size());
    EXPECT_NE(added.find(": Warning: Couldn't load the image 'Fixing' for the notebook page 1.\n"), std::string::npos)
        << added;
    // One added line means the "Tools" image loaded without a complaint.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1);
    EXPECT_EQ(panel->GetNotebook()->GetPageCount(), 2u);
    EXPECT_EQ(panel->GetNotebook()->GetImageList()->GetImageCount(), 1);

    // Destroying a frame is put off until idle time, so the idle pass is what really deletes the
    // host, and the panel with it.
    host->Destroy();
    wxTheApp->ProcessIdle();
}

}  // namespace
