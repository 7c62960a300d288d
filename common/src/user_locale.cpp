/*
 * Takes the decimal point from Qt's system locale at call time.
 */
#include "common/user_locale.h"

#include <QLocale>

namespace brevant {

std::string userDecimalSeparator() {
    return QLocale::system().decimalPoint().toStdString();
}

} // namespace brevant
