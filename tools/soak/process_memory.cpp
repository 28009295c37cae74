#include "tools/soak/process_memory.h"

#include <cstdlib>  // defines __GLIBC__ on the C library that has mallopt

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qzn::soak {

void keepFreedMemory() {
#if defined(__GLIBC__)
    // Far above what one run frees; once set, the allocator no longer adapts them on its own.
    constexpr int kBytes = 16 << 20;
    mallopt(M_TRIM_THRESHOLD, kBytes);
    mallopt(M_MMAP_THRESHOLD, kBytes);
#endif
}

}  // namespace qzn::soak
