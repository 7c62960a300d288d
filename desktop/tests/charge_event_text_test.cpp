// The words of each notification.

#include "desktop/charge_event_text.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

// One row of the table: event and port go in, summary and body are expected back.
struct TextCase {
    ChargeEvent event;
    std::string port;
    QString summary;
    QString body;
};

// The rows sit on edges of the wording. 7500 s is 2 h 5 min and pads the minutes to 05, 754 s
// loses its odd 34 s, and 59 s stays in seconds. 1234.4 mAh rounds down, 999.5 up to 1000. A
// missing capacity gives "After 12 min", while a capacity of zero is still printed. An empty port
// leaves out the "on" part, and the device events show their path instead of the port.
TEST(ChargeEventText, EachEventHasItsSummaryAndBody) {
    const TextCase cases[] = {
        {charge_event::Completed{1234.4, 7500}, "COM3", "Charge completed",
         "1234 mAh in 2 h 05 min on COM3"},
        {charge_event::Completed{999.5, 59}, "COM1", "Charge completed",
         "1000 mAh in 59 s on COM1"},
        {charge_event::Completed{std::nullopt, 754}, "COM1", "Charge completed",
         "After 12 min on COM1"},
        {charge_event::Completed{0.0, 36000}, "", "Charge completed", "0 mAh in 10 h 00 min"},
        {charge_event::ChargerError{3, "error 3 Activation Timeout Error"}, "COM2", "Charger error",
         "error 3 Activation Timeout Error on COM2"},
        {charge_event::DeviceLost{"/dev/serial/by-id/usb-x"}, "COM1", "Charger device lost",
         "/dev/serial/by-id/usb-x"},
        {charge_event::DeviceBack{"/dev/ttyUSB0"}, "COM1", "Charger device back", "/dev/ttyUSB0"},
        {charge_event::Silent{30}, "COM1", "No data from the charger", "No frame for 30 s on COM1"},
    };
    for (const TextCase& c : cases) {
        const NotificationText text = notificationText(c.event, c.port);
        EXPECT_EQ(text.summary, c.summary);
        EXPECT_EQ(text.body, c.body) << c.body.toStdString();
    }
}

} // namespace
} // namespace brevant
