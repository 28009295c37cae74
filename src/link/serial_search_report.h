#pragma once
// Why no unit (or more than one) was found on the serial devices, in one line that names each device and
// what kept it out: a person holding the cable must tell "not connected" from "connected but not mine to
// open". The short forms that list shows, read from the one diagnosis of the ports that run reads too.
#include <string>
#include <vector>

#include "link/device_diagnosis.h"
#include "link/unit_transport.h"

namespace qzn {

// searched: what was looked for ("USB 3c79:0900", or the --serial-ports pattern); candidates and
// openErrors as the link kept them (errno of each failed open, 0 for one that opened). Empty when there
// is nothing to add.
std::string serialSearchReason(const std::string& searched, const std::vector<std::string>& candidates,
                               const std::vector<int>& openErrors);

// The same line from what a transport tells of its last search (UnitTransport::searchFindings).
std::string serialSearchReason(const UnitSearchFindings& findings);

// The system's message for a device that did not open ("Device or resource busy").
std::string openErrorText(const DeviceOpenFailure& failure);

}  // namespace qzn
