#pragma once
// What the main window needs of the serial link. The real link adapts the
// serial port and its frame extractors; tests use a fake.

#include <QString>

namespace brevant {

class PortControl {
  public:
    virtual ~PortControl() = default;
    virtual bool probe(int number) = 0;
    virtual QString deviceOf(int number) const = 0; // shown as a tool tip; may be empty
    virtual void close() = 0;                       // raises on a failed trace write
    virtual void setPortNumber(int number) = 0;
    virtual void open() = 0; // raises EPortError
    virtual void disableStatusExtractor() = 0;
};

} // namespace brevant
