// Finding the one connected unit among the link library's candidate ports.
#include <cstdio>
#include <string>

#include "log/log_channel.h"
#include "updater/step_link.h"
#include "updater/update_steps.h"

namespace qzn {

namespace {

std::u16string unitDeviceId() {
    char text[16] = {};
    std::snprintf(text, sizeof text, "%04x-%04x", static_cast<unsigned>(kUnitVendorId),
                  static_cast<unsigned>(kUnitProductId));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

std::int32_t findUnitPort(UpdateContext& ctx) {
    std::uint8_t flags[256] = {};
    std::int32_t found = -1;
    const std::int32_t rc = ctx.link.checkPort(unitDeviceId(), flags);
    if (rc != 0) {
        writeLogF("Ov900UsbSerialEx_CheckPort Error(rtn=%d)", rc);
    } else {
        writeLogF("Ov900UsbSerialEx_CheckPort Success");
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
    writeLogF("Connect_Port = %d", found);
    if (found > 0) {
        ctx.status.portNumber.store(found);
        return 0;
    }
    return found == -2 ? -2 : -1;
}

}  // namespace qzn
