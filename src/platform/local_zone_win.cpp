#include <time.h>

#include "platform/local_zone.h"

namespace qzn {

namespace {

// Windows names its zones in long words ("Tokyo Standard Time"): the offset names them shortly.
class SystemZone : public LocalZone {
public:
    int offsetMinutesAt(std::int64_t utcMs) const override {
        __time64_t t = utcMs / 1000;
        if (utcMs % 1000 < 0) --t;
        struct tm local {};
        _tzset();
        if (_localtime64_s(&local, &t) != 0) return 0;
        const __time64_t asIfUtc = _mkgmtime64(&local);
        return asIfUtc == -1 ? 0 : static_cast<int>((asIfUtc - t) / 60);
    }
    std::string nameAt(std::int64_t utcMs) const override { return offsetZoneName(offsetMinutesAt(utcMs)); }
};

}  // namespace

const LocalZone& systemZone() {
    static const SystemZone zone;
    return zone;
}

}  // namespace qzn
