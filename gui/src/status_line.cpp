/*
 * Fills a status bar with two labels: the charge's figures or a hint on the left, one message on
 * the right. The figures line is put together by plain functions that know no widget, and
 * showFigures passes it on through showHint. The setters for the right side each store their own
 * text and call showRight, which ranks what is stored and picks one. A text of lower rank is
 * therefore kept while another covers it, and comes back once the higher one is emptied.
 */
#include "gui/status_line.h"

#include "charger/charger_status.h"
#include "common/user_locale.h"
#include "middle_elided_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brevant {
namespace {

// The search goes on after the inserted separator, so one that held a dot itself would not be
// replaced without end. With ",", "12.50 Wh" becomes "12,50 Wh".
std::string withSeparator(std::string text, const std::string& separator) {
    if (separator != ".") {
        for (std::size_t at = text.find('.'); at != std::string::npos;
             at = text.find('.', at + separator.size())) {
            text.replace(at, 1, separator);
        }
    }
    return text;
}

// The format must take exactly one double. Output beyond 63 characters is cut, so a huge value
// cannot overrun the buffer.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// Fractions are dropped and hours run on past a day: 3725.9 gives 1:02:05, and 360000 gives
// 100:00:00. NaN, infinity, zero and negative values all give 0:00:00.
std::string durationText(double seconds) {
    // A sidecar's duration is a double and may be anything: held within
    // what the conversion can take.
    constexpr double kLongest = 9e18;
    const auto whole = std::isfinite(seconds) && seconds > 0
                           ? static_cast<std::int64_t>(std::floor(std::min(seconds, kLongest)))
                           : std::int64_t{0};
    // Even the longest value fits: 9e18 s is 2500000000000000:00:00, 22 characters.
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                  static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    return text;
}

std::string chargeFiguresText(const ChargeFigures& figures, const std::string& decimalSeparator) {
    const char* dot = " \u00b7 ";
    std::string text = "Charging " + durationText(figures.elapsedSeconds) + dot +
                       formatted("%.0f mAh", figures.capacityMah) + dot +
                       formatted("%.2f Wh", figures.energyWh);
    // Each optional part brings its own leading dot, so a missing one leaves no doubled divider.
    if (figures.state) {
        text += dot + chargerStateText(*figures.state) + " " + durationText(figures.stateSeconds);
    }
    if (figures.internalResistance) {
        text += dot + formatted("IR %.3f \u03a9", *figures.internalResistance);
    }
    text += dot;
    text += figures.frameErrors == 0   ? std::string("no frame errors")
            : figures.frameErrors == 1 ? std::string("1 frame error")
                                       : std::to_string(figures.frameErrors) + " frame errors";
    // Done once on the finished line, so the formats above can all write a point. The divider is
    // another character and stays as it is.
    return withSeparator(text, decimalSeparator);
}

StatusLine::StatusLine(QWidget* parent) : QFrame(parent), separator_(userDecimalSeparator()) {
    setObjectName("statusLine");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    figuresLabel = new QLabel(this);
    figuresLabel->setObjectName("chargeFigures");
    figuresLabel->setTextFormat(Qt::PlainText);
    rightLabel_ = new MiddleElidedLabel(this);
    logLabel = rightLabel_;
    logLabel->setObjectName("chargeLogFile");
    logLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // openLog_ is looked at when the link is clicked, so it may be set after construction; while
    // it is empty a click does nothing.
    connect(logLabel, &QLabel::linkActivated, this, [this] {
        if (openLog_) {
            openLog_();
        }
    });
    layout->addWidget(figuresLabel, 1);
    layout->addWidget(logLabel);
}

// Hints and figures share this label, so the latest call of either kind stands.
void StatusLine::showHint(const QString& text) {
    if (figuresLabel->text() != text) {
        figuresLabel->setText(text);
    }
}

void StatusLine::showFigures(const ChargeFigures& figures) {
    showHint(QString::fromStdString(chargeFiguresText(figures, separator_)));
}

void StatusLine::showLogFile(const QString& name) {
    // The flag is compared as well as the text: the same words as a note must lose their link, and
    // as a file name must gain it.
    if (logFile_ != name || !logIsFile_) {
        logFile_ = name;
        logIsFile_ = true;
        showRight();
    }
}

void StatusLine::showLogNote(const QString& note) {
    if (logFile_ != note || logIsFile_) {
        logFile_ = note;
        logIsFile_ = false;
        showRight();
    }
}

// An empty name means that no device is awaited, which uncovers what ranks below.
void StatusLine::showAwaitedDevice(const QString& device) {
    if (awaited_ != device) {
        awaited_ = device;
        showRight();
    }
}

void StatusLine::showReport(const QString& message) {
    report_ = message;
    showRight();
}

void StatusLine::clearReport() {
    if (!report_.isEmpty()) {
        report_.clear();
        showRight();
    }
}

QString StatusLine::figuresText() const {
    return figuresLabel->text();
}

QString StatusLine::rightText() const {
    return rightLabel_->wholeMarkup();
}

void StatusLine::showFrameFailures(const QString& text) {
    frameFailures_ = text;
    showRight();
}

void StatusLine::showDeviceNotice(const QString& text) {
    deviceNotice_ = text;
    showRight();
}

void StatusLine::showRight() {
    // One place on the right, by what matters most: a problem of the log, a
    // device that is away, frames that failed unasked, a notice of the
    // device, else the log's name. Whatever it is, it gets the room the
    // figures leave (they never give way to it), and a text too long for
    // that gives way in the middle.
    const QString problem = !report_.isEmpty()          ? report_
                            : !awaited_.isEmpty()       ? QString()
                            : !frameFailures_.isEmpty() ? frameFailures_
                                                        : deviceNotice_;
    // An awaited device leaves problem empty even if frame failures or a notice are stored, so the
    // waiting text is reached and those stay hidden until the device's name is cleared. A report
    // outranks both.
    if (!problem.isEmpty()) {
        rightLabel_->setContent(problem, "<span style=\"color:#a00000\">", "</span>", problem);
    } else if (!awaited_.isEmpty()) {
        rightLabel_->setContent("Waiting for " + awaited_ + " to come back");
    } else if (logIsFile_ && !logFile_.isEmpty()) {
        rightLabel_->setContent(logFile_, "<a href=\"folder\">", "</a>", "Show the charges folder");
    } else {
        // A note, or an empty name, goes in without the link, so there is nothing to click.
        rightLabel_->setContent(logFile_);
    }
    // Its room follows at once, not at the next turn of the event loop.
    layout()->activate();
}

} // namespace brevant
