/*
 * Puts into words why the search passed a unit over. The reason comes from the unit's record
 * alone; the note joins it to the port's name, so a change to either text shows in the note too.
 * The headline instead looks at the whole list and picks one cause for it.
 */
#include "cli/runs/left_alone.h"

#include <algorithm>

#include "cli/texts/cli_texts.h"
#include "platform/text_convert.h"

namespace qzn::cli {

std::wstring portText(const UnitsBus& bus, std::int32_t port, TextLanguage language) {
    const std::string path = bus.devicePath(port);
    return path.empty() ? cliText(CliText::PortNumber, language, {std::to_wstring(port)}) : utf8ToWide(path);
}

std::wstring leftAloneText(const UnitLeftAlone& unit, TextLanguage language) {
    switch (unit.why) {
        case UnitLeftAlone::Why::ClaimedElsewhere: {
            const std::wstring pid = std::to_wstring(unit.holder);
            // A holder of 0 or less gives no process to name. With 1234 and no command the text
            // has the number alone; with a command it has both.
            const std::wstring holder =
                unit.holder <= 0                ? cliText(CliText::HolderAnotherProcess, language)
                : unit.holderCommand.empty() ? cliText(CliText::HolderProcess, language, {pid})
                                               : cliText(CliText::HolderProcessNamed, language, {pid, utf8ToWide(unit.holderCommand)});
            return cliText(CliText::ReasonClaimedElsewhere, language, {unit.serial, holder});
        }
        case UnitLeftAlone::Why::CannotClaim:
            return cliText(CliText::ReasonCannotClaim, language, {unit.serial, utf8ToWide(unit.error)});
        // Leaves the switch for the return below it, whose text takes no serial since the unit
        // gave none.
        case UnitLeftAlone::Why::NoSerial:
            break;
    }
    return cliText(CliText::ReasonNoSerialSaid, language);
}

std::wstring leftAloneNote(const UnitsBus& bus, const UnitLeftAlone& unit, TextLanguage language) {
    return cliText(CliText::LeftAlone, language, {portText(bus, unit.port, language) + L": " + leftAloneText(unit, language)});
}

std::optional<std::wstring> claimedHeadline(const std::vector<UnitLeftAlone>& leftAlone, TextLanguage language) {
    const auto any = [&leftAlone](UnitLeftAlone::Why why) {
        return std::any_of(leftAlone.begin(), leftAlone.end(), [why](const UnitLeftAlone& u) { return u.why == why; });
    };
    // The order ranks the causes: one unit claimed elsewhere decides the headline, even when
    // others could not be claimed.
    if (any(UnitLeftAlone::Why::ClaimedElsewhere)) return cliText(CliText::HeadlineUnitClaimed, language);
    if (any(UnitLeftAlone::Why::CannotClaim)) return cliText(CliText::HeadlineUnitNotClaimable, language);
    return std::nullopt;
}

}  // namespace qzn::cli
