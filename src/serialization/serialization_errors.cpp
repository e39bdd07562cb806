/*
 * Maps a serialization failure kind to the shared ErrorCode by switching on its raw 32-bit value,
 * so values without an enumerator also fall into a case.
 */
#include "serialization/serialization_errors.hpp"

namespace trelk::serialization {

optimization::ErrorCode serializationErrorToErrorCode(errors::SerializationErrorCode error) {
    using optimization::ErrorCode;
    const auto value = static_cast<std::uint32_t>(error);
    // Cases such as 0x40001 and 0x50000 have no enumerator, so they can only be listed because the
    // switch is on the integer.
    switch (value) {
        case 0: return ErrorCode::SUCCESS;
        case 0x10000:
        case 0x10001:
        case 0x10002:
        case 0x40000:
        case 0x40001:
        case 0x40002:
        case 0x50000:
        case 0x50001:
        case 0x50002: return ErrorCode::DET_SEED_MISMATCH;
        case 0x10003:
        case 0x20000:
        case 0x20001: return ErrorCode::CPU_QUEUE_SATURATION;
        default: return ErrorCode::IO_READ_ERROR;
    }
}

}  // namespace trelk::serialization
