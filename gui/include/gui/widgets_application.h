#pragma once
// The widgets' application object of a program's main(): made before any
// widget, and named for the desktop, which finds the program's entry, name
// and icon by that id.

#include <memory>

class QApplication;

namespace brevant {

class WidgetsApplication {
  public:
    // `argc` and `argv` must outlive the application; Qt takes its own
    // options out of them.
    WidgetsApplication(int& argc, char** argv, const char* desktopFileName);
    ~WidgetsApplication();
    WidgetsApplication(const WidgetsApplication&) = delete;
    WidgetsApplication& operator=(const WidgetsApplication&) = delete;

    // Runs the event loop until the last window closes or the program
    // exits; its exit status.
    int exec();

  private:
    std::unique_ptr<QApplication> application_;
};

} // namespace brevant
