/*
 * Checks the parameter table, the default values and the lookup by name against literals. Each
 * table row ties a name, section and kind to a pointer to a ChargeParameters member, and
 * parameterValue reads through it, so a test can visit the fields without naming them. Rows are
 * matched by index, so their order counts as well as their content.
 */
#include "charger/charge_parameters.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace brevant {
namespace {

TEST(ChargeParameters, AFreshSetIsAllZero) {
    // Declared without braces, so the zeros have to come from the type itself.
    ChargeParameters parameters;
    for (const auto& info : kChargeParameterTable) {
        EXPECT_EQ(parameterValue(parameters, info), 0.0) << info.name;
    }
}

TEST(ChargeParameters, TableListsEveryFieldOnceInCanonicalOrderWithItsSectionAndKind) {
    struct Expected {
        const char* name;
        const char* section;
        ParameterKind kind;
    };
    const Expected expected[] = {
        {"Iact", "Current", ParameterKind::Float},  {"Irap", "Current", ParameterKind::Float},
        {"Iterm", "Current", ParameterKind::Float}, {"Imax", "Current", ParameterKind::Float},
        {"Vact", "Voltage", ParameterKind::Float},  {"Vrs", "Voltage", ParameterKind::Float},
        {"Vfull", "Voltage", ParameterKind::Float}, {"Vmax", "Voltage", ParameterKind::Float},
        {"Vrech", "Voltage", ParameterKind::Float}, {"GainV", "Other", ParameterKind::Float},
        {"GainI", "Other", ParameterKind::Float},   {"Vref", "Other", ParameterKind::Float},
        {"ADCmax", "Other", ParameterKind::Int32},  {"Rsense", "Other", ParameterKind::Float},
        {"BetaI", "Other", ParameterKind::Float},   {"BetaV", "Other", ParameterKind::Float},
    };
    // The loop indexes expected by the table's size, so a mismatch must end the test before it
    // reads past the array.
    ASSERT_EQ(std::size(expected), kChargeParameterTable.size());
    for (size_t i = 0; i < kChargeParameterTable.size(); ++i) {
        EXPECT_EQ(kChargeParameterTable[i].name, expected[i].name);
        EXPECT_EQ(kChargeParameterTable[i].section, expected[i].section);
        EXPECT_EQ(kChargeParameterTable[i].kind, expected[i].kind);
    }

    // Writing a distinct value through each row reaches sixteen distinct fields.
    ChargeParameters parameters;
    // Starting at 1 keeps the markers apart from a fresh zero. If the Vrs row pointed at Vact,
    // both would read back 6, the 5 would be lost and seen would hold 15 values.
    int marker = 1;
    for (const auto& info : kChargeParameterTable) {
        if (info.kind == ParameterKind::Float) {
            parameters.*info.floatField = marker++;
        } else {
            parameters.*info.intField = marker++;
        }
    }
    std::set<double> seen;
    for (const auto& info : kChargeParameterTable) {
        seen.insert(parameterValue(parameters, info));
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(ChargeParameters, DefaultsAreTheNearestDoubles) {
    // The comparisons are exact: a default that had passed through float, such as 0.08f, would
    // fail here.
    ChargeParameters p = defaultChargeParameters();
    EXPECT_EQ(p.Iact, 0.08);
    EXPECT_EQ(p.Irap, 0.6);
    EXPECT_EQ(p.Iterm, 0.06);
    EXPECT_EQ(p.Imax, 0.72);
    EXPECT_EQ(p.Vact, 2.0);
    EXPECT_EQ(p.Vrs, 3.0);
    EXPECT_EQ(p.Vfull, 4.2);
    EXPECT_EQ(p.Vmax, 4.35);
    EXPECT_EQ(p.Vrech, 4.0);
    EXPECT_EQ(p.GainV, 1.0);
    EXPECT_EQ(p.GainI, 4.0);
    EXPECT_EQ(p.Vref, 1.3);
    EXPECT_EQ(p.ADCmax, 2047);
    EXPECT_EQ(p.Rsense, 0.33333);
    EXPECT_EQ(p.BetaI, 0.5);
    EXPECT_EQ(p.BetaV, 0.1453);
    // The stored bytes of 0.08 are 7B 14 AE 47 E1 7A B4 3F.
    unsigned char bytes[8];
    // The expected bytes run from the lowest to the highest, so this holds on a little-endian
    // machine.
    std::memcpy(bytes, &p.Iact, 8);
    const unsigned char expected[8] = {0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0xB4, 0x3F};
    EXPECT_EQ(std::memcmp(bytes, expected, 8), 0);
}

TEST(ChargeParameters, FindsAParameterWithoutRegardToCase) {
    ASSERT_NE(findParameter("adcMAX"), nullptr);
    EXPECT_EQ(findParameter("adcMAX")->name, "ADCmax");
    // Only case is forgiven. The chart title Vre_ch does not find Vrech.
    EXPECT_EQ(findParameter("Vre_ch"), nullptr);
    EXPECT_EQ(findParameter(""), nullptr);
}

} // namespace
} // namespace brevant
