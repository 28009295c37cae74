// Finding the unit among the link library's candidate ports: the one connected unit (the dialog's
// discovery), or one unit among several by its serial number.
#include <string>
#include <vector>

#include "platform/text_convert.h"
#include "updater/step_port.h"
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

// Whether a unit that answered on port is at the session's unit's home: at the same place, or, where the
// link tells no place, on the same port. place: where the link says the port is (empty: it cannot tell).
bool atHome(const UnitHome& home, std::int32_t port, const std::string& place) {
    return home.place.empty() ? port == home.port : place == home.place;
}

std::wstring homeText(const UnitHome& home) {
    return L"port " + std::to_wstring(home.port) + (home.place.empty() ? L"" : L", USB " + utf8ToWide(home.place));
}

}  // namespace

std::int32_t findUnitBySerial(UpdateContext& ctx, UnitAmongSeveral& unit) {
    const std::wstring key = unit.key();
    if (unit.sameSerial) {
        // Two units with this serial were seen: none of them is this session's unit any more.
        traceLine(ctx, L"Serial " + unit.serial + L" answered at " + homeText(unit.sameSerial->other) + L" too");
        traceF(ctx, "Connect_Port = %d", ERR_SAME_SERIAL);
        return ERR_SAME_SERIAL;
    }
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
    // The session's first search ends at the port the unit holds: the search that chose it has just asked
    // every port. Every later one asks every free port, so that a second unit with its serial number is
    // seen wherever it answers.
    const bool stopsAtHome = !unit.found && unit.ports.heldBy(key) != 0;
    std::int32_t found = 0;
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
        const std::string place = mine ? ctx.link.portPlace(static_cast<std::uint16_t>(port)) : std::string();
        // A session that was not told where its unit is takes it where it finds it first.
        if (mine && unit.home.port == 0) unit.home = {port, place};
        const bool home = mine && atHome(unit.home, port, place);
        unit.ports.endLook(port, key, mine && !home ? std::wstring() : answered);
        if (!mine && !answered.empty()) {
            // Another unit is no sign of this one, however it answers.
            traceLine(ctx, L"Port " + std::to_wstring(port) + L": unit " + reading.serial + L" answered, not this unit");
        }
        if (mine && !home) {
            unit.sameSerial = SameSerialSighting{reading.serial, unit.home, {port, place}};
            traceLine(ctx, L"Port " + std::to_wstring(port) + L": unit " + reading.serial +
                               L" answered away from this unit's " + homeText(unit.home) + L": two units with one serial");
            // No port is this session's unit's any more.
            unit.ports.release(key);
            traceF(ctx, "Connect_Port = %d", ERR_SAME_SERIAL);
            return ERR_SAME_SERIAL;
        }
        if (home && found == 0) {
            found = port;
            if (stopsAtHome) break;
        }
    }
    traceF(ctx, "Connect_Port = %d", found == 0 ? -1 : found);
    if (found == 0) return -1;
    unit.found = true;
    ctx.status.portNumber.store(found);
    return 0;
}

std::int32_t findUnit(UpdateContext& ctx) { return unitLocator(ctx).find(ctx); }

}  // namespace qzn
