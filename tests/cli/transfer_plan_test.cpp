// Versions as a downgrade check compares them: field by field as numbers, never as text.
#include "cli/runs/transfer_plan.h"

#include <gtest/gtest.h>

namespace qzn::cli {
namespace {

TEST(CompareVersions, FieldByFieldAsNumbers) {
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        std::optional<int> order;
    } cases[] = {
        {L"1.23", L"1.23", 0},
        {L"1.9", L"1.10", -1},     // as text, "1.9" would be the newer
        {L"1.10", L"1.9", 1},
        {L"01.2", L"1.02", 0},     // leading zeros change nothing
        {L"1.2", L"1.2.0", 0},     // a missing field counts as 0
        {L"1.2", L"1.2.1", -1},
        {L"2", L"1.99", 1},
        {L"00.00.00", L"0.0.1", -1},
        {L"", L"1.0", std::nullopt},
        {L"1.0", L"", std::nullopt},
        {L"1.0b", L"1.0", std::nullopt},
        {L"1..0", L"1.0", std::nullopt},
        {L"1.", L"1.0", std::nullopt},
        {L"-1.0", L"1.0", std::nullopt},
        {L" 1.0", L"1.0", std::nullopt},
        {L"99999999999999999999", L"1", std::nullopt},  // not a number this can hold
    };
    for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << L" vs " << c.b;
}

}  // namespace
}  // namespace qzn::cli
