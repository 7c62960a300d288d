// Notifications reach the notification service of the bus they are given,
// without waiting for it; without the bus or the service they only warn,
// once.

#include "bus_stand_ins.h"
#include "desktop/desktop_notifications.h"
#include "desktop_bus_fixture.h"

#include <memory>

namespace brevant {
namespace {

using testing::NotificationStandIn;
using testing::waitFor;

class DesktopNotificationsTest : public testing::DesktopBusTest {};

TEST_F(DesktopNotificationsTest, EachNotificationReachesTheServiceAsBrevantWithItsIcon) {
    NotificationStandIn service(bus.address());
    DesktopNotifications notifications(client, recordWarnings());
    notifications.notify("Charge completed", "1234 mAh in 2 h 05 min on COM3");
    notifications.notify("Charger device lost", "/dev/ttyUSB0");
    ASSERT_TRUE(waitFor([&] { return service.received().size() == 2; }));
    const auto received = service.received();
    EXPECT_EQ(received[0].appName, "Brevant");
    EXPECT_EQ(received[0].icon, "brevant");
    EXPECT_EQ(service.texts(),
              (std::vector<std::string>{"Charge completed: 1234 mAh in 2 h 05 min on COM3",
                                        "Charger device lost: /dev/ttyUSB0"}));
    EXPECT_TRUE(warnings.empty());
}

TEST_F(DesktopNotificationsTest, WithoutTheServiceItWarnsOnceAndGoesOnWhenItComes) {
    DesktopNotifications notifications(client, recordWarnings());
    notifications.notify("one", "");
    notifications.notify("two", "");
    ASSERT_TRUE(waitFor([&] { return !warnings.empty(); }));
    // Replies come in the order of the calls: once the service has answered
    // a later one, the failures before it have all been handled.
    NotificationStandIn service(bus.address());
    notifications.notify("three", "");
    ASSERT_TRUE(waitFor([&] { return service.received().size() == 1; }));
    ASSERT_TRUE(testing::servePostedEvents());
    EXPECT_EQ(service.texts(), std::vector<std::string>{"three: "});
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(DesktopNotificationsTest, WithoutABusItWarnsOnceAndDoesNothing) {
    QDBusConnection nowhere =
        connectTo("unix:path=" + QString::fromStdString((folder / "none").string()));
    ASSERT_FALSE(nowhere.isConnected());
    DesktopNotifications notifications(nowhere, recordWarnings());
    notifications.notify("one", "");
    notifications.notify("two", "");
    EXPECT_EQ(warnings.size(), 1u);
    QDBusConnection::disconnectFromBus(nowhere.name());
}

} // namespace
} // namespace brevant
