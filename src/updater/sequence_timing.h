#pragma once
// The fixed pauses of the two update sequences, where the worker takes them and where a view tells the
// user how long the unit's restart will take.
#include <cstdint>

namespace qzn {

inline constexpr std::uint32_t kPauseAfterFirmwareMs = 5000;
inline constexpr std::uint32_t kPauseAfterBootLoaderMs = 1000;
inline constexpr std::uint32_t kPauseBeforeRebootMs = 1000;
inline constexpr std::uint32_t kPauseAfterRebootMs = 10000;
inline constexpr std::int32_t kRebootWindowSeconds = 50;
// How long a unit-information request waits before it reads the answer.
inline constexpr std::uint32_t kUnitInfoAnswerDelayMs = 500;

}  // namespace qzn
