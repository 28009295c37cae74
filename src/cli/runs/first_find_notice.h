#pragma once
// A locator that says something once its unit is first found, before any request that changes the unit:
// plain run names a unit already on the package's version there, before the update rewrites it.
#include <functional>
#include <utility>

#include "updater/unit_locator.h"

namespace qzn::cli {

class FirstFindNotice final : public UnitLocator {
public:
    FirstFindNotice(UnitLocator& locator, std::function<void()> onFirstFind)
        : m_locator(locator), m_onFirstFind(std::move(onFirstFind)) {}

    std::int32_t find(UpdateContext& ctx) override {
        const std::int32_t found = m_locator.find(ctx);
        if (found == 0 && !m_told) {
            m_told = true;
            m_onFirstFind();
        }
        return found;
    }
    void unitRestarting() override { m_locator.unitRestarting(); }

private:
    UnitLocator& m_locator;
    std::function<void()> m_onFirstFind;
    bool m_told = false;
};

}  // namespace qzn::cli
