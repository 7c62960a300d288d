#pragma once
// What the main window needs of the serial link. The real link adapts the
// serial port and its frame extractors; tests use a fake.

#include <QString>
#include <vector>

namespace brevant {

struct OfferedPort {
    int number;
    QString device;  // shown as a tool tip
    QString problem; // why the user may not open it; empty when nothing is known
};

class PortControl {
  public:
    virtual ~PortControl() = default;
    // Found without opening any device.
    virtual std::vector<OfferedPort> offeredPorts() = 0;
    virtual void close() = 0; // raises on a failed trace write
    virtual void setPortNumber(int number) = 0;
    virtual void open() = 0; // raises EPortError
    virtual void disableStatusExtractor() = 0;
};

} // namespace brevant
