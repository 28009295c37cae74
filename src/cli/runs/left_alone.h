#pragma once
// What qzn900-update says of a unit it looked at and left alone: which port, and why (another run is
// updating it, it cannot be claimed for this run, it did not say who it is).
#include <cstdint>
#include <string>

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

}  // namespace qzn::cli
