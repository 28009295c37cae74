#pragma once
// What a run decides once its unit is found and its power checked, before anything is written to it: a
// package older than the unit's firmware is refused unless --allow-older is given, and a dry run ends
// there with the unit's plan (firmware old -> new, the boot loader, or why it would be refused).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/view/run_summary.h"
#include "platform/texts.h"
#include "updater/update_session.h"

namespace qzn::cli {

// Versions compared field by field as numbers ("1.9" < "1.10", "01.2" == "1.2"; a missing field counts
// as 0): below 0, 0 or above 0; nothing when either is empty or has a field that is not a number.
std::optional<int> compareVersions(std::wstring_view a, std::wstring_view b);

struct PlanSettings {
    std::wstring packageVersion;
    bool allowOlder = false;
    bool dryRun = false;
    TextLanguage language = TextLanguage::English;
};

// What the search read from the unit before the update.
struct UnitBefore {
    std::wstring serial;
    std::wstring firmwareVersion;
    std::wstring bootLoaderVersion;
};

class VersionGate final : public TransferGate {
public:
    VersionGate(PlanSettings settings, std::function<UnitBefore()> unit)
        : m_settings(std::move(settings)), m_unit(std::move(unit)) {}

    std::optional<UpdateCommandResult> beforeTransfer(const UpdateContext& ctx) override;

    // The reason line of a refused downgrade ("older-package"), once the gate refused one.
    const std::optional<ReasonLine>& refusal() const { return m_refusal; }

private:
    PlanSettings m_settings;
    std::function<UnitBefore()> m_unit;
    std::optional<ReasonLine> m_refusal;
};

}  // namespace qzn::cli
