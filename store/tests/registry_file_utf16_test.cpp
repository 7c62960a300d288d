/*
 * Feeds malformed UTF-16 settings files to the reader and the updater, and expects both to throw
 * the same error. Each case is written as raw bytes, read, then updated, and the bytes on disk are
 * compared at the end. A last test covers a valid surrogate pair.
 */
#include "store/registry_file.h"
#include "testing/temp_folder.h"
#include "utf16_export.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace brevant {
namespace {

using testing::TempFolder;
using testing::utf16leExport;

const std::u16string kHead = u"Windows Registry Editor Version 5.00\r\n\r\n[A]\r\n";

struct BrokenUtf16 {
    const char* what;
    std::string bytes;
    int line;
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description instead of
// the raw struct.
void PrintTo(const BrokenUtf16& c, std::ostream* os) {
    *os << c.what;
}

class BrokenUtf16File : public ::testing::TestWithParam<BrokenUtf16> {};

TEST_P(BrokenUtf16File, IsRefusedNamingTheLineAndIsNeverOverwritten) {
    TempFolder dir;
    const BrokenUtf16& c = GetParam();
    dir.writeSettings(c.bytes);
    const std::string expected =
        dir.settingsFile().string() + ", line " + std::to_string(c.line) + ": " + c.reason;
    try {
        readRegistryFile(dir.settingsFile());
        ADD_FAILURE() << "read as a document";
    } catch (const RegistryFileError& e) {
        EXPECT_EQ(e.message(), expected);
    }
    // Stays false only if the file is refused before the callback runs, so no edit is made on a
    // half-read document.
    bool changed = false;
    try {
        updateRegistryFile(dir.settingsFile(), [&](RegistryDocument& doc) {
            changed = true;
            doc.setValue("A", RegistryValue::makeDword("y", 2));
        });
        ADD_FAILURE() << "updated";
    } catch (const RegistryFileError& e) {
        EXPECT_EQ(e.message(), expected);
    }
    EXPECT_FALSE(changed);
    EXPECT_EQ(dir.readSettings(), c.bytes);
}

// The first literal is split because a hex escape takes every hex digit after it, and "b" is one.
// In the third case the second D83D pairs with DE00, so the first is the unpaired one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenUtf16File,
    ::testing::Values(
        BrokenUtf16{"a high surrogate before a letter",
                    utf16leExport(kHead + u"\"x\"=\"a\xD83D"
                                          u"b\"\r\n"),
                    4, "UTF-16 text with an unpaired surrogate D83D"},
        BrokenUtf16{"a low surrogate alone",
                    utf16leExport(kHead + u"\"x\"=\"\xDE00\"\r\n\"y\"=dword:00000001\r\n"), 4,
                    "UTF-16 text with an unpaired surrogate DE00"},
        BrokenUtf16{"two high surrogates in a row",
                    utf16leExport(kHead + u"\r\n\"x\"=\"\xD83D\xD83D\xDE00\"\r\n"), 5,
                    "UTF-16 text with an unpaired surrogate D83D"},
        BrokenUtf16{"a high surrogate that ends the file",
                    utf16leExport(kHead + u"\"x\"=dword:00000001\r\n\xD83D"), 5,
                    "UTF-16 text with an unpaired surrogate D83D"},
        BrokenUtf16{"an odd last byte", utf16leExport(kHead + u"\"x\"=dword:00000001\r\n") + "A", 5,
                    "UTF-16 text that ends in half a character (an odd number of bytes)"}));

TEST(Utf16File, ACharacterBeyondTheBasicPlaneIsAPairAndReadsBack) {
    TempFolder dir;
    const std::string file = utf16leExport(kHead + u"\"x\"=\"\xD83D\xDE00\"\r\n");
    dir.writeSettings(file);
    const RegistryDocument document = readRegistryFile(dir.settingsFile());
    const RegistryValue* x = document.findValue("A", "x");
    ASSERT_NE(x, nullptr);
    // D83D DE00 combine to U+1F600, which is these four bytes in UTF-8.
    EXPECT_EQ(x->text, "\xF0\x9F\x98\x80");
}

} // namespace
} // namespace brevant
