#include "cli/view/run_summary.h"

#include "cli/backends/interrupt.h"
#include "cli/view/sums_report.h"
#include "platform/text_convert.h"

namespace qzn::cli {

const char* outcomeName(UpdateOutcome outcome) {
    switch (outcome) {
        case UpdateOutcome::Succeeded: return "success";
        case UpdateOutcome::Failed: return "failed";
        case UpdateOutcome::NoUnit: return "no-unit";
        case UpdateOutcome::SeveralUnits: return "several-units";
        case UpdateOutcome::PowerRefused: return "power";
        case UpdateOutcome::Interrupted: return "interrupted";
    }
    return "failed";
}

int exitCodeOf(const std::string& outcome) {
    if (outcome == "success") return 0;
    if (outcome == "bad-package" || outcome == "bad-usage") return 2;
    if (outcome == "no-unit" || outcome == "several-units" || outcome == "power") return 3;
    if (outcome == "interrupted") return kInterruptedExitCode;
    return 1;
}

picojson::object summaryJson(const RunSummary& s) {
    picojson::object object;
    object["statusCode"] = s.statusCode ? picojson::value(static_cast<double>(*s.statusCode)) : picojson::value();
    object["outcome"] = picojson::value(s.outcome);
    object["text"] = picojson::value(wideToUtf8(s.text));
    object["reason"] = s.reason.empty() ? picojson::value() : picojson::value(s.reason);
    object["unitSerial"] = picojson::value(wideToUtf8(s.unitSerial));
    object["unitSerialNumber"] = picojson::value(static_cast<double>(s.unitSerialNumber));
    object["unitFirmwareVersion"] = picojson::value(wideToUtf8(s.unitFirmwareVersion));
    object["unitFirmwareVersionBefore"] =
        s.unitFirmwareVersionBefore.empty() ? picojson::value() : picojson::value(wideToUtf8(s.unitFirmwareVersionBefore));
    object["unitBootVersion"] = picojson::value(wideToUtf8(s.unitBootVersion));
    object["bootLoaderUpdated"] = picojson::value(s.bootLoaderUpdated);
    object["needGuidance"] = s.needGuidance ? picojson::value(*s.needGuidance) : picojson::value();
    if (s.sums) addSumsFields(object, *s.sums);
    return object;
}

RunSummary badUsage(const std::string& message) {
    RunSummary summary;
    summary.outcome = "bad-usage";
    summary.text = utf8ToWide(message);
    return summary;
}

}  // namespace qzn::cli
