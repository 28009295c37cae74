/*
 * Makes the requests that have no variable parts and reads unit and power answers into structs of
 * text. The builders here are what the rows of kUpdateRequests point to, and namesAnotherRequest
 * searches the names in the same table. Answer fields are fetched by key through one helper, which
 * turns a result code into found or not found.
 */
#include "protocol/update_requests.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/text_convert.h"
#include "protocol/answer_fields.h"

namespace qzn {

namespace {

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// 0 with the field's text in out when it is there with at least one byte.
bool field(const Bytes& answer, std::string_view key, std::wstring& out) {
    return getAnswerField(answer.data(), static_cast<std::int32_t>(answer.size()), key, out) == 0;
}

}  // namespace

Bytes ruinfRequest() { return buildRequestFrame("RUINF"); }

Bytes ebstsRequest() { return buildRequestFrame("EBSTS"); }

Bytes einitRestartRequest() {
    const FrameField fields[] = {{"MODE", asBytes("RESTART")}};
    return buildRequestFrame("EINIT", fields);
}

Bytes ewaitRequest() {
    const FrameField fields[] = {{"SEC", asBytes("120")}};
    return buildRequestFrame("EWAIT", fields);
}

// A name that is in no row gives false, so BlockSender counts such an answer as one to its own
// write.
bool namesAnotherRequest(std::string_view answered, UpdateRequest asked) {
    return answered != updateRequest(asked).name &&
           std::any_of(kUpdateRequests.begin(), kUpdateRequests.end(),
                       [answered](const UpdateRequestRow& row) { return row.name == answered; });
}

std::wstring UnitInfo::firmwareVersion() const {
    // The size check matters because substr throws when the start lies past the end; exactly two
    // characters give an empty version.
    return firmwareField.size() < 2 ? std::wstring() : firmwareField.substr(2);
}

std::uint32_t UnitInfo::serialNumber() const {
    // With base 0 the prefix selects hexadecimal; an empty serial leaves "0x", which reads as 0.
    // Parsing stops at the first character that is no hexadecimal digit.
    const std::string text = "0x" + wideToAnsi(serial);
    // strtoull sets errno only on failure, so an old ERANGE has to be cleared first.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 0);
    if (errno == ERANGE || value > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

UnitInfo readUnitInfoAnswer(const Bytes& answer) {
    UnitInfo info;
    field(answer, "SER", info.serial);
    info.firmwareFound = field(answer, "FWV", info.firmwareField);
    field(answer, "BOOTV", info.bootLoaderVersion);
    return info;
}

PowerSource readPowerSourceAnswer(const Bytes& answer) {
    PowerSource power;
    power.extFound = field(answer, "EXT", power.ext);
    power.battFound = field(answer, "BATT", power.batt);
    return power;
}

}  // namespace qzn
