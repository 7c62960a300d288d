// Stored values the edits cannot show as numbers: infinities, NaNs and
// currents whose milliamperes overflow. The load goes on, and OK keeps them.

#include "settings_dialog_fixture.h"

namespace brevant {
namespace {

using namespace settings_dialog_testing;

// A suite name of its own: each file has its own copy of the fixture class.
class SettingsDialogUnshownValueTest : public SettingsDialogTest {};

struct NonFiniteCase {
    const char* parameter;
    double stored;
    const char* shown;
};

void PrintTo(const NonFiniteCase& c, std::ostream* os) {
    *os << c.parameter << " " << c.shown;
}

class SettingsDialogNonFinite : public SettingsDialogTest,
                                public ::testing::WithParamInterface<NonFiniteCase> {};

// Showing such a value used to raise a floating-point error that ended the
// load there: the later parameters stayed zero and the next OK stored zeros.
TEST_P(SettingsDialogNonFinite, IsShownAndKeptWhileTheLoadAndOkGoOn) {
    const NonFiniteCase& c = GetParam();
    const ParameterInfo& info = *findParameter(c.parameter);
    auto same = [&](double value) {
        return std::isnan(c.stored) ? std::isnan(value) : value == c.stored;
    };
    {
        ParameterStore s = store();
        s.writeFloat(info.section, info.name, c.stored);
        s.writeFloat("Other", "Vref", 1.25);
    }
    create();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(ed(c.parameter)->text(), c.shown);
    EXPECT_TRUE(same(dialog->parameters().*info.floatField));
    EXPECT_EQ(dialog->parameters().Vref, 1.25);
    EXPECT_EQ(dialog->parameters().BetaV, 0.1453);

    dialog->onOk();
    ChargeParameters stored = readChargeParameters(store());
    EXPECT_TRUE(same(stored.*info.floatField));
    EXPECT_EQ(stored.Vref, 1.25);
    EXPECT_EQ(stored.BetaV, 0.1453);
    EXPECT_EQ(ed(c.parameter)->text(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsDialogNonFinite,
    ::testing::Values(NonFiniteCase{"Iact", std::numeric_limits<double>::quiet_NaN(), "NAN"},
                      NonFiniteCase{"Imax", -std::numeric_limits<double>::infinity(), "-INF"},
                      NonFiniteCase{"Vmax", std::numeric_limits<double>::infinity(), "INF"},
                      NonFiniteCase{"GainI", std::numeric_limits<double>::quiet_NaN(), "NAN"},
                      NonFiniteCase{"BetaI", std::numeric_limits<double>::infinity(), "INF"}));

TEST_F(SettingsDialogUnshownValueTest,
       ACurrentBeyondAnyIntegerInMilliamperesIsShownWithoutAnError) {
    {
        ParameterStore s = store();
        s.writeFloat("Current", "Imax", 3e6);      // 3,000,000,000 mA
        s.writeFloat("Current", "Iterm", 1.7e305); // 1.7E308 mA, still a double
    }
    create();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(ed("Imax")->text(), "3000000000");
    EXPECT_EQ(ed("Iterm")->text().size(), 309);
    EXPECT_TRUE(ed("Iterm")->text().startsWith("17")) << ed("Iterm")->text().toStdString();
    EXPECT_EQ(dialog->parameters().Imax, 3e6);
    EXPECT_EQ(dialog->parameters().BetaV, 0.1453);
}

std::uint64_t bits(double value) {
    return std::bit_cast<std::uint64_t>(value);
}

void loseFocus(NumericEdit* edit) {
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &event);
}

struct OverflowCase {
    const char* parameter;
    double stored; // amperes; finite, but beyond the double's range in mA
};

void PrintTo(const OverflowCase& c, std::ostream* os) {
    *os << c.parameter << " " << c.stored;
}

class SettingsDialogOverflowingCurrent : public SettingsDialogTest,
                                         public ::testing::WithParamInterface<OverflowCase> {};

// Shown in mA such a current used to read "INF", and the next OK stored an
// infinity over the finite value.
TEST_P(SettingsDialogOverflowingCurrent, IsReportedOnceAtTheLoadAndKeptBitForBitByOk) {
    const OverflowCase& c = GetParam();
    const ParameterInfo& info = *findParameter(c.parameter);
    {
        ParameterStore s = store();
        s.writeFloat(info.section, info.name, c.stored);
        s.writeFloat("Other", "Vref", 1.25);
    }
    create();
    EXPECT_EQ(errors, std::vector<std::string>{"Floating point overflow"});
    EXPECT_EQ(ed(c.parameter)->text().toStdString(), "");
    EXPECT_EQ(bits(dialog->parameters().*info.floatField), bits(c.stored));
    // The load went on past it.
    EXPECT_EQ(dialog->parameters().Vref, 1.25);
    EXPECT_EQ(ed("Vref")->text().toStdString(), local("1.25").toStdString());
    EXPECT_EQ(dialog->parameters().BetaV, 0.1453);
    EXPECT_EQ(dialog->parameters().ADCmax, 2047);

    // Neither Cancel nor leaving the edit counts as a new value.
    dialog->onCancel();
    EXPECT_EQ(ed(c.parameter)->text().toStdString(), "");
    loseFocus(ed(c.parameter));
    dialog->onOk();
    EXPECT_EQ(errors, std::vector<std::string>{"Floating point overflow"});
    ChargeParameters stored = readChargeParameters(store());
    EXPECT_EQ(bits(stored.*info.floatField), bits(c.stored));
    EXPECT_EQ(bits(dialog->parameters().*info.floatField), bits(c.stored));
    EXPECT_EQ(stored.Vref, 1.25);
    EXPECT_EQ(stored.Vmax, 4.35);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsDialogOverflowingCurrent,
                         ::testing::Values(OverflowCase{"Imax", 1e306},
                                           OverflowCase{"Iact", -1e306},
                                           OverflowCase{"Irap", std::numeric_limits<double>::max()},
                                           OverflowCase{"Iterm", 1.8e305}));

TEST_F(SettingsDialogUnshownValueTest, AValueTypedOverACurrentItsEditCouldNotShowIsStored) {
    {
        ParameterStore s = store();
        s.writeFloat("Current", "Imax", 1e306);
        s.writeFloat("Current", "Iterm", -1e306);
    }
    create();
    EXPECT_EQ(errors, std::vector<std::string>{"Floating point overflow"}); // once for both
    type("Iterm", "9");
    dialog->onCancel(); // drops what was typed into Iterm
    EXPECT_EQ(ed("Iterm")->text().toStdString(), "");
    type("Imax", "500");
    dialog->onOk();
    EXPECT_EQ(errors, std::vector<std::string>{"Floating point overflow"});
    EXPECT_EQ(ed("Imax")->text(), "500");
    EXPECT_EQ(dialog->parameters().Imax, 0.5);
    ChargeParameters stored = readChargeParameters(store());
    EXPECT_EQ(stored.Imax, 0.5);
    EXPECT_EQ(bits(stored.Iterm), bits(-1e306));
    EXPECT_EQ(ed("Iterm")->text().toStdString(), "");
}

TEST_F(SettingsDialogUnshownValueTest, ASetterGivenACurrentItCannotShowStoresItAndRaisesOverflow) {
    create();
    type("Iact", "90");
    try {
        dialog->setParameter(*findParameter("Iact"), 2e305);
        FAIL() << "no overflow raised";
    } catch (const EOverflow& e) {
        EXPECT_EQ(e.message(), "Floating point overflow");
    }
    EXPECT_EQ(dialog->parameters().Iact, 2e305);
    EXPECT_EQ(store().readFloat("Current", "Iact", 0), 2e305);
    EXPECT_EQ(ed("Iact")->text().toStdString(), "");
    dialog->onOk();
    EXPECT_EQ(bits(store().readFloat("Current", "Iact", 0)), bits(2e305));
}

} // namespace
} // namespace brevant
