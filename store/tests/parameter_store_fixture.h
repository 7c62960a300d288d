/*
 * Gives the parameter tests a common starting point: the expected text of a default settings file,
 * a load that writes each parameter back as it arrives, and a fixture that joins a temporary
 * folder, a store on the settings file in it and a parameter set not yet loaded. A test prepares
 * the file first, then calls load(), then compares the parameters and the file.
 */
#pragma once
// What the parameter store's tests share: the file a first run writes, the
// settings dialog's load without its showing, a store in a folder of its own.

#include "store/parameter_store.h"
#include "store/registry_file.h"
#include "testing/temp_folder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>

namespace brevant::parameter_store_test {

using testing::TempFolder;

inline const std::string kProduct = "HKEY_CURRENT_USER\\Software\\Brevant";

// Doubles are stored as their eight bytes, lowest first: Vfull's cd,cc,cc,cc,cc,cc,10,40 is
// 0x4010CCCCCCCCCCCD, which is 4.2. ADCmax is a dword, 0x7ff or 2047. Tests search for whole lines
// of this text, so a changed default must be changed here too.
inline const std::string kDefaultFile = "REGEDIT4\n"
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

// The dialog's load without the showing: assign, then write through.
inline void loadWritingBack(ParameterStore& store, ChargeParameters& parameters) {
    loadChargeParameters(store, [&](const ParameterInfo& info, double value) {
        // Assigned first, because writeChargeParameter() is given the parameter set and not the
        // value.
        setParameterValue(parameters, info, value);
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
        // A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_NE(at, std::string::npos) << line;
        text.replace(at, line.size(), replacement);
        dir.writeSettings(text);
    }

    // Must stay ahead of the store: members are initialised in this order, and settingsFilePath()
    // has to lead into this folder by then.
    TempFolder dir;
    ParameterStore store{settingsFilePath(), "\\Software\\Brevant"};
    ChargeParameters parameters;
};

} // namespace brevant::parameter_store_test
