#include "updater/update_status.h"

namespace qzn {

UpdateStatus& updateStatus() {
    static UpdateStatus status;
    return status;
}

int progressPercent(std::int32_t blockIndex, std::int32_t blockCount) {
    if (blockCount <= 0) return 0;
    // 64-bit so that no index overflows the multiplication.
    return static_cast<int>(static_cast<std::int64_t>(blockIndex) * 100 / blockCount);
}

}  // namespace qzn
