#include "cli/runs/left_alone.h"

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
            const std::wstring holder = unit.holder > 0
                                            ? cliText(CliText::HolderProcess, language, {std::to_wstring(unit.holder)})
                                            : cliText(CliText::HolderAnotherProcess, language);
            return cliText(CliText::ReasonClaimedElsewhere, language, {unit.serial, holder});
        }
        case UnitLeftAlone::Why::CannotClaim:
            return cliText(CliText::ReasonCannotClaim, language, {unit.serial, utf8ToWide(unit.error)});
        case UnitLeftAlone::Why::NoSerial:
            break;
    }
    return cliText(CliText::ReasonNoSerialSaid, language);
}

std::wstring leftAloneNote(const UnitsBus& bus, const UnitLeftAlone& unit, TextLanguage language) {
    return cliText(CliText::LeftAlone, language, {portText(bus, unit.port, language) + L": " + leftAloneText(unit, language)});
}

}  // namespace qzn::cli
