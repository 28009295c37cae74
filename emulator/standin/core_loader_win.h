#pragma once
// Finds the emulator core library beside the stand-in library that calls this, loads it once and
// returns its table of calls; null when it cannot be loaded.
#include "emulator/standin/core_api.h"

const QznEmulatorCoreApi* qznEmulatorCore();
