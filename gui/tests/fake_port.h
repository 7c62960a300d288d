#pragma once

#include "common/errors.h"
#include "gui/port_control.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace brevant::testing_support {

// A port that records what the window asks of it.
class FakePort : public PortControl {
  public:
    std::set<int> openable;
    std::map<int, QString> problems; // offered with this problem
    std::string openError;           // raised by open() when set
    std::string closeError;          // raised by close() when set and the port is open
    std::vector<std::string> calls;
    int probes = 0;
    bool isOpen = false;
    int comNumber = 1;

    std::vector<OfferedPort> offeredPorts() override {
        ++probes;
        std::vector<OfferedPort> offers;
        for (int number : openable) {
            const auto problem = problems.find(number);
            offers.push_back({number, QString("/dev/pts/%1").arg(number),
                              problem == problems.end() ? QString() : problem->second});
        }
        return offers;
    }
    void close() override {
        calls.push_back("close");
        if (isOpen && !closeError.empty()) {
            throw EFileError(closeError);
        }
        isOpen = false;
    }
    void setPortNumber(int number) override {
        calls.push_back("set " + std::to_string(number));
        comNumber = number;
    }
    void open() override {
        calls.push_back("open");
        if (!openError.empty()) {
            throw EPortError(openError);
        }
        isOpen = true;
    }
    void disableStatusExtractor() override { calls.push_back("disable status"); }
};

} // namespace brevant::testing_support
