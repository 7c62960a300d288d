#pragma once
// A StatusFrame decoded once: the row the charge log keeps, and for each
// field and each conversion the error it raised. The log and the watcher
// read the row, where a failed step is only an empty value; the recorder
// goes through the steps in its own order and raises a failed step's error
// when it reaches that step, so a frame whose later field is bad still sets
// the earlier figures, and an unplotted frame never raises an error of a
// value it does not plot.

#include "charger/charge_parameters.h"
#include "charger/charge_row.h"
#include "charger/measurement.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <span>

namespace brevant {

class DecodedStatusFrame {
  public:
    // The row's times are left at 0 and its accumulator cells at their
    // defaults, for the logger and the accumulator to fill in.
    const ChargeRow& row() const { return row_; }
    ChargeRow& row() { return row_; }

    // Whether the frame reaches every field (the recorder drops a shorter
    // one before reading anything).
    bool holdsEveryField() const { return holdsEveryField_; }

    // Each step's value, or the error it raised raised again: a field's
    // EConvertError first, then the conversion's floating-point error.
    std::int32_t state() const;
    std::int32_t errorCode() const;
    double current() const;      // I
    double senseVoltage() const; // Ur, from I
    double batteryVoltage() const;
    ThermistorReading thermistor() const;

    // The errors themselves, null where the step did not fail (or was not
    // reached: the frame ends before its field).
    struct Errors {
        std::exception_ptr state, errorCode, currentCode, voltageCode, thermistorCode;
        std::exception_ptr current, senseVoltage, batteryVoltage, thermistor;
    };
    const Errors& errors() const { return errors_; }

    // The StartFrame's correction the voltage was converted with.
    double voltageCorrection() const { return voltageCorrection_; }

  private:
    friend DecodedStatusFrame decodeStatusFrame(std::span<const std::uint8_t> frame,
                                                const ChargeParameters& p,
                                                double voltageCorrection);

    ChargeRow row_;
    std::optional<double> senseVoltage_; // only the readout shows it
    Errors errors_;
    double voltageCorrection_ = 0.0;
    bool holdsEveryField_ = false;
};

// The frame as the extraction delivers it: its start byte (the LF) at
// position 0, then the fields at the positions of frame_fields.h, then
// usually the CR. A byte inside a field that is no hexadecimal digit, the CR
// included, fails that field; a field past the frame's end is neither a
// value nor an error. The row's text is the bytes after the start byte, a
// trailing CR left out.
//
// Never throws for the frame's bytes or the parameters' values.
// `voltageCorrection` is the StartFrame's (NaN, for a charge whose
// correction could not be computed, fails every Vb).
DecodedStatusFrame decodeStatusFrame(std::span<const std::uint8_t> frame, const ChargeParameters& p,
                                     double voltageCorrection);

// How many frames decodeStatusFrame() has decoded on this thread: a test's
// proof that a program decodes each frame once.
std::uint64_t statusFramesDecodedOnThisThread();

// The voltage correction a StartFrame sets for its charge (its voltage field
// against Vfull). Raises the field's EConvertError, or the conversion's
// floating-point error; the frame must reach the field (startsACharge()).
double startFrameVoltageCorrection(std::span<const std::uint8_t> frame, const ChargeParameters& p);

} // namespace brevant
