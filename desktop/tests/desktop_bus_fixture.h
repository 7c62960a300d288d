#pragma once
// A test's own bus, a client connection to it and the warnings the desktop
// classes give; the stand-ins are made by the tests that want the service
// there.

#include "desktop/bus_warning.h"
#include "private_bus.h"
#include "testing/event_loop.h"
#include "testing/temp_folder.h"

#include <QDBusConnection>
#include <QString>
#include <QUuid>
#include <gtest/gtest.h>
#include <vector>

namespace brevant::testing {

class DesktopBusTest : public ::testing::Test {
  protected:
    DesktopBusTest() { ensureCoreApplication(); }
    ~DesktopBusTest() override { QDBusConnection::disconnectFromBus(client.name()); }

    // The client's own connection, as the program's to its session or system
    // bus.
    static QDBusConnection connectTo(const QString& address) {
        return QDBusConnection::connectToBus(
            address, "client-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    BusWarning recordWarnings() {
        return [this](const QString& message) { warnings.push_back(message.toStdString()); };
    }

    TempFolder folder;
    PrivateBus bus{folder / "bus"};
    QDBusConnection client = connectTo(bus.address());
    std::vector<std::string> warnings;
};

} // namespace brevant::testing
