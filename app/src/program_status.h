#pragma once
// Feeds the window's status line from what the board's pipeline follows:
// the charge log's totals, the line, the frames that failed, the log's
// problems.

#include "common/time_source.h"
#include "pipeline/board_observer.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace brevant {

class BoardPipeline;
class MainWindow;

class ProgramStatus : public BoardObserver {
  public:
    // A few times a second: the figures change with every frame, but a
    // reader takes in no more.
    static constexpr int kRefreshMs = 250;

    ProgramStatus(MainWindow& window, const BoardPipeline& board, TimeSource& time);

    // A new charge, its frame errors counted from nothing.
    void chargeStarted(const ChargeSidecar&, const std::optional<ChargeLogPaths>&) override {
        frameErrors_ = 0;
    }
    void frameFailed(std::exception_ptr) override { ++frameErrors_; }
    void lineOpened(const std::string&, const std::string& device) override {
        device_ = QString::fromStdString(device);
    }
    void lineClosed() override { device_.clear(); }
    // Told there without stopping anything: a box would stop nothing but
    // the user.
    void logProblem(const std::string& message) override;

    // Runs on the timer; tests call it directly.
    void refresh();

  private:
    MainWindow& window_;
    const BoardPipeline& board_;
    std::unique_ptr<Timer> timer_;
    std::int64_t frameErrors_ = 0;
    QString device_;
    std::filesystem::path shownLog_;
};

} // namespace brevant
