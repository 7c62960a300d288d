#pragma once
// The live recorder a window under test presents, as the program's board
// pipeline would give it: the window is its header, the machine's clock its
// time.

#include "charger/charge_recorder.h"
#include "common/time_source.h"
#include "common/user_locale.h"
#include "gui/main_window.h"

#include <QDialog>
#include <memory>

namespace brevant::testing_support {

inline std::unique_ptr<ChargeRecorder> attachLiveRecorder(MainWindow& window, QDialog& dialog,
                                                          const ChargeParameters& parameters) {
    auto recorder = std::make_unique<ChargeRecorder>(
        parameters, window,
        [] { return eventLoopTime().localWallClockMs(eventLoopTime().unixMs()); },
        userDecimalSeparator());
    window.attachSettings(&dialog, *recorder);
    return recorder;
}

} // namespace brevant::testing_support
