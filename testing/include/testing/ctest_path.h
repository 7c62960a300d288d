#pragma once
// The path of something of the build that a test starts or reads: a program
// of the build, a folder of test data. CTest gives it in an environment
// variable (brevant_add_tests' PROGRAMS and ENVIRONMENT), so that no path is
// compiled into the test.

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace brevant::testing {

inline std::string ctestPath(const char* variable) {
    const char* path = std::getenv(variable);
    if (path == nullptr || *path == '\0') {
        throw std::runtime_error(std::string(variable) + " is not set: run the test through ctest");
    }
    return path;
}

} // namespace brevant::testing
