#pragma once
// A unit's serial number as a person types it: the SER text as printed on the unit, hexadecimal digits.
#include <string>

namespace qzn::cli {

// Whether text can be a serial number: one or more hexadecimal digits, in either case.
bool isSerialText(const std::string& text);

}  // namespace qzn::cli
