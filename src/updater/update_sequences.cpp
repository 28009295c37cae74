// The two update sequences, each run on a worker thread of its own (update_session.cpp starts it). Each step's code goes into statusCode as the
// step's last write; the first failing step ends the sequence.
#include "updater/sequence_timing.h"
#include "updater/unit_locator.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

// Reboot, wait for the unit to restart, and confirm its firmware version.
void rebootAndConfirm(UpdateContext& ctx) {
    const std::int32_t reboot = rebootUnit(ctx);
    if (reboot == STATUS_REBOOTING) unitLocator(ctx).unitRestarting();
    ctx.status.publish(reboot);
    if (reboot != STATUS_REBOOTING) return;
    ctx.clock.sleepMs(kPauseAfterRebootMs);
    ctx.status.publish(readUnitInfo(ctx, kRebootWindowSeconds));
}

}  // namespace

int runFirmwareUpdate(UpdateContext& ctx) {
    const std::int32_t sent = sendFirmware(ctx);
    if (sent != 0) {
        ctx.status.publish(sent);
        return 0;
    }
    ctx.clock.sleepMs(kPauseAfterFirmwareMs);
    rebootAndConfirm(ctx);
    return 0;
}

int runBootLoaderUpdate(UpdateContext& ctx) {
    const std::int32_t sent = sendBootLoader(ctx);
    if (sent != 0) {
        ctx.status.publish(sent);
        return 0;
    }
    ctx.clock.sleepMs(kPauseAfterBootLoaderMs);
    // Whatever made the check fail, the sequence reports it as one code.
    if (checkBootLoaderVersion(ctx) != 0) {
        ctx.status.publish(ERR_BOOT_LOADER_CHECK);
        return 0;
    }
    ctx.clock.sleepMs(kPauseBeforeRebootMs);
    rebootAndConfirm(ctx);
    return 0;
}

}  // namespace qzn
