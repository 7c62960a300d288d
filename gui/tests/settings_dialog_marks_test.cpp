// The warning marks at the edits' right ends: told as the user leaves an
// edit, from what is typed, and gone once it is mended; nothing is refused.

#include "settings_dialog_fixture.h"

#include <QAction>
#include <QToolButton>

namespace brevant {
namespace {

using namespace settings_dialog_testing;

class SettingsDialogMarksTest : public SettingsDialogTest {
  protected:
    void showActive() {
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    }
    // Types into the edit and leaves it the way a user does, with Tab.
    void typeAndLeave(const char* name, const char* text) {
        ed(name)->setFocus();
        type(name, text);
        QTest::keyClick(ed(name), Qt::Key_Tab);
        ASSERT_FALSE(ed(name)->hasFocus());
    }
    // The tool tip of the edit's warning icon; empty without one. The icon
    // must stand inside the edit's right end, and the edit tell the same.
    std::string mark(const char* name) const {
        NumericEdit* edit = ed(name);
        QString tip;
        for (QToolButton* icon : edit->findChildren<QToolButton*>()) {
            if (icon->defaultAction() == nullptr || icon->defaultAction()->icon().isNull()) {
                continue;
            }
            EXPECT_TRUE(tip.isEmpty()) << name << ": one icon at most";
            EXPECT_TRUE(edit->rect().contains(icon->geometry())) << name;
            EXPECT_GT(icon->geometry().left(), edit->width() / 2) << name << ": at the right end";
            tip = icon->defaultAction()->toolTip();
        }
        EXPECT_EQ(edit->toolTip().toStdString(), tip.toStdString()) << name;
        return tip.toStdString();
    }
};

TEST_F(SettingsDialogMarksTest, LeavingAnEditWithAZeroDivisorMarksItUntilItIsMended) {
    create();
    showActive();
    EXPECT_EQ(mark("GainV"), "");
    ed("GainV")->setFocus();
    type("GainV", "0");
    EXPECT_EQ(mark("GainV"), "") << "told as the edit is left, not at every key";
    QTest::keyClick(ed("GainV"), Qt::Key_Tab);
    EXPECT_EQ(mark("GainV"),
              "GainV is 0, so every frame will fail: Floating point division by zero");
    EXPECT_EQ(mark("GainI"), "");

    typeAndLeave("GainV", "1.5");
    EXPECT_EQ(mark("GainV"), "");

    // Still stored as typed, without a word.
    typeAndLeave("Vfull", "0");
    EXPECT_NE(mark("Vfull").find(
                  "Vfull is 0, so every StartFrame will fail: Floating point division by zero"),
              std::string::npos);
    QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(readChargeParameters(store()).Vfull, 0.0);
}

TEST_F(SettingsDialogMarksTest, ABrokenOrderMarksBothEditsAndMendingEitherClearsBoth) {
    create();
    showActive();
    // 700 mA against a rapid charge of 600 mA: the milliamperes are compared
    // as the amperes they stand for.
    typeAndLeave("Iact", "700");
    const std::string iactAboveIrap =
        "Iact is above Irap: the activation charge will not be gentler than the rapid charge";
    EXPECT_EQ(mark("Iact"), iactAboveIrap);
    EXPECT_EQ(mark("Irap"), iactAboveIrap);
    EXPECT_EQ(mark("Iterm"), "");

    typeAndLeave("Vfull", "12.5");
    const std::string vfullAboveVmax = "Vfull is above Vmax: the charger will stop on over-voltage";
    EXPECT_EQ(mark("Vfull"), vfullAboveVmax);
    EXPECT_EQ(mark("Vmax"), vfullAboveVmax);
    // Too long for the room beside the icon, the number shows its leading
    // digits: from its start, not "2.50" nor "1" at the right end.
    EXPECT_EQ(ed("Vfull")->text(), local("12.50"));
    EXPECT_EQ(ed("Vfull")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(ed("Vfull")->cursorPosition(), 0);
    EXPECT_EQ(mark("Iact"), iactAboveIrap) << "a mark stays until its value is mended";

    // Mended at the other end of each relation.
    typeAndLeave("Irap", "710");
    typeAndLeave("Vmax", "13");
    for (const char* name : kEditsTopToBottom) {
        EXPECT_EQ(mark(name), "") << name;
        EXPECT_EQ(ed(name)->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight) << name;
    }
}

TEST_F(SettingsDialogMarksTest, AStoredValueIsMarkedFromTheStartAndCancelTakesTypedOnesBack) {
    store().writeInteger("Other", "ADCmax", 0);
    create();
    EXPECT_EQ(mark("ADCmax"),
              "ADCmax is 0, so every frame will fail: Floating point division by zero");
    showActive();
    typeAndLeave("Vref", "0");
    EXPECT_EQ(mark("Vref"),
              "Vref is 0, so every frame will fail: Invalid floating point operation");
    QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    EXPECT_EQ(mark("Vref"), "");
    EXPECT_NE(mark("ADCmax"), "");
}

} // namespace
} // namespace brevant
