#pragma once
// Feeds the window's status line from what the program follows: the charge
// log's totals, the line, the frames that failed, the log's problems.

#include "common/time_source.h"

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace brevant {

class ChargeLogger;
class MainWindow;
class SerialLink;

class ProgramStatus {
  public:
    // A few times a second: the figures change with every frame, but a
    // reader takes in no more.
    static constexpr int kRefreshMs = 250;

    ProgramStatus(MainWindow& window, ChargeLogger& logger, SerialLink& link, TimeSource& time);

    // A StartFrame came: a new charge, counted from nothing.
    void chargeStarted() { frameErrors_ = 0; }
    // A frame's handler failed.
    void frameFailed() { ++frameErrors_; }
    // The line was opened on `device`, or closed.
    void lineOpened(const QString& device) { device_ = device; }
    void lineClosed() { device_.clear(); }
    // A problem of the charge log, told without stopping anything.
    void logProblem(const std::string& message);

    // Runs on the timer; tests call it directly.
    void refresh();

  private:
    MainWindow& window_;
    ChargeLogger& logger_;
    SerialLink& link_;
    std::unique_ptr<Timer> timer_;
    std::int64_t frameErrors_ = 0;
    QString device_;
    std::filesystem::path shownLog_;
};

} // namespace brevant
