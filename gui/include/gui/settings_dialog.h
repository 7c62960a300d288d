#pragma once
// The settings dialog: shows the sixteen charge parameters in three groups
// and edits the program's ChargeSettings, which writes every parameter
// through to the store the moment it is set.
//
// Errors (ERegistryException, EConvertError, the floating-point errors) are
// not caught here. Every piece of the dialog's code that Qt runs from an event
// (the two buttons, an edit losing the focus, the load at creation) is handed
// to `eventBoundary`, which the application sets to its error report; unset,
// the code just runs and the exception goes to the caller. The handlers
// themselves are public, so the application (and tests) can call them inside
// a boundary of their own.
//
// The buttons set the dialog's result before their action runs, so a failed
// OK still closes the dialog with Accepted. Esc clicks Cancel; closing by the
// title bar runs neither action and keeps the typed texts.

#include "charger/charge_parameters.h"
#include "store/charge_settings.h"
#include "store/parameter_store.h"
#include "store/registry_file.h"

#include <QDialog>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QAction;
class QGroupBox;
class QPushButton;

namespace brevant {

class NumericEdit;

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    using EventBoundary = std::function<void(const std::function<void()>&)>;

    // Builds the hidden dialog and runs loadParameters() inside `boundary`.
    // `settings` must outlive the dialog.
    explicit SettingsDialog(ChargeSettings& settings, EventBoundary boundary = {},
                            QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // The parameters as set last; read at every frame, never copied.
    const ChargeParameters& parameters() const { return settings_.parameters(); }

    // What the load found wrong with the settings' location, for the
    // application to report once (ChargeSettings::locationProblem()).
    const std::optional<std::string>& settingsLocationProblem() const {
        return settings_.locationProblem();
    }

    // Creates the store and loads every parameter through its setter.
    void loadParameters();
    // Frees the store.
    void releaseStore() { settings_.releaseStore(); }
    // Stores all sixteen edits in canonical order, currents in whole mA; an
    // edit showing an infinity or NaN stores it again, and so does an edit
    // left empty for a value it cannot show, until the user types into it.
    void onOk();
    // Shows the held values again; stores nothing.
    void onCancel();

    // The setter of one parameter: assign, write through, show. `value` is
    // in amperes for currents, the exact integer for ADCmax. Without a store
    // (after releaseStore()) the write fails with the store's message.
    // A finite current whose milliamperes overflow the double cannot be
    // shown: it is assigned and written, its edit is left empty, and
    // EOverflow is raised. The load reports that once, after the last
    // parameter, instead of stopping at it.
    void setParameter(const ParameterInfo& info, double value);

    // The edit of a parameter by name ("Iact" is ed_Iact), nullptr if none.
    NumericEdit* edit(std::string_view parameterName) const;

    EventBoundary eventBoundary;

    QGroupBox* currentGroup = nullptr;
    QGroupBox* voltageGroup = nullptr;
    QGroupBox* otherGroup = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildControls();
    void runInBoundary(const std::function<void()>& action);
    // Steps 1 and 2 of the setter: assign and write through.
    void storeParameter(const ParameterInfo& info, double value);
    // Step 3; false (the edit emptied) for a value the edit cannot show.
    bool showParameter(const ParameterInfo& info);
    static std::size_t indexOf(const ParameterInfo& info);
    // What OK would hand to the setter from the parameter's edit; raises
    // EConvertError for a text that is no number.
    double typedValue(const ParameterInfo& info) const;
    // Marks each edit whose typed value makes every frame fail or breaks the
    // charger's order, with what will happen in its tool tip; clears the
    // marks of mended ones. Nothing is stored or refused.
    void refreshWarningMarks();
    void showWarningMark(std::size_t index, const QString& text);

    ChargeSettings& settings_;
    // By the canonical order of kChargeParameterTable.
    std::array<NumericEdit*, kChargeParameterTable.size()> edits_{};
    // Edits left empty because their held value cannot be shown; OK keeps
    // that value until the user types into the edit.
    std::array<bool, kChargeParameterTable.size()> unshown_{};
    // The warning icon at each edit's right end, made at its first use.
    std::array<QAction*, kChargeParameterTable.size()> warningMarks_{};
};

} // namespace brevant
