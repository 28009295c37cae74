#pragma once
// The JSON form of command parameters over picojson's value model: values go out as arrays of byte
// numbers and come back as strings, whole numbers or such arrays.
#include <string>

#include <picojson.h>

#include "comlib/tcmd_prms.h"

namespace com::orvek {

// An object with one member per entry, each value as bytesToJson gives it.
picojson::value paramsToJson(const TcmdPrms& prms);
// An array with one number 0 to 255 per byte.
picojson::value bytesToJson(const Bytes& bytes);
// The bytes of a parameter value: a string's bytes, a whole number's decimal text, or an array of byte
// numbers. Throws ComLibException 20, 30/31/32 (subcode: the element's index) or 40.
Bytes jsonToBytes(const picojson::value& value);
// The member that a dotted path names, descending through objects; null when there is none.
const picojson::value* jsonFind(const picojson::object& object, const std::string& path);

}  // namespace com::orvek
