#include "gui/settings_dialog.h"

#include "common/errors.h"
#include "gui/numeric_edit.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <cmath>

namespace brevant {

namespace {

// The dialog's layout at 96 dpi. Positions of the rows are relative to their
// group box; labels stand at x 8, edits at x 232 (57 x 21), units at x 304.
struct Row {
    const char* parameter;
    const char* label;
    int labelTop;
    int editTop;
    int decimals;
    const char* unit; // nullptr: none
};

struct Group {
    const char* name;
    const char* caption;
    int left, top, width, height;
    std::initializer_list<Row> rows;
};

// These texts are the users' own, misspellings included; their files, scripts
// and habits rely on them.
const Group kGroups[] = {
    {"GroupBox1",
     "Charge Current Settings",
     8,
     8,
     337,
     121,
     {
         {"Iact", "Activation charge current, Iact", 26, 24, 0, "mA"},
         {"Irap", "Rapid Charge Current, Irap", 49, 47, 0, "mA"},
         {"Iterm", "Charging termination current , Iterm", 73, 71, 0, "mA"},
         {"Imax", "Emergency charge stor current, Imax", 97, 95, 0, "mA"},
     }},
    {"GroupBox2",
     "Batery Voltage Settings",
     8,
     134,
     337,
     139,
     {
         {"Vact", "Activation charge start voltage, Vact", 21, 19, 2, "V"},
         {"Vrs", "Rapid charge start voltage, Vrs", 44, 42, 2, "V"},
         {"Vfull", "Full charge voltage, Vfull", 68, 66, 2, "V"},
         {"Vmax", "Emergency charge stop voltage, Vmax", 91, 89, 2, "V"},
         {"Vrech", "Re-charge start voltage, Vre-ch", 114, 112, 2, "V"},
     }},
    {"GroupBox3",
     "Other hardware dependent settings",
     8,
     279,
     337,
     188,
     {
         {"GainV", "Voltage mesaurement gain", 21, 19, 2, nullptr},
         {"GainI", "Current measurement gain", 44, 42, 2, nullptr},
         {"Vref", "Internal reference voltage, Vref", 68, 66, 2, "V"},
         {"ADCmax", "Maximal ADC code", 90, 88, 0, nullptr},
         {"Rsense", "Current sense resistance", 114, 112, 5, "Ohm"},
         {"BetaV", "Voltage measurement r/diwider coeficient", 138, 136, 5, nullptr},
         {"BetaI", "Current measurement r/diwider coeficient", 162, 160, 5, nullptr},
     }},
};

// The client area that an outer size of 362 x 545 leaves inside a classic
// window frame.
constexpr int kClientWidth = 354;
constexpr int kClientHeight = 514;

bool isCurrent(const ParameterInfo& info) {
    return info.section == "Current";
}

} // namespace

SettingsDialog::SettingsDialog(ChargeSettings& settings, EventBoundary boundary, QWidget* parent)
    : QDialog(parent), eventBoundary(std::move(boundary)), settings_(settings) {
    setObjectName("fm_Settings");
    buildControls();
    runInBoundary([this] { loadParameters(); });
    refreshWarningMarks();
}

SettingsDialog::~SettingsDialog() {
    // QDialog's destructor hides the dialog, which takes the focus from an
    // edit: its "left" must not reach a dialog already half destroyed.
    for (NumericEdit* edit : edits_) {
        if (edit != nullptr) {
            edit->disconnect(this);
        }
    }
    releaseStore();
}

namespace {
constexpr int kEditLeft = 232;
} // namespace

void SettingsDialog::buildControls() {
    setWindowTitle("Settings");
    setModal(true);
    const double scale = (screen() ? screen()->logicalDotsPerInch() : 96.0) / 96.0;
    auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    auto place = [&](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    // The layout was drawn for an 11-pixel font; the platform's larger default
    // would cut the longer labels off under their edits.
    QFont dialogFont = font();
    dialogFont.setPixelSize(px(11));
    setFont(dialogFont);

    resize(px(kClientWidth), px(kClientHeight));
    QGroupBox** boxes[] = {&currentGroup, &voltageGroup, &otherGroup};
    QWidget* previous = nullptr;
    int box = 0;
    for (const Group& group : kGroups) {
        auto* groupBox = new QGroupBox(group.caption, this);
        groupBox->setObjectName(group.name);
        place(groupBox, group.left, group.top, group.width, group.height);
        *boxes[box++] = groupBox;
        for (const Row& row : group.rows) {
            const ParameterInfo* info = findParameter(row.parameter);
            auto* label = new QLabel(row.label, groupBox);
            label->setObjectName(QString("lbl_") + row.parameter);
            // A label runs up to its edit; one that the platform's font makes
            // wider is drawn a pixel smaller rather than cut off.
            for (QFont labelFont = label->font();
                 label->sizeHint().width() > px(kEditLeft - 10) && labelFont.pixelSize() > px(8);) {
                labelFont.setPixelSize(labelFont.pixelSize() - 1);
                label->setFont(labelFont);
            }
            label->adjustSize();
            label->move(px(8), px(row.labelTop));
            label->resize(label->width(), px(17));

            auto* numeric = new NumericEdit(groupBox);
            numeric->setObjectName(QString("ed_") + row.parameter);
            numeric->setDecimals(row.decimals);
            numeric->setAsFloat(0); // what an edit shows before the load
            numeric->eventBoundary = [this](const std::function<void()>& action) {
                runInBoundary(action);
            };
            place(numeric, kEditLeft, row.editTop, 57, 21);
            const std::size_t index = indexOf(*info);
            edits_[index] = numeric;
            // Anything the user types replaces a held value the edit could
            // not show.
            connect(numeric, &QLineEdit::textEdited, this,
                    [this, index] { unshown_[index] = false; });
            // Told as the user leaves the edit or presses Enter in it, not at
            // every key.
            connect(numeric, &NumericEdit::left, this, [this] { refreshWarningMarks(); });
            connect(numeric, &QLineEdit::editingFinished, this, [this] { refreshWarningMarks(); });

            if (row.unit != nullptr) {
                auto* unit = new QLabel(row.unit, groupBox);
                unit->setObjectName(QString("unit_") + row.parameter);
                unit->adjustSize();
                unit->move(px(304), px(row.labelTop));
                unit->resize(unit->width(), px(17));
            }
            // Top to bottom, group after group.
            if (previous != nullptr) {
                setTabOrder(previous, numeric);
            }
            previous = numeric;
        }
    }

    okButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), "OK", this);
    okButton->setObjectName("dbn_Ok");
    okButton->setDefault(true);
    place(okButton, 176, 476, 79, 25);
    cancelButton =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), "Cancel", this);
    cancelButton->setObjectName("btn_Cancel");
    place(cancelButton, 264, 476, 80, 25);
    setTabOrder(previous, okButton);
    setTabOrder(okButton, cancelButton);
    edits_[0]->setFocus();

    // The button sets the result first: a failing action still closes the
    // dialog with it.
    connect(okButton, &QPushButton::clicked, this, [this] {
        setResult(QDialog::Accepted);
        runInBoundary([this] { onOk(); });
        refreshWarningMarks();
        done(QDialog::Accepted);
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        setResult(QDialog::Rejected);
        runInBoundary([this] { onCancel(); });
        refreshWarningMarks();
        done(QDialog::Rejected);
    });

    // Centred on the screen at the first showing; afterwards the dialog keeps
    // the place where it was closed (an explicit move stops Qt re-centring it).
    if (QScreen* s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void SettingsDialog::runInBoundary(const std::function<void()>& action) {
    if (eventBoundary) {
        eventBoundary(action);
    } else {
        action();
    }
}

std::size_t SettingsDialog::indexOf(const ParameterInfo& info) {
    return static_cast<std::size_t>(&info - kChargeParameterTable.data());
}

NumericEdit* SettingsDialog::edit(std::string_view parameterName) const {
    const ParameterInfo* info = findParameter(parameterName);
    return info != nullptr ? edits_[indexOf(*info)] : nullptr;
}

void SettingsDialog::loadParameters() {
    // The setter's steps, except that a value its edit cannot show does not
    // end the load: the later parameters load all the same, and the overflow
    // is reported once at the end.
    bool overflow = false;
    settings_.load([&](const ParameterInfo& info, double value) {
        storeParameter(info, value);
        overflow = !showParameter(info) || overflow;
    });
    if (overflow) {
        throw EOverflow();
    }
}

void SettingsDialog::setParameter(const ParameterInfo& info, double value) {
    storeParameter(info, value);
    if (!showParameter(info)) {
        throw EOverflow();
    }
}

void SettingsDialog::storeParameter(const ParameterInfo& info, double value) {
    settings_.set(info, value);
}

bool SettingsDialog::showParameter(const ParameterInfo& info) {
    const std::size_t index = indexOf(info);
    NumericEdit* numeric = edits_[index];
    unshown_[index] = false;
    if (info.kind == ParameterKind::Int32) {
        numeric->setAsInteger(parameters().*info.intField);
    } else if (isCurrent(info)) {
        // Milliamperes, halves to the even integer (the default rounding
        // mode). A stored infinity or NaN, and a current beyond any integer,
        // show as they are. A finite current whose milliamperes overflow
        // must not show as an infinity: OK would store that over it.
        const double amperes = parameters().*info.floatField;
        const double milliamperes = amperes * 1000.0;
        if (std::isfinite(amperes) && !std::isfinite(milliamperes)) {
            unshown_[index] = true;
            numeric->setText(QString());
            return false;
        }
        numeric->setAsFloat(std::nearbyint(milliamperes));
    } else {
        numeric->setAsFloat(parameters().*info.floatField);
    }
    return true;
}

void SettingsDialog::onOk() {
    for (const ParameterInfo& info : kChargeParameterTable) {
        const std::size_t index = indexOf(info);
        if (unshown_[index]) {
            // Stored again bit for bit; its edit stays empty.
            storeParameter(info, parameters().*info.floatField);
            continue;
        }
        setParameter(info, typedValue(info));
    }
}

double SettingsDialog::typedValue(const ParameterInfo& info) const {
    const NumericEdit* numeric = edits_[indexOf(info)];
    if (isCurrent(info)) {
        // An edit showing a stored infinity or NaN keeps it.
        const double shown = numeric->asFloat();
        return std::isfinite(shown) ? numeric->asInteger() / 1000.0 : shown;
    }
    if (info.kind == ParameterKind::Int32) {
        return numeric->asInteger();
    }
    return numeric->asFloat();
}

void SettingsDialog::onCancel() {
    for (const ParameterInfo& info : kChargeParameterTable) {
        // A held value that its edit cannot show (reported at the load)
        // empties the edit again and raises nothing here.
        showParameter(info);
    }
}

void SettingsDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        cancelButton->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace brevant
