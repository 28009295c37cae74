#pragma once
// The station's time zone, as the people at the line read times. Records keep UTC; what a person types
// or reads is in this zone.
#include <cstdint>
#include <string>

namespace qzn {

class LocalZone {
public:
    virtual ~LocalZone() = default;
    // Minutes to add to UTC for the local time at that instant (+540 in Japan).
    virtual int offsetMinutesAt(std::int64_t utcMs) const = 0;
    // The zone's name at that instant as people write it ("JST", "CET"), or "UTC+09:00".
    virtual std::string nameAt(std::int64_t utcMs) const = 0;
};

// The zone the system is set to (TZ, or the machine's own setting).
const LocalZone& systemZone();

// "UTC", "UTC+09:00", "UTC-03:30": a zone named by its offset.
std::string offsetZoneName(int offsetMinutes);

// One offset all year: UTC, a test's Japan, or a zone named with an offset.
class FixedZone : public LocalZone {
public:
    explicit FixedZone(int offsetMinutes, std::string name = {})
        : m_offset(offsetMinutes), m_name(name.empty() ? offsetZoneName(offsetMinutes) : std::move(name)) {}
    int offsetMinutesAt(std::int64_t) const override { return m_offset; }
    std::string nameAt(std::int64_t) const override { return m_name; }

private:
    int m_offset;
    std::string m_name;
};

}  // namespace qzn
