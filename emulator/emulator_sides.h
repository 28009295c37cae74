#pragma once
// The two channels of the emulated units, each over the state they share: the USB-serial link of the
// update (emulator_serial.cpp) and the command channel of the settings check (emulator_command.cpp).
#include <memory>

#include "emulator/emulator_state.h"
#include "link/command_channel.h"
#include "link/usb_serial_link.h"

namespace qzn::emu {

std::unique_ptr<UsbSerialLink> makeSerialSide(EmulatorState& state);
std::unique_ptr<CommandChannel> makeCommandSide(EmulatorState& state);

}  // namespace qzn::emu
