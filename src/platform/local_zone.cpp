/*
 * Turns a UTC offset in minutes into a zone name.
 */
#include "platform/local_zone.h"

#include <cstdio>
#include <cstdlib>

namespace qzn {

std::string offsetZoneName(int offsetMinutes) {
    if (offsetMinutes == 0) return "UTC";
    const int magnitude = std::abs(offsetMinutes);
    char text[16];
    // Sign and magnitude are printed apart: -210 gives "UTC-03:30".
    std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

}  // namespace qzn
