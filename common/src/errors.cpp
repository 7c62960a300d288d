/*
 * Holds the fixed texts of the math errors and turns a caught exception into a message.
 */
#include "common/errors.h"

namespace brevant {

EZeroDivide::EZeroDivide() : EMathError("Floating point division by zero") {}
EInvalidOp::EInvalidOp() : EMathError("Invalid floating point operation") {}
EOverflow::EOverflow() : EMathError("Floating point overflow") {}

// The pointer must not be null, as rethrow_exception requires; what is not a std::exception ends
// in the last handler.
std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BrevantError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace brevant
