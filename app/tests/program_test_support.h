#pragma once
// The whole program against pseudo-terminals that stand in for the charger's
// serial device, in a private settings folder and machine folders; error
// reports are recorded instead of shown (the recording presenter returns at
// once, as a user dismissing the box).

#include "app/brevant_program.h"
#include "gui/error_report.h"
#include "testing/charger_frames.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"
#include "testing/temp_folder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant::testing_support {

// The window of `program`, shown and started on `charger` pinned as its
// port 1.
inline MainWindow& startedOn(BrevantProgram& program, const testing::FakeCharger& charger) {
    program.link().ports().pin(1, charger.devicePath());
    MainWindow& window = program.mainWindow();
    window.show();
    testing::controlsOf(window).startButton->click();
    return window;
}

// A program in a private settings folder, with empty device folders (only
// pinned pseudo-terminals are offered) and its reports recorded.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DefaultErrorReport::setPresenter([this](const QString&, const QString& text) {
            reports.push_back(text.toStdString());
            if (onReport) {
                onReport(reports.back());
            }
        });
        std::filesystem::create_directories(root / "dev");
        std::filesystem::create_directories(root / "sys");
        std::filesystem::create_directories(root / "trace");
        environment.settingsFile = folder.settingsFile();
        std::filesystem::create_directories(root / "lock");
        environment.deviceFolders = DeviceFolders::under(root);
        environment.traceDirectory = root / "trace";
        environment.chargesFolder = root / "charges";
        environment.sweepAtIdlePriority = false; // waited for on a loaded machine
    }
    void TearDown() override { DefaultErrorReport::setPresenter(nullptr); }

    testing::TempFolder folder;
    std::filesystem::path root = folder / "machine";
    ProgramEnvironment environment;
    std::vector<std::string> reports;
    // Runs inside the report, while the box would be open.
    std::function<void(const std::string&)> onReport;
};

} // namespace brevant::testing_support
