/*
 * Checks that the checked operations throw the right math error, and that ordinary operands give
 * the same double as the plain operators. The faults run as a table of lambdas through one
 * parameterized test, which compares the message of the caught error.
 */
#include "common/checked_math.h"
#include "common/errors.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace brevant {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();

// The operation is stored as a callable so that it throws inside the test's try block and not
// while the table is built.
struct FaultCase {
    // Also becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::function<double()> operation;
    const char* message;
    // Lets GoogleTest print the name instead of the raw bytes of the struct.
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

class CheckedMathFault : public testing::TestWithParam<FaultCase> {};

TEST_P(CheckedMathFault, RaisesTheFloatingPointErrorInsteadOfAResult) {
    const auto& c = GetParam();
    try {
        double value = c.operation();
        // Reached only when nothing was thrown; an exception of another type passes the handler
        // and GoogleTest reports it as a failure.
        FAIL() << "no error, got " << value;
    } catch (const EMathError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

// A zero divisor is judged before dividing, the rest by the result: 1.0 / NaN is NaN and so
// invalid, while the largest double divided by 0.5 becomes infinite and so an overflow. An
// infinite operand counts as an overflow as well, if the result stays infinite.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckedMathFault,
    testing::Values(FaultCase{"DivideNonZeroByZero", [] { return checked::div(1.3, 0.0); },
                              "Floating point division by zero"},
                    FaultCase{"DivideNegativeByNegativeZero",
                              [] { return checked::div(-2.0, -0.0); },
                              "Floating point division by zero"},
                    FaultCase{"DivideZeroByZero", [] { return checked::div(0.0, 0.0); },
                              "Invalid floating point operation"},
                    FaultCase{"DivideNaNByZero", [] { return checked::div(kNaN, 0.0); },
                              "Invalid floating point operation"},
                    FaultCase{"DivideByNaN", [] { return checked::div(1.0, kNaN); },
                              "Invalid floating point operation"},
                    FaultCase{"MultiplyInfinityByZero", [] { return checked::mul(kInf, 0.0); },
                              "Invalid floating point operation"},
                    FaultCase{"MultiplyPastTheLargestDouble",
                              [] { return checked::mul(kMax, 2.0); }, "Floating point overflow"},
                    FaultCase{"DividePastTheLargestDouble", [] { return checked::div(kMax, 0.5); },
                              "Floating point overflow"},
                    FaultCase{"SubtractToMinusInfinity", [] { return checked::sub(-kMax, kMax); },
                              "Floating point overflow"},
                    FaultCase{"InfiniteOperandGivesInfiniteResult",
                              [] { return checked::mul(kInf, 2.0); }, "Floating point overflow"},
                    FaultCase{"InfinityMinusInfinity", [] { return checked::sub(kInf, kInf); },
                              "Invalid floating point operation"}),
    [](const auto& info) { return std::string(info.param.name); });

// Exact comparison is right here: both sides round the same operation once. A zero dividend is no
// fault.
TEST(CheckedMath, OrdinaryOperationsGiveTheExactDoubleResult) {
    EXPECT_EQ(checked::div(1.3, 2047.0), 1.3 / 2047.0);
    EXPECT_EQ(checked::mul(512.0, 1.3), 512.0 * 1.3);
    EXPECT_EQ(checked::sub(1.3, 0.25), 1.3 - 0.25);
    EXPECT_EQ(checked::div(0.0, 5.0), 0.0);
    EXPECT_EQ(checked::div(-1.0, 4.0), -0.25);
}

} // namespace
} // namespace brevant
