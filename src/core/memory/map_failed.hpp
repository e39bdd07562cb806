#pragma once

// The address that the platform's memory-mapping call returns on failure (all
// bits set). Mapping code stores and compares this value instead of the
// platform macro, and the page pool never releases an entry equal to it.
namespace trelk::sys {

extern void* const kMapFailed;

}  // namespace trelk::sys
