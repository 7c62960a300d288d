#include "gui/past_charges_menu.h"

#include "chargelog/charge_log_listing.h"
#include "chargelog/charge_logger.h"
#include "chargelog/log_reader.h"
#include "common/user_locale.h"
#include "gui/error_report.h"
#include "gui/main_window.h"

#include <QAction>
#include <QFile>
#include <QMenu>

namespace brevant {
namespace {

QAction* menuEntry(MainWindow& window, const QString& text, const char* name,
                   const QKeySequence& shortcut = {}) {
    auto* action = new QAction(text, &window);
    action->setObjectName(name);
    if (!shortcut.isEmpty()) {
        // Also anywhere in the window while the menu is closed.
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        window.addAction(action);
    }
    return action;
}

std::string loadError(const std::filesystem::path& csv, const BrevantError& error) {
    if (dynamic_cast<const MissingSidecarError*>(&error) != nullptr) {
        return csv.string() + " cannot be shown without its sidecar: " + error.message();
    }
    return error.message();
}

} // namespace

PastChargesMenu::PastChargesMenu(MainWindow& window, const ChargeLogger& logger)
    : QObject(&window), window_(window), logger_(logger) {
    openPastChargeAction = menuEntry(window, "Open past charge\u2026", "openPastChargeAction",
                                     QKeySequence(Qt::CTRL | Qt::Key_O));
    backToLiveAction = menuEntry(window, "Back to live", "backToLiveAction");
    compareAction = menuEntry(window, "Compare with\u2026", "compareAction");
    clearComparisonAction = menuEntry(window, "Clear comparison", "clearComparisonAction");

    // After the window's own entries, before whatever the program put after
    // them.
    QMenu& menu = *window.windowMenu;
    const QList<QAction*> entries = menu.actions();
    const qsizetype exportAt = entries.indexOf(window.exportDataAction);
    QAction* before = exportAt + 1 < entries.size() ? entries[exportAt + 1] : nullptr;
    menu.insertSeparator(before);
    menu.insertActions(
        before, {openPastChargeAction, backToLiveAction, compareAction, clearComparisonAction});

    auto guarded = [this](void (PastChargesMenu::*handler)()) {
        return [this, handler] {
            DefaultErrorReport::guarded([this, handler] { (this->*handler)(); });
        };
    };
    connect(openPastChargeAction, &QAction::triggered, this,
            guarded(&PastChargesMenu::chooseChargeToShow));
    connect(compareAction, &QAction::triggered, this,
            guarded(&PastChargesMenu::chooseChargeToCompare));
    connect(backToLiveAction, &QAction::triggered, this, [this] {
        window_.showLiveRecording();
        updateActions();
    });
    connect(clearComparisonAction, &QAction::triggered, this, [this] {
        window_.clearComparison();
        updateActions();
    });
    updateActions();
}

PastChargesMenu::~PastChargesMenu() {
    stop_ = true;
    if (worker_.joinable()) {
        worker_.join();
    }
    // Each read of the listing is bounded and never waits for a writer.
    if (lister_.joinable()) {
        lister_.join();
    }
}

void PastChargesMenu::updateActions() {
    openPastChargeAction->setEnabled(!loading());
    compareAction->setEnabled(!loading());
    backToLiveAction->setEnabled(window_.showsPastRecording());
    clearComparisonAction->setEnabled(window_.showsComparison());
}

void PastChargesMenu::chooseChargeToShow() {
    if (chooseToShow_) {
        chooseToShow_();
        return;
    }
    choose(Use::Show);
}

void PastChargesMenu::chooseChargeToCompare() {
    choose(Use::Compare);
}

void PastChargesMenu::choose(Use use) {
    if (dialog_ != nullptr) {
        dialog_->raise();
        return;
    }
    auto* dialog =
        new PastChargeDialog(use == Use::Show ? "Open past charge" : "Compare with", &window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (chooseFile_) {
        dialog->setFileChooser(chooseFile_);
    }
    connect(dialog, &QDialog::accepted, this, [this, dialog, use] {
        const std::filesystem::path csv = dialog->chosenLog();
        const LinkRule links = dialog->chosenFromListing() ? LinkRule::Refuse : LinkRule::Follow;
        DefaultErrorReport::guarded([&] { load(csv, use, links); });
    });
    dialog_ = dialog;
    // Window-modal and without a loop of its own: the frames go on being
    // recorded and logged while it is open.
    dialog->open();
    listFolder();
}

void PastChargesMenu::listFolder() {
    // A listing still under way fills whichever dialog is open when it ends.
    if (listing_) {
        return;
    }
    if (lister_.joinable()) {
        lister_.join(); // finished, its result delivered
    }
    listing_ = true;
    lister_ = std::thread([this, folder = logger_.folder()] {
        std::vector<ChargeLogEntry> entries;
        std::string error;
        try {
            entries = listChargeLogs(folder);
        } catch (const BrevantError& e) {
            error = e.message();
        }
        handOff_.post([this, entries = std::move(entries), error]() mutable {
            listed(std::move(entries), error);
        });
    });
}

void PastChargesMenu::listed(std::vector<ChargeLogEntry> entries, const std::string& error) {
    listing_ = false;
    if (dialog_ == nullptr) {
        return;
    }
    if (!error.empty()) {
        dialog_->reject();
        DefaultErrorReport::show(error);
        return;
    }
    dialog_->setEntries(std::move(entries));
}

void PastChargesMenu::showPastCharge(const std::filesystem::path& csv, LinkRule links) {
    load(csv, Use::Show, links);
}

void PastChargesMenu::compareWith(const std::filesystem::path& csv) {
    load(csv, Use::Compare);
}

void PastChargesMenu::load(const std::filesystem::path& csv, Use use, LinkRule links) {
    if (loading()) {
        return;
    }
    if (worker_.joinable()) {
        worker_.join(); // finished, its result delivered
    }
    finished_ = false;
    stop_ = false;
    const std::string separator = userDecimalSeparator();
    worker_ = std::thread([this, csv, use, separator, links] {
        std::shared_ptr<LoggedChargeRecording> recording;
        ChargeLogEntry entry;
        std::string error;
        auto stop = [this] { return stop_.load(); };
        try {
            recording = recordChargeLogFile(csv, separator, stop, links);
            // Its sidecar, for the picture's title, is read here too.
            entry = chargeLogEntry(csv);
        } catch (const ChargeLogReadStopped&) {
            return; // the program is closing
        } catch (const BrevantError& e) {
            error = loadError(csv, e);
        } catch (const std::exception& e) {
            error = "Cannot read " + csv.string() + ": " + e.what();
        }
        finished_ = true;
        // Dropped unseen when this goes first.
        handOff_.post([this, use, csv, entry, recording = std::move(recording), error] {
            loaded(use, csv, entry, recording, error);
        });
    });
    updateActions();
}

void PastChargesMenu::loaded(Use use, const std::filesystem::path& csv, const ChargeLogEntry& entry,
                             std::shared_ptr<LoggedChargeRecording> recording,
                             const std::string& error) {
    updateActions();
    if (!error.empty()) {
        DefaultErrorReport::show(error);
        return;
    }
    if (use == Use::Show) {
        PictureTitle title;
        title.started = QString::fromStdString(entry.started);
        title.port = QString::fromStdString(entry.port);
        title.capacityMah = entry.capacityMah;
        title.energyWh = entry.energyWh;
        title.outcome = QString::fromStdString(entry.endReason);
        window_.showPastRecording(
            std::shared_ptr<const ChargeRecorder>(recording, &recording->recorder()),
            QFile::decodeName(QByteArray::fromStdString(csv.filename().string())), title);
    } else {
        window_.showComparison(recording->recorder());
    }
    updateActions();
    if (!recording->parametersKnown()) {
        DefaultErrorReport::show(csv.string() +
                                 ": the charge parameters of this log were not recorded; its "
                                 "charts are drawn with the default ones.");
    }
}

} // namespace brevant
