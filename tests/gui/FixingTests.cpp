// The file named as it is checked, files from the command line and drops,
// the Fixing page's status, map and repaired copy, and the collection window.

#include "GuiTestSupport.h"

#include "check/file/FileCheck.h"
#include "check/repair/RepairedFile.h"
#include "gui/CheckLines.h"
#include "check/batch/CsvReport.h"
#include "gui/CollectionWindow.h"
#include "gui/DamageMapView.h"
#include "gui/FixingPage.h"
#include "gui/FixingWords.h"
#include "gui/Manual.h"
#include "gui/OpenFilters.h"
#include "gui/ReportDialog.h"
#include "testing/RMWriter.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/hyperlink.h>
#include <wx/dataview.h>
#include <wx/dcmemory.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <functional>
#include <set>
#include <nlohmann/json.hpp>

namespace {

using rmwriter::Build;
using rmwriter::FileRecipe;
using rmwriter::Layout;

// The stream is opened in binary mode so that bytes and line ends come back unchanged for exact
// comparison. A path that cannot be opened gives an empty string rather than an exception, so a
// missing file shows up as a failed comparison in the calling test.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Twenty packets and no index: the header-and-index check fails it, yet no media is lost. Two
// calls must give the same bytes, because RepairNeverWritesOverTheCheckedFile writes one result to
// disk and compares the file with another.
std::string WithoutIndex() {
    FileRecipe recipe;
    recipe.writeIndex = false;
    recipe.packetCount = 20;
    return Build(recipe);
}

// The same file cut off in the middle of its data.
std::string CutInHalf() {
    FileRecipe recipe;
    recipe.writeIndex = false;
    recipe.packetCount = 20;
    Layout layout;
    // Build fills `layout` with where it put the packets, so the cut follows the recipe instead of
    // a fixed byte count.
    const std::string bytes = Build(recipe, &layout);
    // Offsets count from 0, so packets 0 to 9 stay whole and packet 10 keeps its first five bytes:
    // a bit more than half of the twenty packets is gone or broken. The tests that expect a damage
    // share above 0.3 rest on this. A recipe with ten packets or fewer would make at() throw.
    return bytes.substr(0, layout.packetOffsets.at(10) + 5);
}

// Places no file of the program's own may go: a FIFO and a character device
// in `files`. As root the device is a node of its own (the null device's
// numbers), so that a fault can never replace the machine's /dev/null.
std::vector<std::string> NotRegularFiles(const testfiles::TempFolder& files) {
    const std::string fifo = files.Path("fifo");
    mkfifo(fifo.c_str(), 0600);
    std::string device = "/dev/null";
    // Making a device node needs root's rights, so the user is tested first. If the user is not
    // root or mknod fails, `device` stays /dev/null, which is a character device as well, and the
    // callers still get one of each kind.
    if (geteuid() == 0 && mknod(files.Path("null-device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
        device = files.Path("null-device");
    // The order matters to callers: ExportNeverLandsOnACheckedFileAFifoOrADevice takes entry 0 for
    // the FIFO and entry 1 for the device.
    return {fifo, device};
}

// lstat looks at the path itself and does not follow a symbolic link, so a link to a regular file
// gives false. A path that does not exist gives false too. After a refused write, true would mean
// that a regular file now stands where the FIFO or device was.
bool IsRegularFile(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Adds a folder of test files to the frame set up by FrameTest. The usual course is to write a
// file with Fixture, hand its path to CheckAndWait with the result the header-and-index check
// should have, then read what the page, title and status bar show.
class FixingTest : public FrameTest {
protected:
    // Writes the bytes into the test's own folder and returns the full path, ready to hand to a
    // check. The name matters beyond the disk: title, status line and log are expected to repeat
    // it.
    std::string Fixture(const std::string& name, const std::string& bytes) {
        const std::string path = files.Path(name);
        rmwriter::WriteBytes(bytes, path);
        return path;
    }
    // googletest makes a new fixture object for each test, so names used by several tests, such as
    // cut.rm and no-index.rm, do not meet in one folder.
    testfiles::TempFolder files;
};

TEST(CheckLinesTest, NameTheFileAndGiveEachEndingInOneLine) {
    CheckOutcome ok;
    EXPECT_EQ(VerdictLine("/a/b/song.rm", ok), "song.rm: OK");
    // The line break in the message must come out as a space, or one check would take two lines in
    // the log. The offset 1234 is expected in brackets at the end.
    CheckOutcome index{Verdict::IndexProblem, "No Index found.\nYou'll need to rebuild the index.", 1234, true};
    EXPECT_EQ(VerdictLine("clip.rm", index),
              "clip.rm: Index Problem. No Index found. You'll need to rebuild the index. (at offset 1234)");
    // With offset -1 there is no place to name, and the expected line has no bracketed part. The
    // wording differs as well: the verdict's name gives way to "cannot be opened".
    CheckOutcome unreadable{Verdict::Unreadable, "No such file or directory", -1, true};
    EXPECT_EQ(VerdictLine("/x/gone.rm", unreadable), "gone.rm: cannot be opened: No such file or directory");
    // Offset 0 is a real place, the first byte, and has to be printed. A test for "greater than
    // zero" in VerdictLine would lose it.
    CheckOutcome file{Verdict::FileProblem, "This ain't no RM-File, buddy.", 0, true};
    EXPECT_EQ(VerdictLine("t.rm", file), "t.rm: File Problem. This ain't no RM-File, buddy. (at offset 0)");
    EXPECT_EQ(CheckStartLine("/a/song.rm"), "Checking /a/song.rm");
    EXPECT_EQ(TitleNaming("Vornix TestApp", "/a/song.rm"), "Vornix TestApp - song.rm");
}

TEST_F(FixingTest, EachCheckIsNamedInTheTitleTheStatusBarAndTheCheckLog) {
    const std::string bad = Fixture("not-rm.rm", "plain text\n");
    CheckAndWait(bad, false);
    EXPECT_EQ(frame->GetTitle(), "Vornix TestApp - not-rm.rm");
    // The status bar tells the file's status; the verdict is in the log.
    EXPECT_EQ(frame->StatusBarLine(), "not-rm.rm: not-realmedia");
    const wxString log = Fixing()->GetCheckLog()->GetValue();
    EXPECT_NE(log.find("Checking " + wxString::FromUTF8(bad)), wxString::npos) << log;
    EXPECT_NE(log.find("not-rm.rm: File Problem."), wxString::npos) << log;
    // The panel's own log keeps exactly what it always had.
    EXPECT_EQ(LogText(), kInitialLog);
}

TEST_F(FixingTest, StatusSaysIntactIndexMissingOrDamagedInPlainWords) {
    // `passes` is the result of the header-and-index check, `status` that of the whole
    // examination. `words` and `line` are compared as beginnings, which is why the line for cut.rm
    // can stop at the open bracket, before figures that depend on the cut.
    struct Case {
        const char* name;
        std::string bytes;
        bool passes;
        HealthStatus status;
        const char* words;
        bool repairable;
        const char* line;
    };
    const Case cases[] = {
        {"sound.rm", Build(FileRecipe{}), true, HealthStatus::Intact, "Intact:", false, "sound.rm: intact"},
        {"no-index.rm", WithoutIndex(), false, HealthStatus::IndexMissing, "Only the index is missing", true,
         "no-index.rm: index-missing (a new index loses nothing)"},
        {"cut.rm", CutInHalf(), false, HealthStatus::Damaged, "Damaged:", true, "cut.rm: damaged ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckAndWait(Fixture(c.name, c.bytes), c.passes);
        const Examination* e = Fixing()->GetExamination();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->health.status, c.status);
        EXPECT_TRUE(Fixing()->GetStatusText()->GetLabel().StartsWith(c.words)) << Fixing()->GetStatusText()->GetLabel();
        // The status bar tells the same story as the page, not the verdict
        // of the header and index check alone.
        EXPECT_TRUE(frame->StatusBarLine().StartsWith(c.line)) << frame->StatusBarLine();
        // An intact file leaves the button off; a missing index and damage both turn it on. The
        // note beside it must have text in all three cases, so a disabled button is explained too.
        EXPECT_EQ(Fixing()->GetRepairButton()->IsEnabled(), c.repairable);
        EXPECT_FALSE(Fixing()->GetRepairNote()->GetLabel().empty());
        // Index 1 is the notebook's second tab. It must be in front after a passed check as well
        // as after a failed one.
        EXPECT_EQ(Panel()->GetNotebook()->GetSelection(), 1);
    }
}

// The header-and-index check passes a file whose index is sound, though a
// packet the index does not point to has lost its media to zeros: the
// check's OK is that check's, and nothing of the program's own repeats it.
TEST_F(FixingTest, APassedCheckOfADamagedFileNeverCallsTheFileOk) {
    FileRecipe recipe;
    recipe.packetCount = 40;
    recipe.keyframeEvery = 2;  // the index lists the even packets
    Layout layout;
    std::string bytes = Build(recipe, &layout);
    // Packet 5 is odd, so the index does not list it. Its first 12 bytes stay and the rest, up to
    // where packet 6 begins, becomes zeros. The file's length and the other packets do not change,
    // which leaves the header-and-index check nothing to object to.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(layout.packetOffsets[5] + 12),
              bytes.begin() + static_cast<std::ptrdiff_t>(layout.packetOffsets[6]), '\0');
    const std::string path = Fixture("zero-block.rm", bytes);

    CoutCapture quiet;
    FinishSeen finish;
    // CheckPath is called directly, not through CheckAndWait, because the next status line has to
    // be read before the scan has reported. `finish` receives what the progress dialog said at its
    // end.
    wxTEST_DIALOG(frame->CheckPath(wxString::FromUTF8(path)), ExpectFinishedProgress(&finish));
    ASSERT_EQ(finish.message, "Strange... Everything checks out.");
    // Until the scan has reported, the status bar says it runs.
    EXPECT_EQ(frame->StatusBarLine(), L"zero-block.rm: scanning every media packet\u2026");
    // The scan's result reaches the page while the event loop runs, so the loop must turn until
    // the page is no longer busy. Reading the examination before that would find no finished scan.
    ASSERT_TRUE(RunLoopUntil([&] { return !Fixing()->IsBusy(); }));
    ASSERT_NE(Fixing()->GetExamination(), nullptr);
    ASSERT_EQ(Fixing()->GetExamination()->health.status, HealthStatus::Damaged);
    EXPECT_TRUE(frame->StatusBarLine().StartsWith("zero-block.rm: damaged (")) << frame->StatusBarLine();
    // Too long for the bar beside the folder link at the frame's smallest
    // width, the line goes without the file's name, which the title shows;
    // with room, it is whole.
    wxStatusBar* bar = frame->GetStatusBar();
    frame->SetSize(wxSize(350, 300));
    // The new width takes effect through events, hence the wait. StatusBarLine keeps the whole
    // line whatever the bar has room for, while GetStatusText(1) gives what the second field shows
    // now: without the name when narrow, equal to the whole line when wide.
    EXPECT_TRUE(RunLoopUntil([&] { return bar->GetStatusText(1).StartsWith("damaged ("); })) << bar->GetStatusText(1);
    frame->SetSize(wxSize(900, 300));
    EXPECT_TRUE(RunLoopUntil([&] { return bar->GetStatusText(1) == frame->StatusBarLine(); })) << bar->GetStatusText(1);
    // The page leads with the status; the verdict follows under its check's
    // name, with why the two differ.
    const wxString words = Fixing()->GetStatusWords();
    EXPECT_TRUE(words.StartsWith("Damaged: ")) << words;
    EXPECT_NE(words.find("\nheader-and-index check: OK\nThe header-and-index check reads"), wxString::npos) << words;
}

TEST_F(FixingTest, DamagedShowsTheShareOfTheRecordingAndTheFindings) {
    CheckAndWait(Fixture("cut.rm", CutInHalf()), false);
    const Examination* e = Fixing()->GetExamination();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->Scanned());
    // The cut leaves ten whole packets of twenty, so the lost share is near one half. The limit of
    // 0.3 leaves room for how the share is reckoned, yet fails if just the one broken packet were
    // counted.
    EXPECT_GT(e->health.damage.share, 0.3);
    EXPECT_NE(Fixing()->GetStatusText()->GetLabel().find("%"), wxString::npos);
    // The list must account for all the scan's findings, none dropped or merged. Column 1 of the
    // first row holds the severity in words.
    EXPECT_EQ(FindingsShown(*Fixing()->GetFindings()).size(), e->scan->findings.size());
    EXPECT_GT(Fixing()->GetFindings()->GetItemCount(), 0);
    EXPECT_EQ(Fixing()->GetFindings()->GetItemText(0, 1), "error");
}

// The Fixing page and the collection window link to the user manual, at
// their own sections, and the manual is there to open.
TEST_F(FixingTest, ThePageAndTheCollectionLinkToTheManual) {
    ASSERT_FALSE(ManualPath().empty());
    EXPECT_TRUE(std::filesystem::exists(std::string(ManualPath().utf8_str())));
    // A lambda cannot name itself, so the recursion goes through a std::function. The return type
    // is written out because the branches return a pointer and nullptr, which do not deduce to one
    // type. The search goes depth first and returns the first link it meets, or nullptr when the
    // window has none.
    const std::function<wxHyperlinkCtrl*(wxWindow*)> findLink = [&](wxWindow* window) -> wxHyperlinkCtrl* {
        if (auto* link = dynamic_cast<wxHyperlinkCtrl*>(window)) return link;
        for (wxWindow* child : window->GetChildren())
            if (wxHyperlinkCtrl* found = findLink(child)) return found;
        return nullptr;
    };
    CheckAndWait(Fixture("cut.rm", CutInHalf()), false);
    ASSERT_NE(Fixing(), nullptr);
    wxHyperlinkCtrl* pageLink = findLink(Fixing());
    ASSERT_NE(pageLink, nullptr);
    EXPECT_TRUE(pageLink->GetURL().EndsWith("manual.html#page")) << pageLink->GetURL();
    EXPECT_EQ(pageLink->GetLabel(), "User manual");

    CollectionWindow* window = frame->NewCollectionWindow();
    wxHyperlinkCtrl* collectionLink = findLink(window);
    ASSERT_NE(collectionLink, nullptr);
    EXPECT_TRUE(collectionLink->GetURL().EndsWith("manual.html#collection")) << collectionLink->GetURL();
    window->Destroy();
    // Every section linked to is in the manual.
    const std::string manual = ReadAll(std::string(ManualPath().utf8_str()));
    // These ids are the parts after the # in the two links tested above. If a section's id is
    // renamed in the manual, the link would still open the file but no longer reach its section.
    for (const char* id : {"id=\"page\"", "id=\"collection\""}) EXPECT_NE(manual.find(id), std::string::npos) << id;
}

// After a cancelled scan, the page offers to scan again, and the scan
// again shows how the file stands.
TEST_F(FixingTest, ACancelledScanCanBeRunAgainFromThePage) {
    CheckAndWait(Fixture("cut.rm", CutInHalf()), false);
    const Examination* scanned = Fixing()->GetExamination();
    ASSERT_NE(scanned, nullptr);
    EXPECT_FALSE(Fixing()->GetScanAgainButton()->IsShown());

    // A cancelled examination is put together by hand, so the test does not depend on stopping a
    // real scan at the right moment. It takes path, size, checker and outcome from the finished
    // one, as ScanAgain needs a file to go on with, and leaves `scan` unset. The copying comes
    // before ShowExamination, which replaces the examination that `scanned` points to.
    auto cancelled = std::make_shared<Examination>();
    cancelled->path = scanned->path;
    cancelled->size = scanned->size;
    cancelled->checker = scanned->checker;
    cancelled->outcome = scanned->outcome;
    cancelled->cancelled = true;
    cancelled->notScanned = "The scan was cancelled.";
    Fixing()->ShowExamination(cancelled);
    ASSERT_TRUE(Fixing()->GetScanAgainButton()->IsShown());
    EXPECT_FALSE(Fixing()->GetExamination()->Scanned());

    Fixing()->ScanAgain();
    ASSERT_TRUE(RunLoopUntil([&] { return !Fixing()->IsBusy(); }));
    // The pointer is fetched anew because the second scan brings an examination of its own. Its
    // share must again exceed 0.3, which shows that the file was really read and not just marked
    // as scanned.
    const Examination* again = Fixing()->GetExamination();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Scanned());
    EXPECT_GT(again->health.damage.share, 0.3);
    EXPECT_FALSE(Fixing()->GetScanAgainButton()->IsShown());
    EXPECT_NE(Fixing()->GetCheckLog()->GetValue().find("again"), wxString::npos);
}

TEST_F(FixingTest, RepairedCopyIsWrittenBesideAndPassesItsOwnCheck) {
    const std::string path = Fixture("no-index.rm", WithoutIndex());
    CheckAndWait(path, false);
    // The proposed name puts ".repaired" before the extension and keeps the folder: no-index.rm
    // becomes no-index.repaired.rm.
    const std::string out = RepairedPathBeside(path);
    EXPECT_EQ(out, files.Path("no-index.repaired.rm"));
    // An empty reason means success, so the empty string cannot also stand for "no answer yet".
    // The starting text tells the two apart, and the wait below ends when the callback has
    // replaced it.
    std::string refusal = "not called";
    Fixing()->OnRepairDone([&](const std::string&, const std::string& why) { refusal = why; });
    Fixing()->WriteRepairedCopy(out, false);
    ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
    EXPECT_EQ(refusal, "");
    EXPECT_TRUE(Fixing()->GetRepairNote()->GetLabel().StartsWith("Repaired copy saved as"));

    std::ostringstream discard;
    // The copy is opened from disk by a new RMFile and checked from the start, so the result rests
    // on the bytes written and not on anything the page remembers. The checker's output goes to
    // `discard`.
    RMFile copy(out, discard);
    EXPECT_EQ(RunCheck(copy).verdict, Verdict::Ok);
}

TEST_F(FixingTest, RepairNeverWritesOverTheCheckedFile) {
    const std::string path = Fixture("no-index.rm", WithoutIndex());
    const std::string before = WithoutIndex();
    CheckAndWait(path, false);
    std::string refusal = "not called";
    Fixing()->OnRepairDone([&](const std::string&, const std::string& why) { refusal = why; });
    // The target is the checked file itself and the flag is true, unlike in the successful case
    // above. The repair must still refuse, give a reason, and leave the bytes as they were.
    Fixing()->WriteRepairedCopy(path, true);
    ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
    EXPECT_NE(refusal, "");
    EXPECT_EQ(ReadAll(path), before);
}

TEST_F(FixingTest, RepairedCopyNeverGoesIntoAFifoOrADevice) {
    CheckAndWait(Fixture("no-index.rm", WithoutIndex()), false);
    for (const std::string& target : NotRegularFiles(files)) {
        SCOPED_TRACE(target);
        std::string refusal = "not called";
        // The callback is set again for each target because it holds a reference to this turn's
        // `refusal`, which ends with the turn. One left from the turn before would write to a
        // string that no longer exists.
        Fixing()->OnRepairDone([&](const std::string&, const std::string& why) { refusal = why; });
        Fixing()->WriteRepairedCopy(target, true);
        ASSERT_TRUE(RunLoopUntil([&] { return refusal != "not called"; }));
        // The file dialog lets such a place be chosen; the repair itself
        // refuses it.
        EXPECT_NE(refusal.find(target + " is a "), std::string::npos) << refusal;
        // Writing a temporary file and renaming it over the target would turn the FIFO or device
        // into a regular file. The reason alone would not reveal that, so the node itself is
        // looked at.
        EXPECT_FALSE(IsRegularFile(target));
        EXPECT_TRUE(Fixing()->GetRepairNote()->GetLabel().StartsWith("No repaired copy was saved"));
    }
}

// The page goes on from the check File > Open ran, on that check's
// checker: the file is not checked a second time. Its map is the one the
// command line makes, its index ticks thinned alike.
TEST_F(FixingTest, ThePageGoesOnFromTheCheckOfFileOpenAndMapsAsTheCommandLineDoes) {
    const RMFile* opened = nullptr;
    // The runner does the ordinary check and also notes the address of the checker it was given.
    // Comparing that address with the one in the examination shows that page, frame and check
    // share one RMFile object; a page that opened the file for itself would hold another.
    frame->SetCheckRunner([&](RMFile& checker, CheckProgress& progress) {
        opened = &checker;
        return RunCheck(checker, progress);
    });
    FileRecipe recipe;
    recipe.packetCount = 2500;  // every packet indexed: more records than a map draws
    // Four bytes of payload keep the file small in spite of its 2500 packets.
    recipe.packetPayload = 4;
    const std::string path = Fixture("many-records.rm", Build(recipe));
    CheckAndWait(path, true);
    const Examination* e = Fixing()->GetExamination();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->Scanned());
    EXPECT_EQ(e->checker.get(), opened);
    EXPECT_EQ(e->checker.get(), frame->GetChecker());

    // This takes the road of the command line: CheckFile with a deep scan and a damage map asked
    // for. Both maps come from the same file, so the ticks can be compared one by one. Thinning
    // that differed between the two would fail here even if both stayed within MostTicks.
    CheckRequest request;
    request.deep = true;
    request.damageMap = true;
    std::ostringstream discard;
    const FileResult result = CheckFile(path, request, discard);
    ASSERT_TRUE(result.damageMap);
    EXPECT_EQ(e->map.indexTargets, result.damageMap->indexTargets);
    EXPECT_LE(e->map.indexTargets.size(), DamageMap::MostTicks);
    EXPECT_EQ(e->map.fileLength, result.damageMap->fileLength);
    EXPECT_EQ(e->map.dataChunks.size(), result.damageMap->dataChunks.size());
}

TEST(DamageMapTest, BarShowsChunksLostRangesCutAndTellsOffsetAndTime) {
    auto* host = new wxFrame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(420, 120));
    auto* view = new DamageMapView(host);
    view->SetSize(0, 0, 412, 56);
    DamageMap map;
    map.fileLength = 600;
    // The pair is a start and an end, not a start and a length. The chunk claims bytes up to 1100
    // while the file stops at 600, so the bar must span 100 to 1100 and show the missing part as
    // well.
    map.dataChunks.push_back({100, 1100});
    LostRange lost;
    lost.offset = 400;
    lost.length = 100;
    lost.timeKnown = true;
    lost.fromMs = 3000;
    lost.toMs = 4000;
    map.lost.push_back(lost);
    map.indexTargets = {118, 300};
    view->SetMap(map, [](std::uint64_t offset) { return std::optional<std::uint32_t>(offset * 10); });

    EXPECT_EQ(view->First(), 100u);
    EXPECT_EQ(view->Last(), 1100u);
    EXPECT_LT(view->XOf(100), view->XOf(600));
    // The way there and back is tested at the start of the bar, where it is exact. Elsewhere
    // several offsets share a pixel, since 1000 bytes are drawn in at most 412 pixels.
    EXPECT_EQ(view->OffsetAt(view->XOf(100)), 100u);
    EXPECT_EQ(view->DescribeOffset(200), "offset 200, intact, time 00:00:00:02.000");
    // 450 lies in the lost range from 400 to 500, whose own times are shown, 3000 to 4000 ms. The
    // clock would have said 4500 ms. 800 lies in no listed range but beyond the file's 600 bytes,
    // so it is told as lost on that ground.
    EXPECT_EQ(view->DescribeOffset(450), "offset 450, damaged, lost from 00:00:00:03.000 to 00:00:00:04.000");
    EXPECT_EQ(view->DescribeOffset(800), "offset 800, past the end of the file: lost");
    wxString described;
    view->OnPointDescribed([&](const wxString& text) { described = text; });
    view->Mark(200);
    EXPECT_EQ(described, "offset 200, intact, time 00:00:00:02.000");
    // Destroy on a top-level window puts off the deletion until the application is idle. The
    // ProcessIdle call after it carries the deletion out now, so the window does not live on into
    // the next test.
    host->Destroy();
    wxTheApp->ProcessIdle();
}

// What the map shows at one point of its bar, told by the colour there.
enum class Shade { Intact, Damaged, Neither };

struct MapColourCase {
    const char* name;
    std::uint64_t fileLength;
    std::vector<LostRange> lost;
    std::vector<std::pair<std::uint64_t, Shade>> points;
};

// `missing` marks a range that runs past the end of the file. Such a range can still begin inside
// it: offset 500 and length 600 reach 1100, and with a file of 700 bytes the first 200 are held
// and the other 400 are not.
LostRange Lost(std::uint64_t offset, std::uint64_t length, bool missing) {
    LostRange range;
    range.offset = offset;
    range.length = length;
    range.missing = missing;
    return range;
}

TEST(DamageMapTest, ALostStretchIsNeverPaintedIntact) {
    // One data chunk from 100 to 1100.
    const MapColourCase cases[] = {
        {"a damaged stretch inside the file",
         1200,
         {Lost(400, 200, false)},
         {{200, Shade::Intact}, {500, Shade::Damaged}, {800, Shade::Intact}}},
        // Zeros from 500 on and the file cut at 700: one stretch, partly held.
        {"zeros running into a cut",
         700,
         {Lost(500, 600, true)},
         {{300, Shade::Intact},
          {550, Shade::Damaged},
          {650, Shade::Damaged},
          {900, Shade::Neither},
          {1050, Shade::Neither}}},
        {"a cut with nothing lost before it",
         600,
         {Lost(600, 500, true)},
         {{300, Shade::Intact}, {800, Shade::Neither}}},
        {"zeros to the end of a whole file",
         1200,
         {Lost(450, 650, false)},
         {{300, Shade::Intact}, {700, Shade::Damaged}, {1050, Shade::Damaged}}},
    };
    auto* host = new wxFrame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(620, 120));
    auto* view = new DamageMapView(host);
    view->SetSize(0, 0, 612, 56);
    for (const MapColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        DamageMap map;
        map.fileLength = c.fileLength;
        map.dataChunks.push_back({100, 1100});
        map.lost = c.lost;
        view->SetMap(map);
        wxBitmap picture(view->GetClientSize());
        {
            // The inner block ends the memory DC before the picture is read. A bitmap must not be
            // converted while it is still selected into a DC, as the drawing may not have reached
            // it yet.
            wxMemoryDC dc(picture);
            view->Draw(dc);
        }
        const wxImage image = picture.ConvertToImage();
        for (const auto& [offset, expected] : c.points) {
            SCOPED_TRACE(offset);
            // Halfway down the bar, away from its frame.
            const int x = view->XOf(offset);
            const int y = view->GetClientSize().y - 18;
            const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
            // One channel must lead both others by a clear margin, 40 for green and 80 for red. So
            // 200,100,100 counts as damaged, as 200 is above 180, while 170,100,100 falls through
            // to Neither, together with greys and the background. New map colours have to keep
            // these margins.
            const Shade seen = g > r + 40 && g > b + 40   ? Shade::Intact
                               : r > g + 80 && r > b + 80 ? Shade::Damaged
                                                          : Shade::Neither;
            EXPECT_EQ(seen, expected) << "rgb " << r << "," << g << "," << b;
        }
    }
    host->Destroy();
    wxTheApp->ProcessIdle();
}

// Counts of millions are grouped in threes, as a person reads them.
TEST(FixingWordsTest, GroupsTheDigitsOfLargeCounts) {
    struct Case {
        std::size_t count;
        const char* grouped;
        const char* packets;
    };
    const Case cases[] = {{1, "1", "media packet"},
                          {999, "999", "media packets"},
                          {1000, "1,000", "media packets"},
                          {20000000, "20,000,000", "media packets"}};
    for (const Case& c : cases) {
        RepairSummary summary;
        summary.keptPackets = c.count;
        summary.indexRecords = c.count;
        const std::string text = RepairSummaryText(summary);
        // rfind with position 0 can match at the start alone, so this reads as "begins with". The
        // space and bracket after the noun keep singular and plural apart: "media packet (" does
        // not match "media packets (".
        EXPECT_EQ(text.rfind("Kept " + std::string(c.grouped) + " " + c.packets + " (", 0), 0u) << text;
        EXPECT_NE(text.find("New index: " + std::string(c.grouped) + " records"), std::string::npos) << text;
    }
}

// The map tells damage apart by pattern as well as by colour: inside its
// frame, an intact swatch is one flat shade, a damaged or missing one two
// or more brightnesses.
TEST(MapLegendTest, DamageDiffersFromIntactByPatternToo) {
    struct Case {
        MapShade shade;
        bool patterned;
    };
    const Case cases[] = {{MapShade::Intact, false}, {MapShade::Damaged, true}, {MapShade::Missing, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.shade));
        const wxImage image = MapSwatch(c.shade, 16).ConvertToImage();
        // The three channels are added up, so two colours of equal sum count as one. The pattern
        // must therefore differ in brightness, not just in hue. The loops run from 1 to 14 in a
        // swatch of 16, which leaves out the frame of one pixel; with it, the intact swatch could
        // show two values as well.
        std::set<int> brightness;
        for (int y = 1; y < 15; ++y)
            for (int x = 1; x < 15; ++x)
                brightness.insert(image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y));
        EXPECT_EQ(brightness.size() > 1, c.patterned) << brightness.size();
    }
}

TEST_F(FixingTest, CommandLineFileAndDroppedFileAreCheckedLikeFileOpen) {
    const std::string path = Fixture("sound.rm", Build(FileRecipe{}));
    wxArrayString one;
    one.Add(wxString::FromUTF8(path));
    FinishSeen finish;
    CoutCapture quiet;
    // The dropped file goes through the same progress dialog as a file opened from the menu: one
    // dialog, a last update of 200 with the same closing words, an open checker and the file
    // commands enabled.
    wxTEST_DIALOG(frame->OpenDropped(one), ExpectFinishedProgress(&finish));
    EXPECT_EQ(finish.count, 1);
    EXPECT_EQ(updates.back(), (UpdateSeen{200, "Strange... Everything checks out."}));
    EXPECT_EQ(frame->GetChecker()->IsOpen(), true);
    EXPECT_TRUE(FileCommandsEnabled());
    // The scan goes on after the dialog has closed. It is waited for here so that it does not run
    // on while the fixture is taken down; its result is not part of this test.
    RunLoopUntil([&] { return !Fixing()->IsBusy(); });
}

TEST(CollectionTest, FolderOfFilesFillsTheTableAndFiltersProblems) {
    testfiles::TempFolder files;
    rmwriter::WriteBytes(Build(FileRecipe{}), files.Path("a-sound.rm"));
    rmwriter::WriteBytes(WithoutIndex(), files.Path("b-no-index.RM"));
    rmwriter::WriteBytes(CutInHalf(), files.Path("c-cut.rmvb"));
    rmwriter::WriteBytes("not a movie", files.Path("d-notes.txt"));

    MainFrame* frame = MainApp::BuildMainFrame();
    auto* window = frame->NewCollectionWindow();
    wxArrayString folder;
    // The name x need not exist. It serves to get at the folder, as TempFolder is asked for paths
    // inside it and parent_path takes the last part off again.
    folder.Add(wxString::FromUTF8(std::filesystem::path(files.Path("x")).parent_path().string()));
    window->CheckPaths(folder);
    // Three of the four files count: .rm in either case and .rmvb are taken, .txt is not. The
    // number is tested before the wait, so the list has to be complete when CheckPaths returns,
    // though the results come later.
    ASSERT_EQ(window->Files().size(), 3u);
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));

    wxDataViewListCtrl* table = window->GetTable();
    ASSERT_EQ(table->GetItemCount(), 3);
    EXPECT_EQ(table->GetTextValue(0, CollectionWindow::StatusColumn), "intact");
    EXPECT_EQ(table->GetTextValue(1, CollectionWindow::StatusColumn), "index-missing");
    EXPECT_EQ(table->GetTextValue(1, CollectionWindow::VerdictColumn), "Index Problem.");
    EXPECT_EQ(table->GetTextValue(2, CollectionWindow::StatusColumn), "damaged");
    wxVariant damaged;
    table->GetValue(damaged, 2, CollectionWindow::DamagedColumn);
    EXPECT_GT(damaged.GetDouble(), 0);
    EXPECT_TRUE(window->GetRepairAllButton()->IsEnabled());

    window->SetProblemsOnly(true);
    EXPECT_EQ(table->GetItemCount(), 2);
    // RowOf takes a file's place in the list of files and gives its row in the table. File 0 is
    // the intact one, now filtered out, so there is no row and the answer is -1.
    EXPECT_EQ(window->RowOf(0), -1);
    // Damaged only: a missing index is no loss of media.
    window->SetDamagedOnly(true);
    ASSERT_EQ(table->GetItemCount(), 1);
    EXPECT_EQ(table->GetTextValue(0, CollectionWindow::StatusColumn), "damaged");
    // The two filters are kept apart. With this one off, the problems filter still holds and the
    // table shows two rows, not all three.
    window->SetDamagedOnly(false);
    EXPECT_EQ(table->GetItemCount(), 2);

    testfiles::TempFolder out;
    // The repair covers the two files with something to repair and passes over the intact one. The
    // copies end in .repaired.rm whether the source ended in .RM or .rmvb.
    window->RepairAllInto(std::filesystem::path(out.Path("x")).parent_path().string());
    ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
    EXPECT_TRUE(std::filesystem::exists(out.Path("b-no-index.repaired.rm")));
    EXPECT_TRUE(std::filesystem::exists(out.Path("c-cut.repaired.rm")));
    EXPECT_FALSE(std::filesystem::exists(out.Path("a-sound.repaired.rm")));

    frame->Destroy();
    wxTheApp->ProcessIdle();
}

// The rows of a CSV text, as RFC 4180 reads them: a line break inside
// quotes belongs to its field.
std::vector<std::string> CsvRows(const std::string& text) {
    std::vector<std::string> rows;
    std::string row;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A doubled quote inside a quoted field flips the state twice and leaves it as it was, so
        // escaped quotes need no case of their own. The quotes stay in the row.
        if (text[i] == '"') quoted = !quoted;
        // compare shortens its range at the end of the text, so a lone last character is no error.
        // With quotes around the first break, a,"b CRLF c" CRLF d CRLF gives two rows, the first
        // with a break inside.
        if (!quoted && text.compare(i, 2, "\r\n") == 0) {
            rows.push_back(row);
            row.clear();
            // Steps over the line feed; the loop's own step then passes the carriage return.
            ++i;
            continue;
        }
        row += text[i];
    }
    // Keeps a last row that has no line break after it. A text that ends in one leaves `row` empty
    // here and gains no extra row.
    if (!row.empty()) rows.push_back(row);
    return rows;
}

// A sound, an index-less, a damaged and a missing file, given as files in an
// order that is not their names' order: the batch runner's records come in
// the order given, each in its row.
class CollectionExportTest : public testing::Test {
protected:
    void SetUp() override {
        rmwriter::WriteBytes(CutInHalf(), files.Path("c-cut.rm"));
        rmwriter::WriteBytes(Build(FileRecipe{}), files.Path("a-sound.rm"));
        rmwriter::WriteBytes(WithoutIndex(), files.Path("b-no-index.rm"));
        // gone.rm is named here but not written, which makes it the unreadable one. The other
        // three exist on disk before CheckFiles starts.
        given = {files.Path("c-cut.rm"), files.Path("a-sound.rm"), files.Path("b-no-index.rm"), files.Path("gone.rm")};
        frame = MainApp::BuildMainFrame();
        window = frame->NewCollectionWindow();
        window->CheckFiles(given);
        // A fatal failure in SetUp makes googletest skip the test's body, so the tests below can
        // count on a finished batch.
        ASSERT_TRUE(RunLoopUntil([&] { return !window->IsBusy(); }));
    }
    // Runs before the members are destroyed, so the folder of checked files is still there while
    // the windows are taken down.
    void TearDown() override {
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }

    testfiles::TempFolder files;
    std::vector<std::string> given;
    // Both pointers refer to windows that wxWidgets deletes, hence the Destroy call in TearDown
    // and no delete here.
    MainFrame* frame = nullptr;
    CollectionWindow* window = nullptr;
};

TEST_F(CollectionExportTest, RowsFollowTheInputOrderWithEachFilesStatus) {
    wxDataViewListCtrl* table = window->GetTable();
    ASSERT_EQ(table->GetItemCount(), 4);
    ASSERT_EQ(window->Records().size(), 4u);
    const char* const statuses[] = {"damaged", "intact", "index-missing", "unreadable"};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // The record carries its own place in the input. Row, index and path must agree, because
        // the statuses are matched to the files by number.
        EXPECT_EQ(window->Records()[row]->index, static_cast<std::size_t>(row));
        EXPECT_EQ(window->Records()[row]->path, given[row]);
        // The name first, the folder in a column of its own.
        const std::filesystem::path path(given[row]);
        EXPECT_EQ(table->GetTextValue(row, CollectionWindow::FileColumn), wxString::FromUTF8(path.filename().string()));
        EXPECT_EQ(table->GetTextValue(row, CollectionWindow::FolderColumn),
                  wxString::FromUTF8(path.parent_path().string()));
        EXPECT_EQ(table->GetTextValue(row, CollectionWindow::StatusColumn), statuses[row]);
    }
    EXPECT_EQ(table->GetTextValue(1, CollectionWindow::VerdictColumn), "OK");
    wxVariant value;
    table->GetValue(value, 0, CollectionWindow::DamagedColumn);
    EXPECT_GT(value.GetDouble(), 0);
    table->GetValue(value, 1, CollectionWindow::SizeColumn);
    EXPECT_EQ(value.GetLong(), static_cast<long>(std::filesystem::file_size(given[1])));
    EXPECT_TRUE(window->GetExportButton()->IsEnabled());
    EXPECT_TRUE(window->GetRepairAllButton()->IsEnabled());
}

TEST_F(CollectionExportTest, ExportWritesEachReportOfEveryFileChecked) {
    const std::string csvPath = files.Path("report.csv");
    ASSERT_EQ(window->ExportReport(csvPath, ReportKind::Csv), "");
    const std::vector<std::string> rows = CsvRows(ReadAll(csvPath));
    std::ostringstream header;
    WriteCsvHeader(header);
    ASSERT_EQ(rows.size(), 1 + given.size());
    // CsvRows takes the line breaks off, so one is put back before comparing with what
    // WriteCsvHeader writes. The five rows are the header and four files, the unreadable one
    // included.
    EXPECT_EQ(rows[0] + "\r\n", header.str());
    EXPECT_EQ(rows[1].rfind(given[0] + ",", 0), 0u) << rows[1];

    const std::string jsonPath = files.Path("report.jsonl");
    ASSERT_EQ(window->ExportReport(jsonPath, ReportKind::JsonLines), "");
    std::istringstream lines(ReadAll(jsonPath));
    std::vector<nlohmann::json> records;
    // Each line has to be a complete JSON value of its own. parse throws on anything else, which
    // googletest reports as a failure.
    for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(records.size(), given.size());
    EXPECT_EQ(records[0]["status"], "damaged");
    EXPECT_EQ(records[2]["status"], "index-missing");

    const std::string htmlPath = files.Path("report.html");
    ASSERT_EQ(window->ExportReport(htmlPath, ReportKind::Html), "");
    EXPECT_EQ(ReadAll(htmlPath).rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(ReadAll(htmlPath).find("a-sound.rm"), std::string::npos);
}

TEST_F(CollectionExportTest, AFailedExportSaysWhyAndLeavesNothing) {
    const std::string folder = std::filesystem::path(files.Path("x")).parent_path().string();
    const std::string inMissingFolder = files.Path("no-such-folder/report.csv");
    const std::string failure = window->ExportReport(inMissingFolder, ReportKind::Csv);
    EXPECT_NE(failure.find("No such file or directory"), std::string::npos) << failure;
    EXPECT_FALSE(std::filesystem::exists(inMissingFolder));
    // A folder standing where the report should go: the rename fails, and
    // neither the folder nor the temporary file is left behind changed.
    std::filesystem::create_directory(files.Path("taken.csv"));
    EXPECT_NE(window->ExportReport(files.Path("taken.csv"), ReportKind::Csv), "");
    EXPECT_TRUE(std::filesystem::is_directory(files.Path("taken.csv")));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
    // gone.rm was not written, so three checked files and taken.csv make four. A temporary file
    // left by either failed export into this folder would make it five.
    EXPECT_EQ(entries, 4u);  // the three files and the folder
}

TEST_F(CollectionExportTest, ExportNeverLandsOnACheckedFileAFifoOrADevice) {
    // The content is read before the attempts, so the last line can show that the refused export
    // did not change a byte of the checked file.
    const std::string checked = ReadAll(given[1]);
    std::vector<std::string> targets = NotRegularFiles(files);
    targets.push_back(given[1]);
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        const std::string failure = window->ExportReport(target, ReportKind::Html);
        // The message must begin with the target and the words "it is", which shows that the
        // export refused the place for what it is rather than failing while writing.
        EXPECT_EQ(failure.rfind("cannot write " + target + ": it is ", 0), 0u) << failure;
    }
    EXPECT_FALSE(IsRegularFile(targets[0]));
    EXPECT_FALSE(IsRegularFile(targets[1]));
    EXPECT_EQ(ReadAll(given[1]), checked);
}

// File Info's Save proposes a place beside the checked file, named after
// it, not the working folder.
TEST_F(FixingTest, FileInfoIsSavedBesideTheCheckedFileUnderItsName) {
    const std::string path = Fixture("song.rm", Build(FileRecipe{}));
    CheckAndWait(path, true);
    // The dialog is given the frame, the text and a title, but no path. The folder and name it
    // proposes must come from the file the frame has checked.
    ReportDialog dialog(frame, "line\n", "File Info.");
    EXPECT_EQ(dialog.ProposedFolder(), wxString::FromUTF8(std::filesystem::path(path).parent_path().string()));
    // The title's closing full stop is not doubled: "File Info." gives "File Info.txt", with the
    // checked file's name, less its extension, put in front.
    EXPECT_EQ(dialog.ProposedName(), "song - File Info.txt");
}

TEST(ReportTest, TallReportsGoToAScrollableDialogShortOnesKeepTheBox) {
    MainFrame* frame = MainApp::BuildMainFrame();
    wxString shortText, tallText;
    for (int i = 0; i < 25; ++i) shortText += "line\n";
    for (int i = 0; i < 80; ++i) tallText += "line\n";
    // The limit itself is not fixed by this test: it may lie anywhere between 25 and 80 lines.
    EXPECT_FALSE(TooTallForMessageBox(frame, shortText));
    EXPECT_TRUE(TooTallForMessageBox(frame, tallText));
    {
        // The dialog is a child of the frame but lives on the stack, so it must end with this
        // block. Were it still there when the frame is destroyed, it would be deleted twice.
        ReportDialog dialog(frame, tallText, "File Info.");
        EXPECT_EQ(dialog.GetText()->GetValue(), tallText);
        EXPECT_TRUE(dialog.HasFlag(wxRESIZE_BORDER));
        // Before any check the report is about no file.
        EXPECT_EQ(dialog.ProposedName(), "File Info.txt");
        EXPECT_EQ(dialog.ProposedFolder(), "");
        testfiles::TempFolder files;
        ASSERT_TRUE(dialog.SaveText(files.Path("report.txt")));
        // The saved file must be the text in UTF-8, byte for byte, with its line ends as they are.
        EXPECT_EQ(ReadAll(files.Path("report.txt")), tallText.utf8_string());
    }
    frame->Destroy();
    wxTheApp->ProcessIdle();
}

TEST(OpenFiltersTest, ChooserListsRealMediaInAnyCaseAndAllFilesButKeepsItsWildcard) {
    wxFileDialog chooser(nullptr, "x", "", "", "*.rm", wxFD_OPEN);
    OfferRealMediaFilters(chooser);
    // The chooser is not shown; the test reads its state. Offering the filters must leave the
    // wildcard it was made with, so code that asks the dialog for it still gets *.rm.
    EXPECT_EQ(chooser.GetWildcard(), "*.rm");
    // wxWidgets writes filters as description and pattern, all parted by bars. Three bars make
    // four parts, that is two filters: RealMedia files and all files.
    EXPECT_EQ(wxString(RealMediaFilters).Freq('|'), 3u);
}

}  // namespace
