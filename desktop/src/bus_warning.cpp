/*
 * Makes a log function that drops messages after its first.
 */
#include "desktop/bus_warning.h"

#include <QtGlobal>
#include <memory>

namespace brevant {

BusWarning warnOnce() {
    // Copies of the function share this flag.
    return [warned = std::make_shared<bool>(false)](const QString& message) {
        if (!*warned) {
            *warned = true;
            qWarning("Brevant: %s", qPrintable(message));
        }
    };
}

} // namespace brevant
