#pragma once
// The recorder's header kept as plain texts, starting with the texts the main
// window is created with: for the replay tool, the fuzzers and tests.

#include "charger/charge_recorder.h"

#include <string>

namespace brevant {

class TextHeader : public RecorderHeader {
  public:
    std::string statusText() const override { return status; }
    void setStatusText(const std::string& text) override { status = text; }
    void setCurrentReadout(const std::string& text) override { current = text; }
    void setVoltageReadout(const std::string& text) override { voltage = text; }
    void setThermistorReadout(const std::string& text) override { thermistor = text; }
    void hideWarning() override { warningHidden = true; }

    std::string status = "Wait data from charger";
    std::string current = "I";
    std::string voltage = "Vb";
    std::string thermistor = "Vt";
    bool warningHidden = false;
};

} // namespace brevant
