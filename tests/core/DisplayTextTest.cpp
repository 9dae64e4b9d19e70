// Texts made safe to show on a terminal.

#include "check/file/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct ControlCase {
    const char* name;
    std::string text;
    std::string shown;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class WithoutControlsTest : public testing::TestWithParam<ControlCase> {};

TEST_P(WithoutControlsTest, ShowsEachControlCharacterAsOneQuestionMark) {
    EXPECT_EQ(WithoutControls(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Texts, WithoutControlsTest,
                         testing::Values(ControlCase{"C0", std::string("a\0b\x1B[2J\r\n\t\x1F", 11), "a?b?[2J????"},
                                         ControlCase{"Delete", "a\x7F", "a?"},
                                         // U+0080 to U+009F, each two bytes in UTF-8.
                                         ControlCase{"C1",
                                                     "\xC2\x80x\xC2\x9B"
                                                     "2J\xC2\x9F",
                                                     "?x?2J?"},
                                         // The neighbours of the controls stay: U+007E, U+00A0, U+00FF and
                                         // characters of three and four bytes.
                                         ControlCase{"Printable", "~\xC2\xA0\xC3\xBF\xE2\x82\xAC\xF0\x9F\x8E\xB5",
                                                     "~\xC2\xA0\xC3\xBF\xE2\x82\xAC\xF0\x9F\x8E\xB5"},
                                         ControlCase{"LeadByteAtTheEnd", "a\xC2", "a\xC2"}),
                         [](const testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

}  // namespace
