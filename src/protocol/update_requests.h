#pragma once
// The requests of the update link, in one table: each one's command name, how its frame is built, how
// much of its answer one read takes, and what its answer says, read into a type of its own. A request
// the steps make is a row here; an answer that names another row is a leftover of an earlier exchange.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/t_frame.h"

namespace qzn {

enum class UpdateRequest { UnitInfo, PowerSource, Restart, Wait, ImageBlock };

struct UpdateRequestRow {
    UpdateRequest request;
    std::string_view name;
    // The whole frame of a request without variable parts; null for the image blocks, whose frames
    // buildEfirmFrame makes block by block.
    Bytes (*build)();
    // The buffer that one read of its answer is given.
    std::int32_t answerBufferSize;
};

// The four fixed requests.
Bytes ruinfRequest();
Bytes ebstsRequest();
Bytes einitRestartRequest();
Bytes ewaitRequest();  // SEC = "120"

inline constexpr std::array<UpdateRequestRow, 5> kUpdateRequests{{
    {UpdateRequest::UnitInfo, "RUINF", ruinfRequest, 512},
    {UpdateRequest::PowerSource, "EBSTS", ebstsRequest, 256},
    {UpdateRequest::Restart, "EINIT", einitRestartRequest, 64},
    {UpdateRequest::Wait, "EWAIT", ewaitRequest, 64},
    {UpdateRequest::ImageBlock, "EFIRM", nullptr, 64},
}};

constexpr const UpdateRequestRow& updateRequest(UpdateRequest request) {
    for (const UpdateRequestRow& row : kUpdateRequests) {
        if (row.request == request) return row;
    }
    return kUpdateRequests.back();  // every request has its row
}

// Whether an answer named `answered` belongs to a request of this link other than `asked`: then it is
// left over from an earlier exchange (one whose step gave up on its answer) and is not the answer.
bool namesAnotherRequest(std::string_view answered, UpdateRequest asked);

// The unit-information answer (RUINF).
struct UnitInfo {
    std::wstring serial;            // SER as the unit wrote it: hexadecimal digits without a prefix
    bool firmwareFound = false;     // FWV is there with at least one byte
    std::wstring firmwareField;     // FWV as the unit wrote it
    std::wstring bootLoaderVersion; // BOOTV
    // The firmware version that the update compares: FWV without the two characters the unit puts in
    // front of it (empty for a shorter FWV).
    std::wstring firmwareVersion() const;
    // SER read as a hexadecimal number: 0 when empty, 0xFFFFFFFF when it does not fit in 32 bits.
    std::uint32_t serialNumber() const;
};
UnitInfo readUnitInfoAnswer(const Bytes& answer);

// The power answer (EBSTS): EXT and BATT as the unit wrote them, each empty when missing or empty.
struct PowerSource {
    bool extFound = false;
    std::wstring ext;
    bool battFound = false;
    std::wstring batt;
};
PowerSource readPowerSourceAnswer(const Bytes& answer);

}  // namespace qzn
