// The zoomed view of a chart: every frame of the stretch in view, asked of
// the charge's rows off the window's thread, drawn when the answer comes.

#include "gui/chart_view.h"
#include "gui/drawn_points.h"
#include "zoom_marks.h"
#include "zoom_queries.h"

#include <algorithm>
#include <cmath>

namespace brevant {
namespace {

// The stretch asked for reaches this far beyond each side of the view, in
// parts of its width, so that the line runs on out of the plot at its edges
// and a small pan shows frames at once.
constexpr double kMargin = 0.1;

QString recorderPointsNote(const QString& why) {
    return QStringLiteral("Zoomed: the recorder's points; %1").arg(why);
}

// The last argument tells QCustomPlot that the keys already rise, so they must come sorted.
void setLine(QCPGraph& graph, const std::vector<double>& keys, const std::vector<double>& values) {
    graph.setData(QVector<double>(keys.begin(), keys.end()),
                  QVector<double>(values.begin(), values.end()), true);
}

// The old content goes first, and keys and values are paired up to the end of the shorter list.
void setSeries(RecordedSeries& series, const std::vector<double>& keys,
               const std::vector<double>& values) {
    series.clear();
    for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
        series.append(keys[i], values[i]);
    }
}

} // namespace

void ChartView::setZoomSource(std::shared_ptr<const LodSource> source, ZoomReferences references) {
    zoomSource_ = std::move(source);
    references_ = std::move(references);
    // Emptied before the new source is asked, so a failed read does not leave the former source's
    // gaps on show.
    sourceGaps_.clear();
    if (zoomSource_) {
        try {
            sourceGaps_ = zoomSource_->gaps();
        } catch (const std::exception&) {
            // The first question's answer says what is wrong.
        }
    }
    showBands();
    // In the user's own view the new source has to be asked for its frames; otherwise the bands
    // alone have changed.
    if (userView_) {
        followUserView();
    } else {
        replot(QCustomPlot::rpQueuedReplot);
    }
}

// The reason is kept in any case, as followUserView shows it when the user zooms later without a
// source.
void ChartView::setZoomAbsentNote(const QString& why) {
    absentNote_ = why;
    if (userView_ && !zoomSource_) {
        note_->show(recorderPointsNote(absentNote_));
        replot(QCustomPlot::rpQueuedReplot);
    }
}

// A question still on its way needs no repeat, because zoomAnswered reads references_ when the
// answer arrives.
void ChartView::addParameterChange(const ParameterChange& change) {
    references_.changes.push_back(change);
    if (zoomDrawn_) {
        followUserView();
    }
}

// Kept but not shown while there is a zoom source, whose own gaps come first in showBands.
void ChartView::setGaps(std::vector<ChargeGap> gaps) {
    givenGaps_ = std::move(gaps);
    showBands();
    replot(QCustomPlot::rpQueuedReplot);
}

const std::vector<ChargeGap>& ChartView::bandedGaps() const {
    return bands_->gaps();
}

QString ChartView::zoomNote() const {
    return note_->text();
}

// Gives the range in view without the margin that askZoom adds, and a width of at least one pixel.
std::optional<ZoomedStretch> ChartView::zoomedStretch() const {
    if (!userView_ || !zoomSource_) {
        return std::nullopt;
    }
    const QCPRange range = xAxis->range();
    return ZoomedStretch{zoomSource_, channel_,
                         references_, range.lower,
                         range.upper, static_cast<std::uint32_t>(std::max(1, axisRect()->width()))};
}

// May be null, when no zoom is drawn and no recorded chart is set.
const RecordedChart* ChartView::drawnChart() const {
    return zoomDrawn_ ? &zoomChart_ : source_;
}

void ChartView::copyRecorderPoints() {
    if (source_ == nullptr) {
        return;
    }
    // Series and graphs may differ in number, so the copy stops at the fewer.
    const std::size_t count =
        std::min(source_->series.size(), static_cast<std::size_t>(graphCount()));
    for (std::size_t i = 0; i < count; ++i) {
        const DrawnPoints drawn = drawnPoints(source_->series[i].xs(), source_->series[i].ys());
        graph(static_cast<int>(i))->setData(drawn.keys, drawn.values, true);
        shownRevisions_[i] = source_->series[i].revision();
    }
    // A zoomed answer may have put dots on the measured line; the recorder's points go without.
    graph(0)->setScatterStyle(QCPScatterStyle::ssNone);
}

void ChartView::followSourceGaps() {
    if (!zoomSource_) {
        return;
    }
    try {
        // Read into a local first, so a source that throws leaves the gaps held so far untouched.
        std::vector<ChargeGap> gaps = zoomSource_->gaps();
        if (gaps.size() != sourceGaps_.size()) {
            sourceGaps_ = std::move(gaps);
            showBands();
        }
    } catch (const std::exception&) {
        // A zoomed view's question says what is wrong.
    }
}

void ChartView::showBands() {
    bands_->show(zoomSource_ ? sourceGaps_ : givenGaps_);
}

void ChartView::followUserView() {
    if (!zoomSource_) {
        note_->show(recorderPointsNote(absentNote_));
        return;
    }
    // The source is not asked here. Starting a running timer begins its wait anew, so a quick run
    // of pans does not put a question for every step.
    zoomTimer_.start();
}

void ChartView::askZoom() {
    if (!userView_ || !zoomSource_) {
        return;
    }
    const QCPRange range = xAxis->range();
    const double margin = range.size() * kMargin;
    // Widened by the same share as the stretch, to keep the detail per pixel: a view from 100 to
    // 200 on 800 pixels asks for 90 to 210 in 960 columns.
    const double width = std::max(1, axisRect()->width()) * (1 + 2 * kMargin);
    ZoomQuestion question;
    // Counted before the range is checked, so even a question that is then dropped makes earlier
    // answers out of date.
    question.number = ++questions_;
    question.source = zoomSource_;
    question.channel = channel_;
    question.from = range.lower - margin;
    question.to = range.upper + margin;
    // Clamped while still a double, so that the cast cannot overflow.
    question.pixelColumns = static_cast<std::uint32_t>(std::clamp(std::round(width), 1.0, 65536.0));
    // Written as a negated comparison because NaN fails every comparison and is turned away here
    // too.
    if (!(question.from < question.to) || !std::isfinite(question.from) ||
        !std::isfinite(question.to)) {
        return;
    }
    queries_->ask(std::move(question));
}

void ChartView::fallBackToRecorder(const QString& note) {
    // Without a zoom on show the graphs hold the recorder's points already, and just the note
    // changes.
    if (zoomDrawn_) {
        zoomDrawn_ = false;
        copyRecorderPoints();
    }
    note_->show(note);
    replot(QCustomPlot::rpQueuedReplot);
    // Sent for a failed answer too, so whoever waits for the view to settle is told either way.
    emit zoomDrawn();
}

void ChartView::zoomAnswered(ZoomAnswer answer) {
    // If question 8 has gone out, a late answer to 7 is dropped. An answer is also void once the
    // user's view has ended or the source is gone.
    if (answer.number != questions_ || !userView_ || !zoomSource_) {
        return; // a newer view has asked since
    }
    if (!answer.error.empty()) {
        fallBackToRecorder(recorderPointsNote(QStringLiteral("the log cannot be read: %1")
                                                  .arg(QString::fromStdString(answer.error))));
        return;
    }
    sourceGaps_ = std::move(answer.gaps);
    showBands();
    drawnUpTo_ = answer.lastTime;

    const ZoomLine& line = answer.line;
    QCPGraph& measured = *graph(0);
    setLine(measured, line.keys, line.values);
    // The same points go to the graph and to zoomChart_, so what drawnChart hands out agrees with
    // the screen.
    setSeries(zoomChart_.series[0], line.keys, line.values);
    measured.setScatterStyle(line.singleFrames ? QCPScatterStyle(QCPScatterStyle::ssDisc, 4)
                                               : QCPScatterStyle(QCPScatterStyle::ssNone));

    // The thresholds where the charge has frames, within the stretch asked.
    const QCPRange range = xAxis->range();
    const double margin = range.size() * kMargin;
    // With 90 to 210 asked and frames from 120 to 180, the thresholds run from 120 to 180.
    const double from = std::max(range.lower - margin, answer.firstTime);
    const double to = std::min(range.upper + margin, answer.lastTime);
    // Without rows there is one empty line for each series but the measured one, so the loop below
    // wipes thresholds left from an earlier answer. This needs style_ to hold at least one series.
    const std::vector<ReferenceLine> references =
        answer.sourceRows > 0 ? referenceLines(channel_, references_, from, to)
                              : std::vector<ReferenceLine>(style_.series.size() - 1);
    // Shifted by one, as graph 0 and series 0 are the measured line.
    for (std::size_t i = 0; i < references.size() && i + 1 < zoomChart_.series.size(); ++i) {
        setLine(*graph(static_cast<int>(i + 1)), references[i].keys, references[i].values);
        setSeries(zoomChart_.series[i + 1], references[i].keys, references[i].values);
    }
    // Set before drawnChart is called below, or the crosshair would follow the recorder's chart.
    zoomDrawn_ = true;
    note_->show({});
    crosshair_.follow(drawnChart());
    replot(QCustomPlot::rpQueuedReplot);
    emit zoomDrawn();
}

} // namespace brevant
