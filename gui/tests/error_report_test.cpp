#include "common/errors.h"
#include "gui/error_report.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevant {
namespace {

TEST(ErrorReportBoundary, ShowsTheMessageOfAnyEscapingErrorAndReportsTheFailure) {
    std::vector<std::string> shown;
    DefaultErrorReport::setPresenter(
        [&](const QString&, const QString& text) { shown.push_back(text.toStdString()); });
    EXPECT_TRUE(DefaultErrorReport::guarded([] {}));
    EXPECT_FALSE(DefaultErrorReport::guarded(
        [] { throw EConvertError("'$12G4' is not a valid integer value"); }));
    EXPECT_FALSE(DefaultErrorReport::guarded([] { throw std::runtime_error("plain"); }));
    DefaultErrorReport::setPresenter(nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{"'$12G4' is not a valid integer value.", "plain."}));
}

TEST(ErrorReportBoundary, WritesControlBytesOfAQuotedFieldVisibly) {
    EXPECT_EQ(DefaultErrorReport::boxText(std::string("'$12\0"
                                                      "4' is bad",
                                                      14))
                  .toStdString(),
              "'$12\\x004' is bad.");
    EXPECT_EQ(DefaultErrorReport::boxText("'$\r' is bad").toStdString(), "'$\\x0D' is bad.");
}

TEST(ErrorReportBoundary, CaptionIsTheExecutablesNameBeforeItsFirstDot) {
    // This test program is "gui_tests".
    EXPECT_EQ(DefaultErrorReport::caption(), "gui_tests");
}

} // namespace
} // namespace brevant
