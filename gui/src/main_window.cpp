#include "gui/main_window.h"

#include "gui/decimal_text.h"
#include "gui/error_report.h"
#include "common/user_locale.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <limits>

namespace brevant {
namespace {

constexpr const char* kFirstWarning = "Please choose Com# and press Start button";
constexpr const char* kListeningWarning =
    "Wait for charger start. If charger started before running this utility - restart charger";

QFont pixelFont(const QFont& base, int pixelHeight, bool bold) {
    QFont font = base;
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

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

constexpr std::int64_t kOffsetRefreshMs = 60'000;

QPushButton* speedButton(QWidget* parent, const char* name, const char* text, int left, int top) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(name);
    button->setGeometry(left, top, 103, 22);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

std::int64_t localWallClockMs() {
    // Local time, as the charge start is read from the wall clock the user
    // sees. The zone's offset costs a look at the zone file and changes only
    // at a daylight-saving switch, so it is taken once a minute rather than
    // at every frame (720 a second at line rate). Only the GUI thread calls this.
    static std::int64_t offsetMs = 0;
    static std::int64_t refreshAtMs = std::numeric_limits<std::int64_t>::min();
    const std::int64_t utcMs = QDateTime::currentMSecsSinceEpoch();
    if (utcMs >= refreshAtMs || utcMs < refreshAtMs - 2 * kOffsetRefreshMs) {
        offsetMs = static_cast<std::int64_t>(
                       QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc()) * 1000;
        refreshAtMs = utcMs + kOffsetRefreshMs;
    }
    return utcMs + offsetMs;
}

} // namespace

TForm1::TForm1(PortControl& port, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      port_(port) {
    setObjectName("Form1");
    setWindowTitle("Brevant");
    setFixedSize(899, 649);
    const QFont baseFont = pixelFont(font(), 11, false);
    setFont(baseFont);
    setAutoFillBackground(true);

    Chart_I = new ChartView(currentChartStyle(), this);
    Chart_I->setObjectName("Chart_I");
    Chart_I->setGeometry(0, 73, 449, 576);
    Chart_I->hide();

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, 899, 73);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    SpeedButton1 = speedButton(Panel1, "SpeedButton1", "Start", 610, 19);
    Label1 = headerText(Panel1, "Label1", "COM#", 488, 24, baseFont);
    SpeedButton2 = speedButton(Panel1, "SpeedButton2", "Settings", 722, 19);

    StaticText1 = new QLabel(QString::fromStdString(header_.status), Panel1);
    StaticText1->setObjectName("StaticText1");
    StaticText1->setGeometry(8, 11, 441, 24);
    StaticText1->setTextFormat(Qt::PlainText);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    StaticText1->setFont(pixelFont(baseFont, 13, true));

    const QFont readoutFont = pixelFont(baseFont, 11, true);
    textVb = headerText(Panel1, "textVb", header_.voltage.c_str(), 52, 43, readoutFont);
    textI = headerText(Panel1, "textI", header_.current.c_str(), 148, 43, readoutFont);
    textT = headerText(Panel1, "textT", header_.thermistor.c_str(), 300, 43, readoutFont);

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName("ComboBox1");
    ComboBox1->setEditable(false);
    ComboBox1->setGeometry(528, 20, 73, 21);

    Chart_V = new ChartView(voltageChartStyle(), this);
    Chart_V->setObjectName("Chart_V");
    Chart_V->setGeometry(449, 73, 450, 576);
    Chart_V->hide();

    txt_Warning = new QLabel(kFirstWarning, this);
    txt_Warning->setObjectName("txt_Warning");
    txt_Warning->setGeometry(258, 312, 383, 17);
    txt_Warning->setAlignment(Qt::AlignCenter);
    txt_Warning->raise();

    headerTimer_ = new QTimer(this);
    headerTimer_->setSingleShot(true);
    headerTimer_->setInterval(kHeaderRefreshMs);
    connect(headerTimer_, &QTimer::timeout, this, &TForm1::showHeader);

    connect(SpeedButton1, &QPushButton::clicked, this,
            [this] { DefaultErrorReport::guarded([this] { SpeedButton1Click(); }); });
    connect(SpeedButton2, &QPushButton::clicked, this,
            [this] { DefaultErrorReport::guarded([this] { SpeedButton2Click(); }); });
}

TForm1::~TForm1() {
    // The views read the recording; detach them before it goes.
    Chart_I->setSource(nullptr);
    Chart_V->setSource(nullptr);
}

void TForm1::attachSettings(QDialog* fm_Settings, const ChargeParameters& parameters) {
    settingsDialog_ = fm_Settings;
    recorder_ = std::make_unique<ChargeRecorder>(parameters, *this, localWallClockMs,
                                                 userDecimalSeparator());
    recorder_->setChartShownCallback([this](ChartId id) {
        (id == ChartId::Current ? Chart_I : Chart_V)->show();
    });
    Chart_I->setSource(&recorder_->chart(ChartId::Current));
    Chart_V->setSource(&recorder_->chart(ChartId::Voltage));
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing activates: returning from the settings dialog,
    // an error box or another application must not rebuild the port list or
    // reset the decimation in the middle of a charge.
    if (!activated_) {
        activated_ = true;
        DefaultErrorReport::guarded([this] { FormActivate(); });
    }
}

void TForm1::FormActivate() {
    if (recorder_) {
        recorder_->resetDecimation();
    }
    ComboBox1->clear();
    for (int number = 1; number <= 32; ++number) {
        if (port_.probe(number)) {
            ComboBox1->addItem(QString::number(number));
            ComboBox1->setItemData(ComboBox1->count() - 1, port_.deviceOf(number),
                                   Qt::ToolTipRole);
        }
    }
    if (ComboBox1->count() > 0) {
        ComboBox1->setCurrentIndex(0);
    }
}

void TForm1::SpeedButton1Click() {
    port_.close();
    const int number = decimalTextToInt(ComboBox1->currentText().toStdString());
    port_.setComNumber(number);
    port_.open();
    txt_Warning->setText(kListeningWarning);
}

void TForm1::SpeedButton2Click() {
    if (settingsDialog_ != nullptr) {
        settingsDialog_->exec();
    }
}

void TForm1::FormClose() {
    port_.disableStatusExtractor();
    port_.close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A close that fails (the trace file cannot be written) keeps the window
    // open; closing it again repeats both steps.
    if (DefaultErrorReport::guarded([this] { FormClose(); })) {
        event->accept();
    } else {
        event->ignore();
    }
}

void TForm1::ApdDataPacket1Packet(const void* Sender, const std::uint8_t* Data, std::int32_t Size) {
    if (recorder_) {
        recorder_->ApdDataPacket1Packet(Sender, Data, Size);
    }
}

void TForm1::ApdDataPacket2Packet(const void* Sender, const std::uint8_t* Data, std::int32_t Size) {
    if (recorder_) {
        recorder_->ApdDataPacket2Packet(Sender, Data, Size);
    }
}

std::string TForm1::statusText() const { return header_.status; }

void TForm1::setStatusText(const std::string& text) {
    header_.status = text;
    headerChanged();
}

void TForm1::setCurrentReadout(const std::string& text) {
    header_.current = text;
    headerChanged();
}

void TForm1::setVoltageReadout(const std::string& text) {
    header_.voltage = text;
    headerChanged();
}

void TForm1::setThermistorReadout(const std::string& text) {
    header_.thermistor = text;
    headerChanged();
}

void TForm1::headerChanged() {
    if (!headerTimer_->isActive()) {
        headerTimer_->start();
    }
}

void TForm1::showHeader() {
    headerTimer_->stop();
    auto show = [](QLabel* label, const std::string& text, std::string& shown, bool fit) {
        if (text == shown) {
            return;
        }
        shown = text;
        label->setText(QString::fromStdString(text));
        if (fit) {
            label->adjustSize();
        }
    };
    show(StaticText1, header_.status, shownHeader_.status, false);
    show(textI, header_.current, shownHeader_.current, true);
    show(textVb, header_.voltage, shownHeader_.voltage, true);
    show(textT, header_.thermistor, shownHeader_.thermistor, true);
}

void TForm1::hideWarning() { txt_Warning->hide(); }

} // namespace brevant
