/*
 * Decides whether a failed frame gets a box or only a count on the status line, and lets the
 * board's frames go on afterwards. A failure like the last one told, within the quiet time, is
 * counted; another is shown, or waits until the open box has closed. The board holds its frames
 * after a failure, so a path that neither releases them nor leaves a message waiting would stop
 * the charts.
 */
#include "program_frame_failures.h"

#include "common/errors.h"
#include "gui/error_report.h"
#include "pipeline/board_pipeline.h"

namespace brevant {
// Drops what stands between single quotes but keeps the quotes: "bad value '12'" and "bad value
// '97'" both become "bad value ''" and count as one kind.
std::string frameFailureKind(const std::string& message) {
    std::string kind;
    bool quoted = false;
    for (const char c : message) {
        if (c == '\'') {
            quoted = !quoted;
            kind += c;
        } else if (!quoted) {
            kind += c;
        }
    }
    return kind;
}

ProgramFrameFailures::ProgramFrameFailures(BoardPipeline& board, TimeSource& time,
                                           std::function<void(const QString&)> showOnStatusLine)
    : board_(board), time_(time), showOnStatusLine_(std::move(showOnStatusLine)) {}

void ProgramFrameFailures::frameFailed(std::exception_ptr error) {
    const std::string message = messageOf(error);
    const std::int64_t now = time_.monotonicMs();
    // Before the first box quietUntilMs_ is empty, so the first failure is not counted as a
    // repeat.
    if (quietUntilMs_ && now < *quietUntilMs_ && frameFailureKind(message) == lastKind_) {
        ++repeats_;
        lastRepeat_ = message;
        // Each repeat starts the quiet time anew, so a steady run of one kind raises no second box
        // until it pauses for that long.
        quietUntilMs_ = now + kQuietTime.count();
        showStatus();
        board_.releaseFrames();
        return;
    }
    if (DefaultErrorReport::boxOpen()) {
        // Another box is open: this one waits for it, and the frames with it.
        waiting_ = message;
        DefaultErrorReport::whenNoBoxIsOpen(&context_, [this] { showWhenNoBoxIsOpen(); });
        return;
    }
    tell(message);
}

void ProgramFrameFailures::showWhenNoBoxIsOpen() {
    if (!waiting_) {
        return;
    }
    // Another waiting box may have opened first; the message then stays in waiting_ and queues
    // again.
    if (DefaultErrorReport::boxOpen()) {
        DefaultErrorReport::whenNoBoxIsOpen(&context_, [this] { showWhenNoBoxIsOpen(); });
        return;
    }
    const std::string message = *std::exchange(waiting_, std::nullopt);
    tell(message);
}

void ProgramFrameFailures::tell(const std::string& message) {
    // Cleared before the box opens, so that frames left out while it is open are counted for this
    // box.
    repeats_ = 0;
    lastRepeat_.clear();
    leftOut_ = 0;
    showStatus();
    DefaultErrorReport::show(message);
    // The quiet time runs from the box's close.
    lastKind_ = frameFailureKind(message);
    quietUntilMs_ = time_.monotonicMs() + kQuietTime.count();
    board_.releaseFrames();
}

void ProgramFrameFailures::framesLeftOut(std::uint64_t count) {
    leftOut_ += count;
    showStatus();
}

void ProgramFrameFailures::showStatus() {
    QString text;
    if (repeats_ > 0) {
        text = QString("%1 more frame %2 not asked about, the last: %3")
                   .arg(repeats_)
                   .arg(repeats_ == 1 ? "failure" : "failures")
                   .arg(DefaultErrorReport::boxText(lastRepeat_));
    }
    if (leftOut_ > 0) {
        if (!text.isEmpty()) {
            text += " \u00b7 ";
        }
        text += QString("%1 %2 left out of the charts while a box was open")
                    .arg(leftOut_)
                    .arg(leftOut_ == 1 ? "frame" : "frames");
    }
    // With both counts at zero the text is empty, which is how tell clears the earlier notice.
    showOnStatusLine_(text);
}

} // namespace brevant
