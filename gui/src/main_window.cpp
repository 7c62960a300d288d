/*
 * Builds the main window and decides what its two charts, header and status line show. The charts
 * read either the live recorder or a past recording, and pastRecording_ being set is the switch
 * that the title, the zoom hand-over, saving and exporting go by. Header texts follow the recorder
 * through a single-shot timer, so a burst of readout changes costs one redraw. The attach calls
 * hand in the recorder, the logger and the logbook after construction, so code that may run
 * earlier tests for them. Start, Settings, the menu entries, the first activation and closing run
 * inside DefaultErrorReport::guarded().
 */
#include "gui/main_window.h"

#include "common/time_source.h"
#include "common/user_locale.h"
#include "gui/chart_export.h"
#include "gui/chart_picture.h"
#include "gui/chart_view.h"
#include "gui/decimal_text.h"
#include "gui/error_report.h"
#include "gui/logbook_menu.h"
#include "gui/past_charges_menu.h"
#include "gui/zoom_export.h"
#include "header_note.h"
#include "label_widening.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

namespace brevant {
namespace {

constexpr const char* kWindowTitle = "Brevant";
constexpr const char* kFirstWarning = "Please choose Com# and press Start button";
constexpr const char* kListeningWarning =
    "Wait for charger start. If charger started before running this utility - restart charger";

// Sized in pixels, not points, because the window places its children at fixed pixel positions and
// text that grew with the screen's DPI would run out of them.
QFont pixelFont(const QFont& base, int pixelHeight, bool bold) {
    QFont font = base;
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

// The label is fitted to its text once, here. No layout manages the header, so whoever changes the
// text later must call adjustSize() again, as showHeader() does, or a longer text is cut off.
QLabel* headerText(QWidget* parent, const char* name, const char* text, int left, int top,
                   const QFont& font) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton* headerButton(QWidget* parent, const char* name, const char* text, int left, int top) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    button->setGeometry(left, top, 103, 22);
    // A click leaves the keyboard focus where it was, for instance in the port list, and Tab
    // passes the button by.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Opens the menu leftwards from the right end of its button: the button sits
// at the window's right edge, and a menu hanging past it would cover
// whatever lies beside the window.
class RightAlignedPopup : public QObject {
  public:
    // The filter is a child of the menu, so it lives exactly as long as the menu and the caller
    // need not keep the pointer.
    RightAlignedPopup(QToolButton* button, QMenu* menu) : QObject(menu), button_(button) {
        menu->installEventFilter(this);
    }

    // By the time of the Show event the menu has its size and place. With the button's right end
    // at screen x 890 and a menu 200 wide, the menu moves to x 690. Its y is kept, so the choice
    // of opening below or above stays with Qt. False is returned so that the menu still handles
    // the event itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* menu = static_cast<QMenu*>(watched);
            const QPoint right = button_->mapToGlobal(QPoint(button_->width(), button_->height()));
            menu->move(right.x() - menu->width(), menu->y());
        }
        return false;
    }

  private:
    QToolButton* button_;
};

} // namespace

// CustomizeWindowHint drops the default title bar buttons, so only the title and the close button
// named here remain. Everything is placed by hand: the header takes y 0 to 73, the charts 73 to
// 649 (449 and 450 wide, together 899) and the status line the rest. A change to one of these
// sizes has to be carried through to the others.
MainWindow::MainWindow(PortControl& port, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      port_(port) {
    setObjectName("Form1");
    setWindowTitle(kWindowTitle);
    // The status line adds its height below the charts; nothing above moves.
    setFixedSize(899, 649 + StatusLine::kHeight);
    const QFont baseFont = pixelFont(font(), 11, false);
    setFont(baseFont);
    setAutoFillBackground(true);

    // Both charts start hidden, leaving the warning text alone in the middle. They appear when the
    // recorder calls back or when a past recording is shown.
    currentChart = new ChartView(currentChartStyle(), this);
    currentChart->setObjectName("Chart_I");
    currentChart->setGeometry(0, 73, 449, 576);
    currentChart->hide();

    headerPanel = new QFrame(this);
    headerPanel->setObjectName("Panel1");
    headerPanel->setGeometry(0, 0, 899, 73);
    headerPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);

    startButton = headerButton(headerPanel, "SpeedButton1", "Start", 610, 19);
    portLabel = headerText(headerPanel, "Label1", "COM#", 488, 24, baseFont);
    settingsButton = headerButton(headerPanel, "SpeedButton2", "Settings", 722, 19);

    // The header labels start from shownHeader_, the same texts showHeader() compares with. A
    // label started with any other text would keep it until its value changed, since equal texts
    // are skipped.
    statusLabel = new QLabel(QString::fromStdString(shownHeader_.status), headerPanel);
    statusLabel->setObjectName("StaticText1");
    statusLabel->setGeometry(8, 11, 441, 24);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    statusLabel->setFont(pixelFont(baseFont, 13, true));

    const QFont readoutFont = pixelFont(baseFont, 11, true);
    voltageLabel =
        headerText(headerPanel, "textVb", shownHeader_.voltage.c_str(), 52, 43, readoutFont);
    currentLabel =
        headerText(headerPanel, "textI", shownHeader_.current.c_str(), 148, 43, readoutFont);
    thermistorLabel =
        headerText(headerPanel, "textT", shownHeader_.thermistor.c_str(), 300, 43, readoutFont);

    headerNote = new HeaderNote(headerPanel);
    connect(headerNote, &HeaderNote::backToLiveClicked, this, [this] {
        // Through the menu's entry, which keeps the menu's state in step.
        if (pastChargesMenu_) {
            pastChargesMenu_->backToLiveAction->trigger();
        } else {
            // The menu exists only after attachChargeLog(); until then there is no menu state to
            // keep in step.
            showLiveRecording();
        }
    });

    portList = new QComboBox(headerPanel);
    portList->setObjectName("ComboBox1");
    portList->setEditable(false);
    portList->setGeometry(528, 20, 73, 21);

    // In the free space right of Settings, so nothing else in the header moves.
    menuButton = new QToolButton(headerPanel);
    menuButton->setObjectName("menuButton");
    menuButton->setText("Menu");
    menuButton->setGeometry(834, 19, 56, 22);
    menuButton->setFocusPolicy(Qt::NoFocus);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // Has to exist before the addMenuEntry() calls below, which append to it; the entries appear
    // in the order of those calls.
    windowMenu = new QMenu(menuButton);
    windowMenu->setObjectName("windowMenu");
    menuButton->setMenu(windowMenu);
    new RightAlignedPopup(menuButton, windowMenu);
    savePictureAction = addMenuEntry("Save picture\u2026", QKeySequence(Qt::CTRL | Qt::Key_S),
                                     &MainWindow::onSavePicture);
    savePictureAction->setObjectName("savePictureAction");
    exportDataAction = addMenuEntry("Export chart data\u2026", QKeySequence(Qt::CTRL | Qt::Key_E),
                                    &MainWindow::onExportChartData);
    exportDataAction->setObjectName("exportDataAction");
    // Both save actions get their path through this callable. An empty string means that the user
    // cancelled, and they then do nothing.
    chooseFile_ = [this](const QString& caption, const QString& filter) {
        return QFileDialog::getSaveFileName(this, caption, QString(), filter);
    };

    voltageChart = new ChartView(voltageChartStyle(), this);
    voltageChart->setObjectName("Chart_V");
    voltageChart->setGeometry(449, 73, 450, 576);
    voltageChart->hide();

    warningLabel = new QLabel(kFirstWarning, this);
    warningLabel->setObjectName("txt_Warning");
    warningLabel->setGeometry(258, 312, 383, 17);
    warningLabel->setAlignment(Qt::AlignCenter);
    warningLabel->raise();
    // Both texts are given now because onStart() later swaps one for the other without touching
    // the label's geometry.
    widenAboutCentre(*warningLabel, {kFirstWarning, kListeningWarning});

    statusLine = new StatusLine(this);
    statusLine->setGeometry(0, 649, 899, StatusLine::kHeight);

    // Started by readoutChanged() and never repeating: while no readout changes, the header causes
    // no work at all.
    headerTimer_ = new QTimer(this);
    headerTimer_->setSingleShot(true);
    headerTimer_->setInterval(kHeaderRefreshMs);
    connect(headerTimer_, &QTimer::timeout, this, &MainWindow::showHeader);

    // Qt does not support exceptions that leave a slot, so the handlers run inside guarded().
    connect(startButton, &QPushButton::clicked, this,
            [this] { DefaultErrorReport::guarded([this] { onStart(); }); });
    connect(settingsButton, &QPushButton::clicked, this,
            [this] { DefaultErrorReport::guarded([this] { onSettings(); }); });
}

// The members, pastRecording_ among them, are destroyed right after this body, but the child
// widgets live on until the QWidget base deletes them. In between, a view with its source still
// set would point into a recording that is gone.
MainWindow::~MainWindow() {
    // The views read the recording; detach them before it goes.
    currentChart->setSource(nullptr);
    voltageChart->setSource(nullptr);
}

// Belongs before the first showing, because onFirstActivation() resets the decimation only if a
// recorder is there. Both arguments are kept by address and not deleted here, so they must stay
// alive while the window uses them. Setting the sources does not reveal the charts; the callback
// does that, one chart at a time.
void MainWindow::attachSettings(QDialog* settingsDialog, ChargeRecorder& live) {
    settingsDialog_ = settingsDialog;
    recorder_ = &live;
    recorder_->setChartShownCallback(
        [this](ChartId id) { (id == ChartId::Current ? currentChart : voltageChart)->show(); });
    currentChart->setSource(&recorder_->chart(ChartId::Current));
    voltageChart->setSource(&recorder_->chart(ChartId::Voltage));
}

void MainWindow::attachChargeLog(ChargeLogger& logger, ProgramFacts facts) {
    chargeLogMenu_ = new ChargeLogMenu(*this, logger, std::move(facts));
    pastChargesMenu_ = new PastChargesMenu(*this, logger);
    // The opener runs later, on a click, and reads chargeLogMenu_ only then.
    statusLine->setLogFileOpener(
        [this] { DefaultErrorReport::guarded([this] { chargeLogMenu_->openChargesFolder(); }); });
}

void MainWindow::attachLogbook(LogbookProgram& program) {
    logbookMenu_ = new LogbookMenu(*this, program);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing activates: returning from the settings dialog,
    // an error box or another application must not rebuild the port list or
    // reset the decimation in the middle of a charge.
    if (!activated_) {
        // Set before the work, so that an activation that fails, or that brings up an error box
        // over the window, is not run again at the next showing.
        activated_ = true;
        DefaultErrorReport::guarded([this] { onFirstActivation(); });
    }
}

void MainWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        // The zero timer puts the signal off until control is back in the event loop, so its
        // receivers do not run in the middle of painting.
        QTimer::singleShot(0, this, [this] { emit firstPainted(); });
    }
}

void MainWindow::onFirstActivation() {
    if (recorder_) {
        recorder_->resetDecimation();
    }
    portList->clear();
    for (const OfferedPort& offer : port_.offeredPorts()) {
        // A device the user may not open is still listed: an empty list
        // would hide the most common first-run problem instead of saying it.
        if (offer.problem.isEmpty()) {
            // The entry's text is the bare number because onStart() parses it back: port 3 is
            // listed as "3", and the device name goes into the tool tip.
            portList->addItem(QString::number(offer.number));
            portList->setItemData(portList->count() - 1, offer.device, Qt::ToolTipRole);
        } else {
            portList->addItem(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                              QString::number(offer.number));
            // The problem goes into the tool tip as well, which keeps the entry's text a plain
            // number. The index count() - 1 is the entry just added.
            portList->setItemData(portList->count() - 1, offer.device + "\n" + offer.problem,
                                  Qt::ToolTipRole);
        }
    }
    if (portList->count() > 0) {
        portList->setCurrentIndex(0);
    }
}

// Closing first lets Start be pressed again, with the same or another port chosen. The warning
// changes last, so if opening throws, the window does not claim to be waiting for a charger.
void MainWindow::onStart() {
    port_.close();
    const int number = decimalTextToInt(portList->currentText().toStdString());
    port_.setPortNumber(number);
    port_.open();
    warningLabel->setText(kListeningWarning);
}

// A non-empty awaitedDevice_ is what makes updateTitle() add the waiting part; showDeviceBack()
// empties it again.
void MainWindow::showDeviceAwaited(const QString& device) {
    awaitedDevice_ = device;
    updateTitle();
    statusLine->showAwaitedDevice(device);
}

void MainWindow::showDeviceBack() {
    awaitedDevice_.clear();
    updateTitle();
    statusLine->showAwaitedDevice({});
}

// The figures and the outcome are kept as well as shown, because onSavePicture() writes them into
// the picture's title line.
void MainWindow::showChargeFigures(const ChargeFigures& figures, const QString& outcome) {
    figures_ = figures;
    outcome_ = outcome;
    statusLine->showFigures(figures);
}

void MainWindow::showLogFile(const QString& name) {
    statusLine->showLogFile(name);
}

void MainWindow::showLogNote(const QString& note) {
    statusLine->showLogNote(note);
}

void MainWindow::showLogProblem(const QString& message) {
    statusLine->showReport(message);
}

void MainWindow::clearLogProblem() {
    statusLine->clearReport();
}

void MainWindow::showFrameFailures(const QString& text) {
    statusLine->showFrameFailures(text);
}

void MainWindow::showDeviceNotice(const QString& text) {
    statusLine->showDeviceNotice(text);
}

// Drops the kept figures, so a picture saved from now on carries no capacity or energy until
// showChargeFigures() brings new ones.
void MainWindow::showChargeHint(const QString& hint) {
    figures_.reset();
    outcome_ = "running";
    statusLine->showHint(hint);
}

void MainWindow::reportLongDeviceLoss(const QString& device, int seconds) {
    // Not modal: the charts and the log go on, and the device may come back
    // while nobody is at the desk.
    if (lossNotice_ == nullptr) {
        lossNotice_ =
            new QMessageBox(QMessageBox::Warning, kWindowTitle, QString(), QMessageBox::Ok, this);
        lossNotice_->setObjectName("deviceLossNotice");
        lossNotice_->setModal(false);
        lossNotice_->setTextFormat(Qt::PlainText);
    }
    // Done on every call: a box still open takes the new time instead of a second box opening. One
    // closed with OK was only hidden, as it is not set to delete itself, and is shown again. With
    // 90 seconds the text reads "has been away for 90 s".
    lossNotice_->setText("Device " + device + " has been away for " + QString::number(seconds) +
                         " s. Brevant goes on waiting for it; the charge goes on when it is back.");
    lossNotice_->show();
}

void MainWindow::onSettings() {
    if (settingsDialog_ != nullptr) {
        // exec() runs an event loop of its own, so timers such as the header's go on firing while
        // the dialog is open; the call returns when it closes.
        settingsDialog_->exec();
    }
}

// The action is added to the window as well as to the menu. That ties the shortcut to the window,
// so it works while the menu is closed. The menu needs it only for the visible entry.
QAction* MainWindow::addMenuEntry(const QString& text, const QKeySequence& shortcut,
                                  void (MainWindow::*handler)()) {
    auto* action = new QAction(text, this);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, handler] {
        DefaultErrorReport::guarded([this, handler] { (this->*handler)(); });
    });
    windowMenu->addAction(action);
    addAction(action);
    return action;
}

void MainWindow::onSavePicture() {
    const QString path = chooseFile_(
        "Save picture", "Pictures (*.png *.svg *.pdf);;PNG (*.png);;SVG (*.svg);;PDF (*.pdf)");
    if (path.isEmpty()) {
        return;
    }
    // Gathered after the file dialog, during which a live charge may have gone on, so the title
    // matches the moment of saving. The start time is read as UTC to print its digits unchanged: a
    // wall time of 09:30 taken as true UTC and converted at two hours east would come out as
    // 11:30.
    PictureTitle title;
    if (pastRecording_) {
        title = pastTitle_;
    } else if (recorder_ && recorder_->chargeStarted()) {
        // The recorder's clock is local wall time counted from the epoch.
        title.started = QDateTime::fromMSecsSinceEpoch(recorder_->chargeStartTime(), Qt::UTC)
                            .toString("yyyy-MM-dd HH:mm:ss");
    }
    // A past charge brought its own title to showPastRecording(). The port list, the figures and
    // the outcome belong to the live charge and must not be mixed into it.
    if (!pastRecording_) {
        title.port = portList->currentText();
        if (figures_) {
            title.capacityMah = figures_->capacityMah;
            title.energyWh = figures_->energyWh;
        }
        title.outcome = outcome_;
    }
    // Draw the latest points, not those of the last timer tick.
    currentChart->refresh();
    voltageChart->refresh();
    saveChartPicture(path, pictureTitleLine(title), *currentChart, *voltageChart);
}

void MainWindow::onExportChartData() {
    // shownChart() reads through the recorder whenever no past recording is shown, so nothing
    // below may run without one.
    if (!recorder_) {
        return;
    }
    const QString path = chooseFile_("Export chart data", "CSV (*.csv)");
    if (path.isEmpty()) {
        return;
    }
    // A zoomed chart writes the rows in view, on a thread of its own.
    const ChartExportOutcome outcome = exportChartsWithProgress(
        this, path, {&shownChart(ChartId::Current), currentChart->zoomedStretch()},
        {&shownChart(ChartId::Voltage), voltageChart->zoomedStretch()});
    // Tested on the views, not on the outcome: with neither chart zoomed, the export ends without
    // a box.
    if (!outcome.cancelled && (currentChart->zoomedStretch() || voltageChart->zoomedStretch())) {
        // Which rows went out (every frame, or the envelope drawn), told
        // without holding up the window.
        auto* told = new QMessageBox(QMessageBox::Information, DefaultErrorReport::caption(),
                                     outcome.summary, QMessageBox::Ok, this);
        told->setObjectName("exportSummaryBox");
        // Each export makes a new box, which deletes itself when closed; the device loss box, in
        // contrast, is kept and reused.
        told->setAttribute(Qt::WA_DeleteOnClose);
        told->setModal(false);
        told->show();
    }
}

// If the first step throws, the port is not closed in this attempt; closeEvent() then keeps the
// window open for another.
void MainWindow::onClose() {
    port_.disableStatusExtractor();
    port_.close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A close that fails (the trace file cannot be written) keeps the window
    // open; closing it again repeats both steps.
    if (DefaultErrorReport::guarded([this] { onClose(); })) {
        event->accept();
    } else {
        event->ignore();
    }
}

// A running timer is left alone on purpose. Restarting it at each change would put the redraw off
// for as long as changes came faster than the interval. Nothing is lost by ignoring the call,
// since showHeader() reads the newest values when the timer fires.
void MainWindow::readoutChanged(const HeaderReadout&) {
    // The window reports for its own recorder alone; showHeader() reads it.
    if (!headerTimer_->isActive()) {
        headerTimer_->start();
    }
}

void MainWindow::showHeader() {
    // Matters when this is called directly: the redraw still pending would only repeat the work.
    headerTimer_->stop();
    if (!recorder_) {
        return;
    }
    // `shown` refers to a field of shownHeader_, so storing the text there is what lets the next
    // call skip a label whose text is the same.
    auto show = [](QLabel* label, std::string text, std::string& shown, bool fit) {
        if (text == shown) {
            return;
        }
        shown = std::move(text);
        label->setText(QString::fromStdString(shown));
        if (fit) {
            label->adjustSize();
        }
    };
    const HeaderReadout& latest = recorder_->headerReadout();
    // The status label keeps its fixed, centred frame, so it alone is not fitted to its text.
    show(statusLabel, latest.statusText(), shownHeader_.status, false);
    show(currentLabel, latest.currentText(), shownHeader_.current, true);
    show(voltageLabel, latest.voltageText(), shownHeader_.voltage, true);
    show(thermistorLabel, latest.thermistorText(), shownHeader_.thermistor, true);
}

// Built anew from the state each time, so callers update pastRecording_, pastName_ and
// awaitedDevice_ first. With a past charge "A" shown and COM3 awaited, the window title is
// followed by " — A — waiting for COM3".
void MainWindow::updateTitle() {
    QString title = kWindowTitle;
    if (pastRecording_) {
        title += " — " + pastName_;
    }
    if (!awaitedDevice_.isEmpty()) {
        title += " — waiting for " + awaitedDevice_;
    }
    setWindowTitle(title);
}

// Needs a past recording or an attached recorder. The reference points into whichever is shown and
// must not be kept beyond it.
const RecordedChart& MainWindow::shownChart(ChartId id) const {
    return pastRecording_ ? pastRecording_->chart(id) : recorder_->chart(id);
}

namespace {

void zoomFrom(ChartView& chart, const ChartZoom& zoom) {
    // Passed on even when null, so that the source of the recording shown before does not stay in
    // place. Only then are the note and the gaps handed over.
    chart.setZoomSource(zoom.source, zoom.references);
    if (!zoom.source) {
        chart.setZoomAbsentNote(zoom.absentNote.isEmpty() ? "logging is off" : zoom.absentNote);
        chart.setGaps(zoom.gaps);
    }
}

} // namespace

void MainWindow::setLiveZoom(const ChartZoom& zoom) {
    // Kept even while a past charge is on screen; showLiveRecording() applies it on the way back.
    liveZoom_ = zoom;
    if (!pastRecording_) {
        zoomFrom(*currentChart, zoom);
        zoomFrom(*voltageChart, zoom);
    }
}

void MainWindow::showPastRecording(std::shared_ptr<const LodCharts> recording, const QString& name,
                                   const PictureTitle& title, const ChartZoom& zoom) {
    pastTitle_ = title;
    // The views let go of the old past recording before it goes.
    currentChart->setSource(&recording->chart(ChartId::Current));
    voltageChart->setSource(&recording->chart(ChartId::Voltage));
    zoomFrom(*currentChart, zoom);
    zoomFrom(*voltageChart, zoom);
    // Moved only now: the setSource() calls above still read through `recording`, and this
    // assignment may release the previous one.
    pastRecording_ = std::move(recording);
    pastName_ = name;
    for (ChartView* chart : {currentChart, voltageChart}) {
        // A stretch zoomed in the former recording would mean nothing in the new one.
        chart->resetView();
        chart->show();
    }
    // It would lie over the past charge's charts.
    warningLabel->hide();
    // "2026-12-17 09:30:00" to the minute, as a user names a charge.
    QString notice = "Past charge " + title.started.left(16);
    if (!title.port.isEmpty()) {
        notice += ", " + title.port;
    }
    // For that start time and port COM3 the note reads "Past charge 2026-12-17 09:30, COM3".
    // Without a start time the recording's name stands in and the port is left out.
    headerNote->showPastCharge(title.started.isEmpty() ? "Past charge " + name : notice);
    updateTitle();
}

void MainWindow::showCell(const QString& text) {
    headerNote->showCell(text);
}

// Undoes showPastRecording(), and does nothing if the live recording is already shown. The views
// move to the recorder's charts before the past recording is released.
void MainWindow::showLiveRecording() {
    if (!pastRecording_ || !recorder_) {
        return;
    }
    currentChart->setSource(&recorder_->chart(ChartId::Current));
    voltageChart->setSource(&recorder_->chart(ChartId::Voltage));
    zoomFrom(*currentChart, liveZoom_);
    zoomFrom(*voltageChart, liveZoom_);
    pastRecording_.reset();
    pastName_.clear();
    headerNote->showPastCharge({});
    currentChart->resetView();
    voltageChart->resetView();
    // Showing a past charge made both charts visible. The recorder knows which of them the live
    // charge has shown so far, so a chart still without a live showing is hidden again.
    currentChart->setVisible(recorder_->chart(ChartId::Current).visible);
    voltageChart->setVisible(recorder_->chart(ChartId::Voltage).visible);
    // The warning returns only if no live charge has started; otherwise it would lie over the live
    // charts.
    warningLabel->setVisible(!recorder_->chargeStarted());
    updateTitle();
}

// Each chart of the recording must have at least one series, since front() on an empty container
// is undefined.
void MainWindow::showComparison(const LodCharts& recording) {
    // The measured lines: Ich and Vb, each chart's first series.
    currentChart->setComparison(recording.chart(ChartId::Current).series.front());
    voltageChart->setComparison(recording.chart(ChartId::Voltage).series.front());
}

void MainWindow::clearComparison() {
    currentChart->clearComparison();
    voltageChart->clearComparison();
}

bool MainWindow::showsComparison() const {
    // Both charts get and lose their comparison together, so asking one of them is enough.
    return currentChart->comparisonGraph() != nullptr;
}

void MainWindow::hideWarning() {
    warningLabel->hide();
}

} // namespace brevant
