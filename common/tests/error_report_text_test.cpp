/*
 * Checks the two text helpers with tables of input and expected output. The interesting rows sit
 * at the edges of the byte comparison and of the path cutting.
 */
#include "common/error_report_text.h"

#include <gtest/gtest.h>
#include <string>

namespace brevant {
namespace {

struct TextCase {
    const char* message;
    const char* shown;
};

class ErrorReportText : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorReportText, AddsAFullStopOnlyAfterACharacterAboveTheFullStop) {
    EXPECT_EQ(errorReportText(GetParam().message), GetParam().shown);
}

// The neighbours of '.' (0x2E) mark the limit: '/' is 0x2F and gets a stop, ',' is 0x2C and does
// not. The umlaut ends in byte 0xBC, which counts as above only when compared unsigned.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorReportText,
    testing::Values(TextCase{"", ""},
                    TextCase{"ie_BadId - Specified comport doesn't exist",
                             "ie_BadId - Specified comport doesn't exist."},
                    TextCase{"'' is not a valid integer value", "'' is not a valid integer value."},
                    TextCase{"Series Delete: ValueIndex 1000 out of bounds (0 to 999).",
                             "Series Delete: ValueIndex 1000 out of bounds (0 to 999)."},
                    TextCase{"ends in a blank ", "ends in a blank "},
                    TextCase{"ends in a comma,", "ends in a comma,"},
                    TextCase{"ends in a slash/", "ends in a slash/."},
                    TextCase{"ends in a digit 0", "ends in a digit 0."},
                    TextCase{"ends in a bracket)", "ends in a bracket)"},
                    TextCase{"umlaut \xC3\xBC", "umlaut \xC3\xBC."}));

struct TitleCase {
    const char* path;
    const char* title;
};

class ApplicationTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitle, IsTheFileNameCutAtItsFirstDotInLowerCaseAfterTheFirstLetter) {
    EXPECT_EQ(applicationTitle(GetParam().path), GetParam().title);
}

// The directory is removed before the cut at the dot, so "/opt/x.y/MyTool.v2.bin" goes to
// "MyTool.v2.bin", then "MyTool", then "Mytool"; the dot in "x.y" does no harm.
INSTANTIATE_TEST_SUITE_P(Cases, ApplicationTitle,
                         testing::Values(TitleCase{"/usr/bin/brevant", "brevant"},
                                         TitleCase{"./Brevant", "Brevant"},
                                         TitleCase{"BREVANT.EXE", "Brevant"},
                                         TitleCase{"/opt/x.y/MyTool.v2.bin", "Mytool"},
                                         TitleCase{"", ""}));

} // namespace
} // namespace brevant
