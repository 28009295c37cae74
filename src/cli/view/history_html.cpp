/*
 * Writes the update history as one HTML page with its style sheet inside. The records are first
 * reduced to a digest, and each section function then turns its part of the digest into a string
 * of markup, handing charts to the SVG helpers; only the units table is written straight to the
 * stream. Colours and labels come from the outcome's look, so an outcome appears alike in each
 * chart and legend. The functions count on the digest's order: records oldest first, and day
 * counts in the order of its outcomes.
 */
#include "cli/view/history_html.h"

#include <algorithm>
#include <cstdio>

#include "cli/texts/cli_texts.h"
#include "cli/view/history_digest.h"
#include "cli/view/history_outcomes.h"
#include "cli/view/history_units_table.h"
#include "cli/view/html_text.h"
#include "cli/view/svg_charts.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// Doubles, because the time axis of the point chart is laid out in them. Whole milliseconds stay
// exact in a double up to 2^53, so stepping by hours or days gathers no rounding error.
constexpr double kMsPerHour = 3'600'000;
constexpr double kMsPerDay = 24 * kMsPerHour;
// Bounds the steps between ticks, not the ticks: eight steps have a tick at both ends and so show
// nine.
constexpr int kMostTimeTicks = 8;

// Goes into the page as it stands. The class names tie it to the markup: card() writes its
// className as a class, which .card.failures and its like pick up for the border colour. The cards
// for updates and units have no such rule and keep the border of .card.
constexpr const char* kStyle = R"css(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { margin: 0; background: #eef1f5; color: #1f2933; font: 15px/1.45 system-ui, sans-serif; }
main { max-width: 1180px; margin: 0 auto; padding: 24px 20px 48px; }
header h1 { margin: 0 0 4px; font-size: 28px; }
header p { margin: 0; color: #52606d; }
header p.verified { color: #2f7d4a; }
header p.not-verified { color: #b3261e; font-weight: 700; }
section { background: #ffffff; border-radius: 10px; box-shadow: 0 1px 3px rgba(31, 41, 51, 0.12);
          margin-top: 20px; padding: 18px 22px; }
h2 { margin: 0 0 12px; font-size: 19px; }
.empty { font-size: 18px; color: #52606d; }
.summary { display: grid; grid-template-columns: repeat(auto-fit, minmax(150px, 1fr)); gap: 14px; background: none; box-shadow: none; padding: 0; }
.card { background: #ffffff; border-radius: 10px; box-shadow: 0 1px 3px rgba(31, 41, 51, 0.12); padding: 14px 18px;
        border-top: 5px solid #3e4c59; }
.card .figure { display: block; font-size: 34px; font-weight: 700; }
.card .caption { color: #52606d; }
.card.successes { border-top-color: #2f9e57; }
.card.failures { border-top-color: #d64541; }
.card.unfinished { border-top-color: #e5b521; }
.card.skipped { border-top-color: #9cc5e6; }
.legend { list-style: none; display: flex; flex-wrap: wrap; gap: 6px 18px; margin: 0 0 8px; padding: 0; }
.legend li { display: flex; align-items: center; gap: 6px; }
.swatch { display: inline-block; width: 14px; height: 14px; border-radius: 3px; }
.chart { display: block; width: 100%; height: auto; }
.chart text { font-size: 13px; fill: #52606d; }
.chart .total { font-weight: 600; fill: #1f2933; }
.chart .axis-label { font-size: 13px; fill: #323f4b; }
.chart .bar-label { font-size: 15px; font-weight: 600; fill: #1f2933; }
.chart .bar-detail { font-size: 13px; fill: #616e7c; }
.chart .grid { stroke: #e4e7eb; }
.chart .axis { stroke: #9aa5b1; }
.chart circle { fill-opacity: 0.85; stroke: #ffffff; stroke-width: 1; }
table.updates { width: 100%; border-collapse: collapse; }
table.updates th, table.updates td { text-align: left; padding: 6px 10px; vertical-align: top; }
table.updates thead th { border-bottom: 2px solid #cbd2d9; color: #52606d; font-weight: 600; }
.unit-head th { background: #e4ecf7; border-top: 14px solid #ffffff; font-weight: 400; }
.unit-head .serial { font: 700 17px ui-monospace, monospace; margin-right: 12px; }
.unit-head .warning { color: #b42318; font-weight: 600; margin-left: 12px; }
tbody.unit tr:nth-child(odd):not(.unit-head) td { background: #f7f9fb; }
td.time, td.number { white-space: nowrap; font-variant-numeric: tabular-nums; }
td.path { word-break: break-all; color: #52606d; }
.chip { display: inline-block; padding: 1px 10px; border-radius: 999px; font-size: 13px; font-weight: 600; }
)css";

// Gives UTF-8 that is not yet escaped for HTML; code that sets it directly into markup has to pass
// it through htmlEscaped, as heading and card do.
std::string text(CliText id, TextLanguage language, std::initializer_list<std::wstring_view> values = {}) {
    return wideToUtf8(cliText(id, language, values));
}

std::string heading(CliText id, TextLanguage language) { return "<h2>" + htmlEscaped(text(id, language)) + "</h2>\n"; }

// className goes into two attributes unescaped, so it has to be a plain word such as the literals
// that summarySection passes.
std::string card(const char* className, std::int64_t figure, CliText caption, TextLanguage language) {
    return std::string("<div class=\"card ") + className + "\" data-figure=\"" + className + "\"><span class=\"figure\">" +
           std::to_string(figure) + "</span><span class=\"caption\">" + htmlEscaped(text(caption, language)) +
           "</span></div>\n";
}

// The four outcome figures add up to the number of updates, since digestHistory counts each record
// in exactly one of them. The unit figure leaves out records without a serial.
std::string summarySection(const HistoryDigest& digest, TextLanguage language) {
    std::string out = "<section class=\"summary\">\n";
    out += card("updates", static_cast<std::int64_t>(digest.records.size()), CliText::ReportUpdates, language);
    out += card("units", static_cast<std::int64_t>(digest.knownUnits), CliText::ReportUnits, language);
    out += card("successes", digest.successes, CliText::ReportSuccesses, language);
    out += card("failures", digest.failures, CliText::ReportFailures, language);
    out += card("unfinished", digest.unfinished, CliText::ReportUnfinished, language);
    out += card("skipped", digest.skipped, CliText::ReportSkipped, language);
    out += "</section>\n";
    return out;
}

// Keeps the order of the names it is given. For the day chart this is essential, as the position
// of a series is also its column in each day's counts.
std::vector<ChartSeries> outcomeSeries(const std::vector<std::string>& outcomes, TextLanguage language) {
    std::vector<ChartSeries> series;
    for (const std::string& outcome : outcomes) {
        const OutcomeLook look = outcomeLook(outcome, language);
        series.push_back({outcome, look.label, look.colour});
    }
    return series;
}

// Categories and counts are filled side by side, so that entry i of both belongs to the same day.
std::string perDaySection(const HistoryDigest& digest, TextLanguage language) {
    StackedBarChart chart;
    chart.series = outcomeSeries(digest.outcomes, language);
    for (const DayCounts& day : digest.days) {
        chart.categories.push_back(day.date);
        chart.counts.push_back(day.counts);
    }
    chart.valueAxisLabel = text(CliText::ReportCountAxis, language);
    return "<section id=\"per-day\">\n" + heading(CliText::ReportPerDayHeading, language) + legendHtml(chart.series) +
           stackedBarsSvg(chart) + "</section>\n";
}

// Both slashes stay when a number is missing, so that the two cases differ: message number 12
// without a status gives failed/12/, and status 12 without a message number gives failed//12.
std::string failureKey(const FailureClass& failure) {
    const auto part = [](const std::optional<std::int64_t>& number) { return number ? std::to_string(*number) : std::string(); };
    return failure.outcome + "/" + part(failure.messageNumber) + "/" + part(failure.statusCode);
}

std::string failuresSection(const HistoryDigest& digest, TextLanguage language) {
    std::string out = "<section id=\"failures\">\n" + heading(CliText::ReportFailuresHeading, language);
    // Unfinished updates have classes too, so bars can appear here while the failures card shows
    // 0.
    if (digest.failureClasses.empty()) {
        return out + "<p class=\"empty\">" + htmlEscaped(text(CliText::ReportNoFailures, language)) + "</p>\n</section>\n";
    }
    std::vector<ChartBar> bars;
    for (const FailureClass& failure : digest.failureClasses) {
        const OutcomeLook look = outcomeLook(failure.outcome, language);
        std::string label = look.label;
        if (failure.messageNumber) {
            // The bytes C2 B7 are a middle dot in UTF-8, and the space after them also ends the
            // hex escape. The temporary wide string lives until the statement ends, long enough
            // for the view of it that text() receives.
            label += " \xC2\xB7 " + text(CliText::ReportMessageNumber, language, {std::to_wstring(*failure.messageNumber)});
        }
        if (failure.statusCode) {
            label += " \xC2\xB7 " + text(CliText::ReportStatusCode, language, {std::to_wstring(*failure.statusCode)});
        }
        bars.push_back({failureKey(failure), label, failure.message, look.colour, failure.count});
    }
    return out + horizontalBarsSvg(bars) + "</section>\n";
}

// Ticks along a span of time: at whole hours when it is two days or less, else at midnights.
std::vector<AxisTick> timeTicks(double fromMs, double toMs) {
    std::vector<AxisTick> ticks;
    const double span = toMs - fromMs;
    // Hour steps grow until at most eight fit the span: for one day, 1 h gives 24 steps and 2 h
    // gives 12, so 3 h with 8 steps is taken.
    if (span <= 2 * kMsPerDay) {
        double step = kMsPerHour;
        for (double hours : {1.0, 2.0, 3.0, 6.0, 12.0}) {
            step = hours * kMsPerHour;
            if (span / step <= kMostTimeTicks) break;
        }
        for (double at = fromMs; at <= toMs; at += step) {
            const auto ms = static_cast<std::int64_t>(at);
            const std::int64_t day = ms / static_cast<std::int64_t>(kMsPerDay);
            char hour[8];
            std::snprintf(hour, sizeof hour, "%02d:00", static_cast<int>((ms % static_cast<std::int64_t>(kMsPerDay)) / 3'600'000));
            // Cuts the year and its hyphen off the date, which leaves labels such as 12-16 03:00.
            ticks.push_back({at, utcDate(day).substr(5) + " " + hour});
        }
        return ticks;
    }
    const auto days = static_cast<std::int64_t>(span / kMsPerDay);
    // Divides rounding up, so that no more than eight steps are needed: 8 days give (8 + 7) / 8 =
    // 1, a tick each day, and 9 days give 16 / 8 = 2, ticks at days 0, 2, 4, 6 and 8.
    const std::int64_t every = std::max<std::int64_t>(1, (days + kMostTimeTicks - 1) / kMostTimeTicks);
    for (std::int64_t day = 0; day <= days; day += every) {
        const double at = fromMs + static_cast<double>(day) * kMsPerDay;
        ticks.push_back({at, utcDate(static_cast<std::int64_t>(at / kMsPerDay))});
    }
    return ticks;
}

// Draws one point for each record that has both a readable start time and a duration; unfinished
// updates have no duration and so do not appear. The time axis is widened to whole UTC days, so
// that its ticks fall on full hours or midnights.
std::string durationsSection(const HistoryDigest& digest, TextLanguage language) {
    std::string out = "<section id=\"durations\">\n" + heading(CliText::ReportDurationHeading, language);
    PointChart chart;
    std::vector<std::string> outcomes;
    double first = 0, last = 0;
    const std::string unknownUnit = text(CliText::ReportUnknownUnit, language);
    OutcomeLooks looks(language);
    chart.points.reserve(digest.records.size());
    for (const UpdateRecordView& record : digest.records) {
        if (!record.startMs || !record.durationSeconds) continue;
        const auto x = static_cast<double>(*record.startMs);
        // The records are sorted by start time, so the first point kept is the earliest.
        if (chart.points.empty()) first = x;
        last = std::max(last, x);
        if (std::find(outcomes.begin(), outcomes.end(), record.outcome) == outcomes.end()) outcomes.push_back(record.outcome);
        const OutcomeLook& look = looks.of(record.outcome);
        ChartPoint& point = chart.points.emplace_back();
        point.x = x;
        // A negative duration is drawn at zero, while the title below still shows the value as
        // recorded.
        point.y = std::max(0.0, *record.durationSeconds);
        point.key = record.outcome;
        point.colour = look.colour;
        point.title.reserve(80);
        point.title += record.unitSerial.empty() ? unknownUnit : record.unitSerial;
        point.title += " \xC2\xB7 ";
        point.title += shownTime(record.time, true);
        point.title += " \xC2\xB7 ";
        point.title += look.label;
        point.title += " \xC2\xB7 ";
        point.title += numberLabel(*record.durationSeconds);
        point.title += " s";
    }
    // Has to come before the axis is worked out, because first and last say nothing until a point
    // has been added.
    if (chart.points.empty()) {
        return out + "<p class=\"empty\">" + htmlEscaped(text(CliText::ReportNoDurations, language)) + "</p>\n</section>\n";
    }
    // From the midnight before the first update to the one after the last.
    chart.xMin = static_cast<double>(static_cast<std::int64_t>(first / kMsPerDay)) * kMsPerDay;
    // With first and last both at 90000000 ms, the division gives day 1, so the axis runs from
    // 86400000 to 172800000, one full day.
    chart.xMax = std::max(chart.xMin + kMsPerDay, (static_cast<double>(static_cast<std::int64_t>(last / kMsPerDay)) + 1) * kMsPerDay);
    chart.xTicks = timeTicks(chart.xMin, chart.xMax);
    chart.valueAxisLabel = text(CliText::ReportDurationAxis, language);
    // The outcomes were gathered in the order in which they first occur; sorting them by their
    // place in the digest puts the legend in the same order as that of the day chart.
    std::stable_sort(outcomes.begin(), outcomes.end(), [&](const std::string& a, const std::string& b) {
        const auto rank = [&](const std::string& o) {
            return std::find(digest.outcomes.begin(), digest.outcomes.end(), o) - digest.outcomes.begin();
        };
        return rank(a) < rank(b);
    });
    return out + legendHtml(outcomeSeries(outcomes, language)) + pointsSvg(chart) + "</section>\n";
}

std::string pageHeader(const HistoryDigest& digest, TextLanguage language, const std::string& generatedAtUtc) {
    std::string out = "<header>\n<h1>" + htmlEscaped(text(CliText::ReportTitle, language)) + "</h1>\n";
    // firstTime is empty when no record has a time that reads; the page then goes without a
    // period.
    if (!digest.firstTime.empty()) {
        out += "<p class=\"period\">" +
               htmlEscaped(text(CliText::ReportPeriod, language, {utf8ToWide(shownTime(digest.firstTime, false)),
                                                                 utf8ToWide(shownTime(digest.lastTime, false)), L"UTC"})) +
               "</p>\n";
    }
    // A creation time that does not parse is shown just as the caller passed it, without the UTC
    // mark.
    const std::string made = utcMilliseconds(generatedAtUtc) ? shownTime(generatedAtUtc, false) + " UTC" : generatedAtUtc;
    out += "<p class=\"made\">" + htmlEscaped(text(CliText::ReportGeneratedAt, language, {utf8ToWide(made)})) + "</p>\n";
    // digestHistory leaves the verification text empty, so this line appears only when the caller
    // has set it in the digest.
    if (!digest.verification.empty()) {
        out += std::string("<p class=\"") + (digest.recordsVerified ? "verified" : "not-verified") + "\">" +
               htmlEscaped(wideToUtf8(digest.verification)) + "</p>\n";
    }
    out += "</header>\n";
    return out;
}

}  // namespace

// Leaves the verification out, as the digest made here carries none; a caller that has checked the
// journals fills in a digest and uses the other overload.
void writeHistoryHtml(std::ostream& out, const std::vector<history::UpdateRecord>& records, TextLanguage language,
                      const std::string& generatedAtUtc) {
    writeHistoryHtml(out, digestHistory(records), language, generatedAtUtc);
}

// Writes the page from top to bottom in one go and does not look at the state of the stream, so a
// caller that needs to know of a failed write has to test out afterwards.
void writeHistoryHtml(std::ostream& out, const HistoryDigest& digest, TextLanguage language,
                      const std::string& generatedAtUtc) {
    out << "<!DOCTYPE html>\n<html lang=\"" << (language == TextLanguage::Japanese ? "ja" : "en") << "\">\n<head>\n"
        << "<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        << "<title>" << htmlEscaped(text(CliText::ReportTitle, language)) << "</title>\n<style>" << kStyle
        << "</style>\n</head>\n<body>\n<main>\n"
        << pageHeader(digest, language, generatedAtUtc);
    // A page without records still gets its header and a sentence in place of the sections.
    if (digest.records.empty()) {
        out << "<section id=\"nothing\"><p class=\"empty\">" << htmlEscaped(text(CliText::ReportNothingToShow, language))
            << "</p></section>\n";
    } else {
        out << summarySection(digest, language);
        // days is empty when no record has a readable start time, and the day chart would then
        // have nothing to draw.
        if (!digest.days.empty()) out << perDaySection(digest, language);
        out << failuresSection(digest, language) << durationsSection(digest, language) << "<section id=\"units\">\n"
            << heading(CliText::ReportUnitsHeading, language);
        // Writes to the stream itself, so it has to stand between the opening of its section above
        // and the closing tag below.
        writeHistoryUnitsTableHtml(out, digest, language);
        out << "</section>\n";
    }
    out << "</main>\n</body>\n</html>\n";
}

}  // namespace qzn::cli
