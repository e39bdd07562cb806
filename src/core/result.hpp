#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/error_code.hpp"

namespace trelk::core {

// Either a payload (code 0) or an error number with a text.
template <typename T>
class Result {
public:
    std::optional<T> value;
    std::int32_t code = 0;
    std::string message;

    Result(T payload) : value(std::move(payload)) {}  // NOLINT: implicit success
    Result(std::int32_t error_code, std::string error_message)
        : code(error_code), message(std::move(error_message)) {}
    Result(optimization::ErrorCode error_code, std::string error_message)
        : Result(static_cast<std::int32_t>(error_code), std::move(error_message)) {}

    static Result success(T payload) { return Result(std::move(payload)); }
    static Result failure(std::int32_t error_code, std::string error_message = {}) {
        return Result(error_code, std::move(error_message));
    }
    static Result failure(optimization::ErrorCode error_code, std::string error_message = {}) {
        return Result(error_code, std::move(error_message));
    }

    // A result is a success when its code is 0 and it holds a payload.
    bool ok() const noexcept { return code == 0 && value.has_value(); }

    T& getValue() & {
        if (!ok()) throw std::runtime_error("Attempted to access value from error result");
        return *value;
    }
    const T& getValue() const& {
        if (!ok()) throw std::runtime_error("Attempted to access value from error result");
        return *value;
    }
    T takeValue() {
        if (!ok()) throw std::runtime_error("Attempted to move value from error result");
        return std::move(*value);
    }

    // The text a user sees for a failure: the message, or the code in unsigned decimal.
    std::string errorText() const {
        return message.empty() ? std::to_string(static_cast<std::uint32_t>(code)) : message;
    }
};

// The text under which a routine that reports failures through its result
// (or a log line) records the exception it caught. Exhausted memory is not
// such a failure: this rethrows the exception being handled when it is a
// std::bad_alloc, so that it reaches the caller (and Python, as MemoryError)
// instead of becoming a message. Call it only inside the handler that caught
// `caught`.
inline const char* reportedText(const std::exception& caught) {
    if (dynamic_cast<const std::bad_alloc*>(&caught) != nullptr) throw;
    return caught.what();
}

}  // namespace trelk::core
