/*
 * Builds the header's texts from the readings held so far; a reading not yet set shows the default
 * text of a fresh HeaderTexts.
 */
#include "charger/header_readout.h"

#include "charger/charger_status.h"

namespace brevant {

std::string HeaderReadout::statusText() const {
    if (!stateCode_) {
        return HeaderTexts{}.status;
    }
    std::string text = chargerStateText(*stateCode_);
    // An error code held without a state is not shown, as the check above has already returned.
    if (errorCode_) {
        text = chargerStatusText(text, chargerErrorText(*errorCode_));
    }
    return text;
}

std::string HeaderReadout::currentText() const {
    return current_ ? currentReadout(*current_, separator_) : HeaderTexts{}.current;
}

std::string HeaderReadout::voltageText() const {
    return batteryVoltage_ ? voltageReadout(*batteryVoltage_, separator_) : HeaderTexts{}.voltage;
}

std::string HeaderReadout::thermistorText() const {
    return thermistor_ ? thermistorReadout(*thermistor_, separator_) : HeaderTexts{}.thermistor;
}

HeaderTexts HeaderReadout::texts() const {
    // Filled by position, so the order must match HeaderTexts.
    return {statusText(), currentText(), voltageText(), thermistorText()};
}

} // namespace brevant
