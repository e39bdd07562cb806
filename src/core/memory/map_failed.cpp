/*
 * Defined in this one translation unit from the platform's MAP_FAILED macro.
 */
#include "core/memory/map_failed.hpp"

#include <sys/mman.h>

namespace trelk::sys {

void* const kMapFailed = MAP_FAILED;

}  // namespace trelk::sys
