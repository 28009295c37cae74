#pragma once
// The one place where a transport to the units is chosen and made: the emulated units of a scenario, or
// this system's (the maker's libraries on Windows, the serial devices elsewhere). The dialog and the
// command line both open theirs here. It stands above link/ and the emulated units, which implement
// link/'s interfaces.
#include <memory>

#include "link/unit_transport.h"

namespace qzn {

// The transport that options ask for, without a byte to any unit yet. Null, with failure filled in,
// when it cannot be had: a scenario that cannot be read or is not valid, a build without the emulated
// units, a library that is missing.
std::unique_ptr<UnitTransport> makeUnitTransport(const UnitTransportOptions& options, UnitTransportFailure& failure);

}  // namespace qzn
