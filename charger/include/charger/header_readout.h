#pragma once
// The figures behind the window's header, kept as numbers. The recorder
// updates them at every StatusFrame (720 a second at line rate) while the
// labels show them at most ten times a second, so the texts are made only
// when somebody asks for them.

#include "charger/measurement.h"

#include <cstdint>
#include <optional>
#include <string>

namespace brevant {

// The header's four texts; until a frame gives a figure, its text is the
// one the window starts with.
struct HeaderTexts {
    std::string status = "Wait data from charger"; // StaticText1
    std::string current = "I";                     // textI
    std::string voltage = "Vb";                    // textVb
    std::string thermistor = "Vt";                 // textT
};

class HeaderReadout {
  public:
    explicit HeaderReadout(std::string decimalSeparator)
        : separator_(std::move(decimalSeparator)) {}

    // The steps of a StatusFrame. A step that fails before its figure is
    // known leaves the former figure, and with it the former text. A state
    // whose error field then fails shows alone, without "/<error>".
    void setState(std::int32_t stateCode) {
        stateCode_ = stateCode;
        errorCode_.reset();
    }
    void setError(std::int32_t errorCode) { errorCode_ = errorCode; }
    void setCurrent(const CurrentReading& reading) { current_ = reading; }
    void setBatteryVoltage(double Vb) { batteryVoltage_ = Vb; }
    void setThermistor(const ThermistorReading& reading) { thermistor_ = reading; }

    std::string statusText() const;
    std::string currentText() const;
    std::string voltageText() const;
    std::string thermistorText() const;
    HeaderTexts texts() const;

  private:
    std::string separator_;
    std::optional<std::int32_t> stateCode_;
    std::optional<std::int32_t> errorCode_;
    std::optional<CurrentReading> current_;
    std::optional<double> batteryVoltage_;
    std::optional<ThermistorReading> thermistor_;
};

} // namespace brevant
