#include "link/device_diagnosis.h"

namespace qzn {

std::string modeText(std::uint32_t mode) {
    // The file type as ls marks it: character and block devices are what a serial search meets.
    constexpr std::uint32_t kTypeMask = 0170000;
    const std::uint32_t type = mode & kTypeMask;
    std::string text(1, type == 0020000 ? 'c' : type == 0060000 ? 'b' : type == 0040000 ? 'd' : type == 0120000 ? 'l' : '-');
    const char letters[] = "rwx";
    for (int bit = 8; bit >= 0; --bit) text += (mode >> bit) & 1u ? letters[(8 - bit) % 3] : '-';
    return text;
}

}  // namespace qzn
