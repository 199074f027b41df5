#include "memory_policy.h"

#include <malloc.h>

namespace {

// Blocks from this size up are mapped on their own, and an arena gives back a free top of
// this size; fixed, so that glibc does not raise them.
constexpr int LARGE_BLOCK = 1 << 20;

} // namespace

bool ReturnFreedLargeBlocks() {
    return mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK) == 1 &&
           mallopt(M_TRIM_THRESHOLD, LARGE_BLOCK) == 1;
}
