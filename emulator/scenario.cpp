/*
 * Turns scenario JSON into a checked Scenario, or throws ScenarioError at the first thing it
 * cannot accept. loadScenarioFile() reads the bytes, parseScenario() builds the JSON tree, and a
 * parse function per kind of object walks it, passing down a path such as units[0].restarts[1] for
 * the error text. The read helpers leave their output alone when a member is absent, so whatever
 * it held before is the default. Units are parsed before faults, because a fault's unit index is
 * checked against the number of units.
 */
#include "emulator/scenario.h"
#include "emulator/scenario_json.h"

#include <picojson.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace qzn::emu {
namespace {

using Object = picojson::object;

// Being noreturn, this can end a branch or a whole function without a return value. A bad serial
// in the first unit reads "scenario: units[0].serial: must be 1 to 8 hexadecimal digits".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ScenarioError("scenario: " + where + ": " + what);
}

// A typo in a member name must not silently give a healthy unit.
void onlyMembers(const Object& object, const std::string& where, std::initializer_list<const char*> allowed) {
    // Held as std::string so that the lookup compares text and not the addresses of the literals.
    std::set<std::string> names(allowed.begin(), allowed.end());
    for (const auto& [name, value] : object) {
        if (names.count(name) == 0) fail(where, "unknown member \"" + name + "\"");
    }
}

// The reference points into the JSON tree and is valid only while that tree lives; parseScenario()
// keeps the root until it returns.
const Object& asObject(const picojson::value& v, const std::string& where) {
    if (!v.is<Object>()) fail(where, "must be an object");
    return v.get<Object>();
}

const picojson::array& asArray(const picojson::value& v, const std::string& where) {
    if (!v.is<picojson::array>()) fail(where, "must be an array");
    return v.get<picojson::array>();
}

// A null pointer means the member is absent. A member written as JSON null is still found, so it
// fails the type check of the read helpers instead of counting as left out.
const picojson::value* member(const Object& o, const char* name) {
    auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
}

// Numbers are checked as doubles before the cast, so fractions, NaN and infinities are refused and
// the cast cannot overflow. The bounds passed in this code fit a double exactly. 1e3 is accepted
// as 1000, 1.5 is refused.
std::int64_t integerIn(const picojson::value& v, const std::string& where, std::int64_t low, std::int64_t high) {
    if (!v.is<double>()) fail(where, "must be a number");
    double d = v.get<double>();
    if (std::floor(d) != d || d < static_cast<double>(low) || d > static_cast<double>(high)) {
        fail(where, "must be an integer from " + std::to_string(low) + " to " + std::to_string(high));
    }
    return static_cast<std::int64_t>(d);
}

// The type of out is deduced, and the value is cast to it without a further check, so low and high
// must lie within what that type can hold. Keep this in mind when widening a range or narrowing a
// field.
void readInt(const Object& o, const char* name, const std::string& where, std::int64_t low, std::int64_t high,
             auto& out) {
    if (const auto* v = member(o, name))
        out = static_cast<std::remove_reference_t<decltype(out)>>(integerIn(*v, where + "." + name, low, high));
}

void readText(const Object& o, const char* name, const std::string& where, std::string& out) {
    if (const auto* v = member(o, name)) {
        if (!v->is<std::string>()) fail(where + "." + name, "must be a string");
        out = v->get<std::string>();
    }
}

// Reads into a local text first, so out gets a value only when the member is there and "not given"
// stays distinct from any given text.
void readOptText(const Object& o, const char* name, const std::string& where, std::optional<std::string>& out) {
    if (member(o, name) != nullptr) {
        std::string text;
        readText(o, name, where, text);
        out = text;
    }
}

void readBool(const Object& o, const char* name, const std::string& where, bool& out) {
    if (const auto* v = member(o, name)) {
        if (!v->is<bool>()) fail(where + "." + name, "must be true or false");
        out = v->get<bool>();
    }
}

// A header value written like the control file writes it (hexadecimal text) or as a number.
void readHex(const Object& o, const char* name, const std::string& where, std::int32_t& out) {
    // The two spellings differ in base: the number 16 gives 16, the text "16" gives 22. Both are
    // limited to 0x7FFFFFFF because the result is a signed 32-bit value.
    const auto* v = member(o, name);
    if (v == nullptr) return;
    if (v->is<double>()) {
        out = static_cast<std::int32_t>(integerIn(*v, where + "." + name, 0, 0x7FFFFFFF));
        return;
    }
    if (!v->is<std::string>()) fail(where + "." + name, "must be hexadecimal text or a number");
    const std::string& text = v->get<std::string>();
    // stoul stops at the first character it cannot use and reports how many it took. For "1G" that
    // is 1 of 2, so the comparison with the text's size below refuses it, where the conversion
    // alone would give 1.
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 16);
    } catch (const std::exception&) {
        // Text without digits and text too large for stoul both throw; setting used to 0 sends
        // them to the same error, with the member's path, as other bad text.
        used = 0;
    }
    if (used == 0 || used != text.size() || value > 0x7FFFFFFF) fail(where + "." + name, "is not hexadecimal");
    out = static_cast<std::int32_t>(value);
}

// Bytes written as hexadecimal pairs, blanks between them allowed: "54 45 02 00".
std::vector<std::uint8_t> hexBytes(const picojson::value& v, const std::string& where) {
    if (!v.is<std::string>()) fail(where, "must be a string of hexadecimal byte pairs");
    // Blanks are dropped before the digits are paired, so they need not stand between bytes: "5
    // 445" gives 0x54 0x45 just as "54 45" does. An odd number of digits, or none, is refused.
    std::string digits;
    for (char c : v.get<std::string>()) {
        if (c == ' ') continue;
        // isxdigit is undefined for negative values other than EOF, and char may be signed, hence
        // the cast.
        if (!std::isxdigit(static_cast<unsigned char>(c))) fail(where, "must be hexadecimal byte pairs");
        digits += c;
    }
    if (digits.empty() || digits.size() % 2 != 0) fail(where, "must be hexadecimal byte pairs");
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The bytes of a member that may be given as "text" or as "hex", not both.
std::optional<std::vector<std::uint8_t>> textOrHex(const Object& o, const std::string& where) {
    // No value means neither member was given, while "text" may yield an empty list of bytes.
    // Callers that need at least one byte must check both, as parseChatter() does; hexBytes()
    // refuses an empty list by itself.
    const auto* text = member(o, "text");
    const auto* hex = member(o, "hex");
    if (text && hex) fail(where, "give \"text\" or \"hex\", not both");
    if (hex) return hexBytes(*hex, where + ".hex");
    if (!text) return std::nullopt;
    std::string value;
    readText(o, "text", where, value);
    return std::vector<std::uint8_t>(value.begin(), value.end());
}

ChatterLine parseChatter(const picojson::value& v, const std::string& where) {
    const Object& o = asObject(v, where);
    onlyMembers(o, where, {"text", "hex", "atMs", "everyMs", "count"});
    ChatterLine line;
    auto bytes = textOrHex(o, where);
    if (!bytes || bytes->empty()) fail(where, "needs the line's \"text\" or \"hex\"");
    line.bytes = std::move(*bytes);
    if (!member(o, "atMs") && !member(o, "everyMs")) fail(where, "needs \"atMs\", \"everyMs\" or both");
    // everyMs must be read before atMs, since it is the default for the first time: with everyMs
    // 500 alone, atMs becomes 500; with atMs 0 added, it becomes 0.
    readInt(o, "everyMs", where, 10, 86'400'000, line.everyMs);
    line.atMs = line.everyMs;
    readInt(o, "atMs", where, 0, 86'400'000, line.atMs);
    // A given everyMs is at least 10, so 0 here means it was left out and the line has a count of
    // 1. For a repeating line, count 0 marks that no count was given; a given one starts at 1.
    line.count = line.everyMs == 0 ? 1 : 0;
    if (member(o, "count")) {
        if (line.everyMs == 0) fail(where + ".count", "needs \"everyMs\"");
        readInt(o, "count", where, 1, 1'000'000'000, line.count);
    }
    return line;
}

void checkFrameType(char type, const std::string& where) {
    if (type != '1' && type != '2' && type != '4' && type != 'E') fail(where, "frame type must be 1, 2, 4 or E");
}

SettingsAnswer parseSettings(const std::string& word, const picojson::value& v, const std::string& where) {
    const Object& o = asObject(v, where);
    onlyMembers(o, where, {"type", "status", "params"});
    // Starts from the defaults of this command word, so a scenario need name only what differs. A
    // word without defaults starts with no params.
    SettingsAnswer answer = defaultSettingsAnswer(word);
    // The type is read as text, as JSON has no character type, and its length is checked before
    // type[0] is used.
    std::string type(1, answer.frameType);
    readText(o, "type", where, type);
    if (type.size() != 1) fail(where + ".type", "must be one character");
    checkFrameType(type[0], where + ".type");
    answer.frameType = type[0];
    readText(o, "status", where, answer.status);
    if (const auto* params = member(o, "params")) {
        // Merged over the defaults; null removes a key.
        for (const auto& entry : asObject(*params, where + ".params")) {
            const std::string& key = entry.first;
            const picojson::value& value = entry.second;
            // params is an ordered list of pairs, so a key is searched for and its value replaced
            // in place; new keys go to the end. For RSUCP, {"ROUTE": "2", "TO1": null, "NEW": 5}
            // leaves ROUTE second with "2", removes TO1 and appends NEW with "5".
            auto it =
                std::find_if(answer.params.begin(), answer.params.end(), [&](const auto& p) { return p.first == key; });
            if (value.is<picojson::null>()) {
                if (it != answer.params.end()) answer.params.erase(it);
                continue;
            }
            std::string text;
            if (value.is<std::string>()) {
                text = value.get<std::string>();
            } else if (value.is<double>()) {
                // The range covers signed and unsigned 32-bit values, written in decimal: 21
                // becomes "21". A larger number, or one that needs leading zeros, has to be given
                // as a string.
                text = std::to_string(integerIn(value, where + ".params." + key, -2147483648LL, 4294967295LL));
            } else {
                fail(where + ".params." + key, "must be a string, an integer or null");
            }
            if (it != answer.params.end()) {
                it->second = text;
            } else {
                answer.params.emplace_back(key, text);
            }
        }
    }
    return answer;
}

RestartStep parseRestart(const picojson::value& v, const std::string& where) {
    const Object& o = asObject(v, where);
    onlyMembers(o, where, {"absentMs", "port", "neverReturns", "fwv", "bootv", "dropFwv"});
    RestartStep step;
    // absentMs and port are assigned only when given, so leaving one out keeps what a new
    // RestartStep holds, which differs from giving 0 milliseconds.
    if (member(o, "absentMs")) {
        std::uint32_t ms = 0;
        readInt(o, "absentMs", where, 0, 86'400'000, ms);
        step.absentMs = ms;
    }
    if (member(o, "port")) {
        int port = 0;
        readInt(o, "port", where, 1, 256, port);
        step.port = port;
    }
    readBool(o, "neverReturns", where, step.neverReturns);
    readOptText(o, "fwv", where, step.fwv);
    readOptText(o, "bootv", where, step.bootv);
    readBool(o, "dropFwv", where, step.dropFwv);
    return step;
}

UnitConfig parseUnit(const picojson::value& v, const std::string& where, std::size_t index) {
    const Object& o = asObject(v, where);
    onlyMembers(
        o, where,
        {"port", "serial", "fwv", "bootv", "ext", "batt", "installedFwv", "installedBootv", "firmwareCode", "firmwareX",
         "firmwareY", "bootLoaderCode", "absentMs", "arrivesMs", "unplugs", "usbPath", "answerDelayMs", "serialReads",
         "onCommandChannel", "restarts", "chatter", "settings"});
    UnitConfig unit;
    // Each unit at a hub port of its own.
    unit.usbPath = "1-1." + std::to_string(index + 1);
    readText(o, "usbPath", where, unit.usbPath);
    readInt(o, "port", where, 1, 256, unit.port);
    readText(o, "serial", where, unit.serial);
    // Runs whether or not a serial was given, so the default in UnitConfig has to pass as well; a
    // unit made from an empty object comes through here too.
    if (unit.serial.empty() || unit.serial.size() > 8 ||
        unit.serial.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        fail(where + ".serial", "must be 1 to 8 hexadecimal digits");
    }
    readText(o, "fwv", where, unit.fwv);
    readText(o, "bootv", where, unit.bootv);
    readText(o, "ext", where, unit.ext);
    readText(o, "batt", where, unit.batt);
    readText(o, "installedFwv", where, unit.installedFwv);
    readText(o, "installedBootv", where, unit.installedBootv);
    readInt(o, "firmwareCode", where, -2147483648LL, 2147483647LL, unit.firmwareCode);
    readHex(o, "firmwareX", where, unit.firmwareX);
    readHex(o, "firmwareY", where, unit.firmwareY);
    readInt(o, "bootLoaderCode", where, -2147483648LL, 2147483647LL, unit.bootLoaderCode);
    readInt(o, "absentMs", where, 0, 86'400'000, unit.absentMs);
    readInt(o, "arrivesMs", where, 0, 86'400'000, unit.arrivesMs);
    readInt(o, "answerDelayMs", where, 0, 86'400'000, unit.answerDelayMs);
    if (const auto* unplugs = member(o, "unplugs")) {
        const auto& list = asArray(*unplugs, where + ".unplugs");
        // Lowest time the next unplug may have, so arrivesMs must already be read. With arrival at
        // 0, {atMs 1000, backAtMs 3000} moves it to 3000, and the next atMs must be at least 3001.
        // The first unplug may fall on the arrival time itself.
        std::uint64_t free = unit.arrivesMs;  // an unplug comes after the arrival and after the one before
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string at = where + ".unplugs[" + std::to_string(i) + "]";
            const Object& u = asObject(list[i], at);
            onlyMembers(u, at, {"atMs", "backAtMs"});
            if (!member(u, "atMs")) fail(at + ".atMs", "is required");
            // An unplug without backAtMs is the last one possible. This also ensures that free was
            // updated by the entry before.
            if (i > 0 && !unit.unplugs.back().backAtMs) fail(at, "follows an unplug for good");
            Unplug unplug;
            readInt(u, "atMs", at, free + (i > 0 ? 1 : 0), 86'400'000, unplug.atMs);
            if (member(u, "backAtMs")) {
                std::uint32_t back = 0;
                // The return must be at least 1 ms after the unplug. An atMs of 86,400,000
                // therefore leaves no valid backAtMs, and such an unplug can only be for good.
                readInt(u, "backAtMs", at, unplug.atMs + 1, 86'400'000, back);
                unplug.backAtMs = back;
                free = back;
            }
            unit.unplugs.push_back(unplug);
        }
    }
    std::string serialReads = "perAnswer";
    readText(o, "serialReads", where, serialReads);
    if (serialReads != "perAnswer" && serialReads != "allArrived") {
        fail(where + ".serialReads", "must be perAnswer or allArrived");
    }
    unit.readsJoinAnswers = serialReads == "allArrived";
    readBool(o, "onCommandChannel", where, unit.onCommandChannel);
    if (const auto* restarts = member(o, "restarts")) {
        const auto& list = asArray(*restarts, where + ".restarts");
        for (std::size_t i = 0; i < list.size(); ++i) {
            unit.restarts.push_back(parseRestart(list[i], where + ".restarts[" + std::to_string(i) + "]"));
        }
    }
    if (const auto* chatter = member(o, "chatter")) {
        const auto& list = asArray(*chatter, where + ".chatter");
        for (std::size_t i = 0; i < list.size(); ++i) {
            unit.chatter.push_back(parseChatter(list[i], where + ".chatter[" + std::to_string(i) + "]"));
        }
    }
    // Filled in first so that these four words have an answer even without "settings". An entry in
    // the scenario then replaces the whole answer, itself built on the same defaults; other words
    // are accepted and add entries.
    for (const char* word : {"RCURP", "RNSRV", "RSUCP", "RWARP"}) unit.settings[word] = defaultSettingsAnswer(word);
    if (const auto* settings = member(o, "settings")) {
        for (const auto& [word, answer] : asObject(*settings, where + ".settings")) {
            unit.settings[word] = parseSettings(word, answer, where + ".settings." + word);
        }
    }
    return unit;
}

// Calls by their exported names; the short names are taken too where they are unambiguous.
std::string normalisedTarget(const std::string& target, const std::string& where) {
    static const char* const kCalls[] = {
        "Ov900UsbSerialEx_CheckPort", "Ov900UsbSerialEx_OpenComm", "Ov900UsbSerialEx_FlushComm",
        "Ov900UsbSerialEx_WriteComm", "Ov900UsbSerialEx_ReadComm", "Ov900UsbSerialEx_CloseComm",
        "OvQZN900_GetConnectNum",     "OvQZN900_GetSerial",        "OvQZN900_OpenUSBComm",
        "OvQZN900_ClearCommBuf",      "OvQZN900_SendComm",         "OvQZN900_RecvComm",
        "OvQZN900_CloseComm"};
    // Remembers a match by short name while the search goes on, since a second match means the
    // name is ambiguous. "CheckPort" ends one full name and is expanded; "CloseComm" ends two and
    // is refused.
    std::string found;
    for (const char* call : kCalls) {
        std::string name = call;
        if (name == target) return name;
        // The short name must be the whole part behind an underscore, so "Comm" matches nothing.
        // The size comparison comes first because it keeps the index of the character before the
        // match from going below 0.
        if (name.size() > target.size() && name.compare(name.size() - target.size(), target.size(), target) == 0 &&
            name[name.size() - target.size() - 1] == '_') {
            if (!found.empty()) fail(where, "\"" + target + "\" names a call of both libraries; use the full name");
            found = name;
        }
    }
    if (!found.empty()) return found;
    // What is no call name may be a request's command word, such as EFIRM. Just the form is
    // checked: five upper-case letters pass whether or not a unit knows the word.
    bool requestWord =
        target.size() == 5 && std::all_of(target.begin(), target.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    if (!requestWord) fail(where, "unknown target \"" + target + "\"");
    return target;
}

FaultAction parseAction(const std::string& name, const std::string& where) {
    static const std::pair<const char*, FaultAction> kActions[] = {
        {"fail", FaultAction::Fail},
        {"writeError", FaultAction::WriteError},
        {"readError", FaultAction::ReadError},
        {"noAnswer", FaultAction::NoAnswer},
        {"delay", FaultAction::Delay},
        {"status", FaultAction::Status},
        {"noStatus", FaultAction::NoStatus},
        {"setField", FaultAction::SetField},
        {"dropField", FaultAction::DropField},
        {"command", FaultAction::Command},
        {"frameType", FaultAction::FrameType},
        {"truncate", FaultAction::Truncate},
        {"badChecksum", FaultAction::BadChecksum},
        {"fieldOverrun", FaultAction::FieldOverrun},
        {"frameOverrun", FaultAction::FrameOverrun},
        {"noColon", FaultAction::NoColon},
        {"random", FaultAction::Random},
        {"stray", FaultAction::Stray},
        {"split", FaultAction::Split},
        {"frameUnderrun", FaultAction::FrameUnderrun},
        {"writeErrorReceived", FaultAction::WriteErrorReceived},
        {"duplicate", FaultAction::Duplicate},
    };
    // Names are compared exactly, upper and lower case included. A new action needs an entry in
    // the table above, or scenarios that use it are refused as unknown.
    for (const auto& [text, action] : kActions) {
        if (name == text) return action;
    }
    fail(where, "unknown action \"" + name + "\"");
}

FaultRule parseFault(const picojson::value& v, const std::string& where, std::size_t unitCount) {
    const Object& o = asObject(v, where);
    // "note" is accepted but not read, so a rule can carry a remark without being refused.
    onlyMembers(o, where,
                {"target", "unit", "port", "image", "block", "attempt", "nth", "times", "action", "result", "delayMs",
                 "emptyReads", "text", "hex", "key", "bytes", "seed", "note"});
    FaultRule rule;
    readText(o, "target", where, rule.target);
    if (rule.target.empty()) fail(where + ".target", "is required");
    rule.target = normalisedTarget(rule.target, where + ".target");
    if (member(o, "unit")) {
        int unit = 0;
        // The count is made signed before 1 is subtracted: with no units the upper bound becomes
        // -1 and any index is refused, where unsigned arithmetic would wrap to a huge bound. With
        // two units, 0 and 1 are valid.
        readInt(o, "unit", where, 0, static_cast<std::int64_t>(unitCount) - 1, unit);
        rule.unit = unit;
    }
    if (member(o, "port")) {
        int port = 0;
        readInt(o, "port", where, 1, 256, port);
        rule.port = port;
    }
    if (member(o, "image")) {
        std::string image;
        readText(o, "image", where, image);
        if (image != "firmware" && image != "bootLoader") fail(where + ".image", "must be firmware or bootLoader");
        rule.image = image;
    }
    if (member(o, "block")) {
        int block = 0;
        // As with unit, port, image and attempt, the rule's member is set only when given;
        // otherwise it stays as a new FaultRule has it.
        readInt(o, "block", where, 0, 65535, block);
        rule.block = block;
    }
    if (member(o, "attempt")) {
        int attempt = 0;
        readInt(o, "attempt", where, 1, 1'000'000, attempt);
        rule.attempt = attempt;
    }
    readInt(o, "nth", where, 1, 1'000'000'000, rule.nth);
    readInt(o, "times", where, 0, 1'000'000'000, rule.times);
    std::string action;
    readText(o, "action", where, action);
    if (action.empty()) fail(where + ".action", "is required");
    rule.action = parseAction(action, where + ".action");
    readInt(o, "result", where, -2147483648LL, 2147483647LL, rule.result);
    readInt(o, "delayMs", where, 0, 86'400'000, rule.delayMs);
    readInt(o, "emptyReads", where, 0, 1'000'000, rule.emptyReads);
    // Has to be checked here, since textOrHex() takes "hex" for any action and the bytes end up in
    // rule.text, where their origin can no longer be seen.
    if (member(o, "hex") && rule.action != FaultAction::Stray) fail(where + ".hex", "is for stray only");
    // Noise may be any bytes, 0x00 and "T" included.
    if (auto bytes = textOrHex(o, where)) rule.text.assign(bytes->begin(), bytes->end());
    readText(o, "key", where, rule.key);
    readInt(o, "bytes", where, -1, 65535, rule.bytes);
    readInt(o, "seed", where, 0, 4294967295LL, rule.seed);
    // Requirements that depend on the action are checked once the members they concern have been
    // read. The message uses the action's name as written in the scenario.
    if ((rule.action == FaultAction::SetField || rule.action == FaultAction::DropField) && rule.key.empty()) {
        fail(where + ".key", "is required for " + action);
    }
    if (rule.action == FaultAction::FrameType) {
        // The length check also protects the access to rule.text[0] that follows.
        if (rule.text.size() != 1) fail(where + ".text", "must be one frame type character");
        checkFrameType(rule.text[0], where + ".text");
    }
    if (rule.action == FaultAction::Command && rule.text.empty()) fail(where + ".text", "is required for command");
    return rule;
}

}  // namespace

// Sets just the params; type and status stay as SettingsAnswer initialises them. The order of the
// pairs matters to parseSettings(), which keeps it when it merges a scenario's values.
SettingsAnswer defaultSettingsAnswer(const std::string& commandWord) {
    SettingsAnswer answer;
    if (commandWord == "RCURP") {
        answer.params = {{"ENABLE", "0"}, {"ROUTE", "1"}, {"INT", "10"},    {"SBJ", "CURRENT"}, {"TO1", ""},
                         {"ATTACH", "0"}, {"DIR", "/"},   {"FNAME", "cur"}, {"BIND", "0"}};
    } else if (commandWord == "RNSRV") {
        answer.params = {{"FTPSV", "ftp.example.invalid"},
                         {"FTPID", "user"},
                         {"FTPPW", "secret"},
                         {"FTPPT", "21"},
                         {"PASV", "1"},
                         {"HTTPSV", ""},
                         {"HTTPPATH", ""},
                         {"HTTPPT", "80"},
                         {"HTTPS", "0"},
                         {"HTTPINT", "0"},
                         {"SNTP1", ""},
                         {"SNTP2", ""}};
    } else if (commandWord == "RSUCP") {
        answer.params = {{"ENABLE", "0"}, {"ROUTE", "1"}};
        // Adds EVT0 to EVT8, nine keys, behind ROUTE; the remaining five are then inserted after
        // them, which makes 16 in all.
        for (int i = 0; i <= 8; ++i) answer.params.emplace_back("EVT" + std::to_string(i), "0");
        answer.params.insert(answer.params.end(),
                             {{"SBJ", "RECORD"}, {"TO1", ""}, {"ATTACH", "0"}, {"DIR", "/"}, {"FNAME", "rec"}});
    } else if (commandWord == "RWARP") {
        answer.params = {{"ENABLE", "0"}, {"INT", "0"}, {"ROUTE", "1"}, {"EXT", "0"}, {"TO1", ""},
                         {"TO2", ""},     {"TO3", ""},  {"TO4", ""},    {"FN1", "0"}, {"FN2", "0"},
                         {"FN3", "0"},    {"FN4", "0"}, {"BODY", ""}};
    }
    // An unknown command word is no error: it gets an answer without params, which parseSettings()
    // can fill.
    return answer;
}

Scenario parseScenario(const std::string& jsonText) {
    picojson::value root;
    // An empty result means success; otherwise it is the parser's message, passed on as a
    // ScenarioError so that callers have one type to catch for bad content.
    std::string error = parseScenarioJson(root, jsonText);
    if (!error.empty()) throw ScenarioError("scenario: not JSON: " + error);
    const Object& o = asObject(root, "top level");
    onlyMembers(o, "top level", {"units", "ghostPorts", "faults", "description"});
    Scenario scenario;
    if (const auto* units = member(o, "units")) {
        const auto& list = asArray(*units, "units");
        for (std::size_t i = 0; i < list.size(); ++i) {
            scenario.units.push_back(parseUnit(list[i], "units[" + std::to_string(i) + "]", i));
        }
    } else {
        // Leaving "units" out gives one unit made from an empty object, which takes the same
        // defaults and checks as a written one. An empty "units" array, in contrast, gives no unit
        // at all.
        scenario.units.push_back(parseUnit(picojson::value(Object{}), "units[0]", 0));
    }
    if (const auto* ghosts = member(o, "ghostPorts")) {
        for (const auto& port : asArray(*ghosts, "ghostPorts")) {
            scenario.ghostPorts.push_back(static_cast<int>(integerIn(port, "ghostPorts", 1, 256)));
        }
    }
    if (const auto* faults = member(o, "faults")) {
        const auto& list = asArray(*faults, "faults");
        for (std::size_t i = 0; i < list.size(); ++i) {
            scenario.faults.push_back(parseFault(list[i], "faults[" + std::to_string(i) + "]", scenario.units.size()));
        }
    }
    return scenario;
}

Scenario loadScenarioFile(const std::string& path) {
    // A folder opens as a stream on some systems and would only read as "not JSON".
    std::error_code error;
    // With an error_code, is_directory does not throw for a path it cannot look up but returns
    // false, and the failed open below reports the problem.
    if (std::filesystem::is_directory(path, error)) throw ScenarioError("scenario: " + path + " is a folder, not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError("scenario: cannot read " + path);
    std::string text;
    // The last, short read sets failbit but still delivers bytes, which is why gcount() is asked
    // as well. A file of 5000 bytes gives 4096, then 904, then 0, which ends the loop.
    char chunk[4096];
    // read() turns a failing read into badbit; the stream buffer's own exception never gets out.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) text.append(chunk, static_cast<std::size_t>(in.gcount()));
    // Only badbit counts as a failure here, as failbit is also set by reaching the end of the
    // file. Without this check, a file that broke off midway would be parsed as if it were whole.
    if (in.bad()) throw ScenarioError("scenario: cannot read " + path);
    return parseScenario(text);
}

}  // namespace qzn::emu
