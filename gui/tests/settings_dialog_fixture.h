/*
 * Drives a settings dialog from a test by the edits' names. A test first writes the values it
 * wants through store(), since create() builds the settings from that file and then the dialog
 * over them. Afterwards type() or ed() changes an edit, and another store() on the same path reads
 * back what OK wrote.
 */
#pragma once
// The settings dialog under test, on a settings file in a private folder, with
// the errors its handlers raise collected in place of the error box.

#include "common/errors.h"
#include "common/user_locale.h"
#include "gui/numeric_edit.h"
#include "gui/settings_dialog.h"
#include "store/registry_file.h"
#include "testing/temp_folder.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace brevant::settings_dialog_testing {

using testing::TempFolder;

// Replaces each dot, so "12.50" becomes "12,50" for a comma user; the text must use the dot for
// nothing else.
inline QString local(const char* text) {
    return QString(text).replace('.', QString::fromStdString(userDecimalSeparator()));
}

// The edits from top to bottom, group after group.
inline const char* const kEditsTopToBottom[] = {
    "Iact",  "Irap",  "Iterm", "Imax", "Vact",   "Vrs",    "Vfull", "Vmax",
    "Vrech", "GainV", "GainI", "Vref", "ADCmax", "Rsense", "BetaV", "BetaI"};

class SettingsDialogTest : public ::testing::Test {
  protected:
    void create() {
        // The old dialog was built on the old settings, so it goes before they do.
        dialog.reset();
        settings = std::make_unique<ChargeSettings>(settingsFilePath());
        dialog = std::make_unique<SettingsDialog>(*settings,
                                                  [this](const std::function<void()>& action) {
                                                      try {
                                                          action();
                                                      } catch (const BrevantError& e) {
                                                          // create() does not empty the list, so errors add up
                                                          // over repeated calls.
                                                          errors.push_back(e.message());
                                                      }
                                                  });
    }
    NumericEdit* ed(const char* name) const { return dialog->edit(name); }
    void type(const char* name, const char* text) {
        // Selected text is replaced by the first key typed.
        ed(name)->selectAll();
        QTest::keyClicks(ed(name), local(text));
    }
    ParameterStore store() const {
        return ParameterStore(settingsFilePath(), "\\Software\\Brevant");
    }

    // Members are destroyed in reverse order: the dialog goes first, before the settings and the
    // error list its lambda fills.
    TempFolder folder;
    std::vector<std::string> errors;
    std::unique_ptr<ChargeSettings> settings;
    std::unique_ptr<SettingsDialog> dialog;
};

} // namespace brevant::settings_dialog_testing
