#pragma once
// Every error Brevant shows is an exception carrying the exact text the user
// reads; the class only tells where it came from.

#include <exception>
#include <stdexcept>
#include <string>

namespace brevant {

class BrevantError : public std::runtime_error {
  public:
    explicit BrevantError(const std::string& message)
        : std::runtime_error(message), message_(message) {}

    // The whole text, also when it quotes a NUL byte from a frame (what()
    // would end there).
    const std::string& message() const noexcept { return message_; }

  private:
    std::string message_;
};

// A text that does not read as a number.
class EConvertError : public BrevantError {
    using BrevantError::BrevantError;
};

// The per-user settings store.
class ERegistryException : public BrevantError {
    using BrevantError::BrevantError;
};

// Floating-point faults; see checked_math.h.
class EMathError : public BrevantError {
    using BrevantError::BrevantError;
};
class EZeroDivide : public EMathError {
  public:
    EZeroDivide();
};
class EInvalidOp : public EMathError {
  public:
    EInvalidOp();
};
class EOverflow : public EMathError {
  public:
    EOverflow();
};

// A chart series refusing an operation, such as a deletion out of bounds.
class EListError : public BrevantError {
    using BrevantError::BrevantError;
};

// The serial port: open failures, a lost device.
class EPortError : public BrevantError {
    using BrevantError::BrevantError;
};

// A file that could not be written (the trace file).
class EFileError : public BrevantError {
    using BrevantError::BrevantError;
};

// The text of an error that was caught as an exception_ptr: a Brevant
// error's whole message, another exception's what(), else "unknown error".
std::string messageOf(std::exception_ptr error);

} // namespace brevant
