#pragma once
// A charge's running totals and its summary. The accumulator takes the
// charge's rows in the order they came and the gaps between them, fills in
// each row's step, capacity and energy so far, and sums the charge up.
//
// Integration: between two consecutive rows with no gap between them, by the
// trapezoid rule over their test times; the capacity when both rows have a
// current, the energy when both have a current and a voltage. A row without
// a current leaves out the two pairs it belongs to, not the rows around it.
// Time (and the capacity of a pair) goes to the charger state of the earlier
// row of the pair; a row whose state did not decode is still in the state
// before it.
//
// The charge starts at its StartFrame, test time 0: the duration is the last
// row's test time, gaps included.

#include "charger/charge_checkpoint.h"
#include "charger/charge_end.h"
#include "charger/charge_row.h"
#include "charger/internal_resistance.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {

struct ChargeStateSummary {
    std::int32_t state = 0;
    double seconds = 0;
    double capacityAh = 0;
    bool operator==(const ChargeStateSummary&) const = default;
};

// See ConstantVoltageCheckpoint. Capacities in Ah; `capacityAh` is the
// charge's at the point, the parts' are their own.
struct ConstantVoltagePoint {
    double testTime = 0;
    double voltage = 0;
    double capacityAh = 0;
    double constantCurrentSeconds = 0;
    double constantCurrentCapacityAh = 0;
    double constantVoltageSeconds = 0;
    double constantVoltageCapacityAh = 0;
    bool operator==(const ConstantVoltagePoint&) const = default;
};

// How far below Vfull a row's Vb may be and count as having reached it. The
// charger regulates at Vfull as its own ADC sees it, one step of which is
// about 4.4 mV with the default parameters, and the monitor's reading of
// the same voltage differs by a step or two: 10 mV takes that in, and is
// still well below the rise of Vb over the last minutes of constant current.
inline constexpr double kConstantVoltageMargin = 0.010; // V

// The figures when the charger first reported completion (or, while it has
// not completed, an error); see ChargeTotalsAtCompletion.
struct ChargeFiguresAtCompletion {
    ChargeEnd end; // Completed, or the charger's error
    double durationSeconds = 0;
    double capacityAh = 0;
    double capacityMah = 0;
    double energyWh = 0;
    std::vector<ChargeStateSummary> states;
    // None where the totals were kept by an older program.
    std::optional<std::int64_t> frameErrors;
    std::optional<ConstantVoltagePoint> constantVoltage;
    bool operator==(const ChargeFiguresAtCompletion&) const = default;
};

struct ChargeSummary {
    std::int64_t rows = 0;
    std::int64_t steps = 0; // the last row's step count; 0 without rows
    double durationSeconds = 0;
    double capacityAh = 0;
    double capacityMah = 0;
    double energyWh = 0;
    std::optional<double> startVoltage; // first and last row with a Vb
    std::optional<double> endVoltage;
    std::vector<ChargeStateSummary> states; // every state a row showed, ascending codes
    std::optional<double> maxCurrent;
    std::optional<double> maxVoltage;
    std::optional<double> minThermistorVoltage;
    std::optional<double> maxThermistorVoltage;
    std::vector<ChargeGap> gaps;
    ChargeEnd end;
    std::optional<InternalResistanceEstimate> internalResistance;
    // None when Rapid never reached Vfull, or Vfull was not known.
    std::optional<ConstantVoltagePoint> constantVoltage;
    // StatusFrames whose recorder steps failed; none in an older program's
    // summary, which did not count them.
    std::optional<std::int64_t> frameErrors;
    // Empty until the charger reported the end.
    std::optional<ChargeFiguresAtCompletion> atCompletion;
    // False for the summary written when the charger reported the end while
    // its log goes on: the charge's real end writes it again, final.
    bool isFinal = true;
};

class ChargeAccumulator {
  public:
    using Checkpoint = ChargeCheckpoint;

    ChargeAccumulator() = default;
    static ChargeAccumulator resume(const Checkpoint& checkpoint);

    // Takes the next row and fills in its stepCount, chargingCapacity (Ah)
    // and chargingEnergy (Wh). Values that are not finite count as empty; a
    // row whose test time is not finite is integrated with neither neighbour,
    // and a pair whose test time runs backwards is not integrated.
    void addRow(ChargeRow& row);

    // A gap between the last row taken and the next one.
    void addGap(const ChargeGap& gap);

    // Vfull from the next row on, for the constant-voltage point; one that
    // is not finite stops the search for it (a point found stays).
    void setFullVoltage(double fullVoltage);

    // A StatusFrame of the charge failed the recorder's steps.
    void addFrameError();

    // The charger's latest word on the end so far (see charge_end.h).
    std::optional<ChargeEnd> reportedEnd() const;

    // The summary as of the rows taken; `otherwise` is the end reason when
    // the charger reported neither completion nor an error.
    ChargeSummary summary(ChargeStop otherwise) const;

    Checkpoint checkpoint() const { return state_; }

    // The test time of the first row in the charger state the last row
    // showed: how long the present phase has lasted, for a live display. Not
    // kept in the checkpoint (a summary does not need it): a resumed
    // accumulator counts the phase from its own first row.
    std::optional<double> stateSince() const { return stateSince_; }

  private:
    void integratePair(double seconds, const std::optional<double>& current,
                       const std::optional<double>& voltage);
    ChargeStateTotal& stateTotal(std::int32_t state);
    void keepTotalsAtCompletion(const std::optional<std::int32_t>& reportedBefore,
                                std::int32_t errorCode);

    Checkpoint state_;
    std::optional<double> stateSince_;
};

} // namespace brevant
