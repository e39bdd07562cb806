#pragma once

#include <cstdint>

#include "core/error_code.hpp"

namespace trelk::serialization {

namespace errors {

// Failure kinds of the serialization area; the high half names the group
// (versions, formats, data, metadata). Results never carry these numbers: they
// carry the ErrorCode that serializationErrorToErrorCode gives.
enum class SerializationErrorCode : std::uint32_t {
    SUCCESS = 0,
    INCOMPATIBLE_SCHEMA_VERSION = 0x10000,
    UNSUPPORTED_SCHEMA_VERSION = 0x10001,
    SCHEMA_VERSION_NEGOTIATION_FAILED = 0x10002,
    SCHEMA_NOT_FOUND = 0x10003,
    UNSUPPORTED_SERIALIZATION_FORMAT = 0x20000,
    SERIALIZATION_FORMAT_MISMATCH = 0x20001,
    INVALID_SERIALIZATION_DATA = 0x20002,
    DESERIALIZATION_FAILED = 0x30001,
    METADATA_MISSING = 0x40000,
};

}  // namespace errors

// Total over the raw 32-bit value (unnamed values included): SUCCESS -> SUCCESS;
// the version group but SCHEMA_NOT_FOUND, and 0x40000-0x40002, 0x50000-0x50002
// -> DET_SEED_MISMATCH; SCHEMA_NOT_FOUND and the two format refusals ->
// CPU_QUEUE_SATURATION; anything else -> IO_READ_ERROR.
optimization::ErrorCode serializationErrorToErrorCode(errors::SerializationErrorCode error);

}  // namespace trelk::serialization
