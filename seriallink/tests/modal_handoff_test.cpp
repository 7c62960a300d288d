// Hand-offs go on while the GUI thread sits in a modal dialog's or a message
// box's own event loop.

#include "common/steady_clock.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_port.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/frame_stream.h"
#include "testing/temp_folder.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::statusFrame;
using testing::TempFolder;

struct ModalCase {
    const char* name;
    // Runs the modal loop; `close` ends it.
    std::function<void(std::function<void()>& close)> run;
};

class ModalHandOffTest : public ::testing::TestWithParam<ModalCase> {};

TEST_P(ModalHandOffTest, FramesAreHandledWhileItIsOpen) {
    TempFolder dir;
    FakeCharger charger;
    MemoryPortStore store;
    PortTable table(store, DeviceFolders{dir / "dev", dir / "sys"});
    table.pin(1, charger.devicePath());
    FrameExtraction extraction(steadyClockMilliseconds);
    SerialPort port(table, extraction, dir.path());
    int handled = 0;
    bool insideModal = false;
    int handledInsideModal = 0;
    std::function<void()> closeModal;
    extraction.add(kStatusFrameFormat, [&](std::span<const std::uint8_t>) {
        port.handOff([&] {
            ++handled;
            if (insideModal && ++handledInsideModal == 20) {
                closeModal();
            }
        });
    });
    port.open();

    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 20; ++i) {
            charger.send(statusFrame(i));
        }
    });
    // A guard against a hang only: the modal loop ends on its own otherwise.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (closeModal) {
            closeModal();
        }
    });
    guard.start(testing::kHangLimit);
    insideModal = true;
    GetParam().run(closeModal);
    insideModal = false;
    EXPECT_EQ(handledInsideModal, 20);
    EXPECT_EQ(handled, 20);
    port.close();
}

INSTANTIATE_TEST_SUITE_P(ModalLoops, ModalHandOffTest,
                         ::testing::Values(ModalCase{"Dialog",
                                                     [](std::function<void()>& close) {
                                                         QDialog dialog;
                                                         close = [&] { dialog.accept(); };
                                                         dialog.exec();
                                                         close = nullptr;
                                                     }},
                                           ModalCase{"MessageBox",
                                                     [](std::function<void()>& close) {
                                                         QMessageBox box(QMessageBox::Critical,
                                                                         "Brevant", "Error");
                                                         close = [&] { box.accept(); };
                                                         box.exec();
                                                         close = nullptr;
                                                     }}),
                         [](const ::testing::TestParamInfo<ModalCase>& info) {
                             return info.param.name;
                         });

} // namespace
} // namespace brevant
