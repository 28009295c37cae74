/*
 * Answers for the system's zone by breaking an instant down with localtime_r and reading tm_gmtoff
 * and tm_zone. Both queries go through localTime and fall back to UTC when it fails.
 */
#include <ctime>

#include "platform/local_zone.h"

namespace qzn {

namespace {

bool localTime(std::int64_t utcMs, std::tm& local) {
    std::int64_t seconds = utcMs / 1000;
    // Division rounds toward zero, so instants before 1970 need one step down: -1 ms gives 0, then
    // -1.
    if (utcMs % 1000 < 0) --seconds;
    const std::time_t t = static_cast<std::time_t>(seconds);
    // localtime_r need not look at TZ itself.
    tzset();
    return localtime_r(&t, &local) != nullptr;
}

class SystemZone : public LocalZone {
public:
    int offsetMinutesAt(std::int64_t utcMs) const override {
        std::tm local{};
        return localTime(utcMs, local) ? static_cast<int>(local.tm_gmtoff / 60) : 0;
    }
    std::string nameAt(std::int64_t utcMs) const override {
        std::tm local{};
        if (!localTime(utcMs, local)) return "UTC";
        const std::string name = local.tm_zone ? local.tm_zone : "";
        // A zone without a name of letters ("+09" from a bare offset) is named by its offset.
        const bool letters = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
        return letters ? name : offsetZoneName(static_cast<int>(local.tm_gmtoff / 60));
    }
};

}  // namespace

const LocalZone& systemZone() {
    static const SystemZone zone;
    return zone;
}

}  // namespace qzn
