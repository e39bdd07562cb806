/*
 * Tests Result<T>: a success holds a payload with code 0 and no message. Accessing a failure
 * throws runtime_error with fixed texts, and errorText falls back to the decimal code when there
 * is no message. The tests also check that reportedText passes ordinary exception messages through
 * but rethrows memory exhaustion. They fix the numeric values and width of ErrorCode and the
 * defaults of Pair.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error_code.hpp"
#include "core/pair.hpp"
#include "core/result.hpp"

namespace {

using trelk::core::Result;
using trelk::optimization::ErrorCode;

// Returns what() of a runtime_error thrown by f, or a marker if f returns normally. Other
// exception types propagate to the test.
template <typename F>
std::string runtimeErrorText(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(Result, SuccessCarriesPayload) {
    Result<std::vector<int>> r(std::vector<int>{1, 2, 3});
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(r.getValue().size(), 3u);
    // takeValue moves the payload out.
    EXPECT_EQ(r.takeValue(), (std::vector<int>{1, 2, 3}));
}

TEST(Result, FailedAccessThrowsExactTexts) {
    // With and without a message: the accessors look at the code only.
    for (const std::string& msg : {std::string("boom"), std::string()}) {
        auto r = Result<int>::failure(ErrorCode::DET_MISMATCH, msg);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(runtimeErrorText([&] { (void)r.getValue(); }),
                  "Attempted to access value from error result");
        // The const overload of getValue uses the same text.
        const auto& cr = r;
        EXPECT_EQ(runtimeErrorText([&] { (void)cr.getValue(); }),
                  "Attempted to access value from error result");
        EXPECT_EQ(runtimeErrorText([&] { (void)r.takeValue(); }),
                  "Attempted to move value from error result");
    }
}

TEST(Result, CodeZeroWithoutPayloadIsNotASuccess) {
    // Code 0 alone does not make a success: with no payload, ok() is false and access throws.
    Result<int> r(0, "");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(runtimeErrorText([&] { (void)r.getValue(); }),
              "Attempted to access value from error result");
}

TEST(Result, ErrorTextFallsBackToDecimalCode) {
    // DET_MISMATCH is 0x400, printed as 1024. PH_INVALID_INPUT is a plain integer constant, 1540,
    // and a given message replaces the number.
    EXPECT_EQ(Result<int>::failure(ErrorCode::DET_MISMATCH).errorText(), "1024");
    EXPECT_EQ(Result<int>::failure(trelk::optimization::PH_INVALID_INPUT).errorText(), "1540");
    EXPECT_EQ(Result<int>::failure(ErrorCode::PH_ABORT, "engine failed").errorText(), "engine failed");
}

// A failure caught to be reported as text keeps its message; exhausted memory
// is rethrown from the handler instead.
TEST(Result, ReportedTextRethrowsExhaustedMemory) {
    // Throws the argument by value and catches it as std::exception, so reportedText sees it
    // through the base class.
    const auto report = [](auto thrown) -> std::string {
        try {
            throw thrown;
        } catch (const std::exception& e) {
            return trelk::core::reportedText(e);
        }
    };
    EXPECT_EQ(report(std::runtime_error("engine failed")), "engine failed");
    EXPECT_EQ(report(std::length_error("too many simplices")), "too many simplices");
    // bad_array_new_length derives from bad_alloc and comes back out with its own type.
    EXPECT_THROW(report(std::bad_alloc()), std::bad_alloc);
    EXPECT_THROW(report(std::bad_array_new_length()), std::bad_array_new_length);
}

TEST(ErrorCode, Values) {
    const std::vector<std::pair<ErrorCode, std::uint32_t>> table = {
        {ErrorCode::SUCCESS, 0},
        {ErrorCode::IO_TIMEOUT, 0x100},
        {ErrorCode::IO_READ_ERROR, 0x101},
        {ErrorCode::IO_WRITE_ERROR, 0x102},
        {ErrorCode::GPU_OOM, 0x200},
        {ErrorCode::GPU_TIMEOUT, 0x201},
        {ErrorCode::GPU_KERNEL_ERROR, 0x202},
        {ErrorCode::NUM_NAN, 0x300},
        {ErrorCode::NUM_INF, 0x301},
        {ErrorCode::NUM_CONVERGENCE_FAILURE, 0x302},
        {ErrorCode::DET_MISMATCH, 0x400},
        {ErrorCode::DET_SEED_MISMATCH, 0x401},
        {ErrorCode::DET_THREAD_ORDER_MISMATCH, 0x402},
        {ErrorCode::CPU_OVERLOAD, 0x500},
        {ErrorCode::CPU_QUEUE_SATURATION, 0x501},
        {ErrorCode::CPU_AFFINITY_ERROR, 0x502},
        {ErrorCode::PH_ABORT, 0x600},
        {ErrorCode::PH_TIME_BUDGET_EXCEEDED, 0x601},
        {ErrorCode::PH_WINDOW_TOO_LARGE, 0x602},
    };
    // Codes form runs of consecutive values, each run starting at a multiple of 0x100.
    for (const auto& [code, value] : table) EXPECT_EQ(static_cast<std::uint32_t>(code), value);
    EXPECT_EQ(trelk::optimization::PH_INVALID_INPUT, 1540);
    // Four bytes, the width of the uint32 values checked above.
    static_assert(sizeof(ErrorCode) == 4);
}

TEST(Pair, SimplexIndicesDefaultToMinusOne) {
    // Three initialisers leave both simplex indices at their member defaults.
    trelk::Pair p{0.5, std::numeric_limits<double>::infinity(), 1};
    EXPECT_EQ(p.birth_simplex, -1);
    EXPECT_EQ(p.death_simplex, -1);
    EXPECT_TRUE(std::isinf(p.death));
}

}  // namespace
