#pragma once
// A locator that says something once its unit is first found, before any request that changes the unit:
// plain run names a unit already on the package's version there, before the update rewrites it.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "updater/unit_locator.h"

namespace qzn::cli {

class FirstFindNotice final : public UnitLocator {
public:
    FirstFindNotice(UnitLocator& locator, std::function<void()> onFirstFind,
                    std::function<std::optional<std::wstring>()> notFound = {})
        : m_locator(locator), m_onFirstFind(std::move(onFirstFind)), m_notFound(std::move(notFound)) {}

    std::int32_t find(UpdateContext& ctx) override {
        const std::int32_t found = m_locator.find(ctx);
        if (found == 0 && !m_told) {
            m_told = true;
            m_onFirstFind();
        }
        return found;
    }
    void unitRestarting() override { m_locator.unitRestarting(); }
    void stepsOver() override { m_locator.stepsOver(); }
    std::optional<std::wstring> notFoundText() const override {
        return m_notFound ? m_notFound() : m_locator.notFoundText();
    }

private:
    UnitLocator& m_locator;
    std::function<void()> m_onFirstFind;
    std::function<std::optional<std::wstring>()> m_notFound;
    bool m_told = false;
};

}  // namespace qzn::cli
