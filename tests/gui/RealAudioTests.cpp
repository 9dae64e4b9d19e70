// RealAudio files in the desktop program: File > Open keeps the RealMedia
// check's File Problem, and the Fixing page then shows the file's own check;
// the decode and the mended copy are offered above the disabled panel, File
// Info shows the RealAudio header, and the collection window names what each
// file is. The real files lie beside the project, never in it; the rest are
// written here from FFmpeg's AC-3 frames.

#include "GuiTestSupport.h"

#include "check/file/FileCheck.h"
#include "gui/CollectionWindow.h"
#include "gui/DamageMapView.h"
#include "check/file/FileExamination.h"
#include "gui/FixingPage.h"
#include "gui/SalvageBar.h"
#include "testing/FFmpegFixtures.h"
#include "testing/RAWriter.h"
#include "testing/RMWriter.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const std::string kRealFiles = VORNIX_REALFILES_DIR;
const std::string kWelcome = kRealFiles + "/realaudio-3.0-1996.ra";

// The file dialog of "Save a mended copy…": records what it proposed, then
// chooses `path` as ExpectFileChoice does.
struct Proposal {
    wxString directory;
    wxString name;
    long style = 0;
};

class ExpectMendedCopyChoice : public wxExpectModalBase<wxFileDialog, ExpectMendedCopyChoice> {
public:
    ExpectMendedCopyChoice(std::string path, Proposal* seen) : m_path(std::move(path)), m_seen(seen) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        EXPECT_EQ(dialog->GetMessage(), "Save a mended copy");
        m_seen->directory = dialog->GetDirectory();
        m_seen->name = dialog->GetFilename();
        m_seen->style = dialog->GetWindowStyle();
        const wxString path = wxString::FromUTF8(m_path);
        dialog->SetPath(path);
        for (int turn = 0; turn < 10000 && dialog->GetPath() != path; ++turn) wxTheApp->Yield(true);
        return wxID_OK;
    }

private:
    std::string m_path;
    Proposal* m_seen;
};

class RealAudioTest : public FrameTest {
protected:
    static void Press(wxButton* button) {
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->ProcessWindowEvent(click);
    }
    // Checks `path` as File > Open does: the RealMedia check's box, then the
    // page's own check of the file to its end.
    BoxSeen Open(const std::string& path) {
        BoxSeen box;
        CoutCapture quiet;
        wxTEST_DIALOG(frame->CheckPath(wxString::FromUTF8(path)), ExpectBox(&box));
        EXPECT_TRUE(RunLoopUntil([&] { return Fixing() && !Fixing()->IsBusy() && Fixing()->GetExamination(); }));
        return box;
    }
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = files.Path(name);
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // A copy of a real file, cut to `length` bytes; empty without the real
    // files.
    std::string RealCutTo(const std::string& real, std::size_t length, const std::string& name) {
        const std::string bytes = ffmpegfixtures::ReadWhole(real);
        if (bytes.empty()) return "";
        return Write(name, bytes.substr(0, length));
    }
    SalvageBar* Bar() const { return frame->GetSalvageBar(); }
    wxString StatusBarLine() const { return frame->StatusBarLine(); }

    testfiles::TempFolder files;
};

TEST_F(RealAudioTest, TheRealFileShowsIntactWithItsWordsAndFileInfoShowsItsTitle) {
    if (!std::filesystem::exists(kWelcome)) GTEST_SKIP() << "the real files are not at " << kRealFiles;
    const BoxSeen box = Open(kWelcome);
    // The RealMedia check answers as it always has.
    EXPECT_EQ(box.count, 1);
    EXPECT_EQ(box.caption, "File Problem.");
    EXPECT_EQ(box.text, "This ain't no RM-File, buddy.");
    EXPECT_NE(Fixing()->GetCheckLog()->GetValue().find(
                  "realaudio-3.0-1996.ra: File Problem. This ain't no RM-File, buddy. (at offset 0)"),
              wxString::npos);
    EXPECT_FALSE(Panel()->IsEnabled());

    const Examination* e = Fixing()->GetExamination();
    ASSERT_TRUE(e->AudioJudged()) << e->notScanned;
    EXPECT_EQ(Fixing()->GetHeading()->GetLabel(), wxString::FromUTF8(kWelcome));
    EXPECT_TRUE(Fixing()->GetStatusWords().StartsWith(
        "RealAudio version 4 file (dnet, 16 kHz, stereo): intact: the header checks out and all the audio it "
        "announces is there in whole frames"))
        << Fixing()->GetStatusWords();
    EXPECT_EQ(StatusBarLine(), "realaudio-3.0-1996.ra: intact");
    const wxListCtrl* findings = Fixing()->GetFindings();
    ASSERT_GT(findings->GetItemCount(), 0);
    EXPECT_EQ(findings->GetItemText(0, 0), "60140");
    EXPECT_EQ(findings->GetItemText(0, 1), "note");
    EXPECT_TRUE(FindingsShown(*findings).front().StartsWith("24 bytes follow the last whole frame"))
        << FindingsShown(*findings).front();
    EXPECT_TRUE(Fixing()->GetMap()->GetMap().lost.empty());
    EXPECT_EQ(Fixing()->GetMap()->GetMap().dataChunks.size(), 1u);

    // File Info is there for the header, though the panel stays disabled.
    EXPECT_TRUE(Menus()->IsEnabled(ID_FILE_INFO));
    BoxSeen info;
    wxTEST_DIALOG(SendMenu(ID_FILE_INFO), ExpectBox(&info));
    EXPECT_EQ(info.caption, "File Info.");
    EXPECT_NE(info.text.find("Title: Welcome to RealAudio 3.0"), wxString::npos) << info.text;
    EXPECT_NE(info.text.find("Codec: dnet"), wxString::npos) << info.text;

    // An intact file offers the decode, and no mended copy.
    ASSERT_TRUE(Bar()->IsShown());
    EXPECT_TRUE(Bar()->GetWords().StartsWith("A RealAudio file")) << Bar()->GetWords();
    EXPECT_FALSE(Bar()->GetSaveButton()->IsShown());
    ASSERT_TRUE(Bar()->GetDecodeButton()->IsShown());
    ASSERT_TRUE(Bar()->GetDecodeButton()->IsEnabled());
    Press(Bar()->GetDecodeButton());
    EXPECT_TRUE(Fixing()->IsBusy());
    EXPECT_TRUE(Bar()->GetCancelButton()->IsShown());
    ASSERT_TRUE(RunLoopUntil([&] { return !Fixing()->IsBusy(); }));
    EXPECT_NE(Fixing()->GetStatusWords().find("every frame decodes"), wxString::npos) << Fixing()->GetStatusWords();
    EXPECT_NE(Fixing()->GetStatusWords().find("Decoded with FFmpeg (ac3): 125 frames."), wxString::npos)
        << Fixing()->GetStatusWords();
    EXPECT_FALSE(Bar()->GetDecodeButton()->IsEnabled());
    EXPECT_FALSE(Bar()->GetCancelButton()->IsShown());
    EXPECT_EQ(StatusBarLine(), "realaudio-3.0-1996.ra: intact");

    // A RealMedia file afterwards is checked as it always was.
    const std::string sound = files.Path("sound.rm");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, sound);
    CheckAndWait(sound, true);
    EXPECT_FALSE(Bar()->IsShown());
    EXPECT_TRUE(FileCommandsEnabled());
    EXPECT_TRUE(Fixing()->GetStatusWords().StartsWith("Intact:")) << Fixing()->GetStatusWords();
    BoxSeen soundInfo;
    wxTEST_DIALOG(SendMenu(ID_FILE_INFO), ExpectBox(&soundInfo));
    EXPECT_EQ(soundInfo.text.find("RealAudio Header"), wxString::npos) << soundInfo.text;
}

TEST_F(RealAudioTest, ACutCopyShowsDamagedAndItsMendedCopyChecksIntact) {
    const std::string cut = RealCutTo(kWelcome, 30000, "cut.ra");
    if (cut.empty()) GTEST_SKIP() << "the real files are not at " << kRealFiles;
    Open(cut);
    const Examination* e = Fixing()->GetExamination();
    ASSERT_TRUE(e->AudioJudged()) << e->notScanned;
    EXPECT_TRUE(Fixing()->GetStatusWords().StartsWith("RealAudio version 4 file (dnet, 16 kHz, stereo): damaged: "))
        << Fixing()->GetStatusWords();
    EXPECT_TRUE(StatusBarLine().StartsWith("cut.ra: damaged (")) << StatusBarLine();
    // The map shows the audio the file no longer holds as lost, from where
    // its last whole frame ends past the end of the file.
    const DamageMap& map = Fixing()->GetMap()->GetMap();
    ASSERT_EQ(map.lost.size(), 1u);
    EXPECT_TRUE(map.lost[0].missing);
    EXPECT_LE(map.lost[0].offset, 30000u);
    EXPECT_GT(map.lost[0].offset + map.lost[0].length, 30000u);
    EXPECT_EQ(map.fileLength, 30000u);
    EXPECT_EQ(Fixing()->GetFindings()->GetItemText(0, 1), "error");

    ASSERT_TRUE(Bar()->GetSaveButton()->IsShown());
    ASSERT_TRUE(Bar()->GetSaveButton()->IsEnabled());
    EXPECT_EQ(Bar()->GetSaveButton()->GetLabel(), wxString(L"Save a mended copy\u2026"));
    const std::string out = files.Path("mended.ra");
    std::string refusal = "not called";
    Fixing()->OnRepairDone([&](const std::string&, const std::string& why) { refusal = why; });
    Proposal proposed;
    wxTEST_DIALOG(Press(Bar()->GetSaveButton()), ExpectMendedCopyChoice(out, &proposed));
    EXPECT_EQ(proposed.name, "cut.repaired.ra");
    EXPECT_EQ(proposed.directory, wxString::FromUTF8(std::filesystem::path(cut).parent_path().string()));
    EXPECT_TRUE(proposed.style & wxFD_OVERWRITE_PROMPT);
    ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
    EXPECT_EQ(refusal, "");
    EXPECT_EQ(Bar()->GetWords(), "Mended copy saved as " + wxString::FromUTF8(out) + ".");
    EXPECT_TRUE(Fixing()->GetRepairWords().StartsWith("Mended copy saved as " + wxString::FromUTF8(out) + ". Kept "))
        << Fixing()->GetRepairWords();
    EXPECT_EQ(ffmpegfixtures::ReadWhole(cut).size(), 30000u);

    CheckRequest request;
    request.deep = true;
    std::ostream discard(nullptr);
    const FileResult copy = CheckFile(out, request, discard);
    EXPECT_EQ(copy.format.family, FormatFamily::RealAudio);
    ASSERT_TRUE(copy.health.has_value());
    EXPECT_EQ(copy.health->status, HealthStatus::Intact) << copy.health->Summary();
}

// Files written here: what the page says of a damaged file it cannot mend,
// and of one with nothing left, besides the one it can.
TEST_F(RealAudioTest, ThePageSaysWhyAFileIsOrIsNotMended) {
    const rawriter::Audio audio = rawriter::DnetAudio(VORNIX_FIXTURES_DIR, 4);
    ASSERT_GT(audio.frames.size(), 4u);
    const std::string whole = rawriter::Write(audio);
    const std::size_t start = rawriter::AudioStart(audio);
    const std::size_t frame = audio.frames[0].size();
    std::string zeroed = whole;
    std::fill(zeroed.begin() + static_cast<std::ptrdiff_t>(start + frame),
              zeroed.begin() + static_cast<std::ptrdiff_t>(start + 3 * frame), '\0');
    const struct {
        const char* name;
        std::string bytes;
        const char* status;
        bool save;
        bool canSave;
        const char* note;
    } cases[] = {
        {"whole.ra", whole, ": intact: ", false, false, "Nothing needs mending: the file is intact."},
        {"zeroed.ra", zeroed, ": damaged: ", true, false, "A mended copy would change nothing"},
        {"cut.ra", whole.substr(0, start + 2 * frame + frame / 2), ": damaged: ", true, true,
         "A mended copy keeps the 2 frames there are"},
        {"header-only.ra", whole.substr(0, start), ": damaged: ", true, false,
         "No mended copy can be made: not one whole frame of audio is left."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(Write(c.name, c.bytes));
        ASSERT_TRUE(Fixing()->GetExamination()->AudioJudged());
        EXPECT_TRUE(
            Fixing()->GetStatusWords().StartsWith("RealAudio version 4 file (dnet, 32 kHz, mono)" + wxString(c.status)))
            << Fixing()->GetStatusWords();
        EXPECT_TRUE(Fixing()->GetRepairWords().StartsWith(c.note)) << Fixing()->GetRepairWords();
        EXPECT_NE(Bar()->GetWords().find(c.note), wxString::npos) << Bar()->GetWords();
        EXPECT_EQ(Bar()->GetSaveButton()->IsShown(), c.save);
        EXPECT_EQ(Bar()->GetSaveButton()->IsEnabled(), c.canSave);
        // The page's own buttons would sit in the disabled panel.
        EXPECT_FALSE(Fixing()->GetDecodeButton()->IsShownOnScreen());
    }
}

// The page of a disabled panel cannot take the wheel: the frame turns it
// when the pointer is over the page, and only then.
TEST_F(RealAudioTest, TheWheelScrollsThePageOfTheDisabledPanel) {
    Open(Write("whole.ra", rawriter::Write(rawriter::DnetAudio(VORNIX_FIXTURES_DIR, 4))));
    frame->SetSize(wxSize(400, 320));
    ASSERT_TRUE(RunLoopUntil([&] { return frame->GetSize() == wxSize(400, 320) && Fixing()->MissingHeight() > 0; }));
    const auto turn = [&](const wxPoint& at) {
        wxUIActionSimulator pointer;
        pointer.MouseMove(at);
        RunLoopUntil([&] { return wxGetMousePosition() == at; });
        wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
        wheel.m_wheelRotation = -120;
        wheel.m_wheelDelta = 120;
        wheel.m_linesPerAction = 3;
        wheel.SetEventObject(frame);
        frame->ProcessWindowEvent(wheel);
        int x = 0;
        int y = 0;
        Fixing()->GetViewStart(&x, &y);
        return y;
    };
    if (!Fixing()->IsShownOnScreen()) GTEST_SKIP() << "the page is not on the screen";
    EXPECT_EQ(turn(frame->GetStatusBar()->GetScreenRect().GetTopLeft() + wxPoint(100, 2)), 0);
    EXPECT_GT(turn(Fixing()->GetScreenRect().GetTopLeft() + wxPoint(10, 10)), 0);
}

// The collection window walks .ra files with the rest: each row says what
// the file is, its status comes from its own check, Problems only keeps only
// the damaged one, and Repair all mends it under its own ending.
TEST_F(RealAudioTest, TheCollectionShowsWhatEachFileIsAndMendsTheCutOne) {
    const rawriter::Audio audio = rawriter::DnetAudio(VORNIX_FIXTURES_DIR, 4);
    const std::string whole = rawriter::Write(audio);
    std::filesystem::create_directories(files.Path("tree"));
    Write("tree/a-whole.ra", whole);
    Write("tree/b-cut.RA", whole.substr(0, whole.size() - audio.frames[0].size() * 3 / 2));
    Write("tree/c-pointer.ram", "rtsp://example.com/clip.rm\n");
    rmwriter::WriteFile(rmwriter::FileRecipe{}, files.Path("tree/d-sound.rm"));

    CollectionWindow* window = frame->NewCollectionWindow();
    window->CheckPaths(std::vector<std::string>{files.Path("tree")});
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
    ASSERT_EQ(window->Files().size(), 4u);
    wxDataViewListCtrl* table = window->GetTable();
    const struct {
        const char* header;
        const char* status;
    } rows[] = {
        {"RealAudio version 4 file (dnet, 32 kHz, mono)", "intact"},
        {"RealAudio version 4 file (dnet, 32 kHz, mono)", "damaged"},
        {"a RealMedia metafile that points to rtsp://example.com/clip.rm", ""},
        {"OK", "intact"},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(window->Files()[i]);
        const unsigned row = static_cast<unsigned>(window->RowOf(i));
        EXPECT_EQ(table->GetTextValue(row, CollectionWindow::VerdictColumn), rows[i].header);
        if (*rows[i].status) {
            EXPECT_EQ(table->GetTextValue(row, CollectionWindow::StatusColumn), rows[i].status);
        }
    }

    window->SetProblemsOnly(true);
    EXPECT_EQ(window->RowOf(0), -1);
    EXPECT_GE(window->RowOf(1), 0);
    EXPECT_EQ(window->RowOf(3), -1);

    ASSERT_TRUE(window->GetRepairAllButton()->IsEnabled());
    const std::string out = files.Path("out");
    std::filesystem::create_directories(out);
    window->RepairAllInto(out);
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
    EXPECT_TRUE(window->GetSummaryText().StartsWith("1 repaired copy written under ")) << window->GetSummaryText();
    CheckRequest request;
    request.deep = true;
    std::ostream discard(nullptr);
    const FileResult copy = CheckFile(out + "/b-cut.repaired.ra", request, discard);
    ASSERT_TRUE(copy.health.has_value());
    EXPECT_EQ(copy.health->status, HealthStatus::Intact);
    window->Destroy();
}

}  // namespace
