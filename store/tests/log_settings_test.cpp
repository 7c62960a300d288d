/*
 * Checks that log settings written to the registry file read back the same, that clearing the
 * folder removes the stored one, and that an unrelated key survives. A file with broken syntax
 * makes the write throw and stays byte for byte, while a read of it still returns settings.
 */
#include "common/errors.h"
#include "store/log_settings.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

TEST(LogSettings, WhatIsWrittenIsReadBackAndOtherKeysStay) {
    TempFolder temp;
    const auto file = temp / "Brevant.reg";
    writeFile(
        file,
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]\n\"3\"=\"/dev/ttyUSB0\"\n");

    writeLogSettings(file, {false, temp / "my charges"});
    LogSettings read = readLogSettings(file);
    EXPECT_FALSE(read.enabled);
    EXPECT_EQ(read.folder, temp / "my charges");

    // Back to the charges folder: the stored folder goes.
    writeLogSettings(file, {true, std::nullopt});
    read = readLogSettings(file);
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.folder, std::nullopt);
    EXPECT_NE(readFile(file).find("/dev/ttyUSB0"), std::string::npos);
}

TEST(LogSettings, AFileThatDoesNotParseIsNamedAndLeftAsItWas) {
    TempFolder temp;
    const auto file = temp / "Brevant.reg";
    const std::string broken = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Log\n";
    writeFile(file, broken);
    try {
        writeLogSettings(file, {false, std::nullopt});
        FAIL() << "no error";
    } catch (const ERegistryException& e) {
        // rfind from position 0 can match only at the start, so 0 means the message has this
        // prefix; the reason that follows it is left open.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "Cannot save the log settings in " + file.string() + ": ", 0),
                  0u)
            << e.what();
    }
    EXPECT_EQ(readFile(file), broken);
    EXPECT_TRUE(readLogSettings(file).enabled);
}

} // namespace
} // namespace brevant
