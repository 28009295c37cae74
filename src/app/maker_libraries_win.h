#pragma once
// The maker's two libraries, bound once at start-up from beside the executable.
#include <memory>
#include <string>

#include "platform/command_channel.h"
#include "platform/usb_serial_link.h"

namespace qzn {

struct MakerLibraries {
    std::unique_ptr<UsbSerialLink> link;
    std::unique_ptr<CommandChannel> channel;
};

// Both libraries, or false with the loader's text naming the missing file or function.
bool loadMakerLibraries(MakerLibraries& libraries, std::wstring& error);

}  // namespace qzn
