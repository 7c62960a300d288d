/*
 * Tests how the charge parameters are loaded from the settings file, written back to it and kept
 * there when something is wrong. Many tests start from the default file with one line exchanged,
 * run the load, and then compare both the parameters in memory and the text left on disk. Others
 * call the store directly, with an unreadable file, a second store or a folder that refuses
 * writes. Cases that could block or that need another user's rights run in a child process, whose
 * result the parent checks.
 */
#include "common/errors.h"
#include "parameter_store_fixture.h"
#include "store/parameter_store.h"
#include "store/registry_file.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace {

using testing::TempFolder;
using namespace parameter_store_test;

// Starts without a settings file, so the load has to take the defaults and create the file from
// them. Both sides are compared, since a right file does not prove that the parameters in memory
// were set.
TEST_F(ParameterStoreTest, FirstRunWritesEverySectionAndValueWithTheDefaults) {
    load();
    EXPECT_EQ(dir.readSettings(), kDefaultFile);
    ChargeParameters defaults = defaultChargeParameters();
    for (const auto& info : kChargeParameterTable) {
        EXPECT_EQ(parameterValue(parameters, info), parameterValue(defaults, info)) << info.name;
    }
}

// Exchanging the Vfull line for nothing deletes it. The load must then supply 4.2 for Vfull alone
// and add its line again, while the changed Vact is still read from the file.
TEST_F(ParameterStoreTest, ADeletedValueAloneTakesItsDefaultAndIsWrittenAgain) {
    std::string text = kDefaultFile;
    storeDefaultsWith("\"Vfull\"=hex:cd,cc,cc,cc,cc,cc,10,40\n", "");
    updateRegistryFile(dir.settingsFile(), [](RegistryDocument& doc) {
        // 5.0 in Vact shows that the stored values are the ones read.
        doc.setValue(kProduct + "\\Voltage",
                     RegistryValue::makeBinary("Vact", {0, 0, 0, 0, 0, 0, 0x14, 0x40}));
    });
    load();
    EXPECT_EQ(parameters.Vfull, 4.2);
    EXPECT_EQ(parameters.Vact, 5.0);
    EXPECT_NE(dir.readSettings().find("\"Vfull\"=hex:cd,cc,cc,cc,cc,cc,10,40\n"),
              std::string::npos);
}

// One faulty line: the default line it takes the place of, the line stored instead, and the exact
// message that must end the load. The default line also supplies the parameter's name, so it has
// to begin with the quoted name.
struct BadValueCase {
    const char* replaced;
    const char* stored;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and shows the stored line as the parameter of
// a failed case, instead of the raw bytes of the struct.
void PrintTo(const BadValueCase& c, std::ostream* os) {
    *os << c.stored;
}

class ParameterStoreBadValue : public ParameterStoreTest,
                               public ::testing::WithParamInterface<BadValueCase> {};

// A faulty value ends the load at its parameter: the ones before are loaded
// and written back, it and the ones after stay zero, and the faulty value
// stays as it is.
TEST_P(ParameterStoreBadValue, EndsTheLoadThereWithItsMessage) {
    const BadValueCase& c = GetParam();
    // Both lines get their line break here, so that whole lines are exchanged and the case table
    // can do without it.
    storeDefaultsWith(std::string(c.replaced) + "\n", c.stored + std::string("\n"));
    const std::string before = dir.readSettings();
    try {
        load();
        // FAIL returns from the test at once, so the checks below run only after the load has
        // thrown.
        FAIL() << "loaded";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.message(), c.message);
    }
    // Takes the name from between the first two quotes. In "Iact"=hex:... the second quote is at
    // index 5, so 4 characters are taken from index 1.
    const std::string name =
        std::string(c.replaced).substr(1, std::string(c.replaced).find('"', 1) - 1);
    bool reached = false;
    ChargeParameters defaults = defaultChargeParameters();
    for (const auto& info : kChargeParameterTable) {
        // Stays true once the name is met, so this parameter and those behind it in the table are
        // expected to be zero. This relies on the load following the order of the table.
        reached = reached || info.name == name;
        EXPECT_EQ(parameterValue(parameters, info), reached ? 0.0 : parameterValue(defaults, info))
            << info.name;
    }
    // The parameters before the fault were written back with the bytes they already had, so even a
    // partial load leaves the text unchanged.
    EXPECT_EQ(dir.readSettings(), before);
}

// Size decides between the two messages. Data that fits the buffer but has the wrong type or
// length is an invalid type: "0.08000" takes 7 characters and a zero, 8 bytes in all. Data that
// does not fit cannot be fetched: "0.080000" takes 9 bytes, and Vref is given 12. ADCmax has a
// smaller buffer, so 4 bytes of binary give the first message and 8 bytes of hex(b) the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterStoreBadValue,
    ::testing::Values(
        // A text of up to 8 bytes, its terminating zero counted, fits the buffer.
        BadValueCase{"\"Iact\"=hex:7b,14,ae,47,e1,7a,b4,3f", "\"Iact\"=\"0.08000\"",
                     "Invalid data type for 'Iact'"},
        BadValueCase{"\"Iact\"=hex:7b,14,ae,47,e1,7a,b4,3f", "\"Iact\"=\"0.080000\"",
                     "Failed to get data for 'Iact'"},
        BadValueCase{"\"Vmax\"=hex:66,66,66,66,66,66,11,40", "\"Vmax\"=hex:66,66,11,40",
                     "Invalid data type for 'Vmax'"},
        BadValueCase{"\"Vref\"=hex:cd,cc,cc,cc,cc,cc,f4,3f",
                     "\"Vref\"=hex:cd,cc,cc,cc,cc,cc,f4,3f,00,00,00,00",
                     "Failed to get data for 'Vref'"},
        BadValueCase{"\"GainI\"=hex:00,00,00,00,00,00,10,40", "\"GainI\"=dword:00000004",
                     "Invalid data type for 'GainI'"},
        BadValueCase{"\"ADCmax\"=dword:000007ff", "\"ADCmax\"=hex:ff,07,00,00",
                     "Invalid data type for 'ADCmax'"},
        BadValueCase{"\"ADCmax\"=dword:000007ff", "\"ADCmax\"=hex(b):ff,07,00,00,00,00,00,00",
                     "Failed to get data for 'ADCmax'"}));

// An ADCmax line as stored, the number the load must make of it, and the line that must be in the
// file afterwards. The last two can differ in form from the first, as when hexadecimal text comes
// back as decimal.
struct AdcTextCase {
    const char* stored;
    std::int32_t loaded;
    const char* writtenBack;
};

void PrintTo(const AdcTextCase& c, std::ostream* os) {
    *os << c.stored;
}

class ParameterStoreAdcMax : public ParameterStoreTest,
                             public ::testing::WithParamInterface<AdcTextCase> {};

TEST_P(ParameterStoreAdcMax, LoadsAndWritesBackInItsStoredType) {
    storeDefaultsWith("\"ADCmax\"=dword:000007ff\n", std::string(GetParam().stored) + "\n");
    load();
    EXPECT_EQ(parameters.ADCmax, GetParam().loaded);
    // The added line break makes the match reach the end of the line, so a longer value that
    // merely begins like the expected one does not pass.
    EXPECT_NE(dir.readSettings().find(std::string(GetParam().writtenBack) + "\n"),
              std::string::npos)
        << dir.readSettings();
    EXPECT_EQ(parameters.BetaV, 0.1453); // the load went on to the end
}

// Text that is no number, or does not fit 32 bits, gives the default 2047 and is written back as
// that. Eight hexadecimal digits are taken as a bit pattern, so $FFFFFFFF is -1, while the nine of
// $100000000 are refused. One sign may stand before the prefix: -$10 is -16, but +-5 is no number.
// The smallest value is spelled -2147483647 - 1 because 2147483648 does not fit an int. In the
// hex(1) cases, 24,00,37,00,46,00,46,00 is the text $7FF. A dword stays a dword on writing back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterStoreAdcMax,
    ::testing::Values(
        AdcTextCase{"\"ADCmax\"=\"2047\"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\"-5\"", -5, "\"ADCmax\"=\"-5\""},
        AdcTextCase{"\"ADCmax\"=\"abc\"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\"\"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\"99999999999\"", 2047, "\"ADCmax\"=\"2047\""},
        // The platform's integer conversion also reads hexadecimal.
        AdcTextCase{"\"ADCmax\"=\"$7FF\"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\" 0x7ff \"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\"0XFFF\"", 4095, "\"ADCmax\"=\"4095\""},
        AdcTextCase{"\"ADCmax\"=\"-$10\"", -16, "\"ADCmax\"=\"-16\""},
        AdcTextCase{"\"ADCmax\"=\"+0x10\"", 16, "\"ADCmax\"=\"16\""},
        AdcTextCase{"\"ADCmax\"=\"$FFFFFFFF\"", -1, "\"ADCmax\"=\"-1\""},
        AdcTextCase{"\"ADCmax\"=\"-2147483648\"", -2147483647 - 1, "\"ADCmax\"=\"-2147483648\""},
        AdcTextCase{"\"ADCmax\"=\"$\"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\"0x\"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\"$7FG\"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\"$100000000\"", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=\"+-5\"", 2047, "\"ADCmax\"=\"2047\""},
        // A text as a Unicode export writes it: UTF-16LE in hex(1):,
        // with or without its terminating zero. The first is written back as
        // the same text, so the file is left as it is.
        AdcTextCase{"\"ADCmax\"=hex(1):32,00,30,00,34,00,37,00,00,00", 2047,
                    "\"ADCmax\"=hex(1):32,00,30,00,34,00,37,00,00,00"},
        AdcTextCase{"\"ADCmax\"=hex(1):24,00,37,00,46,00,46,00,00,00", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=hex(1):34,00,30,00,39,00,35,00", 4095, "\"ADCmax\"=\"4095\""},
        AdcTextCase{"\"ADCmax\"=hex(1):61,00,00,00", 2047, "\"ADCmax\"=\"2047\""},
        AdcTextCase{"\"ADCmax\"=dword:00000000", 0, "\"ADCmax\"=dword:00000000"},
        AdcTextCase{"\"ADCmax\"=dword:ffffffff", -1, "\"ADCmax\"=dword:ffffffff"}));

TEST_F(ParameterStoreTest, AFloatWithMoreDecimalsThanShownIsWrittenBackUnchanged) {
    // 1.237
    storeDefaultsWith("\"Vref\"=hex:cd,cc,cc,cc,cc,cc,f4,3f",
                      "\"Vref\"=hex:98,6e,12,83,c0,ca,f3,3f");
    load();
    // Compared exactly, not within a tolerance: the 8 bytes are the double itself, least
    // significant first, and a load that rounded the value would change the file merely by being
    // run.
    EXPECT_EQ(parameters.Vref, 1.237);
    EXPECT_NE(dir.readSettings().find("\"Vref\"=hex:98,6e,12,83,c0,ca,f3,3f\n"), std::string::npos);
}

// The fallbacks 1.3 and 1.0 differ from what is stored, so a store that took such values for
// missing ones would be noticed. NaN is unequal even to itself, which is why it is tested with
// isnan.
TEST_F(ParameterStoreTest, AStoredInfinityOrNanIsReturnedUnchanged) {
    store.writeFloat("Other", "Vref", std::numeric_limits<double>::infinity());
    store.writeFloat("Other", "GainV", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(store.readFloat("Other", "Vref", 1.3), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(store.readFloat("Other", "GainV", 1.0)));
    EXPECT_NE(dir.readSettings().find("\"Vref\"=hex:00,00,00,00,00,00,f0,7f\n"), std::string::npos);
}

// Covers a key the load does not touch and an unknown value inside a key it does write to. "Mine"
// is declared hex(b) but holds just two bytes, and must come back with those two. Finding BetaV
// shows that the load did write into the same key.
TEST_F(ParameterStoreTest, ValuesAndKeysBrevantDoesNotKnowAreKept) {
    dir.writeSettings(
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]\n\"COM3\"=\"/dev/ttyUSB0\"\n\n"
        "[HKEY_CURRENT_USER\\Software\\Brevant\\Other]\n\"Mine\"=hex(b):01,02\n\n");
    load();
    RegistryDocument doc = readRegistryFile(dir.settingsFile());
    EXPECT_EQ(doc.findValue(kProduct + "\\Ports", "COM3")->text, "/dev/ttyUSB0");
    EXPECT_EQ(doc.findValue(kProduct + "\\Other", "Mine")->bytes,
              (std::vector<std::uint8_t>{1, 2}));
    EXPECT_NE(doc.findValue(kProduct + "\\Other", "BetaV"), nullptr);
}

// One bad line makes the whole file unreadable, although the lines before it are good. The
// fallbacks 0.5 and 7 differ from the stored 0.08 and 2047, so they prove that nothing was taken
// from the file. Writes must throw, since a file built from an empty document would replace what
// the user has.
TEST_F(ParameterStoreTest, AFileThatDoesNotParseGivesDefaultsAndRefusesWrites) {
    const std::string broken = kDefaultFile + "this line is no registry syntax\n";
    dir.writeSettings(broken);
    EXPECT_EQ(store.readFloat("Current", "Iact", 0.5), 0.5);
    EXPECT_EQ(store.readInteger("Other", "ADCmax", 7), 7);
    try {
        store.writeFloat("Current", "Iact", 0.09);
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.message(), "Failed to set data for 'Iact'");
    }
    EXPECT_THROW(store.writeInteger("Other", "ADCmax", 1), ERegistryException);
    EXPECT_EQ(dir.readSettings(), broken);
}

// Vref is stored as 1.25 rather than its default 1.3, so reading 1.25 shows that the file was
// parsed and not given up for the defaults. The later write of 1.5 must also carry the carriage
// return in "Note" through a full rewrite of the file.
TEST_F(ParameterStoreTest, ATextWithACarriageReturnElsewhereStopsNeitherTheLoadNorTheWrites) {
    // One odd character from a UTF-16 export under a key Brevant does not use.
    storeDefaultsWith("\"Vref\"=hex:cd,cc,cc,cc,cc,cc,f4,3f",
                      "\"Vref\"=hex:00,00,00,00,00,00,f4,3f");
    dir.writeSettings(dir.readSettings() + "[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]\n"
                                           "\"Note\"=\"a\rb\"\n\n");
    ParameterStore opened(settingsFilePath(), "\\Software\\Brevant"); // raises nothing
    load();
    EXPECT_EQ(parameters.Vref, 1.25);
    EXPECT_EQ(parameters.BetaV, 0.1453);
    opened.writeFloat("Other", "Vref", 1.5);
    RegistryDocument doc = readRegistryFile(dir.settingsFile());
    EXPECT_EQ(doc.findValue(kProduct + "\\Other", "Vref")->bytes,
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0xf8, 0x3f}));
    EXPECT_EQ(doc.findValue(kProduct + "\\Ports", "Note")->text, "a\rb");
}

// Opening a FIFO for reading normally waits for a writer, and none comes here. The store therefore
// runs in a child with a limit of ten seconds, so that a blocking open fails this test instead of
// hanging the whole run.
TEST(ParameterStore, AFifoInThePlaceOfTheFileGivesDefaultsAndFailedWrites) {
    TempFolder dir;
    std::filesystem::create_directories(dir.settingsFile().parent_path());
    ASSERT_EQ(::mkfifo(dir.settingsFile().c_str(), 0600), 0);
    const testing::ChildResult child = testing::runInChild(
        [&] {
            ParameterStore store(dir.settingsFile(), "\\Software\\Brevant"); // used to block here
            EXPECT_EQ(store.readFloat("Current", "Iact", 0.5), 0.5);
            try {
                store.writeFloat("Current", "Iact", 0.09);
                ADD_FAILURE() << "the write did not fail";
            } catch (const ERegistryException& e) {
                EXPECT_EQ(e.message(), "Failed to set data for 'Iact'");
            }
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(child.succeeded()) << child;
}

TEST_F(ParameterStoreTest, ReadsTheKeyExportedByWindowsRegistryEditor) {
    std::string ascii = kDefaultFile;
    // The first 8 characters are the length of REGEDIT4, the header that the version 5 one takes
    // the place of.
    ascii.replace(0, 8, "Windows Registry Editor Version 5.00");
    // Iact 0.09, names in other case, CR LF.
    ascii.replace(ascii.find("\"Iact\"=hex:7b,14,ae,47,e1,7a,b4,3f"), 34,
                  "\"IACT\"=hex:0a,d7,a3,70,3d,0a,b7,3f");
    // FF FE is the byte order mark of UTF-16LE. Adding a zero byte after each character is a full
    // encoding only because the text is plain ASCII.
    std::string exported = "\xFF\xFE";
    for (char c : ascii) {
        if (c == '\n') {
            // The length is given because the literal holds a zero byte, at which the string would
            // otherwise end. A line break thus becomes 0D 00 0A 00.
            exported += std::string("\r\0", 2);
        }
        exported += c;
        exported += '\0';
    }
    dir.writeSettings(exported);
    load();
    EXPECT_EQ(parameters.Iact, 0.09);
    EXPECT_EQ(parameters.ADCmax, 2047);
    EXPECT_EQ(parameters.BetaV, 0.1453);
}

// Both stores are open before the first write, so each later write meets a file the other store
// has changed. A store that wrote from a copy made when it was opened would drop the other's
// values. The reads fall back to 0, which none of the written values is, and one uses other letter
// case for section and name.
TEST_F(ParameterStoreTest, TwoStoresWritingInTurnLoseNothing) {
    ParameterStore other(settingsFilePath(), "\\Software\\Brevant");
    store.writeFloat("Current", "Iact", 0.1);
    other.writeFloat("Current", "Irap", 0.2);
    store.writeInteger("Other", "ADCmax", 4095);
    other.writeFloat("Voltage", "Vmax", 4.4);
    for (const ParameterStore* s : {&store, &other}) {
        EXPECT_EQ(s->readFloat("Current", "Iact", 0), 0.1);
        EXPECT_EQ(s->readFloat("current", "IRAP", 0), 0.2);
        EXPECT_EQ(s->readInteger("Other", "ADCmax", 0), 4095);
        EXPECT_EQ(s->readFloat("Voltage", "Vmax", 0), 4.4);
    }
}

// Vact is missing from the file, so its 2.0 comes from the defaults. Unlike the load, this way of
// reading must not add the missing line.
TEST_F(ParameterStoreTest, ReadingTheSetWritesNothing) {
    storeDefaultsWith("\"Vact\"=hex:00,00,00,00,00,00,00,40\n", "");
    const std::string before = dir.readSettings();
    ChargeParameters read = readChargeParameters(store);
    EXPECT_EQ(read.Vact, 2.0);
    EXPECT_EQ(read.ADCmax, 2047);
    EXPECT_EQ(dir.readSettings(), before);
}

// What the system refuses the settings write with.
enum class Obstacle {
    ReadOnlyFolder,   // the folder takes no new file: EACCES
    FileForTheFolder, // a file where the settings folder should be: ENOTDIR
};

struct RefusedWriteCase {
    const char* what;
    Obstacle obstacle;
    bool gathered; // the load's gathered writes rather than a single one
};

void PrintTo(const RefusedWriteCase& c, std::ostream* os) {
    *os << c.what;
}

class ParameterStoreRefusedWrite : public ::testing::TestWithParam<RefusedWriteCase> {};

// Sets up a folder that refuses the write, tries it in a child, and expects the message to name
// the value and end with the system's text for the error. Whatever stood in the way must be
// unchanged afterwards.
TEST_P(ParameterStoreRefusedWrite, NamesTheValueAndTheSystemsReason) {
    const RefusedWriteCase& c = GetParam();
    TempFolder dir;
    const std::filesystem::path folder = dir.settingsFile().parent_path();
    int error = 0;
    if (c.obstacle == Obstacle::ReadOnlyFolder) {
        error = EACCES;
        // Has to come before the folder is made read-only, after which an ordinary user could not
        // create the file.
        dir.writeSettings(kDefaultFile);
        // Root writes into any folder: the write runs as an ordinary user who
        // owns the folder, may read the file, and may not add files.
        if (testing::runningAsRoot()) {
            const testing::UnprivilegedUser user = testing::unprivilegedUser();
            // Lets the other user pass through the temporary folder to reach the settings folder
            // inside it.
            ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    } else {
        error = ENOTDIR;
        // With a plain file at the folder's path, any path below it fails with ENOTDIR, for root
        // as well.
        testing::writeFile(folder, "");
    }
    const std::string before =
        testing::readFile(c.obstacle == Obstacle::ReadOnlyFolder ? dir.settingsFile() : folder);
    // The store is made inside the child, so that opening, reading and writing all happen with the
    // child's rights. Of the two gathered values the message must name Iact, the first one
    // written.
    auto check = [&] {
        ParameterStore store(dir.settingsFile(), "\\Software\\Brevant");
        try {
            if (c.gathered) {
                store.gatherWrites();
                store.writeFloat("Current", "Iact", 0.09);
                store.writeFloat("Current", "Irap", 0.5);
                store.writeGathered();
            } else {
                store.writeFloat("Current", "Iact", 0.09);
            }
            ADD_FAILURE() << "the write did not fail";
        } catch (const ERegistryException& e) {
            EXPECT_EQ(e.message(),
                      std::string("Failed to set data for 'Iact': ") + std::strerror(error));
        }
    };
    // Permission bits do not hold root back, so only the read-only case under root needs the
    // switch of user.
    const testing::ChildResult child =
        c.obstacle == Obstacle::ReadOnlyFolder && testing::runningAsRoot()
            ? testing::runAsUnprivilegedChild(check)
            : testing::runInChild(check);
    // A failed check in the child does not count in this process by itself; it is seen through the
    // child's result.
    EXPECT_TRUE(child.succeeded()) << child;
    EXPECT_EQ(
        testing::readFile(c.obstacle == Obstacle::ReadOnlyFolder ? dir.settingsFile() : folder),
        before);
}

// Pairs both obstacles with both ways of writing, as a single write and a gathered one must report
// the same message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterStoreRefusedWrite,
    ::testing::Values(
        RefusedWriteCase{"one write, read-only folder", Obstacle::ReadOnlyFolder, false},
        RefusedWriteCase{"gathered writes, read-only folder", Obstacle::ReadOnlyFolder, true},
        RefusedWriteCase{"one write, a file for the folder", Obstacle::FileForTheFolder, false},
        RefusedWriteCase{"gathered writes, a file for the folder", Obstacle::FileForTheFolder,
                         true}));

} // namespace
} // namespace brevant
