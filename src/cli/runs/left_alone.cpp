#include "cli/runs/left_alone.h"

#include "platform/text_convert.h"

namespace qzn::cli {

std::wstring portText(const UnitsBus& bus, std::int32_t port) {
    const std::string path = bus.devicePath(port);
    return path.empty() ? L"port " + std::to_wstring(port) : utf8ToWide(path);
}

std::wstring leftAloneText(const UnitLeftAlone& unit) {
    switch (unit.why) {
        case UnitLeftAlone::Why::ClaimedElsewhere:
            return L"the unit " + unit.serial + L" is being updated by " +
                   (unit.holder > 0 ? L"process " + std::to_wstring(unit.holder) : std::wstring(L"another process"));
        case UnitLeftAlone::Why::CannotClaim:
            return L"the unit " + unit.serial + L" cannot be claimed for this run: " + utf8ToWide(unit.error);
        case UnitLeftAlone::Why::NoSerial:
            break;
    }
    return L"the unit there did not say its serial number";
}

std::wstring leftAloneReason(const UnitsBus& bus, const UnitLeftAlone& unit) {
    return leftAloneText(unit) + L" (" + portText(bus, unit.port) + L")";
}

std::wstring leftAloneNote(const UnitsBus& bus, const UnitLeftAlone& unit) {
    return portText(bus, unit.port) + L": " + leftAloneText(unit) + L"; left alone";
}

}  // namespace qzn::cli
