// Frames that fail against the whole program and its real error boxes: one
// box at a time, the frames behind it kept in order with the times they were
// cut at, and the same failure again within the quiet time counted on the
// status line instead of asked again.

#include "gui/chart_view.h"
#include "program_frame_failures.h"
#include "program_test_support.h"
#include "store/parameter_store.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"
#include "testing/manual_time.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace std::chrono_literals;
using testing::chargeFrame;
using testing::FakeCharger;
using testing::waitFor;

// The program's real boxes, watched from timers that also run inside their
// own event loops: one counts the message boxes on screen and closes any
// opened on top of the box being answered (so that the one below can
// close); the other answers a box with `whileOpen`, then closes it as a user
// would. (Two timers: Qt does not run a timer again inside its own action.)
class BoxWatcher {
  public:
    BoxWatcher() {
        QObject::connect(&counter_, &QTimer::timeout, [this] { count(); });
        QObject::connect(&answerer_, &QTimer::timeout, [this] { answer(); });
        counter_.start(1);
        answerer_.start(2);
    }

    std::function<void(QMessageBox&)> whileOpen;
    std::vector<std::string> texts; // of every box, in order
    int mostAtOnce = 0;

  private:
    static std::vector<QPointer<QMessageBox>> openBoxes() {
        std::vector<QPointer<QMessageBox>> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                open.emplace_back(box);
            }
        }
        return open;
    }
    void close(QMessageBox& box) {
        texts.push_back(box.text().toStdString());
        box.button(QMessageBox::Ok)->click();
    }
    void count() {
        const auto open = openBoxes();
        mostAtOnce = std::max(mostAtOnce, static_cast<int>(open.size()));
        if (answering_ == nullptr) {
            return;
        }
        for (const QPointer<QMessageBox>& box : open) {
            if (!box.isNull() && box->isVisible() && box != answering_) {
                close(*box);
            }
        }
    }
    void answer() {
        const auto open = openBoxes();
        if (open.empty()) {
            return;
        }
        const QPointer<QMessageBox> box = open.back();
        mostAtOnce = std::max(mostAtOnce, static_cast<int>(open.size()));
        if (whileOpen) {
            answering_ = box.data();
            std::exchange(whileOpen, nullptr)(*box);
            answering_ = nullptr;
        }
        if (!box.isNull() && box->isVisible()) {
            close(*box);
        }
    }

    QTimer counter_;
    QTimer answerer_;
    QMessageBox* answering_ = nullptr;
};

// A StatusFrame whose current field is no number: "'$G<seq>' is not a valid
// integer value.", the same failure for every `sequence`.
std::string unreadableFrame(int sequence) {
    std::string frame = chargeFrame(sequence);
    frame[3] = 'G';
    return frame;
}

std::string unreadableReport(int sequence) {
    return "'$" + unreadableFrame(sequence).substr(3, 4) + "' is not a valid integer value.";
}

class ProgramFrameFailureBoxes : public testing_support::ProgramTest {
  protected:
    ProgramFrameFailureBoxes() { environment.time = &time; }
    void SetUp() override {
        ProgramTest::SetUp();
        DefaultErrorReport::setPresenter(nullptr); // the real box
    }

    void startOn(BrevantProgram& program) {
        program.link().ports().pin(3, charger.devicePath());
        program.mainWindow().show();
        ASSERT_EQ(testing::controlsOf(program.mainWindow()).portList->currentText(), "3");
        testing::controlsOf(program.mainWindow()).startButton->click();
        ASSERT_TRUE(program.link().port().isOpen());
    }
    static std::int64_t rowsLogged(BrevantProgram& program) {
        const ChargeAccumulator* charge = program.chargeLogger()->accumulator();
        return charge ? charge->checkpoint().rows : 0;
    }
    // Sends a frame and waits until the log has it: it has been read and cut.
    void sendAndWaitForTheLog(BrevantProgram& program, const std::string& frame) {
        const std::int64_t before = rowsLogged(program);
        charger.send(frame);
        ASSERT_TRUE(waitFor([&] { return rowsLogged(program) > before; })) << "not logged";
    }
    static std::string statusText(BrevantProgram& program) {
        // The text as it is, without the markup that colours it.
        return testing::controlsOf(program.mainWindow())
            .statusLine->logLabel->toolTip()
            .toStdString();
    }
    static const RecordedSeries& chargeCurrent(BrevantProgram& program) {
        return program.mainWindow().recorder()->chart(ChartId::Current).series[0];
    }

    testing::ManualTime time;
    FakeCharger charger;
    BoxWatcher boxes;
};

TEST_F(ProgramFrameFailureBoxes,
       FramesBehindAFailedFramesBoxWaitAndArePlottedInOrderAtTheirCutTimes) {
    BrevantProgram program(environment);
    startOn(program);
    charger.send("I03E8\r");
    ASSERT_TRUE(waitFor(
        [&] { return testing::controlsOf(program.mainWindow()).currentChart->isVisible(); }));
    const RecordedSeries& current = chargeCurrent(program);
    charger.send(chargeFrame(0));
    ASSERT_TRUE(waitFor([&] { return current.count() == 1; }));

    boxes.whileOpen = [&](QMessageBox&) {
        // A second apart, while the box is open: read, cut and logged, but
        // handled by no one.
        for (int k = 1; k <= 5; ++k) {
            time.advance(1s);
            sendAndWaitForTheLog(program, chargeFrame(k));
        }
        EXPECT_EQ(current.count(), 1) << "a frame reached the charts behind the box";
    };
    charger.send(unreadableFrame(100));
    ASSERT_TRUE(waitFor([&] { return current.count() == 6; })) << current.count();

    EXPECT_EQ(boxes.texts, std::vector<std::string>{unreadableReport(100)});
    EXPECT_EQ(boxes.mostAtOnce, 1);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(current.xs()[k] - current.xs()[0], k) << "plotted when the box closed";
        EXPECT_GT(current.ys()[k], current.ys()[k - 1]) << "out of order";
    }
}

TEST_F(ProgramFrameFailureBoxes,
       EveryFrameFailingOpensOneBoxAndItsRepeatsAreCountedUntilTheQuietTimeEnds) {
    // The first step of every plotted frame fails, so that no point is ever
    // plotted, no chart thins, and every frame is plotted and fails.
    ParameterStore(folder.settingsFile(), "\\Software\\Brevant").writeFloat("Other", "Rsense", 0);
    BrevantProgram program(environment);
    startOn(program);
    constexpr int kFrames = 3000;
    boxes.whileOpen = [&](QMessageBox&) {
        // Thousands wait behind the one box. (A hundred to a write: the line
        // holds no more than a few kilobytes.)
        for (int sent = 1; sent < kFrames;) {
            std::string many;
            for (int k = 0; k < 100 && sent < kFrames; ++k, ++sent) {
                many += chargeFrame(sent + 1);
            }
            charger.send(many);
            ASSERT_TRUE(waitFor([&] { return rowsLogged(program) == sent; }))
                << rowsLogged(program) << " of " << sent;
        }
    };
    charger.send("I03E8\r");
    ASSERT_TRUE(waitFor(
        [&] { return testing::controlsOf(program.mainWindow()).currentChart->isVisible(); }));
    // (Not 0: a current of 0 divided by 0 fails otherwise.)
    charger.send(chargeFrame(1));
    const std::string divisionByZero = "Floating point division by zero.";
    const auto repeatsShown = [&](int count) {
        return waitFor([&] {
            return statusText(program) ==
                   std::to_string(count) +
                       (count == 1 ? " more frame failure" : " more frame failures") +
                       " not asked about, the last: " + divisionByZero;
        });
    };
    ASSERT_TRUE(repeatsShown(kFrames - 1)) << statusText(program);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{divisionByZero});

    // Another failure is asked about at once, and then the first again, as
    // it is not the last box's.
    charger.send(unreadableFrame(1));
    ASSERT_TRUE(waitFor([&] { return boxes.texts.size() == 2; }));
    EXPECT_EQ(boxes.texts[1], unreadableReport(1));
    charger.send(chargeFrame(2));
    ASSERT_TRUE(waitFor([&] { return boxes.texts.size() == 3; }));
    EXPECT_EQ(boxes.texts[2], divisionByZero);

    // Each repeat starts the quiet time again.
    for (int k = 1; k <= 2; ++k) {
        time.advance(ProgramFrameFailures::kQuietTime - 1ms);
        charger.send(chargeFrame(2 + k));
        ASSERT_TRUE(repeatsShown(k)) << statusText(program);
    }
    time.advance(ProgramFrameFailures::kQuietTime);
    charger.send(chargeFrame(5));
    ASSERT_TRUE(waitFor([&] { return boxes.texts.size() == 4; }));
    EXPECT_EQ(statusText(program).find("not asked about"), std::string::npos)
        << "the count outlived the next box";

    // Settings' OK may have mended it: asked again at once.
    charger.send(chargeFrame(6));
    ASSERT_TRUE(repeatsShown(1)) << statusText(program);
    program.settingsDialog().okButton->click();
    charger.send(chargeFrame(7));
    ASSERT_TRUE(waitFor([&] { return boxes.texts.size() == 5; }));

    EXPECT_EQ(boxes.mostAtOnce, 1);
    EXPECT_TRUE(program.link().port().isOpen());
}

TEST_F(ProgramFrameFailureBoxes, BehindAnotherBoxFramesArePlottedAndAFailureWaitsForItToClose) {
    BrevantProgram program(environment);
    startOn(program);
    charger.send("I03E8\r");
    ASSERT_TRUE(waitFor(
        [&] { return testing::controlsOf(program.mainWindow()).currentChart->isVisible(); }));
    const RecordedSeries& current = chargeCurrent(program);

    boxes.whileOpen = [&](QMessageBox&) {
        charger.send(chargeFrame(1));
        ASSERT_TRUE(waitFor([&] { return current.count() == 1; }))
            << "behind the program's other boxes the charts go on";
        sendAndWaitForTheLog(program, unreadableFrame(2));
        sendAndWaitForTheLog(program, chargeFrame(3));
        EXPECT_EQ(current.count(), 1) << "the frame behind the failure was handled";
        EXPECT_EQ(boxes.mostAtOnce, 1);
    };
    DefaultErrorReport::show("A box of the program's own");
    ASSERT_TRUE(waitFor([&] { return current.count() == 2; }));

    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{"A box of the program's own.", unreadableReport(2)}));
    EXPECT_EQ(boxes.mostAtOnce, 1);
}

} // namespace
} // namespace brevant
