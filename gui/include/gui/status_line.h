#pragma once
// The status line under the charts: the running charge's figures at a
// glance, what to do before a charge starts, the device the link waits for,
// and the charge log's name (a click shows its folder) or the log's latest
// problem, which must not stop the recording with a box.

#include <QFrame>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace brevant {

class MiddleElidedLabel;

// A charge's figures as of its latest row.
struct ChargeFigures {
    double elapsedSeconds = 0;
    double capacityMah = 0;
    double energyWh = 0;
    std::optional<std::int32_t> state;        // the charger's phase
    double stateSeconds = 0;                  // how long the phase has lasted
    std::optional<double> internalResistance; // Ω, once estimated
    std::int64_t frameErrors = 0;
};

// "1:02:03": hours, minutes and seconds of a duration (rounded down).
std::string durationText(double seconds);

// "Charging 0:12:30 · 245 mAh · 0.91 Wh · Rapid 0:10:05 · IR 0.150 Ω · no
// frame errors", with the user's decimal separator.
std::string chargeFiguresText(const ChargeFigures& figures, const std::string& decimalSeparator);

class StatusLine : public QFrame {
    Q_OBJECT
  public:
    static constexpr int kHeight = 22;

    explicit StatusLine(QWidget* parent = nullptr);

    // Before a charge: what the user should do next.
    void showHint(const QString& text);
    void showFigures(const ChargeFigures& figures);
    // The running charge's log file, a link to its folder; or a note that
    // stands for it ("not logged").
    void showLogFile(const QString& name);
    void showLogNote(const QString& note);
    // A device the link waits for; empty when none.
    void showAwaitedDevice(const QString& device);
    // The log's problem, shown in place of the log's name until the next
    // charge's log starts.
    void showReport(const QString& message);
    void clearReport();
    // Frame failures that were not asked about again, and frames that left
    // the charts while a box was open; empty when there are none.
    void showFrameFailures(const QString& text);
    // Something of the open device the user should know (empty to clear).
    void showDeviceNotice(const QString& text);

    // A click on the log's name.
    void setLogFileOpener(std::function<void()> opener) { openLog_ = std::move(opener); }

    QString figuresText() const;
    // The right part's markup with its whole text, however much of it fits.
    QString rightText() const;

    QLabel* figuresLabel;
    // Its text gives way in the middle when it is longer than the room the
    // figures leave, and its tool tip then holds the whole text.
    QLabel* logLabel;

  private:
    void showRight();

    MiddleElidedLabel* rightLabel_;

    std::string separator_;
    QString logFile_;
    bool logIsFile_ = false;
    QString awaited_;
    QString report_;
    QString frameFailures_;
    QString deviceNotice_;
    std::function<void()> openLog_;
};

} // namespace brevant
