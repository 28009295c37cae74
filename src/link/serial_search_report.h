#pragma once
// Why no unit (or more than one) was found on the POSIX serial devices, in one line that names each
// device and what kept it out: a person holding the cable must tell "not connected" from "connected but
// not mine to open".
#include <string>
#include <vector>

namespace qzn {

// searched: what was looked for ("USB 3c79:0900", or the --serial-ports pattern); candidates and
// openErrors as the link kept them (errno of each failed open, 0 for one that opened). Empty when there
// is nothing to add.
std::string serialSearchReason(const std::string& searched, const std::vector<std::string>& candidates,
                               const std::vector<int>& openErrors);

}  // namespace qzn
