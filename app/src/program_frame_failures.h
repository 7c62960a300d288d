#pragma once
// How the window tells the failures of the frame handlers (a parameter with
// which every frame fails, a noisy line): in the default error report, one
// box at a time. While the box is open no frame reaches a handler (the line
// is still read, traced, cut and logged); a failure while another box is
// open waits for it to close; and the same failure again within the quiet
// time after its box closed is counted in the status line instead of asked
// again, so that a user can close the box and mend the setting before the
// next one comes.

#include "common/time_source.h"
#include "pipeline/board_observer.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace brevant {

class BoardPipeline;

// What makes two failures the same one: their message, with quoted fields
// ('$01G9' and '$0Z12' in "... is not a valid integer value") left out.
std::string frameFailureKind(const std::string& message);

class ProgramFrameFailures : public BoardObserver {
  public:
    // Each repeat starts it again.
    static constexpr std::chrono::milliseconds kQuietTime{10000};

    // `showOnStatusLine`: the text for the status line, empty to clear it.
    // The board holds its frames at a failure until it has been told.
    ProgramFrameFailures(BoardPipeline& board, TimeSource& time,
                         std::function<void(const QString&)> showOnStatusLine);

    void frameFailed(std::exception_ptr error) override;
    // The oldest waiting frames, dropped from the charts (the log has them).
    void framesLeftOut(std::uint64_t count) override;
    // Settings' OK: what failed may not fail again, so it is asked again.
    void parametersChanged() { quietUntilMs_.reset(); }

    // Failures counted instead of asked again since the last box.
    std::int64_t notAskedAgain() const { return repeats_; }

  private:
    void tell(const std::string& message);
    void showWhenNoBoxIsOpen();
    void showStatus();

    BoardPipeline& board_;
    TimeSource& time_;
    std::function<void(const QString&)> showOnStatusLine_;
    QObject context_;                    // the calls that wait for a box to close
    std::optional<std::string> waiting_; // told once no box is open
    std::string lastKind_;               // of the last box
    std::optional<std::int64_t> quietUntilMs_;
    std::int64_t repeats_ = 0;
    std::string lastRepeat_;
    std::uint64_t leftOut_ = 0;
};

} // namespace brevant
