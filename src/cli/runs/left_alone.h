#pragma once
// What qzn900-update says of a unit it looked at and left alone: which port, and why (another run is
// updating it, it cannot be claimed for this run, it did not say who it is).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/backends/units_bus.h"
#include "platform/texts.h"
#include "updater/unit_locator.h"

namespace qzn::cli {

// The device's path where the link has paths, "port N" otherwise.
std::wstring portText(const UnitsBus& bus, std::int32_t port, TextLanguage language = TextLanguage::English);

// "the unit 0012ABCD is being updated by process 1234", and the like.
std::wstring leftAloneText(const UnitLeftAlone& unit, TextLanguage language = TextLanguage::English);

// The line that names the port too: "/dev/ttyACM0: the unit 0012ABCD is being updated by process 1234;
// left alone".
std::wstring leftAloneNote(const UnitsBus& bus, const UnitLeftAlone& unit, TextLanguage language = TextLanguage::English);

// The headline of a search that took no unit because the units it found are claimed: by another run,
// or by none since no claim can be made. Nothing when no unit was left alone for its claim.
std::optional<std::wstring> claimedHeadline(const std::vector<UnitLeftAlone>& leftAlone, TextLanguage language);

}  // namespace qzn::cli
