#pragma once
// Who and where an update runs: the station's host name, the user, and the process (for record ids).
#include <cstdint>
#include <string>

namespace qzn::history {

std::string stationName();  // "" when the system does not say
std::string userName();     // "" when the system does not say
std::int64_t processId();

}  // namespace qzn::history
