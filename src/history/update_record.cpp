#include "history/update_record.h"

#include <array>

namespace qzn::history {

namespace {

constexpr std::array kFieldNames{
    "record",          "id",           "time",           "endTime",          "durationSeconds",
    "station",         "user",         "toolVersion",    "program",          "unitSerial",
    "device",          "firmwareBefore", "bootLoaderBefore", "firmwareAfter",  "bootLoaderAfter",
    "package",         "controlFileSha256", "firmwareSha256", "bootLoaderSha256", "firmwareFile",
    "bootLoaderFile",  "outcome",      "statusCode",     "messageNumber",    "message",
    "blocksSent",      "retries",      "lateAnswers",    "leftoverAnswers",  "noiseAnswers",
    "surplusAnswers",  "bootLoaderRewritten", "interruptedMidTransfer"};

picojson::value number(double value) { return picojson::value(value); }

picojson::value numberOrNull(const std::optional<std::int32_t>& value) {
    return value ? number(static_cast<double>(*value)) : picojson::value();
}

void readText(const picojson::object& o, const char* name, std::string& out) {
    const auto it = o.find(name);
    if (it != o.end() && it->second.is<std::string>()) out = it->second.get<std::string>();
}

template <typename Int>
void readInteger(const picojson::object& o, const char* name, Int& out) {
    const auto it = o.find(name);
    if (it != o.end() && it->second.is<double>()) out = static_cast<Int>(it->second.get<double>());
}

void readOptionalInteger(const picojson::object& o, const char* name, std::optional<std::int32_t>& out) {
    const auto it = o.find(name);
    if (it != o.end() && it->second.is<double>()) out = static_cast<std::int32_t>(it->second.get<double>());
}

void readFlag(const picojson::object& o, const char* name, bool& out) {
    const auto it = o.find(name);
    if (it != o.end() && it->second.is<bool>()) out = it->second.get<bool>();
}

}  // namespace

std::span<const char* const> recordFieldNames() { return kFieldNames; }

picojson::object recordJson(const UpdateRecord& r) {
    picojson::object o;
    o["record"] = number(kRecordFormat);
    o["id"] = picojson::value(r.id);
    o["time"] = picojson::value(r.time);
    o["endTime"] = r.endTime ? picojson::value(*r.endTime) : picojson::value();
    o["durationSeconds"] = number(r.durationSeconds);
    o["station"] = picojson::value(r.station);
    o["user"] = picojson::value(r.user);
    o["toolVersion"] = picojson::value(r.toolVersion);
    o["program"] = picojson::value(r.program);
    o["unitSerial"] = picojson::value(r.unitSerial);
    o["device"] = picojson::value(r.device);
    o["firmwareBefore"] = picojson::value(r.firmwareBefore);
    o["bootLoaderBefore"] = picojson::value(r.bootLoaderBefore);
    o["firmwareAfter"] = picojson::value(r.firmwareAfter);
    o["bootLoaderAfter"] = picojson::value(r.bootLoaderAfter);
    o["package"] = picojson::value(r.package);
    o["controlFileSha256"] = picojson::value(r.controlFileSha256);
    o["firmwareSha256"] = picojson::value(r.firmwareSha256);
    o["bootLoaderSha256"] = picojson::value(r.bootLoaderSha256);
    o["firmwareFile"] = picojson::value(r.firmwareFile);
    o["bootLoaderFile"] = picojson::value(r.bootLoaderFile);
    o["outcome"] = picojson::value(r.outcome);
    o["statusCode"] = numberOrNull(r.statusCode);
    o["messageNumber"] = numberOrNull(r.messageNumber);
    o["message"] = picojson::value(r.message);
    o["blocksSent"] = number(static_cast<double>(r.blocksSent));
    o["retries"] = number(static_cast<double>(r.retries));
    o["lateAnswers"] = number(static_cast<double>(r.lateAnswers));
    o["leftoverAnswers"] = number(static_cast<double>(r.leftoverAnswers));
    o["noiseAnswers"] = number(static_cast<double>(r.noiseAnswers));
    o["surplusAnswers"] = number(static_cast<double>(r.surplusAnswers));
    o["bootLoaderRewritten"] = picojson::value(r.bootLoaderRewritten);
    o["interruptedMidTransfer"] = picojson::value(r.interruptedMidTransfer);
    return o;
}

std::string journalLine(const UpdateRecord& record) {
    // picojson writes no raw line break inside a string, so the record stays on its one line.
    return picojson::value(recordJson(record)).serialize() + "\n";
}

UpdateRecord recordFromJson(const picojson::object& o) {
    UpdateRecord r;
    readText(o, "id", r.id);
    readText(o, "time", r.time);
    if (const auto it = o.find("endTime"); it != o.end() && it->second.is<std::string>()) {
        r.endTime = it->second.get<std::string>();
    }
    if (const auto it = o.find("durationSeconds"); it != o.end() && it->second.is<double>()) {
        r.durationSeconds = it->second.get<double>();
    }
    readText(o, "station", r.station);
    readText(o, "user", r.user);
    readText(o, "toolVersion", r.toolVersion);
    readText(o, "program", r.program);
    readText(o, "unitSerial", r.unitSerial);
    readText(o, "device", r.device);
    readText(o, "firmwareBefore", r.firmwareBefore);
    readText(o, "bootLoaderBefore", r.bootLoaderBefore);
    readText(o, "firmwareAfter", r.firmwareAfter);
    readText(o, "bootLoaderAfter", r.bootLoaderAfter);
    readText(o, "package", r.package);
    readText(o, "controlFileSha256", r.controlFileSha256);
    readText(o, "firmwareSha256", r.firmwareSha256);
    readText(o, "bootLoaderSha256", r.bootLoaderSha256);
    readText(o, "firmwareFile", r.firmwareFile);
    readText(o, "bootLoaderFile", r.bootLoaderFile);
    readText(o, "outcome", r.outcome);
    readOptionalInteger(o, "statusCode", r.statusCode);
    readOptionalInteger(o, "messageNumber", r.messageNumber);
    readText(o, "message", r.message);
    readInteger(o, "blocksSent", r.blocksSent);
    readInteger(o, "retries", r.retries);
    readInteger(o, "lateAnswers", r.lateAnswers);
    readInteger(o, "leftoverAnswers", r.leftoverAnswers);
    readInteger(o, "noiseAnswers", r.noiseAnswers);
    readInteger(o, "surplusAnswers", r.surplusAnswers);
    readFlag(o, "bootLoaderRewritten", r.bootLoaderRewritten);
    readFlag(o, "interruptedMidTransfer", r.interruptedMidTransfer);
    return r;
}

}  // namespace qzn::history
