/*
 * Carries the result of a run to its two outside forms, the process exit code and a JSON object.
 * The outcome string drives the exit code, so its spelling has to match the lists in exitCodeOf.
 * The other functions prepare fields of the summary: a serial as a number, several reasons as one
 * line, and a summary for a command line that could not be used.
 */
#include "cli/view/run_summary.h"

#include "cli/backends/interrupt.h"
#include "cli/view/sums_report.h"
#include "platform/text_convert.h"

namespace qzn::cli {

int exitCodeOf(const std::string& outcome) {
    // A unit left as it was on request (--skip-current) is no failure.
    if (outcome == "success" || outcome == "skipped" || outcome == "planned") return 0;
    if (outcome == "bad-package" || outcome == "bad-usage" || outcome == "older-package") return 2;
    if (outcome == "no-unit" || outcome == "several-units" || outcome == "power") return 3;
    if (outcome == "interrupted") return kInterruptedExitCode;
    // Every outcome not listed above ends here, so a new or misspelled one counts as a failure.
    return 1;
}

picojson::object summaryJson(const RunSummary& s) {
    picojson::object object;
    // A default picojson value is null: the key stays in the object even when there is no code, so
    // readers can tell "none" from a number.
    object["statusCode"] = s.statusCode ? picojson::value(static_cast<double>(*s.statusCode)) : picojson::value();
    object["outcome"] = picojson::value(s.outcome);
    object["text"] = picojson::value(wideToUtf8(s.text));
    object["reason"] = s.reason.empty() ? picojson::value() : picojson::value(s.reason);
    // The first reason's code stands for the whole list; the full list follows under "reasons", a
    // key that is left out when there are none.
    object["reasonCode"] = s.reasons.empty() ? picojson::value() : picojson::value(s.reasons.front().code);
    if (!s.reasons.empty()) {
        picojson::array lines;
        for (const ReasonLine& line : s.reasons) {
            picojson::object item;
            item["code"] = picojson::value(line.code);
            item["text"] = picojson::value(wideToUtf8(line.text));
            item["device"] = line.device.empty() ? picojson::value() : picojson::value(line.device);
            lines.emplace_back(std::move(item));
        }
        object["reasons"] = picojson::value(std::move(lines));
    }
    // Without a port both keys are left out, whereas a known port with no device path gives a null
    // device.
    if (s.port > 0) {
        object["port"] = picojson::value(static_cast<double>(s.port));
        object["device"] = s.device.empty() ? picojson::value() : picojson::value(s.device);
    }
    object["unitSerial"] = picojson::value(wideToUtf8(s.unitSerial));
    // JSON numbers are doubles here, which hold every 32-bit value exactly.
    object["unitSerialNumber"] = picojson::value(static_cast<double>(s.unitSerialNumber));
    object["unitFirmwareVersion"] = picojson::value(wideToUtf8(s.unitFirmwareVersion));
    object["unitFirmwareVersionBefore"] =
        s.unitFirmwareVersionBefore.empty() ? picojson::value() : picojson::value(wideToUtf8(s.unitFirmwareVersionBefore));
    object["unitBootVersion"] = picojson::value(wideToUtf8(s.unitBootVersion));
    object["bootLoaderUpdated"] = picojson::value(s.bootLoaderUpdated);
    object["needGuidance"] = s.needGuidance ? picojson::value(*s.needGuidance) : picojson::value();
    if (s.sums) addSumsFields(object, *s.sums);
    object["interruptedMidTransfer"] = picojson::value(s.interruptedMidTransfer);
    return object;
}

// Reads the serial as hexadecimal in either case: 0012ABCD gives 1223629. The result 0 also stands
// for an empty serial, a character that is no hex digit, or a value beyond 32 bits, so it cannot
// be told from a serial of zeros.
std::uint32_t serialNumberOf(const std::wstring& serial) {
    std::uint32_t value = 0;
    for (const wchar_t c : serial) {
        const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'a' && c <= L'f' ? c - L'a' + 10
                        : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
        // Checked before the multiplication: above 0x0FFFFFFF another digit would push the top
        // bits out. Leading zeros do not count towards this limit.
        if (digit < 0 || value > 0x0FFFFFFFu) return 0;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string joinedReason(const std::vector<ReasonLine>& reasons) {
    std::string text;
    // The separator goes in only once text has something in it, so the line does not start with ";
    // ".
    for (const ReasonLine& line : reasons) text += (text.empty() ? "" : "; ") + wideToUtf8(line.text);
    return text;
}

RunSummary badUsage(const std::string& message) {
    RunSummary summary;
    // exitCodeOf turns this into 2. The fields not set here keep their defaults.
    summary.outcome = "bad-usage";
    summary.text = utf8ToWide(message);
    return summary;
}

}  // namespace qzn::cli
