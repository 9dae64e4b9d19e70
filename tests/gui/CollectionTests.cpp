// The collection window: rows opened whatever their names' encoding, Repair
// all mirroring the tree it checked, the Status column in the reports' words,
// and an export that never replaces a file unasked.

#include "GuiTestSupport.h"

#include "check/batch/FileRecord.h"
#include "check/repair/NewFile.h"
#include "check/repair/RepairedFile.h"
#include "gui/CollectionWindow.h"
#include "gui/ShareRenderer.h"
#include "gui/FixingPage.h"
#include "gui/RememberedFolders.h"
#include "testing/RMWriter.h"

#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/msgdlg.h>

#include <cstdlib>
#include <fstream>

namespace {

using rmwriter::Build;
using rmwriter::FileRecipe;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string WithoutIndex() {
    FileRecipe recipe;
    recipe.writeIndex = false;
    recipe.packetCount = 20;
    return Build(recipe);
}

std::string FolderOf(const testfiles::TempFolder& files) {
    return std::filesystem::path(files.Path("x")).parent_path().string();
}

class CollectionWindowTest : public FrameTest {
protected:
    // A collection window of the test's frame, its checks run to their end.
    CollectionWindow* Checked(const std::vector<std::string>& paths, bool asGiven = false) {
        auto* window = frame->NewCollectionWindow();
        if (asGiven)
            window->CheckFiles(paths);
        else
            window->CheckPaths(paths);
        EXPECT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
        return window;
    }

    testfiles::TempFolder files;
};

// The summary counts the files by status, what a new index mends without
// loss apart from damage; the header check has a column of its own, named so.
TEST_F(CollectionWindowTest, SummarySetsLosslessFixesApartFromDamage) {
    rmwriter::WriteBytes(Build(FileRecipe{}), files.Path("a-sound.rm"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("b-no-index.rm"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("c-no-index.rm"));
    const std::string whole = Build(FileRecipe{});
    rmwriter::WriteBytes(whole.substr(0, whole.size() / 2), files.Path("d-cut.rm"));
    rmwriter::WriteBytes("plain text\n", files.Path("e-text.rm"));
    CollectionWindow* window = Checked({FolderOf(files)});
    EXPECT_EQ(window->GetSummaryText(),
              "5 of 5 files checked: 1 intact, 2 need only a new index (lossless), 1 damaged, 1 not RealMedia.");
    EXPECT_EQ(window->GetTable()->GetColumn(CollectionWindow::VerdictColumn)->GetTitle(), "Header check");
    window->Destroy();
}

TEST_F(CollectionWindowTest, ARowOpensItsFileWhateverTheEncodingOfItsName) {
    const std::string names[] = {"plain.rm", "caf\xc3\xa9.rm" /* UTF-8 */, "caf\xe9.rm" /* ISO-8859-1 */,
                                 "\xff\xfe-bytes.rm"};
    for (const std::string& name : names) rmwriter::WriteBytes(Build(FileRecipe{}), files.Path(name));
    CollectionWindow* window = Checked({FolderOf(files)});
    ASSERT_EQ(window->Files().size(), std::size(names));

    for (std::size_t index = 0; index < window->Files().size(); ++index) {
        const std::string path = window->Files()[index];
        SCOPED_TRACE(path);
        ASSERT_GE(window->RowOf(index), 0);
        FinishSeen finish;
        CoutCapture quiet;
        wxTEST_DIALOG(window->OpenRow(window->RowOf(index)), ExpectFinishedProgress(&finish));
        EXPECT_EQ(finish.count, 1);
        ASSERT_NE(frame->GetChecker(), nullptr);
        EXPECT_TRUE(frame->GetChecker()->IsOpen());
        EXPECT_TRUE(FileCommandsEnabled());
        ASSERT_TRUE(RunLoopUntil([&] { return !Panel()->GetFixing()->IsBusy(); }));
        const Examination* examination = Panel()->GetFixing()->GetExamination();
        ASSERT_NE(examination, nullptr);
        EXPECT_EQ(examination->path, path);
        EXPECT_EQ(examination->outcome.verdict, Verdict::Ok);
    }
}

// Files of one name in different folders are told apart by their path
// below the folder checked, without scrolling to the folder column.
TEST_F(CollectionWindowTest, RowsNameTheFileByItsPathBelowTheFolderAndItsFolderAfter) {
    std::filesystem::create_directories(files.Path("deep/er"));
    std::filesystem::create_directories(files.Path("other"));
    rmwriter::WriteBytes(Build(FileRecipe{}), files.Path("deep/er/song.rm"));
    rmwriter::WriteBytes(Build(FileRecipe{}), files.Path("other/song.rm"));
    CollectionWindow* window = Checked({FolderOf(files)});
    wxDataViewListCtrl* table = window->GetTable();
    ASSERT_EQ(table->GetItemCount(), 2);
    EXPECT_EQ(table->GetTextValue(0, CollectionWindow::FileColumn), "deep/er/song.rm");
    EXPECT_EQ(table->GetTextValue(0, CollectionWindow::FolderColumn), wxString::FromUTF8(files.Path("deep/er")));
    EXPECT_EQ(table->GetTextValue(1, CollectionWindow::FileColumn), "other/song.rm");
    // The status stands next to the name, where no width of the window
    // hides it.
    EXPECT_EQ(CollectionWindow::StatusColumn, CollectionWindow::FileColumn + 1);
}

// The share lost is a number, and a loss too small for the bar still shows.
TEST(ShareRendererTest, SaysTheShareInWords) {
    EXPECT_EQ(ShareRenderer::Text(-1), "");
    EXPECT_EQ(ShareRenderer::Text(0), "0.0%");
    EXPECT_EQ(ShareRenderer::Text(0.0001), "less than 0.1%");
    EXPECT_EQ(ShareRenderer::Text(0.25), "25.0%");
    EXPECT_EQ(ShareRenderer::Text(1), "100.0%");
}

TEST_F(CollectionWindowTest, StatusSaysWhatTheReportsSayAndUncheckedRowsSaySo) {
    rmwriter::WriteBytes(Build(FileRecipe{}), files.Path("a-sound.rm"));
    rmwriter::WriteBytes("plain text, no movie\n", files.Path("b-text.rm"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("c-no-index.rm"));
    CollectionWindow* window = Checked(
        {files.Path("a-sound.rm"), files.Path("b-text.rm"), files.Path("c-no-index.rm"), files.Path("d-gone.rm")},
        true);
    ASSERT_EQ(window->Records().size(), 4u);
    for (const auto& record : window->Records()) {
        SCOPED_TRACE(record->path);
        EXPECT_EQ(window->GetTable()->GetTextValue(window->RowOf(record->index), CollectionWindow::StatusColumn),
                  wxString::FromUTF8(RecordStatus(record->result)));
    }
    EXPECT_EQ(window->GetTable()->GetTextValue(window->RowOf(1), CollectionWindow::StatusColumn), "not-realmedia");

    // A run cancelled right after its start leaves rows unchecked: they say
    // so and give the size the file has.
    std::vector<std::string> many;
    for (int i = 0; i < 200; ++i) many.push_back(i % 2 ? files.Path("a-sound.rm") : files.Path("b-text.rm"));
    window->CheckFiles(many);
    window->Cancel();
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
    std::size_t unchecked = 0;
    for (std::size_t index = 0; index < many.size(); ++index) {
        const int row = window->RowOf(index);
        if (window->Results()[index]) continue;
        ++unchecked;
        EXPECT_EQ(window->GetTable()->GetTextValue(row, CollectionWindow::VerdictColumn), "not checked");
        wxVariant size;
        window->GetTable()->GetValue(size, row, CollectionWindow::SizeColumn);
        EXPECT_EQ(size.GetLong(), static_cast<long>(std::filesystem::file_size(many[index])));
    }
    if (unchecked > 0) {
        EXPECT_TRUE(window->GetSummaryText().EndsWith("Cancelled.")) << window->GetSummaryText();
    }
}

struct RepairAllCase {
    const char* name;
    bool asFiles;           // the two files given as such rather than their folder
    bool copyThereAlready;  // out/a/clip.repaired.rm exists before
    std::vector<std::string> copies;
};

TEST_F(CollectionWindowTest, RepairAllMirrorsTheTreeAndNeverLosesACopyToANameTaken) {
    std::filesystem::create_directories(files.Path("tree/a"));
    std::filesystem::create_directories(files.Path("tree/b"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("tree/a/clip.rm"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("tree/b/clip.rm"));
    const RepairAllCase cases[] = {
        {"the folder opened", false, false, {"a/clip.repaired.rm", "b/clip.repaired.rm"}},
        {"the files given", true, false, {"clip.repaired.rm", "clip.repaired.1.rm"}},
        {"a copy in the way", false, true, {"a/clip.repaired.1.rm", "b/clip.repaired.rm"}},
    };
    for (const RepairAllCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out =
            files.Path(std::string("out-") + (c.asFiles ? "f" : "d") + (c.copyThereAlready ? "x" : ""));
        std::filesystem::create_directories(out + "/a");
        if (c.copyThereAlready) rmwriter::WriteBytes("keep me", out + "/a/clip.repaired.rm");
        CollectionWindow* window = c.asFiles
                                       ? Checked({files.Path("tree/a/clip.rm"), files.Path("tree/b/clip.rm")}, true)
                                       : Checked({files.Path("tree")});
        ASSERT_TRUE(window->GetRepairAllButton()->IsEnabled());
        window->RepairAllInto(out);
        ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));

        for (const std::string& copy : c.copies) {
            SCOPED_TRACE(copy);
            std::ostringstream discard;
            RMFile written(out + "/" + copy, discard);
            EXPECT_EQ(RunCheck(written).verdict, Verdict::Ok);
        }
        if (c.copyThereAlready) {
            EXPECT_EQ(ReadAll(out + "/a/clip.repaired.rm"), "keep me");
        }
        const wxString summary = window->GetSummaryText();
        EXPECT_TRUE(summary.StartsWith("2 repaired copies written under " + wxString::FromUTF8(out) + ".")) << summary;
        // The report exported after names the copies, as --repair-dir's does.
        const std::string report = out + "/report.csv";
        ASSERT_EQ(window->ExportReport(report, ReportKind::Csv), "");
        const std::string csv = ReadAll(report);
        for (const std::string& copy : c.copies)
            EXPECT_NE(csv.find("," + out + "/" + copy + ","), std::string::npos) << csv;
        EXPECT_EQ(summary.find("--"), wxString::npos) << summary;
        window->Destroy();
    }
}

// A Cancel while the copies are written gives up the copy under way: what
// stands under the folder afterwards is whole copies only, as many as the
// summary says were written.
TEST_F(CollectionWindowTest, ACancelledRepairAllLeavesWholeCopiesOnly) {
    std::filesystem::create_directories(files.Path("cancelled"));
    rmwriter::FileRecipe recipe;
    recipe.writeIndex = false;
    recipe.packetCount = 20'000;  // long enough to be stopped on the way
    for (int i = 0; i < 6; ++i) rmwriter::WriteFile(recipe, files.Path("cancelled/" + std::to_string(i) + ".rm"));
    const std::string out = files.Path("out-cancelled");
    std::filesystem::create_directories(out);
    CollectionWindow* window = Checked({files.Path("cancelled")});
    ASSERT_TRUE(window->GetRepairAllButton()->IsEnabled());
    window->RepairAllInto(out);
    window->Cancel();
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));

    std::size_t whole = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        SCOPED_TRACE(entry.path().string());
        std::ostringstream discard;
        RMFile written(entry.path().string(), discard);
        EXPECT_EQ(RunCheck(written).verdict, Verdict::Ok);
        ++whole;
    }
    const wxString summary = window->GetSummaryText();
    EXPECT_TRUE(summary.StartsWith(wxString::Format("%zu repaired cop", whole))) << summary;
    EXPECT_TRUE(summary.EndsWith("Cancelled.")) << summary;
    // Nothing keeps the window busy: it can write them all afterwards.
    EXPECT_TRUE(window->GetRepairAllButton()->IsEnabled());
    window->Destroy();
}

// Repair selected writes copies of the selected rows only, and is greyed
// while no selected row can have one.
TEST_F(CollectionWindowTest, RepairSelectedWritesTheSelectedRowsOnly) {
    std::filesystem::create_directories(files.Path("picked/a"));
    std::filesystem::create_directories(files.Path("picked/b"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("picked/a/clip.rm"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("picked/b/clip.rm"));
    const std::string out = files.Path("out-selected");
    std::filesystem::create_directories(out);
    CollectionWindow* window = Checked({files.Path("picked")});
    wxDataViewListCtrl* table = window->GetTable();
    const auto selectionChanged = [&] {
        wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, table, wxDataViewItem());
        table->ProcessWindowEvent(changed);
    };
    EXPECT_TRUE(window->GetRepairAllButton()->IsEnabled());
    EXPECT_FALSE(window->GetRepairSelectedButton()->IsEnabled());

    std::size_t picked = 0;
    while (picked < window->Files().size() && window->Files()[picked].find("/b/") == std::string::npos) ++picked;
    ASSERT_LT(picked, window->Files().size());
    table->SelectRow(static_cast<unsigned>(window->RowOf(picked)));
    selectionChanged();
    ASSERT_TRUE(window->GetRepairSelectedButton()->IsEnabled());
    window->RepairSelectedInto(out);
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));

    EXPECT_TRUE(std::filesystem::exists(out + "/b/clip.repaired.rm"));
    EXPECT_FALSE(std::filesystem::exists(out + "/a/clip.repaired.rm"));
    EXPECT_TRUE(window->GetSummaryText().StartsWith("1 repaired copy written under ")) << window->GetSummaryText();
    EXPECT_TRUE(window->GetRepairSelectedButton()->IsEnabled());
    table->UnselectAll();
    selectionChanged();
    EXPECT_FALSE(window->GetRepairSelectedButton()->IsEnabled());
    window->Destroy();
}

// A folder opened again shows what an earlier check found and checks only
// the files that changed since.
TEST_F(CollectionWindowTest, AFolderOpenedAgainChecksOnlyWhatChanged) {
    std::filesystem::create_directories(files.Path("again"));
    rmwriter::WriteBytes(Build(FileRecipe{}), files.Path("again/a-sound.rm"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("again/b-no-index.rm"));
    const std::string whole = Build(FileRecipe{});
    rmwriter::WriteBytes(whole.substr(0, whole.size() / 2), files.Path("again/c-cut.rm"));
    const std::string folder = files.Path("again");

    CollectionWindow* first = Checked({folder});
    ASSERT_EQ(first->Records().size(), 3u);
    std::vector<std::string> statuses;
    for (const auto& record : first->Records()) {
        EXPECT_FALSE(record->reused);
        statuses.push_back(RecordStatus(record->result));
    }
    first->Destroy();

    CollectionWindow* second = Checked({folder});
    ASSERT_EQ(second->Records().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(second->Records()[i]->reused) << i;
        EXPECT_EQ(RecordStatus(second->Records()[i]->result), statuses[i]) << i;
    }
    EXPECT_NE(second->GetSummaryText().find("(3 known from an earlier check)"), wxString::npos)
        << second->GetSummaryText();
    second->Destroy();

    // The cut file made whole: it alone is checked again.
    rmwriter::WriteBytes(whole, files.Path("again/c-cut.rm"));
    CollectionWindow* third = Checked({folder});
    ASSERT_EQ(third->Records().size(), 3u);
    EXPECT_TRUE(third->Records()[0]->reused);
    EXPECT_TRUE(third->Records()[1]->reused);
    EXPECT_FALSE(third->Records()[2]->reused);
    EXPECT_EQ(RecordStatus(third->Records()[2]->result), "intact");
    third->Destroy();
}

// On request the table shows each file's duration, codecs and SHA-256, as
// the command line's --info and --hash give them; the columns hide again.
TEST_F(CollectionWindowTest, DetailsShowDurationCodecsAndChecksum) {
    std::filesystem::create_directories(files.Path("details"));
    const std::string path = files.Path("details/ac3.rm");
    std::filesystem::copy_file(std::string(VORNIX_FIXTURES_DIR) + "/ffmpeg-ac3-32k.rm", path);
    CollectionWindow* window = Checked({files.Path("details")});
    wxDataViewListCtrl* table = window->GetTable();
    EXPECT_TRUE(table->GetColumn(CollectionWindow::Sha256Column)->IsHidden());

    window->SetDetails(true);
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
    ASSERT_EQ(window->Records().size(), 1u);
    const FileResult& result = window->Records()[0]->result;
    ASSERT_TRUE(result.sha256.has_value());
    const int row = window->RowOf(0);
    EXPECT_FALSE(table->GetColumn(CollectionWindow::Sha256Column)->IsHidden());
    EXPECT_EQ(table->GetTextValue(row, CollectionWindow::Sha256Column), wxString(*result.sha256));
    EXPECT_EQ(table->GetTextValue(row, CollectionWindow::Sha256Column).length(), 64u);
    EXPECT_NE(table->GetTextValue(row, CollectionWindow::CodecsColumn).find("ac3"), wxString::npos)
        << table->GetTextValue(row, CollectionWindow::CodecsColumn);
    EXPECT_FALSE(table->GetTextValue(row, CollectionWindow::DurationColumn).empty());

    window->SetDetails(false);
    EXPECT_TRUE(table->GetColumn(CollectionWindow::Sha256Column)->IsHidden());
    EXPECT_FALSE(window->IsBusy());
    window->Destroy();
}

// The folders the program's own dialogs were last pointed at come back in
// the next session, each for its own use; one gone since is forgotten.
TEST(RememberedFoldersTest, KeepEachUseApartAndForgetFoldersGone) {
    testfiles::TempFolder files;
    const std::string checked = files.Path("checked \xc3\xa9t\xc3\xa9");
    const std::string copies = files.Path("copies");
    const std::string gone = files.Path("gone");
    for (const std::string& folder : {checked, copies, gone}) std::filesystem::create_directories(folder);
    ASSERT_TRUE(RememberedFoldersPath().StartsWith(wxString::FromUTF8(std::getenv("XDG_CONFIG_HOME"))));

    RememberFolder(FolderUse::CheckFolder, wxString::FromUTF8(checked));
    RememberFolder(FolderUse::RepairCopies, wxString::FromUTF8(copies));
    EXPECT_EQ(RememberedFolder(FolderUse::CheckFolder), wxString::FromUTF8(checked));
    EXPECT_EQ(RememberedFolder(FolderUse::RepairCopies), wxString::FromUTF8(copies));

    RememberFolder(FolderUse::RepairCopies, wxString::FromUTF8(gone));
    std::filesystem::remove(gone);
    EXPECT_EQ(RememberedFolder(FolderUse::RepairCopies), wxString());
    EXPECT_EQ(RememberedFolder(FolderUse::CheckFolder), wxString::FromUTF8(checked));
}

// The collection's choosers start where the user last was for that use,
// else beside the folder checked (not in it, where what they write would be
// checked next time), never in GTK's empty list of recent files.
TEST_F(CollectionWindowTest, ChoosersStartBesideTheFolderChecked) {
    const std::string checked = files.Path("start/tapes");
    std::filesystem::create_directories(checked);
    rmwriter::WriteFile(rmwriter::FileRecipe{}, checked + "/clip.rm");
    for (const FolderUse use : {FolderUse::RepairCopies, FolderUse::ExportReport}) {
        const std::string gone = files.Path("gone");
        std::filesystem::create_directories(gone);
        RememberFolder(use, wxString::FromUTF8(gone));
        std::filesystem::remove(gone);
    }
    CollectionWindow* window = Checked({checked + "/"});
    EXPECT_EQ(window->StartFolder(FolderUse::RepairCopies), wxString::FromUTF8(files.Path("start")));
    EXPECT_EQ(window->StartFolder(FolderUse::ExportReport), wxString::FromUTF8(files.Path("start")));
    RememberFolder(FolderUse::ExportReport, wxString::FromUTF8(checked));
    EXPECT_EQ(window->StartFolder(FolderUse::ExportReport), wxString::FromUTF8(checked));
    window->Destroy();
}

TEST(DesktopRefusalTest, NamesNoCommandLineFlag) {
    const testfiles::TempFolder folder;
    const std::string taken = folder.Path("x.rm");
    const std::string source = folder.Path("source.rm");
    for (const std::string& path : {taken, source}) std::ofstream(path) << "bytes";
    // The copy's writer's answer as a check's record holds it.
    const auto refused = [](const RepairedFileResult& copy, const std::string& place) {
        RepairResult repair;
        repair.output = place;
        repair.reason = copy.reason;
        repair.refusal = copy.refusal;
        return DesktopRefusal(repair);
    };
    // Taken when it was looked at, and taken between the look and the move.
    EXPECT_EQ(refused(RefusedPlace(RefuseDestination(taken, source, false)), taken),
              taken + " exists already and was left as it is.");
    TemporaryFile copy(taken);
    copy.Append(reinterpret_cast<const std::uint8_t*>("copy"), 4);
    ASSERT_EQ(copy.Close(), "");
    const std::string failed = copy.PutInPlace(false);
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(refused(RefusedPlacing(copy, failed), taken), taken + " exists already and was left as it is.");
    // Any other refusal in the core's words.
    EXPECT_EQ(refused(RefusedCopy(RepairRefusal::NothingToKeep), taken),
              "No whole packet was found, so there is nothing to keep.");
    EXPECT_EQ(refused(RefusedPlace(RefuseDestination(source, source, true)), source),
              source + " is the file being repaired; the copy must go elsewhere.");
}

// Chooses a name and a kind in the export's file dialog.
class ExpectExportChoice : public wxExpectModalBase<wxFileDialog, ExpectExportChoice> {
public:
    ExpectExportChoice(std::string path, int filter) : m_path(std::move(path)), m_filter(filter) {}

protected:
    int OnInvoked(wxFileDialog* dialog) const override {
        EXPECT_TRUE(dialog->HasFlag(wxFD_OVERWRITE_PROMPT));
        dialog->SetFilterIndex(m_filter);
        const wxString path = wxString::FromUTF8(m_path);
        dialog->SetPath(path);
        for (int turn = 0; turn < 10000 && dialog->GetPath() != path; ++turn) wxTheApp->Yield(true);
        EXPECT_EQ(dialog->GetPath(), path);
        return wxID_OK;
    }

private:
    std::string m_path;
    int m_filter;
};

struct ExportCase {
    const char* typed;     // the name typed in the dialog
    int filter;            // 0 CSV, 1 JSON Lines, 2 HTML
    const char* existing;  // a file there before, or null
    int answer;            // to the question, when one is asked
    bool asked;
    bool replaced;
};

TEST_F(CollectionWindowTest, AnExportNeverReplacesAFileUnasked) {
    rmwriter::WriteBytes(Build(FileRecipe{}), files.Path("sound.rm"));
    CollectionWindow* window = Checked({files.Path("sound.rm")}, true);
    const ExportCase cases[] = {
        // GTK asked about "report"; the ending added after is asked about here.
        {"report", 1, "report.jsonl", wxID_NO, true, false},
        {"report", 1, "report.jsonl", wxID_YES, true, true},
        {"report", 0, nullptr, wxID_NO, false, true},
        // A name typed with its ending was asked about by the dialog itself.
        {"report.jsonl", 1, "report.jsonl", wxID_NO, false, true},
    };
    for (const ExportCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typed << " " << c.filter << " answer " << c.answer);
        testfiles::TempFolder out;
        const std::string written = out.Path(std::string(c.typed) + (c.filter == 0 ? ".csv" : ""));
        const std::string target = c.existing ? out.Path(c.existing) : written;
        if (c.existing) rmwriter::WriteBytes("an earlier report\n", target);

        BoxSeen question;
        wxCommandEvent click(wxEVT_BUTTON, window->GetExportButton()->GetId());
        click.SetEventObject(window->GetExportButton());
        if (c.asked) {
            wxTEST_DIALOG(window->GetExportButton()->ProcessWindowEvent(click),
                          ExpectExportChoice(out.Path(c.typed), c.filter), ExpectBox(&question, c.answer));
        } else {
            wxTEST_DIALOG(window->GetExportButton()->ProcessWindowEvent(click),
                          ExpectExportChoice(out.Path(c.typed), c.filter));
        }

        EXPECT_EQ(question.count, c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(question.caption, "Export report");
            EXPECT_TRUE(question.text.StartsWith(wxString::FromUTF8(target) + " exists already.")) << question.text;
            EXPECT_TRUE(question.style & wxNO_DEFAULT);
        }
        const std::string now = ReadAll(target);
        EXPECT_EQ(now != "an earlier report\n" && !now.empty(), c.replaced) << now;
        EXPECT_EQ(window->GetSummaryText().StartsWith("Report written to"), c.replaced) << window->GetSummaryText();
    }
}

}  // namespace
