#include "common/errors.h"
#include "store/parameter_store.h"
#include "store/registry_file.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <sys/stat.h>
#include <utility>

namespace brevant {
namespace {

using testing::TempFolder;

const std::string kProduct = "HKEY_CURRENT_USER\\Software\\Brevant";

const std::string kDefaultFile = "REGEDIT4\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\Brevant]\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\Brevant\\Current]\n"
                                 "\"Iact\"=hex:7b,14,ae,47,e1,7a,b4,3f\n"
                                 "\"Irap\"=hex:33,33,33,33,33,33,e3,3f\n"
                                 "\"Iterm\"=hex:b8,1e,85,eb,51,b8,ae,3f\n"
                                 "\"Imax\"=hex:0a,d7,a3,70,3d,0a,e7,3f\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\Brevant\\Voltage]\n"
                                 "\"Vact\"=hex:00,00,00,00,00,00,00,40\n"
                                 "\"Vrs\"=hex:00,00,00,00,00,00,08,40\n"
                                 "\"Vfull\"=hex:cd,cc,cc,cc,cc,cc,10,40\n"
                                 "\"Vmax\"=hex:66,66,66,66,66,66,11,40\n"
                                 "\"Vrech\"=hex:00,00,00,00,00,00,10,40\n"
                                 "\n"
                                 "[HKEY_CURRENT_USER\\Software\\Brevant\\Other]\n"
                                 "\"GainV\"=hex:00,00,00,00,00,00,f0,3f\n"
                                 "\"GainI\"=hex:00,00,00,00,00,00,10,40\n"
                                 "\"Vref\"=hex:cd,cc,cc,cc,cc,cc,f4,3f\n"
                                 "\"ADCmax\"=dword:000007ff\n"
                                 "\"Rsense\"=hex:be,a4,31,5a,47,55,d5,3f\n"
                                 "\"BetaI\"=hex:00,00,00,00,00,00,e0,3f\n"
                                 "\"BetaV\"=hex:29,ed,0d,be,30,99,c2,3f\n"
                                 "\n";

void assign(ChargeParameters& parameters, const ParameterInfo& info, double value) {
    if (info.kind == ParameterKind::Float) {
        parameters.*info.floatField = value;
    } else {
        parameters.*info.intField = static_cast<std::int32_t>(value);
    }
}

// The dialog's load without the showing: assign, then write through.
void loadWritingBack(ParameterStore& store, ChargeParameters& parameters) {
    loadChargeParameters(store, [&](const ParameterInfo& info, double value) {
        assign(parameters, info, value);
        writeChargeParameter(store, parameters, info);
    });
}

class ParameterStoreTest : public ::testing::Test {
  protected:
    void load() { loadWritingBack(store, parameters); }
    // Replaces one line of the default file.
    void storeDefaultsWith(const std::string& line, const std::string& replacement) {
        std::string text = kDefaultFile;
        auto at = text.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        text.replace(at, line.size(), replacement);
        dir.writeSettings(text);
    }

    TempFolder dir;
    ParameterStore store{settingsFilePath(), "\\Software\\Brevant"};
    ChargeParameters parameters;
};

TEST_F(ParameterStoreTest, FirstRunWritesEverySectionAndValueWithTheDefaults) {
    load();
    EXPECT_EQ(dir.readSettings(), kDefaultFile);
    ChargeParameters defaults = defaultChargeParameters();
    for (const auto& info : kChargeParameterTable) {
        EXPECT_EQ(parameterValue(parameters, info), parameterValue(defaults, info)) << info.name;
    }
}

// What a load wrote before its write-backs were gathered: every parameter
// read and written back as its own update. Also what ended the load, if
// anything did.
struct LoadResult {
    std::string file;
    std::string error;
};

LoadResult loadWithSingleWrites(const std::filesystem::path& file, const std::string& start) {
    if (!start.empty()) {
        testing::writeFile(file, start);
    }
    ParameterStore single(file, "\\Software\\Brevant");
    ChargeParameters parameters;
    LoadResult result;
    try {
        loadChargeParameters(std::as_const(single), [&](const ParameterInfo& info, double value) {
            assign(parameters, info, value);
            writeChargeParameter(single, parameters, info);
        });
    } catch (const ERegistryException& e) {
        result.error = e.message();
    }
    result.file = testing::readFile(file);
    return result;
}

const std::string kOtherKeys = "REGEDIT4\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]\n"
                               "\"COM1\"=\"/dev/serial/by-id/usb-FTDI-port0\"\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant\\Log]\n"
                               "\"Enabled\"=dword:00000001\n"
                               "\"Folder\"=\"/home/me/charges\"\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant\\Mqtt]\n"
                               "\"Url\"=\"mqtt://broker:1883/charger\"\n\n";

// The start-up's files: none yet, other keys only, some parameters stored
// (one in its own type, one as text), the product key alone, a value that
// ends the load.
class ParameterStoreGatheredLoad : public ParameterStoreTest,
                                   public ::testing::WithParamInterface<std::string> {};

TEST_P(ParameterStoreGatheredLoad, WritesTheFileTheSingleWritesWrote) {
    const std::string start = GetParam();
    const LoadResult expected =
        loadWithSingleWrites(dir.configHome() / "single" / "Brevant.reg", start);
    if (!start.empty()) {
        dir.writeSettings(start);
    }
    ParameterStore opened(settingsFilePath(), "\\Software\\Brevant");
    std::string error;
    try {
        loadWritingBack(opened, parameters);
    } catch (const ERegistryException& e) {
        error = e.message();
    }
    EXPECT_EQ(error, expected.error);
    EXPECT_EQ(dir.readSettings(), expected.file);
    if (start.empty()) {
        EXPECT_EQ(expected.file, kDefaultFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StartingFiles, ParameterStoreGatheredLoad,
    ::testing::Values("", kOtherKeys,
                      kOtherKeys + "[HKEY_CURRENT_USER\\Software\\Brevant\\Voltage]\n"
                                   "\"Vmax\"=hex:00,00,00,00,00,00,12,40\n\n"
                                   "[HKEY_CURRENT_USER\\Software\\Brevant\\Other]\n"
                                   "\"ADCmax\"=\"4095\"\n\n",
                      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant]\n\n",
                      // Ends the load at Vfull: the five before it are written.
                      kOtherKeys + "[HKEY_CURRENT_USER\\Software\\Brevant\\Voltage]\n"
                                   "\"Vfull\"=\"4.2\"\n\n"));

// Killed halfway through the first load, Brevant leaves the file as it was:
// the other keys, and no parameter yet. The next load writes them all.
TEST(ParameterStoreFirstLoad, KilledHalfwayLeavesTheFileAsItWas) {
    TempFolder dir;
    dir.writeSettings(kOtherKeys);
    const testing::ChildResult child = testing::runInChild(
        [&] {
            ParameterStore store(dir.settingsFile(), "\\Software\\Brevant");
            ChargeParameters parameters;
            int loaded = 0;
            loadChargeParameters(store, [&](const ParameterInfo& info, double value) {
                assign(parameters, info, value);
                writeChargeParameter(store, parameters, info);
                if (++loaded == 9) {
                    ::raise(SIGKILL);
                }
            });
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(child.killedBy(SIGKILL)) << child;
    EXPECT_EQ(dir.readSettings(), kOtherKeys);

    ParameterStore store(dir.settingsFile(), "\\Software\\Brevant");
    ChargeParameters parameters;
    loadWritingBack(store, parameters);
    EXPECT_EQ(dir.readSettings(),
              loadWithSingleWrites(dir.configHome() / "single" / "Brevant.reg", kOtherKeys).file);
}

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

struct BadValueCase {
    const char* replaced;
    const char* stored;
    const char* message;
};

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
    storeDefaultsWith(std::string(c.replaced) + "\n", c.stored + std::string("\n"));
    const std::string before = dir.readSettings();
    try {
        load();
        FAIL() << "loaded";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.message(), c.message);
    }
    const std::string name =
        std::string(c.replaced).substr(1, std::string(c.replaced).find('"', 1) - 1);
    bool reached = false;
    ChargeParameters defaults = defaultChargeParameters();
    for (const auto& info : kChargeParameterTable) {
        reached = reached || info.name == name;
        EXPECT_EQ(parameterValue(parameters, info), reached ? 0.0 : parameterValue(defaults, info))
            << info.name;
    }
    EXPECT_EQ(dir.readSettings(), before);
}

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
    EXPECT_NE(dir.readSettings().find(std::string(GetParam().writtenBack) + "\n"),
              std::string::npos)
        << dir.readSettings();
    EXPECT_EQ(parameters.BetaV, 0.1453); // the load went on to the end
}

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
    EXPECT_EQ(parameters.Vref, 1.237);
    EXPECT_NE(dir.readSettings().find("\"Vref\"=hex:98,6e,12,83,c0,ca,f3,3f\n"), std::string::npos);
}

TEST_F(ParameterStoreTest, AStoredInfinityOrNanIsReturnedUnchanged) {
    store.writeFloat("Other", "Vref", std::numeric_limits<double>::infinity());
    store.writeFloat("Other", "GainV", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(store.readFloat("Other", "Vref", 1.3), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(store.readFloat("Other", "GainV", 1.0)));
    EXPECT_NE(dir.readSettings().find("\"Vref\"=hex:00,00,00,00,00,00,f0,7f\n"), std::string::npos);
}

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
    ascii.replace(0, 8, "Windows Registry Editor Version 5.00");
    // Iact 0.09, names in other case, CR LF.
    ascii.replace(ascii.find("\"Iact\"=hex:7b,14,ae,47,e1,7a,b4,3f"), 34,
                  "\"IACT\"=hex:0a,d7,a3,70,3d,0a,b7,3f");
    std::string exported = "\xFF\xFE";
    for (char c : ascii) {
        if (c == '\n') {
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

TEST_F(ParameterStoreTest, ReadingTheSetWritesNothing) {
    storeDefaultsWith("\"Vact\"=hex:00,00,00,00,00,00,00,40\n", "");
    const std::string before = dir.readSettings();
    ChargeParameters read = readChargeParameters(store);
    EXPECT_EQ(read.Vact, 2.0);
    EXPECT_EQ(read.ADCmax, 2047);
    EXPECT_EQ(dir.readSettings(), before);
}

} // namespace
} // namespace brevant
