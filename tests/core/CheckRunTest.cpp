/*
 * Runs the header check over small RealMedia files built in memory and compares what it returns
 * with what it tells a progress listener on the way. Each file comes from a recipe; where a test
 * needs damage, it patches single fields at offsets taken from the layout that the builder fills
 * in. The bytes then go to CheckBytes with a recorder that keeps the updates in order, so a test
 * can look at the outcome, its status line and the sequence of steps. The last test passes a path
 * that does not exist to RunCheck itself.
 */
#include "TestSupport.h"
#include "check/header/CheckRun.h"
#include "testing/RMWriter.h"

#include <gtest/gtest.h>

using testsupport::CheckBytes;

namespace {

struct Step {
    int value;
    std::string message;
    // Lets whole vectors of steps be compared, so a changed number, text or order fails the test.
    bool operator==(const Step&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints readable steps when a comparison
// fails; it has to stay in the namespace of Step.
std::ostream& operator<<(std::ostream& out, const Step& step) { return out << step.value << " " << step.message; }

// Records every update; answers false from the cancelAt-th update on,
// as a progress dialog does once its Cancel button was pressed.
class RecordingProgress final : public CheckProgress {
public:
    explicit RecordingProgress(std::size_t cancelAt = SIZE_MAX) : m_cancelAt(cancelAt) {}
    bool Update(int value, const std::string& message) override { return Record(value, message); }
    bool Finish(const std::string& message) override { return Record(CheckProgressMaximum, message); }
    std::vector<Step> steps;

private:
    bool Record(int value, const std::string& message) {
        steps.push_back({value, message});
        // The step is stored before it is counted: with cancelAt 3 the first two calls answer
        // true, and the third finds 3 < 3 false. Finish counts as a call too.
        return steps.size() < m_cancelAt;
    }
    std::size_t m_cancelAt;
};

TEST(RunCheck, ReportsEveryStepOfASoundFile) {
    rmwriter::FileRecipe recipe;
    recipe.keyframeEvery = 0;  // nothing indexed, so the first packet may read as a tag
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build(recipe, &layout);
    // The data chunk's own header takes 18 bytes, so this overwrites the start of the first
    // packet, where the walk looks for a further tag.
    rmwriter::PutText(bytes, layout.dataOffset + 18, "NEXT");
    RecordingProgress progress;

    const CheckOutcome outcome = CheckBytes(bytes, progress);

    EXPECT_EQ(outcome.verdict, Verdict::Ok);
    EXPECT_TRUE(outcome.cont);
    EXPECT_EQ(StatusLine(outcome), "Headers checked.");
    // The n-th tag opens at 20n and closes at 20n + 15: DATA, the fourth, gives 80 and 95. NEXT
    // opens at 100 but never closes, and the index step stays at 20 * 4 + 35 = 115.
    const std::vector<Step> expected = {
        {0, "Starting Header Checking."},
        {20, "File Header Checks out."},
        {35, "PROP Header Checks out."},
        {40, "Checking MDPR Header."},
        {55, "MDPR Header Checks out."},
        {60, "Checking CONT Header."},
        {75, "CONT Header Checks out."},
        {80, "Checking DATA Header."},
        {95, "DATA Header Checks out."},
        {100, "Checking NEXT Header."},
        {115, "Checking Index, this might take a few seconds."},
        {200, "Strange... Everything checks out."},
    };
    EXPECT_EQ(progress.steps, expected);
}

TEST(RunCheck, AWalkOfManyChunksGoesPastTheMaximumBeforeTheEnd) {
    rmwriter::FileRecipe recipe;
    recipe.streams.assign(9, rmwriter::StreamRecipe{});
    const std::string bytes = rmwriter::Build(recipe);
    RecordingProgress progress;
    EXPECT_EQ(CheckBytes(bytes, progress).verdict, Verdict::Ok);
    // Twelve tags: PROP, nine MDPR, CONT, DATA.
    ASSERT_GE(progress.steps.size(), 3u);
    // The last step but one is 20 * 12 + 35 = 275, above the final 200, so a listener must cope
    // with a value that later falls.
    EXPECT_EQ(progress.steps[progress.steps.size() - 2],
              (Step{20 * 12 + 35, "Checking Index, this might take a few seconds."}));
    EXPECT_EQ(progress.steps.back().value, 200);
}

TEST(RunCheck, ACancelledCheckStillRunsToItsEnd) {
    const std::string bytes = rmwriter::Build({});
    RecordingProgress progress(/*cancelAt=*/3);
    const CheckOutcome outcome = CheckBytes(bytes, progress);
    EXPECT_EQ(outcome.verdict, Verdict::Ok);
    // A cancel shows only in cont and the status line; the verdict stays that of the file.
    EXPECT_FALSE(outcome.cont);
    EXPECT_EQ(progress.steps.back().value, 200);
    EXPECT_EQ(StatusLine(outcome), "Why did you do it, why did you do that thing to me!?!");
}

struct OutcomeCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::function<void(std::string&, const rmwriter::Layout&)> damage;
    Verdict verdict;
    std::string message;
    bool headersRead;
    std::string statusLine;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.name; }

class OutcomeTest : public testing::TestWithParam<OutcomeCase> {};

TEST_P(OutcomeTest, MapsTheFailureKind) {
    const OutcomeCase& c = GetParam();
    rmwriter::Layout layout;
    std::string bytes = rmwriter::Build({}, &layout);
    c.damage(bytes, layout);
    RecordingProgress progress;
    const CheckOutcome outcome = CheckBytes(bytes, progress);
    EXPECT_EQ(outcome.verdict, c.verdict);
    EXPECT_EQ(outcome.message, c.message);
    EXPECT_EQ(outcome.HeadersRead(), c.headersRead);
    EXPECT_EQ(StatusLine(outcome), c.statusLine);
}

// The first three cases end before the headers count as read and leave the status line empty; the
// last two fail after that and carry advice on the index.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OutcomeTest,
    testing::Values(
        OutcomeCase{"NotRealMedia", [](std::string& f, auto&) { f[0] = 'X'; }, Verdict::FileProblem,
                    "This ain't no RM-File, buddy.", false, ""},
        OutcomeCase{"HeaderCountOne", [](std::string& f, auto&) { rmwriter::PutU32(f, 14, 1); }, Verdict::HeaderProblem,
                    "File Header isn't quite right", false, ""},
        // The walk reaches its end, but without a PROP chunk there is
        // nothing to report.
        OutcomeCase{"NoPropertiesHeader", [](std::string& f, auto& l) { rmwriter::PutText(f, l.propOffset, "JUNK"); },
                    Verdict::FileProblem, "No Properties Header found. Forget about this rm-file.", false, ""},
        OutcomeCase{"IndexPastTheEnd",
                    [](std::string& f, auto& l) {
                        // One past the file's length, so no index can start there.
                        rmwriter::PutU32(f, l.IndexOffsetField(), static_cast<std::uint32_t>(l.length + 1));
                    },
                    Verdict::DataProblem, "This file is incomplete, data was lost.\nTry rebuilding the index.", true,
                    "Headers checked, data and index incomplete.\nIndex rebuilding is advised."},
        OutcomeCase{"RecordVersion", [](std::string& f, auto& l) { rmwriter::PutU16(f, l.recordOffsets[0][0], 1); },
                    Verdict::IndexProblem, "Object Version in Index Record isn't quite right", true,
                    "Headers checked, index incomplete.\nAfter an Index Rebuild the file should be ok again."}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

TEST(RunCheck, AFileThatCannotBeOpenedGivesTheSystemsReason) {
    RMFile file("/nonexistent/vornix/missing.rm");
    RecordingProgress progress;
    const CheckOutcome outcome = RunCheck(file, progress);
    EXPECT_EQ(outcome.verdict, Verdict::Unreadable);
    EXPECT_EQ(outcome.message, "No such file or directory");
    // The failed open is reported before even the step at 0 is sent.
    EXPECT_TRUE(progress.steps.empty());
    EXPECT_STREQ(VerdictCaption(outcome.verdict), "WTF?");
}

}  // namespace
