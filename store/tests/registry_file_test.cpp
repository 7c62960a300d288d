/*
 * Exercises the settings file's format and its storage, from bytes to document and back. The first
 * half works in memory: it parses texts in the syntax of a Windows registry export, looks values
 * up or changes them, and compares what serialise writes. The second half goes through
 * updateRegistryFile, which parses the file, hands the document to a change function and puts the
 * result in the file's place, and checks that failed, killed or competing writers lose nothing.
 * What could hang, kill or limit the process, or needs another user, runs in a child, whose
 * outcome the parent checks.
 */
#include "registry_file_update.h"
#include "store/registry_file.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"
#include "utf16_export.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace {

using testing::ChildResult;
using testing::TempFolder;

const std::string kCurrent = "HKEY_CURRENT_USER\\Software\\Brevant\\Current";
const std::string kPorts = "HKEY_CURRENT_USER\\Software\\Brevant\\Ports";

const auto utf16le = testing::utf16leExport;

TEST(RegistryDocument, ReadsAnExportOfWindowsRegistryEditor) {
    const std::u16string exported =
        u"Windows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Brevant]\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Brevant\\Current]\r\n"
        u"\"Iact\"=hex:7b,14,ae,47,e1,7a,b4,3f\r\n"
        u"\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
        u"  16,17\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Brevant\\Other]\r\n"
        u"; a comment\r\n"
        u"\"ADCmax\"=dword:000007ff\r\n"
        u"\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        u"@=\"d\u00e9faut \\\"q\\\" C:\\\\x\"\r\n";
    RegistryDocument doc = RegistryDocument::parse(utf16le(exported), "Brevant.reg");

    EXPECT_EQ(doc.header, RegistryDocument::Header::Version5);
    ASSERT_EQ(doc.keys().size(), 3u);
    const RegistryValue* iact = doc.findValue(kCurrent, "Iact");
    ASSERT_NE(iact, nullptr);
    EXPECT_TRUE(iact->is(RegistryType::Binary));
    EXPECT_EQ(iact->bytes,
              (std::vector<std::uint8_t>{0x7b, 0x14, 0xae, 0x47, 0xe1, 0x7a, 0xb4, 0x3f}));
    // 22 bytes (00 to 15 hexadecimal) stand before the backslash and 2 after it, so 24 shows that
    // the two lines were joined and the indentation skipped.
    EXPECT_EQ(doc.findValue(kCurrent, "Long")->bytes.size(), 24u);

    const std::string other = "HKEY_CURRENT_USER\\Software\\Brevant\\Other";
    EXPECT_EQ(doc.findValue(other, "ADCmax")->dword, 0x7ffu);
    const RegistryValue* big = doc.findValue(other, "Big");
    // A type without a form of its own is flagged raw and keeps its number, 0xb from hex(b), so
    // that its bytes can be written back as they came.
    EXPECT_TRUE(big->raw);
    EXPECT_EQ(big->type, 0xbu);
    // The empty name finds the value written as @. Its accented e comes back as the two UTF-8
    // bytes C3 A9, and the literal is split after them because \xA9 followed by f would be read as
    // one longer escape.
    EXPECT_EQ(doc.findValue(other, "")->text, "d\xC3\xA9"
                                              "faut \"q\" C:\\x");

    // Written back in the same syntax; the type Brevant does not use stays hex(b).
    const std::string text = doc.serialise();
    EXPECT_NE(text.find("\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("@=\"d\xC3\xA9"
                        "faut \\\"q\\\" C:\\\\x\"\n"),
              std::string::npos);
    // The writer's own output must be a fixed point: read and written again, it may not change by
    // a single byte.
    EXPECT_EQ(RegistryDocument::parse(text, "again").serialise(), text);
}

TEST(RegistryDocument, SerialisesInTheSyntaxOfAnExport) {
    RegistryDocument doc;
    doc.ensureKey("HKEY_CURRENT_USER\\Software\\Brevant");
    // No key exists for this path yet, so setValue adds it. Keys and values are written in the
    // order they were added, with a blank line after each key, the last one included.
    doc.setValue(kCurrent, RegistryValue::makeBinary(
                               "Iact", {0x7b, 0x14, 0xae, 0x47, 0xe1, 0x7a, 0xb4, 0x3f}));
    doc.setValue(kCurrent, RegistryValue::makeDword("ADCmax", 2047));
    doc.setValue(kPorts, RegistryValue::makeString("COM3", "/dev/ttyUSB0"));
    EXPECT_EQ(doc.serialise(), "REGEDIT4\n"
                               "\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant]\n"
                               "\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant\\Current]\n"
                               "\"Iact\"=hex:7b,14,ae,47,e1,7a,b4,3f\n"
                               "\"ADCmax\"=dword:000007ff\n"
                               "\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]\n"
                               "\"COM3\"=\"/dev/ttyUSB0\"\n"
                               "\n");
}

TEST(RegistryDocument, LongBinariesWrapLikeTheEditorAndReadBack) {
    RegistryDocument doc;
    std::vector<std::uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the low eight bits, so from i = 37 the product wraps round (259 becomes
        // 3).
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    doc.setValue(kCurrent, RegistryValue::makeBinary("Blob", bytes));
    const std::string text = doc.serialise();
    std::size_t start = 0;
    // Each pass measures one line without its line break. The 100 bytes need about 300 characters
    // as hex, so they cannot fit in one line of 80.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        EXPECT_LE(end - start, 80u);
        start = end + 1;
    }
    EXPECT_EQ(RegistryDocument::parse(text, "x").findValue(kCurrent, "blob")->bytes, bytes);
}

TEST(RegistryDocument, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    RegistryDocument doc =
        RegistryDocument::parse("REGEDIT4\n[hkey_current_user\\SOFTWARE\\Brevant\\current]\n"
                                "\"iACT\"=dword:00000001\n",
                                "x");
    // Iact matches the iACT of the file: its data changes from 1 to 2 but its spelling stays, as
    // does that of the key. Irap matches nothing and is appended.
    doc.setValue(kCurrent, RegistryValue::makeDword("Iact", 2));
    doc.setValue(kCurrent, RegistryValue::makeDword("Irap", 3));
    EXPECT_EQ(doc.serialise(), "REGEDIT4\n\n[hkey_current_user\\SOFTWARE\\Brevant\\current]\n"
                               "\"iACT\"=dword:00000002\n\"Irap\"=dword:00000003\n\n");
    EXPECT_TRUE(doc.removeValue(kCurrent, "IRAP"));
    EXPECT_FALSE(doc.removeValue(kCurrent, "Irap"));
    EXPECT_TRUE(doc.removeKey(kCurrent));
    EXPECT_EQ(doc.findKey(kCurrent), nullptr);
}

// One import text and the text the document must be written back as; the test puts the header in
// front of both.
struct ReparseCase {
    const char* text;      // after "REGEDIT4\n"
    const char* rewritten; // after "REGEDIT4\n\n"
};

// gtest prints a plain char pointer with its address; going through std::string shows just the
// text, with its line breaks escaped.
void PrintTo(const ReparseCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.text));
}

class RegistryReparse : public ::testing::TestWithParam<ReparseCase> {};

TEST_P(RegistryReparse, KeepsNamesCaseInsensitiveWithTheirFirstSpellingAndOrder) {
    RegistryDocument doc =
        RegistryDocument::parse(std::string("REGEDIT4\n") + GetParam().text, "x");
    EXPECT_EQ(doc.serialise(), std::string("REGEDIT4\n\n") + GetParam().rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryReparse,
    ::testing::Values(
        // The same key and value in another case: one, first spelling, last data.
        ReparseCase{"[A\\Key]\n\"x\"=dword:1\n[a\\KEY]\n\"X\"=dword:2\n",
                    "[A\\Key]\n\"x\"=dword:00000002\n\n"},
        // A value deleted and set again goes to the end, in its new spelling.
        ReparseCase{"[A]\n\"x\"=dword:1\n\"y\"=dword:2\n\"X\"=-\n\"X\"=dword:3\n",
                    "[A]\n\"y\"=dword:00000002\n\"X\"=dword:00000003\n\n"},
        // So does a key.
        ReparseCase{"[A]\n\"x\"=dword:1\n[B]\n[-a]\n[A]\n\"y\"=dword:2\n",
                    "[B]\n\n[A]\n\"y\"=dword:00000002\n\n"},
        // A deleted key takes its subkeys, in any case, but not a sibling
        // that merely starts with its name.
        ReparseCase{"[A\\B]\n[a\\b\\C]\n[A\\BC]\n[A\\B\\C\\D]\n[A\\B!]\n[-A\\b]\n",
                    "[A\\BC]\n\n[A\\B!]\n\n"},
        // Deleting what is not there changes nothing.
        ReparseCase{"[A]\n\"x\"=-\n[-Z]\n", "[A]\n\n"}));

TEST(RegistryDocument, ManyValuesInOneKeyAreEachFoundOnce) {
    std::string text = "REGEDIT4\n[A]\n";
    constexpr int kValues = 20000;
    // The second round repeats all the names in capitals with 1 as data, so it must land on the
    // 20000 existing values and add none. A lookup that walked the list from its start would make
    // some 400 million comparisons here.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kValues; ++i) {
            text += (round == 0 ? "\"value" : "\"VALUE") + std::to_string(i) +
                    "\"=dword:" + std::to_string(round) + "\n";
        }
    }
    RegistryDocument doc = RegistryDocument::parse(text, "x");
    const RegistryKey* key = doc.findKey("a");
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), static_cast<std::size_t>(kValues));
    EXPECT_EQ(key->values.back().name, "value" + std::to_string(kValues - 1));
    EXPECT_EQ(key->values.back().dword, 1u);
}

TEST(RegistryDocument, AppliesDeletionsOfAnImportFile) {
    RegistryDocument doc = RegistryDocument::parse("REGEDIT4\n"
                                                   "[A\\B]\n\"x\"=dword:1\n\"y\"=dword:2\n"
                                                   "[A\\B\\C]\n[A\\BC]\n"
                                                   "[A\\B]\n\"x\"=-\n"
                                                   "[-A\\B\\C]\n",
                                                   "x");
    EXPECT_EQ(doc.findValue("A\\B", "x"), nullptr);
    EXPECT_NE(doc.findValue("A\\B", "y"), nullptr);
    EXPECT_EQ(doc.findKey("A\\B\\C"), nullptr);
    EXPECT_NE(doc.findKey("A\\BC"), nullptr);
}

// An empty file needs no header line, and one that holds just a byte-order mark and blank lines
// counts as empty too.
TEST(RegistryDocument, AnEmptyFileIsAnEmptyDocument) {
    EXPECT_TRUE(RegistryDocument::parse("", "x").keys().empty());
    EXPECT_TRUE(RegistryDocument::parse("\xEF\xBB\xBF\r\n\r\n", "x").keys().empty());
}

// A text to store and the form in which the writer must put it in the file.
struct TextCase {
    std::string text;
    bool asUtf16; // written as hex(1): rather than in quotes
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class RegistryText : public ::testing::TestWithParam<TextCase> {};

// Whatever text the reader accepts (or a caller sets), the writer writes, and
// it reads back as the same text.
TEST_P(RegistryText, IsWrittenAndReadsBackTheSame) {
    RegistryDocument doc;
    doc.setValue(kPorts, RegistryValue::makeString("Note", GetParam().text));
    const std::string written = doc.serialise();
    EXPECT_NE(written.find(GetParam().asUtf16 ? "\"Note\"=hex(1):" : "\"Note\"=\""),
              std::string::npos)
        << written;
    const RegistryDocument reread = RegistryDocument::parse(written, "x");
    const RegistryValue* back = reread.findValue(kPorts, "Note");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->is(RegistryType::String));
    EXPECT_EQ(back->text, GetParam().text);
}

// A carriage return, line feed or NUL moves a text that is valid UTF-8 out of quotes into hex(1),
// where it is kept as UTF-16. The text with a NUL is built with its length, 3, since the
// constructor from a literal alone would stop after the a.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryText,
    ::testing::Values(TextCase{"/dev/ttyUSB0", false}, TextCase{"", false}, TextCase{"a\rb", true},
                      TextCase{"ab\r", true}, TextCase{std::string("a\0b", 3), true},
                      TextCase{"two\nlines", true},
                      TextCase{"caf\xC3\xA9 \xF0\x9F\x94\x8B\r\n", true},
                      // No UTF-8 and no LF: only a file without a byte-order mark
                      // holds such a text, and in quotes it stays byte for byte.
                      TextCase{"\xFF\xFE\r", false}));

// The reader takes a bare carriage return inside quotes as part of the text, not as a line's end.
// On writing, a, CR and b become 61,00, 0d,00 and 62,00, followed by a zero unit as terminator.
TEST(RegistryDocument, ATextWithACarriageReturnInTheFileIsWrittenBack) {
    RegistryDocument doc = RegistryDocument::parse(
        "REGEDIT4\n\n[" + kPorts + "]\n\"Note\"=\"a\rb\"\n\"COM3\"=\"/dev/ttyUSB0\"\n", "x");
    const std::string written = doc.serialise();
    EXPECT_NE(written.find("\"Note\"=hex(1):61,00,0d,00,62,00,00,00\n"), std::string::npos)
        << written;
    EXPECT_EQ(RegistryDocument::parse(written, "x").findValue(kPorts, "Note")->text, "a\rb");
}

TEST(RegistryDocument, ReadsHex1DataAsTheTextWindowsStoresThatWay) {
    RegistryDocument doc = RegistryDocument::parse(
        "REGEDIT4\n[A]\n"
        "\"Exact\"=hex(1):32,00,30,00,34,00,37,00,00,00\n" // UTF-16LE and its zero
        "\"Unended\"=hex(1):32,00,30,00\n"
        "\"Odd\"=hex(1):32,30,00\n",
        "x");
    const RegistryValue* exact = doc.findValue("A", "Exact");
    EXPECT_TRUE(exact->is(RegistryType::String));
    // The pairs 32,00 30,00 34,00 37,00 are the digits 2, 0, 4 and 7; the closing 00,00 is dropped
    // from the text.
    EXPECT_EQ(exact->text, "2047");
    // Other data stays byte for byte, but still reads as a text.
    const RegistryValue* unended = doc.findValue("A", "Unended");
    // Turned into a plain text, this value would gain the missing zero on the next write. It stays
    // raw instead, and the last check of the test finds the same four bytes again.
    EXPECT_TRUE(unended->raw);
    EXPECT_EQ(unended->asText(), "20");
    EXPECT_TRUE(doc.findValue("A", "Odd")->raw);
    // asText ends at the first NUL: of the five characters given here, two are returned. A dword
    // is not read as a text at all.
    EXPECT_EQ(RegistryValue::makeString("x", std::string("12\0 3", 5)).asText(), "12");
    EXPECT_EQ(RegistryValue::makeDword("x", 1).asText(), std::nullopt);
    EXPECT_NE(doc.serialise().find("\"Unended\"=hex(1):32,00,30,00\n"), std::string::npos);
}

TEST(RegistryDocument, RefusesOnlyATextThatCanBeWrittenNeitherWay) {
    // The line feed rules out quotes, and FF, which is no UTF-8, rules out the conversion to
    // UTF-16, so makeString throws before there is a value. With a carriage return instead, quotes
    // are still possible.
    EXPECT_THROW(RegistryValue::makeString("x", "\xFF\n"), std::invalid_argument);
    EXPECT_NO_THROW(RegistryValue::makeString("x", "\xFF\r"));
}

// A text that parse must refuse and the number, counted from 1, of the line its message must name.
struct MalformedCase {
    const char* text;
    int line;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(std::string(c.text));
}

class MalformedRegistryText : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedRegistryText, IsRefusedNamingTheFileAndTheLine) {
    try {
        RegistryDocument::parse(GetParam().text, "/cfg/Brevant.reg");
        FAIL() << "parsed: " << GetParam().text;
    } catch (const RegistryFileError& e) {
        const std::string prefix =
            "/cfg/Brevant.reg, line " + std::to_string(GetParam().line) + ": ";
        // rfind with position 0 matches at the very start or not at all. What follows the line
        // number is left open, so the place is fixed here but not the wording.
        EXPECT_EQ(e.message().rfind(prefix, 0), 0u) << e.message();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRegistryText,
    ::testing::Values(MalformedCase{"[A]\n\"x\"=dword:1\n", 1},            // no header
                      MalformedCase{"REGEDIT4\n\"x\"=dword:1\n", 2},       // value before a key
                      MalformedCase{"REGEDIT4\n[A\n", 2},                  // unclosed key
                      MalformedCase{"REGEDIT4\n[A]\n\"x=dword:1\n", 3},    // unclosed name
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=\"a\\b\"\n", 3}, // bad escape
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=\"a\" b\n", 3},  // text after quote
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=dword:123456789\n", 3},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=dword:\n", 3},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=hex:1g\n", 3},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=hex:123\n", 3},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=hex:01,,02\n", 3},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=hex(z):01\n", 3},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=hex:01,\\\n", 3},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=hex:01,\\\n 02,\\\n zz\n", 5},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\"=float:1\n", 3},
                      MalformedCase{"REGEDIT4\n[A]\n\"x\" dword:1\n", 3},
                      MalformedCase{"REGEDIT4\r\n[A]\r\ngarbage\r\n", 3}));

class RegistryFile : public ::testing::Test {
  protected:
    TempFolder dir;
};

TEST_F(RegistryFile, UpdateCreatesTheFolderAndTheFileAndReadFindsTheValue) {
    EXPECT_EQ(settingsFilePath(), dir.settingsFile());
    // A file that does not exist reads as an empty document, not as an error, and the update below
    // starts from that.
    EXPECT_TRUE(readRegistryFile(dir.settingsFile()).keys().empty());
    updateRegistryFile(dir.settingsFile(), [](RegistryDocument& doc) {
        doc.setValue(kPorts, RegistryValue::makeString("COM3", "/dev/ttyUSB0"));
    });
    EXPECT_EQ(dir.readSettings(), "REGEDIT4\n\n[" + kPorts + "]\n\"COM3\"=\"/dev/ttyUSB0\"\n\n");
    EXPECT_EQ(readRegistryFile(dir.settingsFile()).findValue(kPorts, "com3")->text, "/dev/ttyUSB0");
}

TEST_F(RegistryFile, AnUpdateThatChangesNothingLeavesTheFileAsItWas) {
    // serialise writes UTF-8 with plain line feeds, so had this UTF-16 export been saved again,
    // its bytes would differ. Setting X in key a to 1 finds x in A already at that value, and
    // nothing is written.
    const std::string exported = utf16le(u"Windows Registry Editor Version 5.00\r\n\r\n[A]\r\n"
                                         u"\"x\"=dword:00000001\r\n");
    dir.writeSettings(exported);
    updateRegistryFile(dir.settingsFile(), [](RegistryDocument& doc) {
        doc.setValue("a", RegistryValue::makeDword("X", 1));
    });
    EXPECT_EQ(dir.readSettings(), exported);
}

TEST_F(RegistryFile, AFileThatDoesNotParseIsNeverOverwritten) {
    const std::string broken = "REGEDIT4\n[A]\n\"x\"=dword:zz\n";
    dir.writeSettings(broken);
    EXPECT_THROW(readRegistryFile(dir.settingsFile()), RegistryFileError);
    // Stays false only when the file is parsed before the change function is called, so no change
    // can start from a half-read document.
    bool called = false;
    try {
        updateRegistryFile(dir.settingsFile(), [&](RegistryDocument&) { called = true; });
        FAIL();
    } catch (const RegistryFileError& e) {
        EXPECT_EQ(e.message(), dir.settingsFile().string() +
                                   ", line 3: dword: must be followed by one to "
                                   "eight hexadecimal digits");
    }
    EXPECT_FALSE(called);
    EXPECT_EQ(dir.readSettings(), broken);
}

TEST_F(RegistryFile, AFileLargerThanTheCapIsRefusedNamingItAndLeftAsItIs) {
    dir.writeSettings("REGEDIT4\n");
    std::filesystem::resize_file(dir.settingsFile(), kMaxRegistryFileSize + 1);
    const std::string expected =
        "Cannot read " + dir.settingsFile().string() + ": the file is larger than 16 MiB";
    try {
        readRegistryFile(dir.settingsFile());
        FAIL() << "read";
    } catch (const RegistryFileError& e) {
        EXPECT_EQ(e.message(), expected);
    }
    // The update reads the file first, so it stops at the same cap; the size afterwards shows that
    // it neither cut the file short nor replaced it.
    EXPECT_THROW(updateRegistryFile(dir.settingsFile(), [](RegistryDocument&) {}),
                 RegistryFileError);
    EXPECT_EQ(std::filesystem::file_size(dir.settingsFile()), kMaxRegistryFileSize + 1);
}

// What stands at the settings path in place of a regular file. With the link, the refusal has to
// go by what the link leads to.
enum class NotAFile { Fifo, LinkToEndlessDevice, Folder };

void PrintTo(NotAFile kind, std::ostream* os) {
    *os << (kind == NotAFile::Fifo                  ? "a FIFO"
            : kind == NotAFile::LinkToEndlessDevice ? "a link to /dev/zero"
                                                    : "a folder");
}

class RegistryNotAFile : public ::testing::TestWithParam<NotAFile> {
  protected:
    TempFolder dir;
};

// Such a thing in the file's place used to block the open forever (a FIFO)
// or be read until memory ran out (a device).
TEST_P(RegistryNotAFile, IsRefusedAtOnceNamingTheSettingsFile) {
    std::filesystem::create_directories(dir.settingsFile().parent_path());
    switch (GetParam()) {
    case NotAFile::Fifo:
        ASSERT_EQ(::mkfifo(dir.settingsFile().c_str(), 0600), 0);
        break;
    case NotAFile::LinkToEndlessDevice:
        std::filesystem::create_symlink("/dev/zero", dir.settingsFile());
        break;
    case NotAFile::Folder:
        std::filesystem::create_directory(dir.settingsFile());
        break;
    }
    const std::string expected =
        "Cannot read " + dir.settingsFile().string() + ": not a regular file";
    auto refusal = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const RegistryFileError& e) {
            return e.message();
        }
        return "no refusal";
    };
    // In a child with a time limit, a call that blocks shows as a failed child after ten seconds
    // and does not hang the whole test program.
    const ChildResult child = testing::runInChild(
        [&] {
            EXPECT_EQ(refusal([&] { readRegistryFile(dir.settingsFile()); }), expected);
            EXPECT_EQ(
                refusal([&] { updateRegistryFile(dir.settingsFile(), [](RegistryDocument&) {}); }),
                expected);
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(child.succeeded()) << child;
    // symlink_status looks at the link itself and is_regular_file at what it leads to: together
    // they show that something is still there and that no settings file was written in its place.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir.settingsFile())));
    EXPECT_FALSE(std::filesystem::is_regular_file(dir.settingsFile()));
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistryNotAFile,
                         ::testing::Values(NotAFile::Fifo, NotAFile::LinkToEndlessDevice,
                                           NotAFile::Folder));

TEST_F(RegistryFile, AnErrorInTheChangeLeavesTheFileUntouched) {
    dir.writeSettings("REGEDIT4\n\n[A]\n\"x\"=dword:00000001\n\n");
    EXPECT_THROW(updateRegistryFile(dir.settingsFile(),
                                    [](RegistryDocument& doc) {
                                        // The key goes from the document in memory only. The
                                        // exception then leaves updateRegistryFile with its own
                                        // type, before the file is touched.
                                        doc.removeKey("A");
                                        throw std::runtime_error("no");
                                    }),
                 std::runtime_error);
    EXPECT_NE(readRegistryFile(dir.settingsFile()).findValue("A", "x"), nullptr);
}

TEST_F(RegistryFile, AWriterKilledBetweenTemporaryFileAndRenameLeavesTheFileIntact) {
    const std::string before = "REGEDIT4\n\n[A]\n\"x\"=dword:00000001\n\n";
    dir.writeSettings(before);
    // The child sends one byte through this pipe when it has reached the point to be killed at.
    // The parent closes its own copy of the writing end after the fork; while it held one, its
    // read could not end if the child died early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The time limit only ends a writer that this test failed to kill.
    const pid_t child = testing::startInChild(
        [&] {
            // The third argument is called when the new contents are in the temporary file but not
            // yet renamed over the settings file. It reports and then sleeps until the kill.
            updateRegistryFile(
                dir.settingsFile(),
                [](RegistryDocument& doc) { doc.setValue("A", RegistryValue::makeDword("x", 2)); },
                [&] {
                    char byte = 1;
                    (void)!::write(ready[1], &byte, 1);
                    ::pause();
                });
        },
        std::chrono::seconds(60));
    ::close(ready[1]);
    ASSERT_GT(child, 0) << "fork failed"; // kill(-1) would reach every process
    char byte = 0;
    // The child holds the lock and its temporary file once it writes; when it
    // failed before that, its end of the pipe closes and the read gives 0.
    const bool stoppedBeforeRename = ::read(ready[0], &byte, 1) == 1;
    ::kill(child, SIGKILL);
    // The child is killed and collected before the assertions below can end the test, so a failure
    // there leaves no sleeping process behind.
    const ChildResult writer = testing::waitForChild(child);
    ::close(ready[0]);
    ASSERT_TRUE(stoppedBeforeRename) << writer;
    ASSERT_TRUE(writer.killedBy(SIGKILL)) << writer;

    EXPECT_EQ(dir.readSettings(), before);
    // The dead writer's lock is gone with it and its temporary file is swept.
    updateRegistryFile(dir.settingsFile(), [](RegistryDocument& doc) {
        doc.setValue("A", RegistryValue::makeDword("y", 3));
    });
    RegistryDocument doc = readRegistryFile(dir.settingsFile());
    EXPECT_EQ(doc.findValue("A", "x")->dword, 1u);
    EXPECT_EQ(doc.findValue("A", "y")->dword, 3u);
    int files = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(dir.settingsFile().parent_path())) {
        ++files;
    }
    EXPECT_EQ(files, 2); // Brevant.reg and its lock file
}

TEST_F(RegistryFile, AWriteThatRunsOutOfSpaceLeavesTheFileIntact) {
    const std::string before = "REGEDIT4\n\n[A]\n\"x\"=dword:00000001\n\n";
    dir.writeSettings(before);
    // With its signal ignored, a write past the limit returns an error where it would otherwise
    // end the process. The limit holds for the whole process, hence the child.
    const ChildResult child = testing::runInChild([&] {
        // A file size limit makes write() fail as a full disk does.
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit unlimited{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &unlimited), 0);
        // Only the soft limit drops to 64 bytes; with the hard limit kept, an ordinary user's
        // process may raise it again below. The 500 bytes of the change come to some 1500
        // characters as hex, well past it.
        const rlimit limit{64, unlimited.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string refusal = "the write did not fail";
        try {
            updateRegistryFile(dir.settingsFile(), [](RegistryDocument& doc) {
                doc.setValue("A", RegistryValue::makeBinary("big", std::vector<std::uint8_t>(500)));
            });
        } catch (const RegistryFileError& e) {
            refusal = e.message();
        }
        // Lifted again so that what the child reports reaches a log file too.
        ::setrlimit(RLIMIT_FSIZE, &unlimited);
        EXPECT_EQ(refusal.rfind("Cannot write " + dir.settingsFile().string(), 0), 0u) << refusal;
    });
    EXPECT_TRUE(child.succeeded()) << child;
    EXPECT_EQ(dir.readSettings(), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.settingsFile().parent_path()),
                            std::filesystem::directory_iterator{}),
              2); // no temporary file left behind
}

TEST_F(RegistryFile, WritersInSeveralProcessesLoseNoValue) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 20;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        children[w] = testing::startInChild([&dir = dir, w] {
            for (int r = 0; r < kRounds; ++r) {
                // Reading, changing and renaming must happen under one lock. If two writers
                // started from the same state, the second rename would drop the value of the
                // first.
                updateRegistryFile(dir.settingsFile(), [&](RegistryDocument& doc) {
                    // The names from w0r0 to w3r19 are all different, so 4 writers with 20 rounds
                    // must leave 80 values.
                    doc.setValue(kPorts, RegistryValue::makeDword("w" + std::to_string(w) + "r" +
                                                                      std::to_string(r),
                                                                  static_cast<std::uint32_t>(r)));
                });
            }
        });
    }
    // All the writers are started before the first is waited for, so that they can overlap.
    for (pid_t child : children) {
        const ChildResult writer = testing::waitForChild(child);
        EXPECT_TRUE(writer.succeeded()) << writer;
    }
    const RegistryDocument written = readRegistryFile(dir.settingsFile());
    ASSERT_NE(written.findKey(kPorts), nullptr);
    EXPECT_EQ(written.findKey(kPorts)->values.size(), static_cast<std::size_t>(kWriters * kRounds));
}

TEST_F(RegistryFile, ASymbolicLinkStaysALink) {
    // The target does not exist yet, so the update has to follow a dangling link and create the
    // file there. A rename onto the link's own path would put a regular file in its place.
    const auto target = dir.configHome() / "elsewhere.reg";
    std::filesystem::create_directories(dir.settingsFile().parent_path());
    std::filesystem::create_symlink(target, dir.settingsFile());
    updateRegistryFile(dir.settingsFile(), [](RegistryDocument& doc) {
        doc.setValue("A", RegistryValue::makeDword("x", 1));
    });
    EXPECT_TRUE(std::filesystem::is_symlink(dir.settingsFile()));
    EXPECT_NE(readRegistryFile(target).findValue("A", "x"), nullptr);
}

TEST_F(RegistryFile, SettingsPathFollowsTheXdgRules) {
    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(settingsFilePath(), "/x/cfg/Brevant/Brevant.reg");
    const char* home = std::getenv("HOME");
    // Copied, since the setenv below may invalidate the pointer that getenv returned.
    const std::string savedHome = home ? home : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, so the result is the same as
    // with none set: .config under HOME.
    EXPECT_EQ(settingsFilePath(), "/home/someone/.config/Brevant/Brevant.reg");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settingsFilePath(), "/home/someone/.config/Brevant/Brevant.reg");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(RegistryFile, StartUpCheckPassesAndCreatesTheFolder) {
    // No value means no problem. The check may create the folder, but it must not leave a settings
    // file in it.
    EXPECT_EQ(checkSettingsLocation(dir.settingsFile()), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_directory(dir.settingsFile().parent_path()));
    EXPECT_FALSE(std::filesystem::exists(dir.settingsFile()));
}

TEST_F(RegistryFile, StartUpCheckReportsAFolderThatCannotBeCreated) {
    // A regular file holds the folder's name, so creating the folder must fail, for root as well.
    // The temporary stream is closed at the end of this statement, before the check runs.
    std::ofstream(dir.configHome() / "Brevant") << "a file where the folder belongs";
    auto problem = checkSettingsLocation(dir.settingsFile());
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find("The settings folder " + (dir.configHome() / "Brevant").string() +
                            " cannot be created"),
              std::string::npos)
        << *problem;
}

TEST_F(RegistryFile, StartUpCheckReportsAFileThatDoesNotParse) {
    dir.writeSettings("REGEDIT4\n[A]\nnonsense\n");
    auto problem = checkSettingsLocation(dir.settingsFile());
    ASSERT_TRUE(problem.has_value());
    EXPECT_NE(problem->find(dir.settingsFile().string() + ", line 3: "), std::string::npos)
        << *problem;
}

TEST_F(RegistryFile, StartUpCheckReportsAFolderThatTakesNoFiles) {
    const std::filesystem::path folder = dir.settingsFile().parent_path();
    std::filesystem::create_directories(folder);
    auto expectReported = [&] {
        auto problem = checkSettingsLocation(dir.settingsFile());
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find("cannot be written"), std::string::npos) << *problem;
    };
    if (!testing::runningAsRoot()) {
        // Mode 0500 lets the owner list and enter the folder but not create files in it.
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
        expectReported();
        ::chmod(folder.c_str(), 0700);
        return;
    }
    // Root writes into any folder, so the check runs as an ordinary user who
    // owns the folder but may not write in it. Every folder above it lets
    // that user through, so the refusal can only come from this one.
    const testing::UnprivilegedUser user = testing::unprivilegedUser();
    // 0755 lets other users pass through these two folders. The innermost one gets 0500, which
    // gives rights to its owner alone, so it must belong to the user.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(dir.configHome().c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
    const ChildResult child = testing::runAsUnprivilegedChild([&] {
        std::filesystem::path reached;
        // Builds the path up part by part from the root and tests each folder on the way, so that
        // a bar higher up is named here and not mistaken for the refusal under test.
        for (const auto& part : folder) {
            reached /= part;
            ASSERT_EQ(::access(reached.c_str(), X_OK), 0) << reached << " bars the way";
        }
        ASSERT_NE(::access(folder.c_str(), W_OK), 0);
        expectReported();
    });
    EXPECT_TRUE(child.succeeded()) << child;
}

} // namespace
} // namespace brevant
