#include "check/header/CheckRun.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Files written by a real muxer carry no index: the check must get through
// their headers and say so.
class RealFileTest : public testing::TestWithParam<const char*> {};

TEST_P(RealFileTest, EndsWithNoIndexFound) {
    std::ostringstream diagnostics;
    RMFile file(std::string(VORNIX_FIXTURES_DIR) + "/" + GetParam(), diagnostics);
    const CheckOutcome outcome = RunCheck(file);
    EXPECT_EQ(outcome.verdict, Verdict::IndexProblem);
    EXPECT_EQ(outcome.message, "No Index found.\nYou'll need to rebuild the index.");
    ASSERT_EQ(file.MediaProperties().size(), 2u);
    EXPECT_EQ(file.MediaProperties()[0]->MimeType(), "video/x-pn-realvideo");
    EXPECT_EQ(file.MediaProperties()[1]->MimeType(), "audio/x-pn-realaudio");
    EXPECT_NE(file.InfoText().find("Stream Name: The Video Stream\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, RealFileTest, testing::Values("ffmpeg-rv10-real144.rm", "ffmpeg-rv20-ac3.rm"));

}  // namespace
