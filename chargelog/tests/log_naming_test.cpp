// What a charge's log is called and where it goes.

#include "chargelog/log_naming.h"
#include "testing/temp_folder.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace brevant {
namespace {

// A path keeps what follows its last slash, so "/dev/pts/3" gives "3". Characters unfit for a file
// name become one underscore per byte: the two UTF-8 bytes of the u-umlaut in "t\xC3\xBCr" give
// "t__r". A last part that is empty or ".." leaves no usable name, and "port" stands in for it.
TEST(PortLabel, IsTheNumberedNameOrTheDevicesBaseNameMadeSafe) {
    EXPECT_EQ(portLabel(3), "COM3");
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2-if00-port0",
         "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0"},
        {"/dev/pts/3", "3"},
        {"/tmp/my board:1 (left)", "my_board_1__left_"},
        {"/dev/t\xC3\xBCr", "t__r"},
        {"/dev/..", "port"},
        {"", "port"},
    };
    for (const auto& [path, label] : cases) {
        EXPECT_EQ(portLabel(std::string(path)), label) << path;
    }
}

// Slashes are replaced here, not split at as in portLabel, so "x/../../esc/pwn" stays one file
// name. A text made of dots alone has each dot replaced, because "." and ".." name folders; dots
// beside other characters stay. Empty text stays empty, with no "port" put in.
TEST(NameForPath, KeepsThePortLabelAlphabetAndNeverNamesAFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"COM3", "COM3"},
        {"usb-FTDI_A1.b2", "usb-FTDI_A1.b2"},
        {"x/../../esc/pwn", "x_.._.._esc_pwn"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "__"},
        {".", "_"},
        {"...", "___"},
        {".hidden", ".hidden"},
        {"a\\b c\t\n", "a_b_c__"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"t\xC3\xBCr", "t__r"},
        {"", ""},
    };
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(nameForPath(text), name) << text;
    }
}

TEST(ChargeLogStem, IsTheLocalStartAndThePort) {
    std::tm start{};
    // std::tm counts years from 1900 and months from 0, so month 11 is printed as 12.
    start.tm_year = 2026 - 1900;
    start.tm_mon = 11;
    start.tm_mday = 7;
    start.tm_hour = 3;
    start.tm_min = 5;
    start.tm_sec = 9;
    EXPECT_EQ(chargeLogStem(start, "COM3"), "2026-12-07T03-05-09_COM3");
    // A label read back from a sidecar another may have written.
    EXPECT_EQ(chargeLogStem(start, "x/../../esc/pwn"), "2026-12-07T03-05-09_x_.._.._esc_pwn");
}

// Choice 1 is the wanted name itself; a higher choice n puts "-n" before the extension. ".bdf.csv"
// counts as one extension, so "a.b.bdf.csv" with choice 13 becomes "a.b-13.bdf.csv".
TEST(ChargeLogPaths, AreTheWantedNameThenItsNumberedChoicesWithTheSidecarBeside) {
    struct Case {
        const char* csv;
        int choice;
        const char* expectedCsv;
        const char* expectedSidecar;
    };
    const Case cases[] = {
        {"/c/2026-12-07T03-05-09_COM3.bdf.csv", 1, "/c/2026-12-07T03-05-09_COM3.bdf.csv",
         "/c/2026-12-07T03-05-09_COM3.json"},
        {"/c/2026-12-07T03-05-09_COM3.bdf.csv", 2, "/c/2026-12-07T03-05-09_COM3-2.bdf.csv",
         "/c/2026-12-07T03-05-09_COM3-2.json"},
        {"/c/a.b.bdf.csv", 13, "/c/a.b-13.bdf.csv", "/c/a.b-13.json"},
        // Not a log's name: the sidecar where the reader looks for it.
        {"/c/charge.csv", 1, "/c/charge.csv", "/c/charge.json"},
        {"/c/charge.csv", 3, "/c/charge-3.csv", "/c/charge-3.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.csv) + " #" + std::to_string(c.choice));
        const ChargeLogPaths paths = chargeLogPaths(c.csv, c.choice);
        EXPECT_EQ(paths.csv, c.expectedCsv);
        EXPECT_EQ(paths.sidecar, c.expectedSidecar);
    }
}

TEST(DefaultChargesFolder, FollowsXdgDataHomeAndFallsBackToHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied before the first setenv, which may invalidate the text getenv pointed to.
    const std::string keep = saved != nullptr ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/of/user", 1);
    EXPECT_EQ(defaultChargesFolder(), "/data/of/user/Brevant/charges");
    ::setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    const char* home = std::getenv("HOME");
    EXPECT_EQ(defaultChargesFolder(),
              std::filesystem::path(home != nullptr ? home : "/") / ".local/share/Brevant/charges");
    // The null check tells a variable that was unset from one that was set but empty, so later
    // tests find the environment as it was.
    if (saved != nullptr) {
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
} // namespace brevant
