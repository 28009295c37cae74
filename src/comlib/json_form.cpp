/*
 * Converts command parameters to and from JSON and gives Tcmd its JSON form. Going out, parameter
 * values become arrays of byte numbers; coming in, jsonToBytes also takes strings and whole
 * numbers, so the output of toJson can be read back by fromJson. The helpers report bad values by
 * throwing ComLibException, which fromJson turns into its return code.
 */
#include "comlib/json_form.h"

#include <climits>
#include <cmath>
#include <string>

#include "comlib/tcmd.h"

namespace com::orvek {

namespace {

bool hasFraction(double number) { return std::fmod(number, 1.0) != 0.0; }  // NaN and infinities too

// The number truncated to an int. Whole numbers beyond the int range are held at its limits.
int toInt(double number) {
    // The limits are tested before the cast because converting a double outside the int range is
    // undefined behaviour. 3e9 gives 2147483647.
    if (number >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (number <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(number);
}

void mergeParams(const picojson::object& json, const char* member, TcmdPrms& prms) {
    const picojson::value* found = jsonFind(json, member);
    // A missing member, or one that is no object, leaves prms as it is and is no error.
    if (found == nullptr || !found->is<picojson::object>()) return;
    for (const auto& [key, value] : found->get<picojson::object>()) prms.set(key, jsonToBytes(value));
}

}  // namespace

picojson::value paramsToJson(const TcmdPrms& prms) {
    picojson::object object;
    for (const auto& [key, value] : prms) object[key] = bytesToJson(value);
    return picojson::value(std::move(object));
}

picojson::value bytesToJson(const Bytes& bytes) {
    picojson::array array;
    array.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) array.emplace_back(static_cast<double>(byte));
    return picojson::value(std::move(array));
}

Bytes jsonToBytes(const picojson::value& value) {
    if (value.is<std::string>()) {
        const std::string& text = value.get<std::string>();
        return Bytes(text.begin(), text.end());
    }
    if (value.is<double>()) {
        const double number = value.get<double>();
        // A number becomes its decimal digits, not a byte: 7 gives the single byte 0x37, while the
        // array [7] gives the byte 7.
        if (hasFraction(number)) throw ComLibException(20, 0);
        const std::string text = std::to_string(toInt(number));
        return Bytes(text.begin(), text.end());
    }
    if (value.is<picojson::array>()) {
        const picojson::array& elements = value.get<picojson::array>();
        Bytes bytes;
        bytes.reserve(elements.size());
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const auto index = static_cast<std::int32_t>(i);
            if (!elements[i].is<double>()) throw ComLibException(30, index);
            const double number = elements[i].get<double>();
            if (hasFraction(number)) throw ComLibException(31, index);
            // Taken as unsigned, so negative numbers are out of range too.
            const auto byte = static_cast<unsigned>(toInt(number));
            // Clamping in toInt cannot bring a huge number back into range: 1e12 is held at
            // 2147483647 and still fails here, and -1 becomes 4294967295.
            if (byte > 255) throw ComLibException(32, index);
            bytes.push_back(static_cast<std::uint8_t>(byte));
        }
        return bytes;
    }
    // Booleans, null and objects end here.
    throw ComLibException(40, 0);
}

// For "a.b" the first pass finds "a", which must be an object, and the second looks up "b" inside
// it. A key that itself contains a dot cannot be reached. The pointer refers into the object
// passed in, so it is valid only while that object lives and keeps the member.
const picojson::value* jsonFind(const picojson::object& object, const std::string& path) {
    const picojson::object* current = &object;
    std::size_t from = 0;
    while (true) {
        const std::size_t dot = path.find('.', from);
        const std::string segment = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        const auto member = current->find(segment);
        if (member == current->end()) return nullptr;
        if (dot == std::string::npos) return &member->second;
        if (!member->second.is<picojson::object>()) return nullptr;
        current = &member->second.get<picojson::object>();
        from = dot + 1;
    }
}

picojson::value Tcmd::toJson() const {
    picojson::object object;
    object["cmd"] = picojson::value(getName());
    object["sprms"] = paramsToJson(m_sprms);
    object["rprms"] = paramsToJson(m_rprms);
    return picojson::value(std::move(object));
}

// Gives 0 on success, -1 when json is no object, -2 when "cmd" is no string, -3 when it names
// another command, and otherwise the code of the exception thrown while merging or reading the
// status; its subcode is dropped. "cmd" may be absent.
int Tcmd::fromJson(const picojson::value& json) {
    try {
        if (!json.is<picojson::object>()) return -1;
        const picojson::object& object = json.get<picojson::object>();
        const auto cmd = object.find("cmd");
        if (cmd != object.end()) {
            if (!cmd->second.is<std::string>()) return -2;
            if (cmd->second.get<std::string>() != getName()) return -3;
        }
        mergeParams(object, "sprms", m_sprms);
        mergeParams(object, "rprms", m_rprms);
        // Looks at the merged parameters, so a STATUS set before this call counts too. Without one
        // the two status numbers keep their former values.
        if (m_rprms.find("STATUS") != nullptr) {
            const auto [first, second] =
                m_rprms.getStatusValues([](std::int32_t subcode) { return ComLibException(-4, subcode); });
            m_statusFirst = first;
            m_statusSecond = second;
        }
        return 0;
    } catch (const ComLibException& e) {
        return e.m_code;
    }
}

}  // namespace com::orvek
