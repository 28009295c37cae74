#pragma once
// The steps of an update, each a whole exchange with the unit: it opens the link itself and closes it
// before it returns. Results are the signed codes of update_status.h.
#include <cstdint>

#include "updater/update_context.h"

namespace qzn {

// The link library's port check that every search begins with, traced; false when it failed.
bool checkUnitPorts(UpdateContext& ctx, std::uint8_t flags[256]);
// 0 exactly one unit (portNumber set); -1 none, or the port check failed; -2 several.
std::int32_t findUnitPort(UpdateContext& ctx);
struct UnitAmongSeveral;
// One unit among several: 0 it answered with its serial number on a port that no other session holds
// (portNumber set, and the port is now its session's); -1 not found, or the port check failed.
std::int32_t findUnitBySerial(UpdateContext& ctx, UnitAmongSeveral& unit);
// The discovery of this session, by its locator (unit_locator.h).
std::int32_t findUnit(UpdateContext& ctx);

// 0 every block accepted (or an empty image); -1 link, -2 image, -10/-11/-12 a block failed three times.
std::int32_t sendFirmware(UpdateContext& ctx);
std::int32_t sendBootLoader(UpdateContext& ctx);

// 1002 the restart command was written; -1 link not opened; -16 three writes failed.
std::int32_t rebootUnit(UpdateContext& ctx);
// 0 expected firmware version; -21 another one; -20 no usable FWV; -17 nothing valid within the window.
std::int32_t readUnitInfo(UpdateContext& ctx, std::int32_t windowSeconds);
// 0 boot-loader version as expected; -31 another one; -1 link; -10 not written; -12 STATUS failed.
std::int32_t checkBootLoaderVersion(UpdateContext& ctx);

// 0 success; -1 link; -10 not written; -12 STATUS failed.
std::int32_t sendWaitRequest(UpdateContext& ctx);
// 0 enough power; -25 no external power and a low battery; -1, -10, -12 undetermined.
std::int32_t checkPowerSource(UpdateContext& ctx);

// Worker thread entries: run one sequence, publish each step's code in statusCode, return 0. A unit
// that was asked to restart is told to the session's locator: its port is its own no more.
int runFirmwareUpdate(UpdateContext& ctx);
int runBootLoaderUpdate(UpdateContext& ctx);

}  // namespace qzn
