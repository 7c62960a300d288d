// The line is read while the GUI thread sits in a modal dialog's or a
// message box's own event loop: frames are handled inside a dialog opened
// from outside a handler, and queue behind a box a handler raised.

#include "port_on_fake_charger.h"
#include "testing/charger_frames.h"
#include "testing/event_loop.h"
#include "testing/frame_stream.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::numberedFrame;

struct ModalCase {
    const char* name;
    // Runs the modal loop; `close` ends it.
    std::function<void(std::function<void()>& close)> run;
};

class ModalLoopTest : public ::testing::TestWithParam<ModalCase>,
                      protected port_testing::PortOnFakeCharger {};

// Ends the modal loop after the hang limit, should the test's own condition
// never come: a guard against a hang only.
class HangGuard {
  public:
    explicit HangGuard(const std::function<void()>& closeModal) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [&closeModal] {
            if (closeModal) {
                closeModal();
            }
        });
        timer_.start(testing::kHangLimit);
    }

  private:
    QTimer timer_;
};

TEST_P(ModalLoopTest, FramesAreHandledWhileItIsOpen) {
    int handled = 0;
    bool insideModal = false;
    int handledInsideModal = 0;
    std::function<void()> closeModal;
    extraction.add(kStatusFrameFormat, [&](std::span<const std::uint8_t>) {
        ++handled;
        if (insideModal && ++handledInsideModal == 20) {
            closeModal();
        }
    });
    port.open();

    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 20; ++i) {
            charger.send(numberedFrame(i));
        }
    });
    HangGuard guard(closeModal);
    insideModal = true;
    GetParam().run(closeModal);
    insideModal = false;
    EXPECT_EQ(handledInsideModal, 20);
    EXPECT_EQ(handled, 20);
    port.close();
}

// An error box raised by a frame handler: the line is read on, and the
// frames wait until it closes.
TEST_P(ModalLoopTest, FramesArrivingWhileAHandlerHasItOpenFollowInOrderAfterIt) {
    constexpr int kWhileOpen = 40;
    std::vector<std::string> frames;
    bool inHandler = false;
    std::size_t handledWhileOpen = 0;
    std::function<void()> closeModal;
    extraction.add(kStatusFrameFormat, [&](std::span<const std::uint8_t> frame) {
        EXPECT_FALSE(inHandler) << "a handler runs inside another";
        inHandler = true;
        frames.emplace_back(frame.begin(), frame.end());
        if (frames.size() == 1) {
            QTimer::singleShot(0, [&] {
                for (int i = 1; i <= kWhileOpen; ++i) {
                    charger.send(numberedFrame(i));
                }
            });
            // Closes the box once every frame sent meanwhile is cut and waits.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&] {
                if (extraction.queuedCount() == kWhileOpen && closeModal) {
                    closeModal();
                }
            });
            watch.start(1);
            HangGuard guard(closeModal);
            GetParam().run(closeModal);
            handledWhileOpen = frames.size();
        }
        inHandler = false;
    });
    port.open();
    charger.send(numberedFrame(0));
    ASSERT_TRUE(testing::waitFor([&] { return frames.size() == 1 + kWhileOpen; })) << frames.size();
    EXPECT_EQ(handledWhileOpen, 1u);
    for (int i = 0; i <= kWhileOpen; ++i) {
        EXPECT_EQ(frames[i], numberedFrame(i));
    }
    port.close();
}

INSTANTIATE_TEST_SUITE_P(ModalLoops, ModalLoopTest,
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
