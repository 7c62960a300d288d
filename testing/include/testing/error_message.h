#pragma once
// The message of an exception that reached an error report.

#include "common/errors.h"

#include <exception>
#include <string>

namespace brevant::testing {

inline std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BrevantError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

} // namespace brevant::testing
