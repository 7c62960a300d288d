#pragma once
// The main window: header bar with the charger status, three readouts, the
// port list, the Start and Settings buttons and the menu button; the two
// charts below.

#include "charger/charge_recorder.h"
#include "gui/charge_log_menu.h"
#include "gui/chart_picture.h"
#include "gui/port_control.h"
#include "gui/status_line.h"
#include "gui/zoom_references.h"
#include "lod/lod_charts.h"
#include "lod/lod_source.h"

#include <QKeySequence>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <span>

class QAction;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QTimer;
class QToolButton;

namespace brevant {

// What a zoomed chart draws from (ChartView::setZoomSource): the rows of
// the charge, its parameters and their changes, and, without rows, why not
// and the gaps to band.
struct ChartZoom {
    std::shared_ptr<const LodSource> source;
    ZoomReferences references;
    QString absentNote; // empty: "logging is off"
    std::vector<ChargeGap> gaps;
};

class ChartView;
class ChargeLogger;
class PastChargesMenu;
class HeaderNote;
class LogbookMenu;
class LogbookProgram;

class MainWindow : public QWidget, public RecorderHeader {
    Q_OBJECT
  public:
    // `port` must outlive the window.
    MainWindow(PortControl& port, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The live recorder of the program's board pipeline, shown until a past
    // charge takes the charts; it must outlive the window and tells its
    // header to readoutChanged() and hideWarning(). `settingsDialog` is
    // what Settings opens. Called once at start-up, before the event loop.
    void attachSettings(QDialog* settingsDialog, ChargeRecorder& live);

    // The menu's entries for the charge log (whether and where the logs go,
    // the charges folder, About) and for past charges, and the status
    // line's log name opening the folder. The logger must outlive the
    // window. Once, after attachSettings().
    void attachChargeLog(ChargeLogger& logger, ProgramFacts facts);
    ChargeLogMenu& chargeLogMenu() { return *chargeLogMenu_; }
    // "Cell…" and "Logbook…", after attachChargeLog; `program` must outlive
    // the window.
    void attachLogbook(LogbookProgram& program);
    LogbookMenu& logbookMenu() { return *logbookMenu_; }
    PastChargesMenu& pastChargesMenu() { return *pastChargesMenu_; }

    // Handlers.
    void onFirstActivation();
    void onStart();           // Start
    void onSettings();        // Settings
    void onSavePicture();     // Save picture…
    void onExportChartData(); // Export chart data…

    // Asks for the file to write; an empty name means the user cancelled.
    // A file dialog by default; tests answer instead.
    using FileChooser = std::function<QString(const QString& caption, const QString& filter)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void onClose();

    // The open device went away and the link waits for it: the window title
    // says so until it is back or the waiting ends.
    void showDeviceAwaited(const QString& device);
    void showDeviceBack();
    // Told once per loss that lasts long, without stopping anything.
    void reportLongDeviceLoss(const QString& device, int seconds);

    // The running charge's figures and how it stands ("running", or how the
    // charger said it ended), for the status line and the picture's title.
    void showChargeFigures(const ChargeFigures& figures, const QString& outcome);
    // No charge yet: what to do, in the status line.
    void showChargeHint(const QString& hint);
    // The status line's part of the charge log and the line: the log's name
    // or why there is none, a problem of the log until the next log, the
    // frame failures not asked about, a notice about the device.
    void showLogFile(const QString& name);
    void showLogNote(const QString& note);
    void showLogProblem(const QString& message);
    void clearLogProblem();
    void showFrameFailures(const QString& text);
    void showDeviceNotice(const QString& text);

    // RecorderHeader
    void readoutChanged(const HeaderReadout& latest) override;
    void hideWarning() override;

    // The header figures change at every frame (720 a second at line rate)
    // but are drawn at most every kHeaderRefreshMs; this makes the texts of
    // the latest ones and puts them into the labels. Runs on a timer; tests
    // call it directly.
    static constexpr int kHeaderRefreshMs = 100;
    void showHeader();

    const ChargeRecorder* recorder() const { return recorder_; }

    // A recording other than the live one in the charts, read-only, the
    // title naming it; the live recording goes on behind it and the header
    // keeps showing the live readouts. The window keeps `charts` while they
    // are shown. `title` is what a saved picture says of it; `zoom` what a
    // zoomed chart draws from.
    void showPastRecording(std::shared_ptr<const LodCharts> charts, const QString& name,
                           const PictureTitle& title = {}, const ChartZoom& zoom = {});
    // What the live charts draw from while zoomed: the running charge's
    // rows, or none (logging off) with the gaps to band.
    void setLiveZoom(const ChartZoom& zoom);
    void showLiveRecording();
    // The cell on the charger, in the header beside the readouts ("Cell A17
    // (spare pack)"); empty: none named.
    void showCell(const QString& text);
    bool showsPastRecording() const { return pastRecording_ != nullptr; }
    // The chart shown: the past one's, else the live one's.
    const RecordedChart& shownChart(ChartId id) const;
    // The measured current and battery voltage of `charts` laid under both
    // charts in grey (see ChartView::setComparison), kept until cleared.
    void showComparison(const LodCharts& charts);
    void clearComparison();
    bool showsComparison() const;
    bool activated() const { return activated_; }

  signals:
    // Once, right after the window's first paint: what can wait must not
    // hold back its first appearance.
    void firstPainted();

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // Controls, named as in the window's description; tests find them by
    // those names. The menu's entries built beside the window add to its
    // menu.
    friend class ChargeLogMenu;
    friend class PastChargesMenu;
    friend class LogbookMenu;
    ChartView* currentChart;
    QFrame* headerPanel;
    QPushButton* startButton;
    QLabel* portLabel;
    QPushButton* settingsButton;
    QLabel* statusLabel;
    QLabel* voltageLabel;
    QLabel* currentLabel;
    QLabel* thermistorLabel;
    QComboBox* portList;
    ChartView* voltageChart;
    QLabel* warningLabel;
    StatusLine* statusLine;
    QToolButton* menuButton;
    QMenu* windowMenu;
    QAction* savePictureAction;
    QAction* exportDataAction;
    HeaderNote* headerNote;

    // The title tells both a past charge shown and a device awaited.
    void updateTitle();
    // An entry of the window menu whose shortcut also works anywhere in the
    // window while the menu is closed.
    QAction* addMenuEntry(const QString& text, const QKeySequence& shortcut,
                          void (MainWindow::*handler)());

    // The latest figures of the live charge, for the picture's title.
    std::optional<ChargeFigures> figures_;
    QString outcome_ = "running";
    PictureTitle pastTitle_;
    // What the labels show; the live recorder's figures replace it at the
    // next showHeader().
    HeaderTexts shownHeader_;
    QTimer* headerTimer_ = nullptr;

    PortControl& port_;
    QDialog* settingsDialog_ = nullptr;
    QMessageBox* lossNotice_ = nullptr;
    FileChooser chooseFile_;
    ChargeLogMenu* chargeLogMenu_ = nullptr;     // owned as a child
    PastChargesMenu* pastChargesMenu_ = nullptr; // owned as a child
    LogbookMenu* logbookMenu_ = nullptr;         // owned as a child
    ChargeRecorder* recorder_ = nullptr;
    bool activated_ = false;
    bool painted_ = false;
    std::shared_ptr<const LodCharts> pastRecording_;
    ChartZoom liveZoom_;
    QString pastName_;
    QString awaitedDevice_;
};

} // namespace brevant
