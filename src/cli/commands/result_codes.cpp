/*
 * Keeps the result codes in one constant table and gives it out in two forms: as a span over the
 * rows, and as aligned text in a chosen language. The text form goes through the rows twice, first
 * to find the widest step name, then to write the lines. Padding is counted with displayColumns
 * rather than by string length.
 */
#include "cli/commands/result_codes.h"

#include <algorithm>

#include "cli/view/display_width.h"
#include "updater/update_status.h"

namespace qzn::cli {

namespace {

// The search's own codes: no unit, several units.
constexpr std::int32_t kSearchNoUnit = -1;
constexpr std::int32_t kSearchSeveralUnits = -2;

// A number may recur under another step: ERR_SEND has one row for the power step and one for the
// update, so a search by code alone would stop at the first. The help lists the rows in this
// order.
constexpr ResultCode kResultCodes[] = {
    {STATUS_OK, CliText::CodeStepAny, CliText::CodeSuccess},
    {STATUS_BUSY, CliText::CodeStepAny, CliText::CodeNotStarted},
    {kSearchNoUnit, CliText::CodeStepSearch, CliText::CodeNoUnit},
    {kSearchSeveralUnits, CliText::CodeStepSearch, CliText::CodeSeveralUnits},
    {ERR_LINK_OPEN, CliText::CodeStepPower, CliText::CodePowerLinkOpen},
    {ERR_SEND, CliText::CodeStepPower, CliText::CodePowerSend},
    {ERR_ANSWER_STATUS, CliText::CodeStepPower, CliText::CodePowerAnswer},
    {ERR_BATTERY_LOW, CliText::CodeStepPower, CliText::CodeBatteryLow},
    {ERR_LINK_OPEN, CliText::CodeStepUpdate, CliText::CodeLinkOpen},
    {ERR_IMAGE_OPEN, CliText::CodeStepUpdate, CliText::CodeImageOpen},
    {ERR_SEND, CliText::CodeStepUpdate, CliText::CodeSend},
    {ERR_NO_ANSWER, CliText::CodeStepUpdate, CliText::CodeNoAnswer},
    {ERR_ANSWER_STATUS, CliText::CodeStepUpdate, CliText::CodeAnswerStatus},
    {ERR_REBOOT_SEND, CliText::CodeStepUpdate, CliText::CodeRebootSend},
    {ERR_REBOOT_TIMEOUT, CliText::CodeStepUpdate, CliText::CodeRebootTimeout},
    {ERR_SAME_SERIAL, CliText::CodeStepUpdate, CliText::CodeSameSerial},
    {ERR_NO_FIRMWARE_VERSION, CliText::CodeStepUpdate, CliText::CodeNoFirmwareVersion},
    {ERR_FIRMWARE_VERSION, CliText::CodeStepUpdate, CliText::CodeFirmwareVersion},
    {ERR_BOOT_LOADER_CHECK, CliText::CodeStepUpdate, CliText::CodeBootLoaderCheck},
};

std::wstring padded(std::wstring text, int columns) {
    // The difference is held at 0 before the cast, since a negative one would become a huge
    // unsigned count. Text wider than columns comes back uncut.
    text.append(static_cast<std::size_t>(std::max(columns - displayColumns(text), 0)), L' ');
    return text;
}

}  // namespace

// The span points into the constant table, so it stays valid for the whole run.
std::span<const ResultCode> resultCodes() { return kResultCodes; }

std::wstring resultCodeText(std::int32_t code) { return std::to_wstring(code); }

std::wstring resultCodeTable(TextLanguage language) {
    int stepColumns = 0;
    for (const ResultCode& row : kResultCodes) {
        stepColumns = std::max(stepColumns, displayColumns(cliText(row.step, language)));
    }
    std::wstring table = cliText(CliText::HelpResultCodes, language) + L"\n";
    for (const ResultCode& row : kResultCodes) {
        // The two extra columns keep a gap after the widest step: if that takes 9 columns, every
        // step is padded to 11.
        table += L"  " + padded(resultCodeText(row.code), 6) + padded(cliText(row.step, language), stepColumns + 2) +
                 cliText(row.meaning, language) + L"\n";
    }
    return table;
}

}  // namespace qzn::cli
