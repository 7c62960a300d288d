#pragma once
// The charts of a logged charge as the live recorder drew them: the rows'
// frames through a ChargeRecorder of its own, with the parameters the sidecar
// recorded at the start and each change made at its time, the recorder's
// clock set to each row's test time, so x is the same elapsed seconds and
// the decimation and thinning are those of the live charge.
//
// A change recorded at a row's very millisecond is taken as coming after
// that row, since the live program read the row's time first.

#include "chargelog/logged_charge.h"
#include "charger/charge_recorder.h"
#include "charger/text_header.h"
#include "common/bounded_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brevant {

class LoggedChargeRecording {
  public:
    // Started as the sidecar tells; `source` names the log in messages.
    LoggedChargeRecording(const ChargeSidecar& sidecar, const std::filesystem::path& source,
                          std::string decimalSeparator);
    LoggedChargeRecording(const LoggedChargeRecording&) = delete;
    LoggedChargeRecording& operator=(const LoggedChargeRecording&) = delete;

    // The next row, in the order of the log; then finish() once.
    void addRow(const ChargeRow& row);
    void finish();

    const ChargeRecorder& recorder() const { return recorder_; }
    const RecordedChart& chart(ChartId id) const { return recorder_.chart(id); }
    // The header texts after the last row.
    const TextHeader& header() const { return header_; }
    // The parameters in force after the last row.
    const ChargeParameters& parameters() const { return parameters_; }
    // Rows whose frame the recorder refused (the live program reported each
    // and went on).
    std::int64_t refusedRows() const { return refusedRows_; }
    // The StartFrame was refused in the same way.
    bool startRefused() const { return startRefused_; }
    // False for a log finished without its sidecar: its charts are drawn
    // with the default parameters.
    bool parametersKnown() const { return parametersKnown_; }

  private:
    std::filesystem::path source_;
    ChargeParameters parameters_;
    TextHeader header_;
    std::int64_t clockMs_ = 0;
    ChargeRecorder recorder_;
    std::vector<ParameterChange> changes_; // by time, those still to come first
    std::size_t nextChange_ = 0;
    std::string frame_;
    std::int64_t refusedRows_ = 0;
    bool startRefused_ = false;
    bool parametersKnown_ = true;
};

// Made on the heap: the recorder keeps references into it. `stopRequested`,
// when given, is asked every few thousand rows; when it says yes the
// recording ends with ChargeLogReadStopped.
std::unique_ptr<LoggedChargeRecording>
recordLoggedCharge(const LoggedCharge& charge, std::string decimalSeparator = ".",
                   const std::function<bool()>& stopRequested = {});

// The same straight from the log's file, row by row, so that a long log
// costs the recorder's points and not its rows. Raises what
// readLoggedCharge() raises for the same log (the start time aside, which
// the charts do not need). A log the user named by its path may be a link
// the user made; one picked from a folder's listing is read with
// LinkRule::Refuse (see ChargeLogInput).
std::unique_ptr<LoggedChargeRecording>
recordChargeLogFile(const std::filesystem::path& csv, std::string decimalSeparator = ".",
                    const std::function<bool()>& stopRequested = {},
                    LinkRule links = LinkRule::Follow);

} // namespace brevant
