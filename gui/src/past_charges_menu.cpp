/*
 * Adds the entries for past charges to the window's menu and does their slow work off the window's
 * thread. A choice opens a dialog, whose rows come from a listing thread; the accepted path goes
 * to load(), where a worker thread reads the log, and loaded() then hands the charts to the window
 * or reports the error. The threads touch no widgets: they post their results through handOff_,
 * and the worker shares just the stop, progress and finished values with the window's side. At
 * most one listing and one load run at a time.
 */
#include "gui/past_charges_menu.h"

#include "chargelog/charge_log_listing.h"
#include "chargelog/charge_logger.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "common/user_locale.h"
#include "gui/error_report.h"
#include "gui/main_window.h"
#include "lod/past_charge.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QProgressDialog>
#include <QTimer>

namespace brevant {
namespace {

// An entry without a shortcut is not added to the window itself; it becomes reachable when the
// constructor inserts it into the menu.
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

// A missing sidecar gets the log's path put before its message; the other errors pass their own
// message on unchanged.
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
    // With six entries and the export action at index 3, the new ones go before entries[4]. If
    // export is last, before is null and Qt appends them. If it is not in the menu, indexOf gives
    // -1, so they go before entries[0].
    const qsizetype exportAt = entries.indexOf(window.exportDataAction);
    QAction* before = exportAt + 1 < entries.size() ? entries[exportAt + 1] : nullptr;
    menu.insertSeparator(before);
    menu.insertActions(
        before, {openPastChargeAction, backToLiveAction, compareAction, clearComparisonAction});

    // The handler is captured by value, because the inner function runs at each trigger, long
    // after this call has returned.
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

// Both threads use this object, so they must end before its members go; destroying a std::thread
// that is still joinable would also end the program. Setting stop_ first lets a long read give up
// early, as the worker hands that flag to openPastCharge through stopRequested.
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

// The enabled states are worked out anew from the load and the window, so this has to be called
// after either changes.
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
    // One dialog serves both uses: asking to compare while the dialog for showing is open just
    // raises that one.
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
        // A log taken from the listing is opened with links refused, while a file the user picked
        // by hand may be reached through one.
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
    // Assigning to a std::thread that is still joinable ends the program, hence the join. It
    // hardly waits, since listing_ is cleared by the call the thread posts as its last step.
    if (lister_.joinable()) {
        lister_.join(); // finished, its result delivered
    }
    listing_ = true;
    // The folder is copied here, on the calling thread, so the lister never touches the logger.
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

// If the dialog was closed in the meantime, the result is dropped, error included. On an error the
// dialog is rejected first, as it has no rows to offer, and rejecting starts no load.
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

// A request that comes while another log is loading is ignored, not queued.
void PastChargesMenu::load(const std::filesystem::path& csv, Use use, LinkRule links) {
    if (loading()) {
        return;
    }
    if (worker_.joinable()) {
        worker_.join(); // finished, its result delivered
    }
    // Both flags are reset before the thread starts. A stop_ left over from a cancelled load would
    // stop this one too, and a later reset of finished_ could overwrite the worker's own.
    finished_ = false;
    stop_ = false;
    const std::string separator = userDecimalSeparator();
    progress_ = 0;
    worker_ = std::thread([this, csv, use, separator, links] {
        PastCharge charge;
        ChargeLogEntry entry;
        ChartZoom zoom;
        std::string error;
        PastChargeOptions options;
        options.links = links;
        options.decimalSeparator = separator;
        options.stopRequested = [this] { return stop_.load(); };
        options.progress = [this](std::uint64_t done, std::uint64_t total) {
            // Thousandths, to match the progress dialog's range of 0 to 1000: 250 of 2000 gives
            // 125. Multiplying before dividing keeps the integer division from yielding 0 until
            // the end, and a total of zero is not divided by.
            progress_ = total == 0 ? 0 : static_cast<int>(done * 1000 / total);
        };
        try {
            charge = openPastCharge(csv, options);
            // Its sidecar, for the picture's title and the zoomed charts'
            // reference lines and gaps, is read here too.
            entry = chargeLogEntry(csv);
            const ChargeSidecar sidecar = readSidecar(sidecarPathOf(csv));
            zoom.source = charge.pyramid;
            zoom.references = {sidecar.parameters, sidecar.parameterChanges};
            zoom.gaps = sidecar.gaps;
            // Without a pyramid the load still succeeds; the zoom carries a note with the reason
            // instead of a source.
            if (!charge.pyramid) {
                zoom.absentNote = QString::fromStdString("the log's rows cannot be read: " +
                                                         charge.pyramidProblem);
            }
        } catch (const ChargeLogReadStopped&) {
            // The program is closing, or the user cancelled: nothing to show.
            finished_ = true;
            // loaded() is not called after a stop, so the window keeps the charts it had.
            handOff_.post([this] { updateActions(); });
            return;
        } catch (const BrevantError& e) {
            error = loadError(csv, e);
        } catch (const std::exception& e) {
            error = "Cannot read " + csv.string() + ": " + e.what();
        }
        // Set before posting, so that updateActions() in loaded() no longer finds a load under way
        // and enables the entries again.
        finished_ = true;
        // Dropped unseen when this goes first.
        handOff_.post([this, use, csv, entry, charge = std::move(charge), zoom, error] {
            loaded(use, csv, entry, charge, zoom, error);
        });
    });
    updateActions();
    showProgressLater();
}

void PastChargesMenu::showProgressLater() {
    // A log whose pyramid serves opens at once; one read row by row (an
    // old log, a pyramid to make again) shows how far it is, with Cancel.
    QTimer::singleShot(kProgressAfterMs, this, [this] {
        // Looked at when the timer fires: a load that has ended by then shows no dialog, and an
        // open one is not doubled.
        if (!loading() || progressDialog_) {
            return;
        }
        auto* dialog =
            new QProgressDialog("Reading the charge log\u2026", "Cancel", 0, 1000, &window_);
        dialog->setObjectName("pastChargeProgress");
        dialog->setWindowTitle("Open past charge");
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The delay has already passed in the timer above, so the dialog's own is switched off.
        dialog->setMinimumDuration(0);
        // This merely asks; the worker ends when the read next checks stop_. Closing the dialog
        // emits canceled as well, so stop_ can be set after a load has ended, which the reset in
        // load() makes harmless.
        connect(dialog, &QProgressDialog::canceled, this, [this] { stop_ = true; });
        // The dialog owns this timer, so polling ends with it.
        auto* poll = new QTimer(dialog);
        connect(poll, &QTimer::timeout, dialog, [this, dialog] {
            if (!loading()) {
                dialog->close();
                return;
            }
            dialog->setValue(progress_.load());
        });
        poll->start(100);
        progressDialog_ = dialog;
        dialog->show();
    });
}

void PastChargesMenu::loaded(Use use, const std::filesystem::path& csv, const ChargeLogEntry& entry,
                             const PastCharge& charge, const ChartZoom& zoom,
                             const std::string& error) {
    if (progressDialog_) {
        progressDialog_->close();
    }
    // Called here for the error path, and again below because showing charts changes what the
    // window reports.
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
            charge.charts, QFile::decodeName(QByteArray::fromStdString(csv.filename().string())),
            title, zoom);
    } else {
        // A comparison takes the charts alone; the title details and the zoom go unused.
        window_.showComparison(*charge.charts);
    }
    updateActions();
    // Comes after the charts are up, since unknown parameters are a notice and not a failure.
    if (!charge.parametersKnown) {
        DefaultErrorReport::show(csv.string() +
                                 ": the charge parameters of this log were not recorded; its "
                                 "charts are drawn with the default ones.");
    }
}

} // namespace brevant
