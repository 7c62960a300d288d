#pragma once
// The recorder's header kept as plain texts, starting with the texts the main
// window is created with: for the replay tool, the fuzzers and tests. It
// makes the texts at every StatusFrame, which only a window would not afford.

#include "charger/charge_recorder.h"
#include "charger/header_readout.h"

namespace brevant {

class TextHeader : public RecorderHeader, public HeaderTexts {
  public:
    void readoutChanged(const HeaderReadout& latest) override {
        static_cast<HeaderTexts&>(*this) = latest.texts();
    }
    void hideWarning() override { warningHidden = true; }

    bool warningHidden = false;
};

} // namespace brevant
