// Finding the unit among the link library's candidate ports: the one connected unit (the dialog's
// discovery), or one unit among several by its serial number.
#include <string>
#include <vector>

#include "updater/held_link.h"
#include "updater/session_trace.h"
#include "updater/unit_locator.h"
#include "updater/unit_ports.h"
#include "updater/unit_query.h"
#include "updater/update_steps.h"

namespace qzn {

bool checkUnitPorts(UpdateContext& ctx, std::uint8_t flags[256]) {
    const std::int32_t rc = ctx.link.checkPort(unitDeviceId(), flags);
    if (rc != 0) {
        traceF(ctx, "Ov900UsbSerialEx_CheckPort Error(rtn=%d)", rc);
        return false;
    }
    traceF(ctx, "Ov900UsbSerialEx_CheckPort Success");
    return true;
}

std::int32_t findUnitPort(UpdateContext& ctx) {
    std::uint8_t flags[256] = {};
    std::int32_t found = -1;
    if (checkUnitPorts(ctx, flags)) {
        int opened = 0;
        std::int32_t onlyPort = -1;
        for (int k = 0; k < 256; ++k) {
            if (flags[k] == 0) continue;
            // A handle of its own: discovery never touches the record's linkHandle.
            LinkHandle handle = nullptr;
            const auto port = static_cast<std::uint16_t>(k + 1);
            if (ctx.link.openComm(port, kLinkRxBufferSize, kLinkTxBufferSize, kLinkBaudRate, &handle) == 0) {
                ctx.link.closeComm(handle);
                onlyPort = k + 1;
                ++opened;
            }
        }
        found = opened == 0 ? -1 : opened >= 2 ? -2 : onlyPort;
    }
    traceF(ctx, "Connect_Port = %d", found);
    if (found > 0) {
        ctx.status.portNumber.store(found);
        return 0;
    }
    return found == -2 ? -2 : -1;
}

namespace {

constexpr std::uint32_t kLookWaitStepMs = 50;
constexpr std::uint32_t kLookWaitMaxMs = 1000;  // longer than one unit-information exchange

// Begins a look at port for the unit with key. Another search that is asking the unit there who it is
// is waited for, not passed by: two searches that keep the same pace would otherwise meet at that port
// at every attempt, and a unit that came back there would never be found by its own session.
bool beginLookWhenFree(UpdateContext& ctx, UnitAmongSeveral& unit, std::int32_t port, const std::wstring& key) {
    for (std::uint32_t waited = 0; !unit.ports.beginLook(port, key); waited += kLookWaitStepMs) {
        if (waited >= kLookWaitMaxMs || !unit.ports.lookedAtByAnother(port, key)) return false;
        ctx.clock.sleepMs(kLookWaitStepMs);
    }
    return true;
}

}  // namespace

std::int32_t findUnitBySerial(UpdateContext& ctx, UnitAmongSeveral& unit) {
    const std::wstring key = unit.key();
    std::uint8_t flags[256] = {};
    if (!checkUnitPorts(ctx, flags)) {
        traceF(ctx, "Connect_Port = %d", -1);
        return -1;
    }
    // Where the unit was seen last comes first: it is there still unless it has restarted, and a
    // restarted unit most often comes back where it was.
    std::vector<std::int32_t> ports;
    const std::int32_t last = unit.ports.lastSeen(key);
    if (last > 0 && flags[last - 1] != 0) ports.push_back(last);
    for (int k = 0; k < 256; ++k) {
        if (flags[k] != 0 && k + 1 != last) ports.push_back(k + 1);
    }
    for (const std::int32_t port : ports) {
        if (!beginLookWhenFree(ctx, unit, port, key)) {
            traceF(ctx, "Port %d: another unit's", port);
            continue;
        }
        const PortReading reading =
            readUnitOnPort(ctx.link, ctx.clock, static_cast<std::uint16_t>(port), false, ctx.trace);
        const std::wstring answered =
            reading.state == PortReading::State::Answered ? serialKey(reading.serial) : std::wstring();
        const bool mine = answered == key;
        unit.ports.endLook(port, key, answered);
        if (!mine && !answered.empty()) {
            // Another unit is no sign of this one, however it answers.
            traceLine(ctx, L"Port " + std::to_wstring(port) + L": unit " + reading.serial + L" answered, not this unit");
        }
        if (mine) {
            traceF(ctx, "Connect_Port = %d", port);
            ctx.status.portNumber.store(port);
            return 0;
        }
    }
    traceF(ctx, "Connect_Port = %d", -1);
    return -1;
}

std::int32_t findUnit(UpdateContext& ctx) { return unitLocator(ctx).find(ctx); }

}  // namespace qzn
