/*
 * Words the reasons why a run found no unit, lost it or refused its package, as lines with a code,
 * a text and, where one is concerned, a device. For a plain run the ports are first pieced
 * together from the bus's findings and the units left alone, then handed to whyNoUnit. That puts
 * the general cause first, one line for each port with something to tell next, and remedies last.
 * The lines for a doubled serial, a lost unit and a bad signature are made apart from this path.
 */
#include "cli/runs/unit_reasons.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "cli/runs/left_alone.h"
#include "cli/texts/cli_texts.h"
#include "platform/text_convert.h"
#include "updater/update_status.h"

namespace qzn::cli {

namespace {

std::wstring wide(const std::string& text) { return utf8ToWide(text); }

bool refusedPermission(int error) { return error == EACCES || error == EPERM; }

// Joining the device's group would let the user open it.
bool groupWouldOpen(const DeviceAccess& access) {
    constexpr std::uint32_t kGroupReadWrite = 060;
    // Both group bits are needed: mode 0660 leaves 060 and passes, 0640 leaves 040 and does not.
    // The owner is left out because the system checks an owner against the owner's bits, so
    // membership of the group would change nothing.
    return !access.userInGroup && !access.userIsOwner && (access.mode & kGroupReadWrite) == kGroupReadWrite;
}

ReasonLine line(const char* code, std::wstring text, const PortSeen& port) {
    return {code, std::move(text), wideToUtf8(port.device)};
}

ReasonLine notOpenedReason(const PortSeen& port, TextLanguage language) {
    // Error 0 counts as no known cause, like a missing failure; asking for the system's text would
    // describe it as a success.
    if (!port.failure || port.failure->error == 0) {
        return line(reason_code::kCannotOpen, cliText(CliText::ReasonDoesNotOpen, language, {port.device}), port);
    }
    const DeviceOpenFailure& failure = *port.failure;
    if (refusedPermission(failure.error)) {
        // Without the device's access data nobody can say whether a group would help, so the line
        // states the refusal alone.
        if (!failure.access) {
            return line(reason_code::kPermission, cliText(CliText::ReasonPermission, language, {port.device}), port);
        }
        const DeviceAccess& access = *failure.access;
        // Not in a group that may read and write it: joining the group is the remedy. Otherwise the group
        // is not what keeps the user out, so the line shows what the device allows instead of blaming
        // the membership.
        if (groupWouldOpen(access)) {
            return line(reason_code::kPermission,
                        cliText(CliText::ReasonPermissionNotInGroup, language, {port.device, wide(access.group)}), port);
        }
        return line(reason_code::kPermission,
                    cliText(CliText::ReasonPermissionAccess, language,
                            {port.device, wide(access.owner), wide(access.group), wide(modeText(access.mode))}),
                    port);
    }
    if (failure.error == EBUSY) {
        // The device can be busy without a holder being known; the text then leaves the holder out
        // instead of ending in an empty list.
        if (failure.holders.empty()) {
            return line(reason_code::kBusy, cliText(CliText::ReasonBusy, language, {port.device}), port);
        }
        return line(reason_code::kBusy,
                    cliText(CliText::ReasonBusyHeld, language, {port.device, holdersText(failure.holders, language)}),
                    port);
    }
    // The system's own text for the rest: it says more than a paraphrase would.
    return line(reason_code::kCannotOpen,
                cliText(CliText::ReasonDoesNotOpenBecause, language,
                        {port.device, wide(std::generic_category().message(failure.error))}),
                port);
}

std::wstring foundList(const std::vector<PortSeen>& ports) {
    std::wstring text;
    for (const PortSeen& port : ports) {
        // Only ports whose unit answered have a serial worth offering. The result reads like
        // "0012ABCD (/dev/ttyACM0)", with commas between several, and is empty when none answered,
        // which whyNoUnit uses to choose its text.
        if (port.what != PortSeen::What::Answered) continue;
        text += (text.empty() ? L"" : L", ") + port.serial + L" (" + port.device + L")";
    }
    return text;
}

}  // namespace

std::wstring holdersText(const std::vector<DeviceHolder>& holders, TextLanguage language) {
    std::wstring text;
    for (const DeviceHolder& holder : holders) {
        const std::wstring pid = std::to_wstring(holder.pid);
        text += (text.empty() ? L"" : L", ") +
                (holder.command.empty() ? cliText(CliText::HolderProcess, language, {pid})
                                        : cliText(CliText::HolderProcessNamed, language, {pid, wide(holder.command)}));
    }
    return text;
}

// Gives nothing for a port that answered, as nothing kept its unit out; callers have to expect
// that.
std::optional<ReasonLine> portReason(const PortSeen& port, TextLanguage language) {
    switch (port.what) {
        case PortSeen::What::NotOpened:
            return notOpenedReason(port, language);
        case PortSeen::What::NoAnswer:
            return line(reason_code::kNoAnswer, cliText(CliText::ReasonNoAnswer, language, {port.device}), port);
        case PortSeen::What::NoSerial:
            return line(reason_code::kNoSerial, cliText(CliText::ReasonNoSerial, language, {port.device}), port);
        case PortSeen::What::SameSerial:
            return line(reason_code::kSameSerial,
                        cliText(CliText::ReasonSameSerial, language, {port.device, port.serial}), port);
        case PortSeen::What::LeftAlone: {
            // Whoever marks a port LeftAlone must fill leftAlone as well, as plainRunSearchReasons
            // does: it is read here on that condition.
            const UnitLeftAlone& unit = *port.leftAlone;
            if (unit.why == UnitLeftAlone::Why::NoSerial) {
                // Plain run cannot tell a silent port from a unit without a serial: both gave none.
                return line(reason_code::kNoAnswer, cliText(CliText::ReasonNoAnswer, language, {port.device}), port);
            }
            const char* code = unit.why == UnitLeftAlone::Why::ClaimedElsewhere ? reason_code::kClaimed
                                                                                 : reason_code::kCannotClaim;
            // The port goes in front because leftAloneText names the unit and the cause but not
            // where it is.
            return line(code, port.device + L": " + leftAloneText(unit, language), port);
        }
        case PortSeen::What::Answered:
            break;
    }
    return std::nullopt;
}

// Gives one remedy for each group, not for each port: three devices refused for the same group
// lead to a single line. The conditions match those under which notOpenedReason says that the user
// is not in the group, so the two must change together.
std::vector<ReasonLine> permissionRemedies(const std::vector<PortSeen>& ports, TextLanguage language) {
    std::vector<std::string> groups;
    for (const PortSeen& port : ports) {
        if (port.what != PortSeen::What::NotOpened || !port.failure || !refusedPermission(port.failure->error)) continue;
        const auto& access = port.failure->access;
        if (!access || !groupWouldOpen(*access)) continue;
        // Keeps the groups in the order in which their ports were seen.
        if (std::find(groups.begin(), groups.end(), access->group) == groups.end()) groups.push_back(access->group);
    }
    std::vector<ReasonLine> remedies;
    for (const std::string& group : groups) {
        remedies.push_back({reason_code::kPermission, cliText(CliText::ReasonPermissionHint, language, {wide(group)}), ""});
    }
    return remedies;
}

std::vector<ReasonLine> whyNoUnit(const SearchSeen& seen, TextLanguage language) {
    std::vector<ReasonLine> lines;
    // A failed port check stands alone: the list of ports then says nothing reliable, so neither
    // it nor the wanted serial is looked at.
    if (seen.portCheckFailed) {
        lines.push_back({reason_code::kPortCheck,
                         cliText(CliText::ReasonPortCheckFailed, language, {std::to_wstring(*seen.portCheckFailed)}), ""});
        return lines;
    }
    if (seen.ports.empty()) {
        std::wstring text = cliText(CliText::ReasonNoUnitConnected, language);
        // When the bus can tell what it searched for, the text names it, worded by whether the
        // search went by USB identity or by a device pattern; otherwise it says only that no unit
        // is connected.
        if (seen.findings && !seen.findings->searched.empty()) {
            text = cliText(seen.findings->byUsbIdentity ? CliText::ReasonNoSerialDevice : CliText::ReasonNoDeviceMatches,
                           language, {wide(seen.findings->searched)});
        }
        lines.push_back({reason_code::kNoDevice, text, ""});
        return lines;
    }
    if (seen.wanted) {
        // The one asked for first: that it is missing is the cause; the ports that kept units out may
        // explain why.
        const std::wstring found = foundList(seen.ports);
        lines.push_back({reason_code::kSerialNotFound,
                         found.empty() ? cliText(CliText::ReasonSerialNotFoundNone, language, {*seen.wanted})
                                       : cliText(CliText::ReasonSerialNotFound, language, {*seen.wanted, found}),
                         ""});
    }
    for (const PortSeen& port : seen.ports) {
        if (auto reason = portReason(port, language)) lines.push_back(std::move(*reason));
    }
    // Remedies come after the ports they apply to, and carry no device since one may serve
    // several. The list can still end up empty, when no serial was asked for and each port
    // answered.
    for (ReasonLine& remedy : permissionRemedies(seen.ports, language)) lines.push_back(std::move(remedy));
    return lines;
}

namespace {

std::wstring whereText(const UnitsBus* bus, const UnitHome& where, TextLanguage language) {
    // With no bus to ask for a path, the port is named by its number.
    const std::wstring device = bus != nullptr ? portText(*bus, where.port, language)
                                               : cliText(CliText::PortNumber, language, {std::to_wstring(where.port)});
    return where.place.empty() ? device : cliText(CliText::UsbPlace, language, {device, utf8ToWide(where.place)});
}

}  // namespace

ReasonLine sameSerialReason(const UnitsBus* bus, const SameSerialSighting& twice, TextLanguage language) {
    ReasonLine reason;
    reason.code = reason_code::kSameSerial;
    // The text names the other port first and the unit's home second. The device field is that of
    // the other port, and stays as it was when there is no bus.
    reason.text = cliText(CliText::ReasonSameSerialAway, language,
                          {whereText(bus, twice.other, language), twice.serial, whereText(bus, twice.home, language)});
    if (bus != nullptr) reason.device = bus->devicePath(twice.other.port);
    return reason;
}

std::optional<ReasonLine> unitGoneReason(const std::wstring& device, std::int32_t statusCode, bool bootLoaderSequence,
                                         TextLanguage language) {
    CliText text;
    // The status tells how far the run had come when the unit went away. Failures of sending or
    // answering share a text, and bootLoaderSequence says which of the two transfers was cut off.
    // A status not listed is no sign of a lost unit and gives no reason.
    switch (statusCode) {
        case ERR_SEND:
        case ERR_NO_ANSWER:
        case ERR_ANSWER_STATUS:
            text = bootLoaderSequence ? CliText::ReasonGoneBootLoader : CliText::ReasonGoneFirmware;
            break;
        case ERR_REBOOT_SEND:
            text = CliText::ReasonGoneRestart;
            break;
        case ERR_LINK_OPEN:
            // Before the boot loader's transfer the unit holds its new firmware, confirmed: the summary
            // line says so, and there is nothing partial to tell.
            if (bootLoaderSequence) return std::nullopt;
            text = CliText::ReasonGoneBefore;
            break;
        default:
            return std::nullopt;
    }
    return ReasonLine{reason_code::kUnitGone, cliText(text, language, {device}), wideToUtf8(device)};
}

}  // namespace qzn::cli

namespace qzn::cli {

// Rebuilds what the search saw at each port. With candidates A, B and C, where B failed to open
// and a unit on C was left alone, the ports become B not opened and C left alone, while the opened
// list reads "A, C". A gets no entry, since nothing more is known of it.
std::vector<ReasonLine> plainRunSearchReasons(const UnitsBus& bus, const std::vector<UnitLeftAlone>& leftAlone,
                                              bool several, TextLanguage language) {
    SearchSeen seen;
    seen.findings = bus.searchFindings();
    // Marks the units already placed, so that the pass over the remaining ones does not list a
    // unit twice.
    std::vector<bool> told(leftAlone.size(), false);
    const auto addLeftAlone = [&](std::size_t k) {
        PortSeen port;
        port.what = PortSeen::What::LeftAlone;
        port.device = portText(bus, leftAlone[k].port, language);
        port.leftAlone = leftAlone[k];
        seen.ports.push_back(std::move(port));
        told[k] = true;
    };
    std::wstring opened;
    if (seen.findings) {
        for (const std::string& path : seen.findings->candidates) {
            const auto failed = std::find_if(seen.findings->failures.begin(), seen.findings->failures.end(),
                                             [&path](const DeviceOpenFailure& f) { return f.path == path; });
            // A device that failed to open cannot have given a unit, so it is neither added to the
            // opened list nor matched with one.
            if (failed != seen.findings->failures.end()) {
                seen.ports.push_back({PortSeen::What::NotOpened, wide(path), *failed, std::nullopt, L""});
                continue;
            }
            opened += (opened.empty() ? L"" : L", ") + wide(path);
            // Placing the units under their candidate keeps the lines in the order of the search.
            for (std::size_t k = 0; k < leftAlone.size(); ++k) {
                if (!told[k] && bus.devicePath(leftAlone[k].port) == path) addLeftAlone(k);
            }
        }
    }
    // Takes the units that no candidate's path matched; without findings from the bus, that is all
    // of them.
    for (std::size_t k = 0; k < leftAlone.size(); ++k) {
        if (!told[k]) addLeftAlone(k);
    }
    // When several units were found, what kept others out is beside the point: one line lists the
    // devices that opened, and without known paths there is nothing to list.
    if (several) {
        if (opened.empty()) return {};
        return {{reason_code::kSeveralUnits, cliText(CliText::ReasonSeveralOpen, language, {opened}), ""}};
    }
    // Passing this case on would make whyNoUnit take the empty list of ports for a search without
    // devices and report that none is connected.
    if (seen.findings && !seen.findings->candidates.empty() && seen.ports.empty()) {
        // Every device opened and no unit was left alone: the one port's unit gave no serial.
        return {};
    }
    return whyNoUnit(seen, language);
}

std::optional<ReasonLine> signatureRefusal(const PackageCheck& check) {
    // Only the first problem counts: a signature problem further down the list does not make this
    // the reason for the refusal.
    if (check.problems.empty() || check.problems.front().item != PackageItem::Signature) return std::nullopt;
    const char* code = "";
    switch (check.signature.verdict) {
        case SignatureVerdict::NotSigned: code = reason_code::kNotSigned; break;
        case SignatureVerdict::UnknownKey: code = reason_code::kUnknownKey; break;
        case SignatureVerdict::RevokedKey: code = reason_code::kRevokedKey; break;
        case SignatureVerdict::BadSignature: code = reason_code::kBadSignature; break;
        case SignatureVerdict::BadSignatureFile: code = reason_code::kBadSignatureFile; break;
        case SignatureVerdict::BadKeyFile: code = reason_code::kBadKeyFile; break;
        // A verdict without a code of its own gives no line, so the caller never gets one with an
        // empty code.
        default: return std::nullopt;
    }
    // The code comes from the verdict but the words from the package check, so the line repeats
    // what the check itself reported.
    return ReasonLine{code, utf8ToWide(check.problems.front().reason), ""};
}

}  // namespace qzn::cli
