#pragma once
// The window menu's past charges: a logged charge shown in the charts in
// place of the live one, or laid under them for comparison. The charges
// folder is listed, and a log read and recorded, on threads of their own:
// a long log, a slow share or a file someone put in the folder never holds
// back the live line; the window gets the finished listing and recording.

#include "chargelog/logged_charge_recording.h"
#include "common/hand_off_point.h"
#include "gui/main_window.h"
#include "gui/past_charge_dialog.h"
#include "lod/past_charge.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class QAction;
class QProgressDialog;

namespace brevant {

class ChargeLogger;
class MainWindow;

class PastChargesMenu : public QObject {
  public:
    // Its entries go into `window`'s menu after "Export chart data…". The
    // dialog lists the logger's folder as it is when the dialog opens.
    PastChargesMenu(MainWindow& window, const ChargeLogger& logger);
    ~PastChargesMenu() override;

    // "Open past charge…" and "Compare with…": the logs of the charges
    // folder in a dialog that leaves the window recording behind it. The
    // dialog opens at once and fills when the folder has been read.
    void chooseChargeToShow();
    void chooseChargeToCompare();
    // Who chooses the charge to show instead of the dialog (the Logbook
    // window, which lists every charge the program knows).
    void setShowChooser(std::function<void()> chooser) { chooseToShow_ = std::move(chooser); }
    // The dialog while it is open.
    PastChargeDialog* dialog() const { return dialog_; }
    // Given to each dialog for its "Other file…"; tests answer instead.
    void setFileChooser(PastChargeDialog::FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The log at `csv` into the charts, or under them; a log that cannot be
    // read is reported and the charts stay as they are. A log picked from a
    // listing is read with links refused: someone else may have put it there.
    void showPastCharge(const std::filesystem::path& csv, LinkRule links = LinkRule::Follow);
    void compareWith(const std::filesystem::path& csv);
    bool loading() const { return worker_.joinable() && !finished_; }
    // Opening a log that takes longer shows a progress dialog with Cancel.
    static constexpr int kProgressAfterMs = 500;

    QAction* openPastChargeAction;
    QAction* backToLiveAction;
    QAction* compareAction;
    QAction* clearComparisonAction;

  private:
    enum class Use { Show, Compare };
    void choose(Use use);
    void load(const std::filesystem::path& csv, Use use, LinkRule links = LinkRule::Follow);
    void listFolder();
    void listed(std::vector<ChargeLogEntry> entries, const std::string& error);
    void loaded(Use use, const std::filesystem::path& csv, const ChargeLogEntry& entry,
                const PastCharge& charge, const ChartZoom& zoom, const std::string& error);
    void showProgressLater();
    void updateActions();

    MainWindow& window_;
    const ChargeLogger& logger_;
    QPointer<PastChargeDialog> dialog_;
    PastChargeDialog::FileChooser chooseFile_;
    std::function<void()> chooseToShow_;
    HandOffPoint handOff_; // the threads' results, to the GUI thread
    std::thread worker_;   // joined before the point goes
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> progress_{0}; // in thousandths of the work
    QPointer<QProgressDialog> progressDialog_;
    std::thread lister_; // joined before the point goes
    bool listing_ = false;
};

} // namespace brevant
