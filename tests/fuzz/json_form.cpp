// The JSON form of a command on any JSON text (read with picojson's parser here only; the product never
// reads JSON text). Checked: fromJson answers with a code of the stated table and throws nothing of its
// own; -1 exactly for a value that is not an object; a success holds every sent and received member as
// jsonToBytes gives it and status values that follow STATUS; jsonToBytes fails only with its codes and
// subcodes (the element's index for 30 to 32); and toJson of the result fills a new command with the
// same parameters.
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>

#include <picojson.h>

#include "comlib/json_form.h"
#include "comlib/tcmd.h"
#include "fuzz/fuzz_check.h"

namespace {

using com::orvek::ComLibException;
using com::orvek::Tcmd;

// jsonToBytes's failure code for value, with its subcode checked; 0 when it converts.
int bytesCode(const picojson::value& value) {
    try {
        const com::orvek::Bytes bytes = com::orvek::jsonToBytes(value);
        if (value.is<std::string>()) {
            FUZZ_REQUIRE(bytes.size() == value.get<std::string>().size(), "a string gives its bytes");
        }
        if (value.is<picojson::array>()) {
            FUZZ_REQUIRE(bytes.size() == value.get<picojson::array>().size(), "one byte per element");
        }
        // Out again as numbers, and back: the same bytes.
        FUZZ_REQUIRE(com::orvek::jsonToBytes(com::orvek::bytesToJson(bytes)) == bytes, "bytesToJson round trip");
        return 0;
    } catch (const ComLibException& e) {
        const bool indexed = e.m_code == 30 || e.m_code == 31 || e.m_code == 32;
        FUZZ_REQUIRE(indexed || e.m_code == 20 || e.m_code == 40, "jsonToBytes fails with 20, 30, 31, 32 or 40");
        if (indexed) {
            FUZZ_REQUIRE(value.is<picojson::array>() && e.m_subcode >= 0 &&
                             static_cast<std::size_t>(e.m_subcode) < value.get<picojson::array>().size(),
                         "30 to 32 name an element of the array");
        } else {
            FUZZ_REQUIRE(e.m_subcode == 0, "20 and 40 carry subcode 0");
        }
        if (e.m_code == 20) FUZZ_REQUIRE(value.is<double>(), "20 only for a number");
        if (e.m_code == 40) FUZZ_REQUIRE(!value.is<double>() && !value.is<std::string>() && !value.is<picojson::array>(), "40 only for null, boolean or object");
        return e.m_code;
    }
}

void requireHolds(const picojson::value& json, const char* member, const com::orvek::TcmdPrms& prms) {
    const picojson::value* found = com::orvek::jsonFind(json.get<picojson::object>(), member);
    if (found == nullptr || !found->is<picojson::object>()) return;
    for (const auto& [key, value] : found->get<picojson::object>()) {
        const com::orvek::Bytes* stored = prms.find(key);
        FUZZ_REQUIRE(stored != nullptr && *stored == com::orvek::jsonToBytes(value), "each member stored as its bytes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    picojson::value json;
    try {
        if (!picojson::parse(json, std::string(reinterpret_cast<const char*>(data), size)).empty()) return 0;
    } catch (const std::overflow_error&) {
        return 0;  // picojson's parser refuses a number beyond a double this way
    }

    // Every value that could be a parameter value converts or fails with its own code.
    if (json.is<picojson::object>()) {
        for (const char* member : {"sprms", "rprms"}) {
            const picojson::value* found = com::orvek::jsonFind(json.get<picojson::object>(), member);
            if (found != nullptr && found->is<picojson::object>()) {
                for (const auto& [key, value] : found->get<picojson::object>()) bytesCode(value);
            }
        }
    } else {
        bytesCode(json);
    }

    Tcmd command("RCURP");
    const int code = command.fromJson(json);
    static const std::set<int> kCodes{0, -1, -2, -3, -4, 20, 30, 31, 32, 40};
    FUZZ_REQUIRE(kCodes.count(code) == 1, "fromJson answers with a code of the table");
    FUZZ_REQUIRE((code == -1) == !json.is<picojson::object>(), "-1 exactly for a value that is not an object");
    if (code != 0) {
        FUZZ_REQUIRE(command.m_statusFirst == 0 && command.m_statusSecond == 0, "no status from a failed merge");
        return 0;
    }
    requireHolds(json, "sprms", command.m_sprms);
    requireHolds(json, "rprms", command.m_rprms);
    if (command.m_rprms.find("STATUS") != nullptr) {
        const auto [first, second] =
            command.m_rprms.getStatusValues([](std::int32_t subcode) { return ComLibException(-4, subcode); });
        FUZZ_REQUIRE(first == command.m_statusFirst && second == command.m_statusSecond, "the status follows STATUS");
    }

    Tcmd copy("RCURP");
    FUZZ_REQUIRE(copy.fromJson(command.toJson()) == 0, "toJson's form is read back");
    FUZZ_REQUIRE(copy.m_sprms == command.m_sprms && copy.m_rprms == command.m_rprms, "with the same parameters");
    FUZZ_REQUIRE(copy.m_statusFirst == command.m_statusFirst && copy.m_statusSecond == command.m_statusSecond,
                 "and the same status");
    return 0;
}
