/*
 * Drives the dialog through loading, typing and its ways of ending, and compares three places that
 * can differ: the texts in the edits, the values held in parameters() and the settings file.
 * Stored values a test needs are written before create(), because the dialog loads while it is
 * constructed. Currents are held and stored in amperes but shown in milliamperes. A click on OK
 * passes its errors to the fixture's callback, while a direct onOk() or setParameter() throws them
 * to the test.
 */
#include "settings_dialog_fixture.h"

namespace brevant {
namespace {

using namespace settings_dialog_testing;

TEST_F(SettingsDialogTest, FirstShowingAfterAnEmptyStoreShowsTheDefaults) {
    create();
    const char* shown[] = {"80",   "600",  "60",   "720",  "2.00", "3.00",    "4.20",    "4.35",
                           "4.00", "1.00", "4.00", "1.30", "2047", "0.33333", "0.14530", "0.50000"};
    // The texts pair with kEditsTopToBottom by index, so a new edit needs an entry at the same
    // place in both arrays. The fourth, Imax, is held as 0.72 and shown as 720.
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        EXPECT_EQ(ed(kEditsTopToBottom[i])->text(), local(shown[i])) << kEditsTopToBottom[i];
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(dialog->settingsLocationProblem(), std::nullopt);
    EXPECT_EQ(readChargeParameters(store()).BetaV, 0.1453);
    EXPECT_EQ(dialog->parameters().Imax, 0.72);
}

TEST_F(SettingsDialogTest, ControlsStandWhereTheLayoutPutsThem) {
    create();
    // The expected positions are pixels at 96 dpi, and each number is scaled and rounded by
    // itself: at 120 dpi the factor is 1.25, so a left of 232 becomes 290 and a width of 57
    // becomes 71.
    const double scale = dialog->screen()->logicalDotsPerInch() / 96.0;
    auto at = [scale](int l, int t, int w, int h) {
        return QRect(qRound(l * scale), qRound(t * scale), qRound(w * scale), qRound(h * scale));
    };
    EXPECT_EQ(dialog->objectName(), "fm_Settings");
    EXPECT_EQ(dialog->windowTitle(), "Settings");
    EXPECT_EQ(dialog->currentGroup->title(), "Charge Current Settings");
    EXPECT_EQ(dialog->voltageGroup->title(), "Batery Voltage Settings");
    EXPECT_EQ(dialog->otherGroup->geometry(), at(8, 279, 337, 188));
    EXPECT_EQ(dialog->otherGroup->title(), "Other hardware dependent settings");
    EXPECT_EQ(ed("BetaV")->geometry(), at(232, 136, 57, 21));
    EXPECT_EQ(ed("BetaV")->parentWidget(), dialog->otherGroup);
    EXPECT_EQ(ed("Rsense")->decimals(), 5);
    EXPECT_EQ(ed("Imax")->decimals(), 0);
    auto* label = dialog->findChild<QLabel*>("lbl_Imax");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Emergency charge stor current, Imax");
    // Just the corner is compared, so the zero width and height passed to at() play no part.
    EXPECT_EQ(label->pos(), at(8, 97, 0, 0).topLeft());
    EXPECT_EQ(dialog->findChild<QLabel*>("unit_Rsense")->text(), "Ohm");
    EXPECT_EQ(dialog->findChild<QLabel*>("unit_GainV"), nullptr);
    EXPECT_EQ(dialog->okButton->geometry(), at(176, 476, 79, 25));
    EXPECT_EQ(dialog->cancelButton->geometry(), at(264, 476, 80, 25));
    EXPECT_TRUE(dialog->okButton->isDefault());
    EXPECT_EQ(dialog->okButton->text(), "OK");
    EXPECT_EQ(dialog->cancelButton->text(), "Cancel");

    // Focus order: the edits top to bottom, then OK, then Cancel.
    QWidget* w = ed("Iact");
    // Each pass checks one edit and then moves to the next widget that takes focus, skipping those
    // with NoFocus. After the last edit, w therefore stands on whatever follows the edits.
    for (const char* name : kEditsTopToBottom) {
        EXPECT_EQ(w, ed(name)) << name;
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus) {
            w = w->nextInFocusChain();
        }
    }
    EXPECT_EQ(w, dialog->okButton);
}

TEST_F(SettingsDialogTest, OkStoresATypedCurrentInAmperes) {
    create();
    dialog->show();
    type("Iact", "75");
    QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->parameters().Iact, 0.075);
    EXPECT_EQ(store().readFloat("Current", "Iact", 0), 0.075);
}

TEST_F(SettingsDialogTest, ValuesEndUpAsTheEditsShowThem) {
    // 0.0625 A and 1.237 V, more precise than the edits show.
    {
        ParameterStore s = store();
        s.writeFloat("Current", "Iact", 0.0625);
        s.writeFloat("Other", "Vref", 1.237);
    }
    create();
    EXPECT_EQ(ed("Iact")->text(), "62"); // the half goes to the even integer
    EXPECT_EQ(ed("Vref")->text(), local("1.24"));
    // Loading rounds the text but not the held value. OK reads the texts back, so 62 mA is stored
    // as 0.062 A and 1.24 replaces 1.237.
    EXPECT_EQ(dialog->parameters().Vref, 1.237);
    dialog->onOk();
    EXPECT_EQ(store().readFloat("Current", "Iact", 0), 0.062);
    EXPECT_EQ(store().readFloat("Other", "Vref", 0), 1.24);
}

TEST_F(SettingsDialogTest, OkWithoutAnyChangeWritesAllSixteenValuesAgain) {
    create();
    // With the file gone, the values counted below can come only from this OK, which shows that it
    // writes unchanged parameters too.
    std::filesystem::remove(folder.settingsFile());
    dialog->onOk();
    RegistryDocument doc = readRegistryFile(folder.settingsFile());
    int values = 0;
    for (const auto& key : doc.keys()) {
        values += static_cast<int>(key.values.size());
    }
    EXPECT_EQ(values, 16);
    EXPECT_EQ(readChargeParameters(store()).Vmax, 4.35);
}

TEST_F(SettingsDialogTest, ZeroAndNegativeValuesAreStoredUnchanged) {
    create();
    type("GainV", "0");
    type("Vact", "2");
    // The minus is pressed after the 2 and still ends up in front of it: the edit takes the key as
    // a change of sign, giving -2.
    QTest::keyClick(ed("Vact"), Qt::Key_Minus);
    type("ADCmax", "0");
    dialog->onOk();
    ChargeParameters stored = readChargeParameters(store());
    EXPECT_EQ(stored.GainV, 0.0);
    EXPECT_EQ(stored.Vact, -2.0);
    EXPECT_EQ(stored.ADCmax, 0);
    EXPECT_EQ(ed("Vact")->text(), local("-2.00"));
}

TEST_F(SettingsDialogTest, CancelShowsTheHeldValuesAgainAndStoresNothing) {
    create();
    dialog->show();
    // The whole file text is compared, so even a rewrite that changed only its layout would be
    // noticed.
    const std::string before = folder.readSettings();
    type("Irap", "123");
    type("Vfull", "9");
    type("BetaI", "0.7");
    QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(ed("Irap")->text(), "600");
    EXPECT_EQ(ed("Vfull")->text(), local("4.20"));
    EXPECT_EQ(ed("BetaI")->text(), local("0.50000"));
    EXPECT_EQ(folder.readSettings(), before);
}

TEST_F(SettingsDialogTest, EscIsCancelAndEnterIsOkInAModalShowing) {
    create();
    // exec() blocks until the dialog closes, so the keys are queued beforehand and sent from
    // inside its event loop. They go to the edit, not to the dialog, so the edit has to let Escape
    // and Return through.
    QTimer::singleShot(0, dialog.get(), [&] {
        type("Irap", "1");
        QTest::keyClick(ed("Irap"), Qt::Key_Escape);
    });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_EQ(ed("Irap")->text(), "600");

    QTimer::singleShot(0, dialog.get(), [&] {
        type("Irap", "500");
        QTest::keyClick(ed("Irap"), Qt::Key_Return);
    });
    EXPECT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(store().readFloat("Current", "Irap", 0), 0.5);
}

TEST_F(SettingsDialogTest, ClosingByTheTitleBarStoresNothingAndKeepsTheTypedTexts) {
    create();
    dialog->show();
    const std::string before = folder.readSettings();
    type("Vmax", "4.5");
    dialog->close();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(folder.readSettings(), before);
    EXPECT_EQ(dialog->parameters().Vmax, 4.35);

    dialog->show();
    // Unlike Cancel, closing does not refill the edits, and neither does showing again: the text
    // is still the typed 4.5, not 4.35 or 4.50, and the OK that follows stores it.
    EXPECT_EQ(ed("Vmax")->text(), local("4.5"));
    QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    EXPECT_EQ(store().readFloat("Voltage", "Vmax", 0), 4.5);
}

TEST_F(SettingsDialogTest, KeepsItsPlaceBetweenShowings) {
    create();
    dialog->show();
    dialog->move(100, 120);
    // The position is read back after the move, because a window system need not put the window at
    // exactly the point asked for.
    const QPoint place = dialog->pos();
    QTest::mouseClick(dialog->cancelButton, Qt::LeftButton);
    dialog->show();
    EXPECT_EQ(dialog->pos(), place);
}

TEST_F(SettingsDialogTest, ABadTextEndsOkThereAndTheDialogClosesAllTheSame) {
    create();
    dialog->show();
    type("Iact", "90");
    type("Vmax", "1E"); // not a number
    type("BetaV", "0.2");
    QTest::mouseClick(dialog->okButton, Qt::LeftButton);
    // OK takes the parameters in order and stops at the first text it cannot convert. The ASSERT
    // ends the test on a wrong count, before errors[0] could be read from an empty list.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "'" + local("1E").toStdString() + "' is not a valid floating point value");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_FALSE(dialog->isVisible());
    // Stored up to the parameter before it; it and the later ones kept.
    ChargeParameters stored = readChargeParameters(store());
    EXPECT_EQ(stored.Iact, 0.09);
    EXPECT_EQ(stored.Vmax, 4.35);
    EXPECT_EQ(stored.BetaV, 0.1453);
    EXPECT_EQ(dialog->parameters().Vmax, 4.35);
    EXPECT_EQ(dialog->parameters().BetaV, 0.1453);
}

TEST_F(SettingsDialogTest, AFailedWriteInOkIsReportedWithTheStoresMessage) {
    create();
    type("Iact", "075");
    // The added line makes the file unparsable after the dialog has loaded it, so the failure
    // appears at the first write of OK, that of Iact.
    folder.writeSettings(folder.readSettings() + "no registry syntax\n");
    try {
        dialog->onOk();
        FAIL();
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.message(), "Failed to set data for 'Iact'");
    }
    // The held value is set before the write is tried and stays set when it fails. The edit keeps
    // the typed 075 instead of showing 75.
    EXPECT_EQ(dialog->parameters().Iact, 0.075);
    EXPECT_EQ(ed("Iact")->text(), "075");
    EXPECT_EQ(dialog->parameters().Irap, 0.6);
}

TEST_F(SettingsDialogTest, AnOddCharacterInTheFileStopsNeitherTheLoadNorOk) {
    // Vref 1.25; a text with a raw CR, as a UTF-16 export can hold one.
    folder.writeSettings("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Other]\n"
                         "\"Vref\"=hex:00,00,00,00,00,00,f4,3f\n\"Note\"=\"a\rb\"\n\n");
    create();
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(dialog->parameters().Vref, 1.25);
    EXPECT_EQ(dialog->parameters().BetaV, 0.1453);
    type("Vmax", "4.5");
    dialog->onOk();
    ChargeParameters stored = readChargeParameters(store());
    EXPECT_EQ(stored.Vmax, 4.5);
    EXPECT_EQ(stored.Vref, 1.25);
    // OK changes the parameters in the file but has to carry over entries it does not know, here
    // with the CR intact.
    EXPECT_EQ(readRegistryFile(folder.settingsFile())
                  .findValue("HKEY_CURRENT_USER\\Software\\Brevant\\Other", "Note")
                  ->text,
              "a\rb");
}

TEST_F(SettingsDialogTest, ASetterWithoutAStoreFailsWithTheStoresMessage) {
    create();
    dialog->releaseStore();
    try {
        dialog->setParameter(*findParameter("Iact"), 0.09);
        FAIL() << "a write without a store passed silently";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.message(), "Failed to set data for 'Iact'");
    }
    // As with a failed write in OK, the new value is already held when the error is raised.
    EXPECT_EQ(dialog->parameters().Iact, 0.09);
}

TEST_F(SettingsDialogTest, ALoadThatFailsLeavesTheRestAtZero) {
    folder.writeSettings("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Voltage]\n"
                         "\"Vfull\"=\"4.2\"\n\n");
    const std::string before = folder.readSettings();
    create();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Invalid data type for 'Vfull'");
    // Loading runs parameter by parameter: Vrs comes before the text entry and gets its default,
    // while Vfull and those after it keep their initial zero, which the edits then show.
    EXPECT_EQ(dialog->parameters().Vrs, 3.0);
    EXPECT_EQ(dialog->parameters().Vfull, 0.0);
    EXPECT_EQ(dialog->parameters().ADCmax, 0);
    EXPECT_EQ(ed("Vfull")->text(), local("0.00"));
    EXPECT_EQ(ed("ADCmax")->text(), "0");
    EXPECT_NE(folder.readSettings().find("\"Vfull\"=\"4.2\""), std::string::npos);
    EXPECT_NE(before, folder.readSettings()); // the parameters before it were written back
}

TEST_F(SettingsDialogTest, AFileThatDoesNotParseIsReportedOnceAndTheDefaultsAreUsed) {
    const std::string broken = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Brevant\\Current]\n"
                               "\"Iact\"=hex:zz\n";
    folder.writeSettings(broken);
    create();
    // A file that cannot be parsed at all takes another path than one bad entry: the problem is
    // kept in settingsLocationProblem(), not raised, the defaults are used instead of zeros, and
    // the file is left as it was.
    EXPECT_TRUE(errors.empty());
    ASSERT_TRUE(dialog->settingsLocationProblem().has_value());
    EXPECT_NE(
        dialog->settingsLocationProblem()->find(folder.settingsFile().string() + ", line 3: "),
        std::string::npos);
    EXPECT_EQ(dialog->parameters().BetaV, 0.1453);
    EXPECT_EQ(ed("Iact")->text(), "80");
    EXPECT_EQ(folder.readSettings(), broken);
}

} // namespace
} // namespace brevant
