/*
 * Owns the QApplication, which refers to argc and argv for as long as it lives, and runs its event
 * loop.
 */
#include "gui/widgets_application.h"

#include <QApplication>

namespace brevant {

WidgetsApplication::WidgetsApplication(int& argc, char** argv, const char* desktopFileName)
    : application_(std::make_unique<QApplication>(argc, argv)) {
    QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopFileName));
}

// Defined here, where QApplication is a complete type, as std::unique_ptr needs to delete it.
WidgetsApplication::~WidgetsApplication() = default;

int WidgetsApplication::exec() {
    return QApplication::exec();
}

} // namespace brevant
