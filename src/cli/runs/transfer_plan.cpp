/*
 * Decides whether a found unit may be written to. The gate asks for the unit's data at the moment
 * it is called, compares the package's version with it and returns nothing to let the transfer go
 * on, or a result that ends the run there. A refusal is also kept in the gate, where the caller
 * reads it after the run.
 */
#include "cli/runs/transfer_plan.h"

#include <algorithm>
#include <vector>

#include "cli/runs/unit_reasons.h"
#include "cli/texts/cli_texts.h"

namespace qzn::cli {

namespace {

// The fields of a version, or nothing when one is not all digits (or too long to be a number).
std::optional<std::vector<unsigned long long>> fieldsOf(std::wstring_view version) {
    if (version.empty()) return std::nullopt;
    std::vector<unsigned long long> fields;
    std::size_t at = 0;
    while (true) {
        const std::size_t dot = version.find(L'.', at);
        const std::wstring_view field = version.substr(at, dot == std::wstring_view::npos ? std::wstring_view::npos : dot - at);
        // Eighteen digits stay below the 64-bit limit, so the sum below cannot overflow. An empty
        // field, as in "1..2" or after the last dot of "1.", makes the whole version unreadable.
        if (field.empty() || field.size() > 18) return std::nullopt;
        unsigned long long value = 0;
        for (const wchar_t c : field) {
            if (c < L'0' || c > L'9') return std::nullopt;
            value = value * 10 + static_cast<unsigned long long>(c - L'0');
        }
        fields.push_back(value);
        // The last field has no dot after it: "1.10" gives 1, moves on to position 2, then gives
        // 10 and ends here.
        if (dot == std::wstring_view::npos) return fields;
        at = dot + 1;
    }
}

}  // namespace

std::optional<int> compareVersions(std::wstring_view a, std::wstring_view b) {
    const auto left = fieldsOf(a);
    const auto right = fieldsOf(b);
    if (!left || !right) return std::nullopt;
    for (std::size_t i = 0; i < std::max(left->size(), right->size()); ++i) {
        // "1.2" against "1.2.1" compares 0 with 1 in the third field and gives -1.
        const unsigned long long l = i < left->size() ? (*left)[i] : 0;
        const unsigned long long r = i < right->size() ? (*right)[i] : 0;
        if (l != r) return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateCommandResult> VersionGate::beforeTransfer(const UpdateContext& ctx) {
    const UnitBefore unit = m_unit();
    const TextLanguage language = m_settings.language;
    const std::optional<int> order = compareVersions(m_settings.packageVersion, unit.firmwareVersion);
    // A version that cannot be read gives no order and so never counts as older: the update goes
    // ahead.
    const bool older = order && *order < 0 && !m_settings.allowOlder;
    if (older) {
        m_refusal = ReasonLine{reason_code::kOlderPackage,
                               cliText(CliText::OlderPackage, language, {m_settings.packageVersion, unit.firmwareVersion}),
                               ""};
    }
    if (!older && !m_settings.dryRun) return std::nullopt;

    UpdateCommandResult result;
    // Without a dry run, only a refusal gets this far.
    if (!m_settings.dryRun) {
        result.outcome = UpdateOutcome::OlderPackage;
        result.text = cliText(CliText::OlderPackageHeadline, language, {unit.serial});
        return result;
    }
    result.outcome = older ? UpdateOutcome::OlderPackage : UpdateOutcome::Planned;
    if (older) {
        result.text = cliText(CliText::PlanRefused, language, {unit.serial, m_refusal->text});
        return result;
    }
    const std::wstring before = unit.firmwareVersion.empty() ? L"?" : unit.firmwareVersion;
    // One reserved value in place of a version means that the boot loader will be rewritten, so
    // the plan names the package's boot loader version instead of the unit's.
    const std::wstring bootLoader =
        unit.bootLoaderVersion == kBootLoaderAsksForUpdate
            ? cliText(CliText::PlanBootLoaderRewritten, language, {ctx.control.bootLoaderVersion})
            : cliText(CliText::PlanBootLoaderKept, language, {unit.bootLoaderVersion.empty() ? L"?" : unit.bootLoaderVersion});
    result.text = cliText(CliText::PlanUpdate, language, {unit.serial, before, m_settings.packageVersion, bootLoader});
    return result;
}

}  // namespace qzn::cli
