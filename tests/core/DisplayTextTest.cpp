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
                                         ControlCase{"LeadByteAtTheEnd", "a\xC2", "a\xC2"},
                                         // U+202E makes "evil<U+202E>gpj.rm" read "evilmr.jpg"; the
                                         // isolates, marks and U+061C reorder too.
                                         ControlCase{"Bidirectional",
                                                     "evil\xE2\x80\xAEgpj.rm \xE2\x81\xA6x\xE2\x81\xA9 "
                                                     "\xE2\x80\x8E\xE2\x80\x8F\xE2\x80\xAA\xD8\x9C",
                                                     "evil?gpj.rm ?x? ????"},
                                         // U+2028 and U+2029 start a line of their own.
                                         ControlCase{"Separators",
                                                     "a\xE2\x80\xA8"
                                                     "b\xE2\x80\xA9",
                                                     "a?b?"},
                                         // Their neighbours stay: U+2027, U+202F, U+2065, U+206A, U+061B.
                                         ControlCase{"NeighboursOfThem",
                                                     "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B",
                                                     "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B"}),
                         [](const testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

}  // namespace
