#pragma once
// Why a run found no unit to update, or why a unit's update ended as it did: one line per cause under
// the numbered text, each with a stable code. The same causes read the same in plain run, run --unit and
// run --all, since each of them describes what its search saw in the terms below.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/backends/units_bus.h"
#include "cli/view/run_summary.h"
#include "link/device_diagnosis.h"
#include "link/unit_transport.h"
#include "package/package_check.h"
#include "platform/texts.h"
#include "updater/unit_locator.h"

namespace qzn::cli {

// The stable codes of "reasonCode": scripts read them, so they never change.
namespace reason_code {
inline constexpr char kNoDevice[] = "no-device";            // nothing of the units' identity is connected
inline constexpr char kPortCheck[] = "port-check";          // the link could not even look
inline constexpr char kPermission[] = "permission";         // the user may not open the device
inline constexpr char kBusy[] = "busy";                     // another program holds the device
inline constexpr char kCannotOpen[] = "cannot-open";        // the device did not open for another reason
inline constexpr char kNoAnswer[] = "no-answer";            // the device opened, no unit answered
inline constexpr char kNoSerial[] = "no-serial";            // a unit answered without its serial number
inline constexpr char kSameSerial[] = "same-serial";        // two units gave one serial number
inline constexpr char kClaimed[] = "claimed-elsewhere";     // another run is updating the unit
inline constexpr char kCannotClaim[] = "cannot-claim";      // no claim on the unit can be made at all
inline constexpr char kSerialNotFound[] = "serial-not-found";  // run --unit: not the one asked for
inline constexpr char kSeveralUnits[] = "several-units";    // plain run: more than one unit
inline constexpr char kUnitGone[] = "unit-gone";            // the unit went away during a step
// A package refused for its signature: nothing is sent, the exit is 2.
inline constexpr char kNotSigned[] = "not-signed";          // a key is trusted, the package is not signed
inline constexpr char kUnknownKey[] = "unknown-key";        // signed by a key the station does not trust
inline constexpr char kRevokedKey[] = "revoked-key";        // signed by a revoked key
inline constexpr char kBadSignature[] = "bad-signature";    // no trusted key verifies the signature
inline constexpr char kBadSignatureFile[] = "bad-signature-file";  // SHA256SUMS.sig unreadable or malformed
inline constexpr char kBadKeyFile[] = "bad-key-file";       // a trusted key's file unreadable or malformed
// run without --allow-older: the package's firmware is older than the unit's; the unit is left as it was.
inline constexpr char kOlderPackage[] = "older-package";
}  // namespace reason_code

// One port as a search saw it.
struct PortSeen {
    enum class What { NotOpened, NoAnswer, NoSerial, SameSerial, LeftAlone, Answered };
    What what = What::NotOpened;
    std::wstring device;  // the device's path, or "port N"
    std::optional<DeviceOpenFailure> failure;  // NotOpened: what the system said, when it can tell
    std::optional<UnitLeftAlone> leftAlone;    // LeftAlone: why
    std::wstring serial;                       // Answered, SameSerial: the unit's serial as it wrote it
};

// Everything a search saw.
struct SearchSeen {
    std::optional<std::int32_t> portCheckFailed;   // the link's code when its port check failed
    std::optional<UnitSearchFindings> findings;    // what the link looked for, where it can tell
    std::vector<PortSeen> ports;                   // in port order
    std::optional<std::wstring> wanted;            // run --unit: the serial asked for
};

// The reason lines for a run that found no unit to update: one per port that kept a unit out (a
// permission's remedy once per group, after them), or why there was no port at all.
std::vector<ReasonLine> whyNoUnit(const SearchSeen& seen, TextLanguage language);

// The line of one port that kept its unit out; nothing for a port whose unit answered.
std::optional<ReasonLine> portReason(const PortSeen& port, TextLanguage language);

// The remedies that go once under the lines: "sudo adduser $USER GROUP" for each group that the user
// lacks and that would open a device.
std::vector<ReasonLine> permissionRemedies(const std::vector<PortSeen>& ports, TextLanguage language);

// A unit that went away during a step: which step and what the unit holds now. statusCode: the step's
// final code; bootLoaderSequence: the boot-loader sequence was running (the firmware was done).
// Nothing when the code is not one of a step that talks to the unit.
std::optional<ReasonLine> unitGoneReason(const std::wstring& device, std::int32_t statusCode, bool bootLoaderSequence,
                                         TextLanguage language);

// Two units with one serial number: the one that answered away from the home of the unit being updated,
// and that home, each as its device and, where the link tells it, its USB place. bus: null names ports.
ReasonLine sameSerialReason(const UnitsBus* bus, const SameSerialSighting& twice, TextLanguage language);

// Plain run's reason lines from what its search saw: the devices that did not open and the units its
// locator left alone, in the order of the devices; several: the search found more than one unit, and the
// line names the devices that opened.
std::vector<ReasonLine> plainRunSearchReasons(const UnitsBus& bus, const std::vector<UnitLeftAlone>& leftAlone,
                                              bool several, TextLanguage language);

// The reason line of a package refused for its signature (its first problem), with its code; nothing for
// a package refused for anything else.
std::optional<ReasonLine> signatureRefusal(const PackageCheck& check);

// "process 4711 (minicom)", several joined by ", ".
std::wstring holdersText(const std::vector<DeviceHolder>& holders, TextLanguage language);

}  // namespace qzn::cli
