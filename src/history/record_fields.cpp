/*
 * Ties the names of a record's fields to its members through one table of member pointers, so that
 * finding, setting and resetting a field need no code of its own. For a line, the reader resets
 * the record, finds each name's row with recordFieldNamed and passes that row with the value to
 * assignField. There std::visit picks the code for the member's type. Defaults come from one
 * shared, never changed UpdateRecord.
 */
#include "history/record_fields.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace qzn::history {

namespace {

using R = UpdateRecord;

// The size must match the rows: one row too many does not compile, but one too few leaves a last
// entry with a null name, from which byName would build a string_view.
const std::array<RecordField, 35> kFields{{
    {"record", &R::format},
    {"id", &R::id},
    {"time", &R::time},
    {"endTime", &R::endTime},
    {"durationSeconds", &R::durationSeconds},
    {"station", &R::station},
    {"user", &R::user},
    {"toolVersion", &R::toolVersion},
    {"program", &R::program},
    {"unitSerial", &R::unitSerial},
    {"device", &R::device},
    {"firmwareBefore", &R::firmwareBefore},
    {"bootLoaderBefore", &R::bootLoaderBefore},
    {"firmwareAfter", &R::firmwareAfter},
    {"bootLoaderAfter", &R::bootLoaderAfter},
    {"package", &R::package},
    {"controlFileSha256", &R::controlFileSha256},
    {"firmwareSha256", &R::firmwareSha256},
    {"bootLoaderSha256", &R::bootLoaderSha256},
    {"firmwareFile", &R::firmwareFile},
    {"bootLoaderFile", &R::bootLoaderFile},
    {"signerKeyId", &R::signerKeyId},
    {"outcome", &R::outcome},
    {"statusCode", &R::statusCode},
    {"messageNumber", &R::messageNumber},
    {"message", &R::message},
    {"blocksSent", &R::blocksSent},
    {"retries", &R::retries},
    {"lateAnswers", &R::lateAnswers},
    {"leftoverAnswers", &R::leftoverAnswers},
    {"noiseAnswers", &R::noiseAnswers},
    {"surplusAnswers", &R::surplusAnswers},
    {"bootLoaderRewritten", &R::bootLoaderRewritten},
    {"interruptedMidTransfer", &R::interruptedMidTransfer},
    {"previousLineSha256", &R::previousLineSha256, false},
}};

// The whole part of a number, when the integer type holds it.
template <typename Int>
std::optional<Int> integerOf(double number) {
    // A NaN would pass both range checks below, as its comparisons are false, and converting it to
    // an integer is undefined.
    if (!std::isfinite(number)) return std::nullopt;
    const double whole = std::trunc(number);
    // The bounds as doubles: the lower is exact, the upper one past the largest value.
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
    // The largest std::int64_t has no exact double and would round up to 2^63, so the test is "at
    // or past 2^63" instead. For std::int32_t, 2147483647.9 is cut to 2147483647 and fits, while
    // 2147483648 is refused.
    constexpr double beyond = -lowest;
    if (whole < lowest || whole >= beyond) return std::nullopt;
    return static_cast<Int>(whole);
}

const UpdateRecord& defaultRecord() {
    static const UpdateRecord defaults;
    return defaults;
}

}  // namespace

std::span<const RecordField> recordFields() { return kFields; }

const RecordField* recordFieldNamed(std::string_view name, std::size_t* next) {
    // The fields by name, for a search by halves.
    using Named = std::pair<std::string_view, const RecordField*>;
    // Sorted once, on the first call; the language makes that safe when several threads call at
    // the same time.
    static const std::array<Named, kFields.size()> byName = [] {
        std::array<Named, kFields.size()> sorted{};
        for (std::size_t i = 0; i < kFields.size(); ++i) sorted[i] = {kFields[i].name, &kFields[i]};
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    // A line that begins with blocksSent and bootLoaderAfter hits places 0 and 1 without a search.
    // When a name is left out, the guess misses once; the search below then sets next past the
    // name it found, and the hits resume. An unknown name leaves next where it was.
    if (next && *next < byName.size() && byName[*next].first == name) return byName[(*next)++].second;
    const auto it = std::lower_bound(byName.begin(), byName.end(), name,
                                     [](const Named& field, std::string_view n) { return field.first < n; });
    // lower_bound gives the first name not below the one sought, which may be another name.
    if (it == byName.end() || it->first != name) return nullptr;
    if (next) *next = static_cast<std::size_t>(it - byName.begin()) + 1;
    return it->second;
}

void resetRecord(UpdateRecord& record) {
    for (const RecordField& field : kFields) {
        std::visit([&record](auto member) { record.*member = defaultRecord().*member; }, field.member);
    }
    // The loop reaches only the table's fields; names kept from an earlier line would otherwise
    // pass into the next record.
    record.otherFields.clear();
}

void assignField(UpdateRecord& record, const RecordField& field, const FlatValue& value) {
    using Kind = FlatValue::Kind;
    std::visit(
        [&record, &value](auto member) {
            auto& target = record.*member;
            using T = std::remove_reference_t<decltype(target)>;
            // Each branch sets taken inside its condition, so a value of the wrong kind falls
            // through to the default at the end.
            bool taken = false;
            if constexpr (std::is_same_v<T, std::string>) {
                if ((taken = value.kind == Kind::Text)) target.assign(value.text);
            } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
                if ((taken = value.kind == Kind::Text)) target.emplace(value.text);
            } else if constexpr (std::is_same_v<T, double>) {
                if ((taken = value.kind == Kind::Number)) target = value.number;
            } else if constexpr (std::is_same_v<T, bool>) {
                if ((taken = value.kind == Kind::Flag)) target = value.flag;
            } else {
                // The integers: std::optional<std::int32_t>, std::int64_t and int.
                using Int = std::conditional_t<std::is_same_v<T, std::optional<std::int32_t>>, std::int32_t, T>;
                if (value.kind == Kind::Number) {
                    // A fraction is dropped, so 2.9 is stored as 2; 3000000000 for a std::int32_t
                    // gives nothing and leaves taken false.
                    if (const std::optional<Int> number = integerOf<Int>(value.number)) {
                        target = *number;
                        taken = true;
                    }
                }
            }
            // Needed even on a freshly reset record: with "retries" given as 3 and then as a text,
            // the 3 must not survive.
            if (!taken) target = defaultRecord().*member;
        },
        field.member);
}

}  // namespace qzn::history
