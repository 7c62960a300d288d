#pragma once
// How the desktop classes say that the bus or its service is missing: a
// machine without them is a normal place to run, so this is a warning for
// the log, never a box.

#include <QString>
#include <functional>

namespace brevant {

using BusWarning = std::function<void(const QString& message)>;

// qWarning, the first time only.
BusWarning warnOnce();

} // namespace brevant
