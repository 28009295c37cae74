/*
 * Builds the report's charts as strings of SVG, and their legend as HTML; no state is kept between
 * calls. The stacked bars and the points share one plot: niceTicks turns the highest value into
 * ticks, the last tick sets the scale, and valueAxis draws its grid between the same top and
 * bottom, so marks and grid lines agree. The horizontal bars have a layout of their own, without
 * an axis. SVG counts y downward, so a larger value gets a smaller y, measured up from the bottom
 * of the plot.
 */
#include "cli/view/svg_charts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "cli/view/display_width.h"
#include "cli/view/html_text.h"
#include "platform/text_convert.h"

namespace qzn::cli {

namespace {

// Every chart is drawn in a frame of this width and scales with the page.
constexpr double kWidth = 1100;
constexpr double kPlotHeight = 240;
// Margins around the plot, in units of the frame: the plot runs from x 64 to 1080 and from y 24 to
// 264, and the 48 units below it hold the labels under the axis.
constexpr double kLeft = 64, kRight = 20, kTop = 24, kBottom = 48;
constexpr int kMostCategoryLabels = 12;
constexpr int kMostBarTotals = 40;  // beyond this, the totals above the bars would run into each other
constexpr int kDetailColumns = 64;

// One decimal is fine enough for a frame 1100 wide. Unlike printf, to_chars ignores the locale, so
// the decimal sign is a point, as SVG requires, whatever the user's language.
std::string coordinate(double value) {
    // As printf's "%.1f" writes it, without its cost: a chart may have a hundred thousand points.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return end.ec == std::errc() ? std::string(text, end.ptr) : std::string("0.0");
}

// The class name goes in unescaped, so it must be a fixed word of this code, not a text from the
// data.
std::string svgOpen(double height, const std::string& className) {
    return "<svg class=\"" + className + "\" viewBox=\"0 0 " + coordinate(kWidth) +
           " " + coordinate(height) + "\" role=\"img\" preserveAspectRatio=\"xMidYMid meet\">\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* className) {
    return "<line class=\"" + std::string(className) + "\" x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) +
           "\" x2=\"" + coordinate(x2) + "\" y2=\"" + coordinate(y2) + "\"/>\n";
}

// y is the baseline of the text, not its top. Only content is escaped; anchor and className must
// be fixed words.
std::string text(double x, double y, const char* anchor, const std::string& content, const char* className = "tick") {
    return "<text class=\"" + std::string(className) + "\" x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) +
           "\" text-anchor=\"" + anchor + "\">" + htmlEscaped(content) + "</text>\n";
}

// The value axis at the left of a plot: grid lines, tick labels and the axis's name turned upright.
std::string valueAxis(const std::vector<double>& ticks, double top, double bottom, const std::string& label) {
    // The divisor below: ticks must not be empty and must end above 0, which niceTicks ensures
    // even for a chart without values.
    const double high = ticks.back();
    std::string out;
    for (double tick : ticks) {
        // The last tick lands on top and 0 on bottom. With ticks up to 8 between 24 and 264, tick
        // 2 stands at 264 - 240 * 2 / 8 = 204.
        const double y = bottom - (bottom - top) * tick / high;
        out += line(kLeft, y, kWidth - kRight, y, tick == 0 ? "axis" : "grid");
        out += text(kLeft - 8, y + 4, "end", numberLabel(tick));
    }
    const double middle = (top + bottom) / 2;
    // The label is moved to its place first and then turned about that point; the other order
    // would move it along the turned axes.
    out += "<text class=\"axis-label\" transform=\"translate(16 " + coordinate(middle) +
           ") rotate(-90)\" text-anchor=\"middle\">" + htmlEscaped(label) + "</text>\n";
    return out;
}

// The start of utf8 that takes no more than columns (a Japanese character two), with an ellipsis when
// some is left out: the detail of a bar must end before the bar begins.
std::string shortened(const std::string& utf8, int columns) {
    const std::wstring wide = utf8ToWide(utf8);
    if (displayColumns(wide) <= columns) return utf8;
    std::size_t kept = 0;
    for (int used = 0; kept < wide.size();) {
        // A character beyond the 16-bit range is two wide characters on some systems: never split it.
        const bool pair = kept + 1 < wide.size() && wide[kept] >= 0xD800 && wide[kept] <= 0xDBFF;
        const std::size_t length = pair ? 2 : 1;
        const int width = displayColumns(std::wstring_view(wide).substr(kept, length));
        // With 64 columns, 63 are left for text: 31 Japanese characters take 62, a 32nd would make
        // 64, so the loop stops there and the ellipsis follows.
        if (used + width > columns - 1) break;  // room for the ellipsis
        used += width;
        kept += length;
    }
    return wideToUtf8(wide.substr(0, kept)) + "\xE2\x80\xA6";
}

}  // namespace

// The ticks start at 0 and the last is the first to reach maxValue, so no mark rises above the
// plot.
std::vector<double> niceTicks(double maxValue, int targetCount) {
    // Written as a negation so that NaN ends here too. The answer still ends above 0, since
    // callers divide by the last tick.
    if (!(maxValue > 0)) return {0, 1};
    const double rough = maxValue / std::max(1, targetCount);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // Takes the smallest round step not below the rough one. For 7 and a target of 5, rough is 1.4
    // and power 1; 1 is too small, 2 fits, and the ticks are 0, 2, 4, 6, 8.
    for (double factor : {1.0, 2.0, 5.0, 10.0}) {
        step = factor * power;
        if (step >= rough) break;
    }
    std::vector<double> ticks;
    for (int i = 0;; ++i) {
        // Multiplied afresh rather than added up, so that rounding errors of steps such as 0.1 do
        // not pile up.
        const double tick = step * i;
        ticks.push_back(tick);
        if (tick >= maxValue) break;
    }
    return ticks;
}

std::string numberLabel(double value) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    std::string out = end.ec == std::errc() ? std::string(text, end.ptr) : std::string("0");
    while (!out.empty() && out.back() == '0') out.pop_back();
    // The zeros stop at the point, so 100.00 becomes "100." and then "100", while 2.50 becomes
    // "2.5".
    if (!out.empty() && out.back() == '.') out.pop_back();
    // A small negative value such as -0.001 rounds to "-0.00" and would otherwise be labelled
    // "-0".
    return out == "-0" ? "0" : out;
}

std::string stackedBarsSvg(const StackedBarChart& chart) {
    const double top = kTop, bottom = kTop + kPlotHeight;
    // The axis must hold the tallest whole stack, so the counts of a category are summed before
    // they are compared.
    std::int64_t highest = 0;
    for (const auto& counts : chart.counts) {
        std::int64_t total = 0;
        for (std::int64_t count : counts) total += count;
        highest = std::max(highest, total);
    }
    const std::vector<double> ticks = niceTicks(static_cast<double>(highest), 5);
    const double scale = (bottom - top) / ticks.back();
    const std::size_t n = chart.categories.size();
    const double slot = (kWidth - kLeft - kRight) / static_cast<double>(std::max<std::size_t>(n, 1));
    // The bar takes 70% of its slot and the rest is the gap; with very many categories it stays 1
    // unit wide, so that it can still be seen.
    const double barWidth = std::max(1.0, slot * 0.7);
    // Rounded up, so that no more than 12 labels are drawn: 30 categories give (30 + 11) / 12 = 3,
    // a label at every third bar. It is 0 only without categories, and then the loop that divides
    // by it does not run.
    const std::size_t labelEvery = (n + kMostCategoryLabels - 1) / kMostCategoryLabels;

    std::string out = svgOpen(bottom + kBottom, "chart stacked");
    out += valueAxis(ticks, top, bottom, chart.valueAxisLabel);
    for (std::size_t c = 0; c < n; ++c) {
        const double x = kLeft + slot * static_cast<double>(c) + (slot - barWidth) / 2;
        double y = bottom;
        std::int64_t total = 0;
        out += "<g class=\"bar\" data-category=\"" + htmlEscaped(chart.categories[c]) + "\">\n";
        // A category with no row of counts, or a row shorter than the series, is drawn with what
        // it has.
        for (std::size_t s = 0; s < chart.series.size() && c < chart.counts.size() && s < chart.counts[c].size(); ++s) {
            const std::int64_t count = chart.counts[c][s];
            if (count == 0) continue;
            total += count;
            const double height = static_cast<double>(count) * scale;
            // y moves up to the top of this piece before it is drawn, since a rect is placed by
            // its upper edge; the next series then stands on it.
            y -= height;
            const ChartSeries& series = chart.series[s];
            out += "<rect x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) + "\" width=\"" + coordinate(barWidth) +
                   "\" height=\"" + coordinate(height) + "\" fill=\"" + htmlEscaped(series.colour) +
                   "\" data-category=\"" + htmlEscaped(chart.categories[c]) + "\" data-series=\"" +
                   htmlEscaped(series.key) + "\" data-count=\"" + std::to_string(count) + "\"><title>" +
                   htmlEscaped(chart.categories[c] + " \xC2\xB7 " + series.label + ": " + std::to_string(count)) +
                   "</title></rect>\n";
        }
        // After the loop y is the top of the whole stack, so the total stands just above it.
        if (total > 0 && n <= kMostBarTotals) out += text(x + barWidth / 2, y - 5, "middle", std::to_string(total), "total");
        out += "</g>\n";
        if (c % labelEvery == 0) out += text(x + barWidth / 2, bottom + 20, "middle", chart.categories[c]);
    }
    out += "</svg>\n";
    return out;
}

std::string horizontalBarsSvg(const std::vector<ChartBar>& bars) {
    constexpr double kRow = 44, kLabelWidth = 420, kCountRoom = 60;
    // Starts at 1 so that the scale below never divides by 0, with no bars or with counts of 0.
    std::int64_t highest = 1;
    for (const ChartBar& bar : bars) highest = std::max(highest, bar.count);
    const double barLeft = kLeft / 2 + kLabelWidth;
    // The longest bar ends 60 units short of the right margin, which leaves room for its count: it
    // runs from 452 to 1020.
    const double scale = (kWidth - kRight - kCountRoom - barLeft) / static_cast<double>(highest);

    std::string out = svgOpen(kTop / 2 + kRow * static_cast<double>(bars.size()) + 8, "chart bars");
    double y = kTop / 2;
    for (const ChartBar& bar : bars) {
        // At least 2 units long, so that a count of 0 or a very small one still leaves a mark.
        const double length = std::max(2.0, static_cast<double>(bar.count) * scale);
        out += "<g class=\"bar\" data-key=\"" + htmlEscaped(bar.key) + "\" data-count=\"" + std::to_string(bar.count) +
               "\"><title>" + htmlEscaped(bar.label + (bar.detail.empty() ? "" : "\n" + bar.detail) + "\n" +
                                          std::to_string(bar.count)) +
               "</title>\n";
        out += text(kLeft / 2, y + 17, "start", bar.label, "bar-label");
        // Two lines of text fit in the row's 44 units, at 17 and 35; the bar beside them takes 26
        // units from 8 down.
        if (!bar.detail.empty()) out += text(kLeft / 2, y + 35, "start", shortened(bar.detail, kDetailColumns), "bar-detail");
        out += "<rect x=\"" + coordinate(barLeft) + "\" y=\"" + coordinate(y + 8) + "\" width=\"" + coordinate(length) +
               "\" height=\"" + coordinate(kRow - 18) + "\" rx=\"3\" fill=\"" + htmlEscaped(bar.colour) + "\"/>\n";
        out += text(barLeft + length + 8, y + 26, "start", std::to_string(bar.count), "total");
        out += "</g>\n";
        y += kRow;
    }
    out += "</svg>\n";
    return out;
}

std::string pointsSvg(const PointChart& chart) {
    const double top = kTop, bottom = kTop + kPlotHeight;
    double highest = 0;
    for (const ChartPoint& point : chart.points) highest = std::max(highest, point.y);
    const std::vector<double> ticks = niceTicks(highest, 5);
    const double yScale = (bottom - top) / ticks.back();
    // When all points share one x, or the range is turned round, a span of 1 keeps xOf from
    // dividing by 0.
    const double span = chart.xMax > chart.xMin ? chart.xMax - chart.xMin : 1;
    // Room at the right for half of the last tick's label, which stands centred on the plot's end.
    const double plotWidth = kWidth - kLeft - kRight - 48;
    // xMin lands at 72, clear of the value axis, and xMax at 1040. Ticks and points both go
    // through here, so they line up.
    const auto xOf = [&](double x) { return kLeft + 8 + (x - chart.xMin) / span * plotWidth; };

    std::string out = svgOpen(bottom + kBottom, "chart points");
    out += valueAxis(ticks, top, bottom, chart.valueAxisLabel);
    for (const AxisTick& tick : chart.xTicks) {
        out += line(xOf(tick.value), bottom, xOf(tick.value), bottom + 5, "axis");
        out += text(xOf(tick.value), bottom + 20, "middle", tick.label);
    }
    std::size_t titles = 0;
    for (const ChartPoint& point : chart.points) titles += point.title.size();
    // An estimate that spares most regrowing of the string: about 120 characters of markup a
    // point, the titles, and an eighth more for what escaping adds. A wrong guess costs time only.
    out.reserve(out.size() + chart.points.size() * 120 + titles + titles / 8);
    for (const ChartPoint& point : chart.points) {
        // Piece by piece: a chart of a long history has a hundred thousand points.
        out += "<circle cx=\"";
        out += coordinate(xOf(point.x));
        out += "\" cy=\"";
        out += coordinate(bottom - point.y * yScale);
        out += "\" r=\"4\" fill=\"";
        appendHtmlEscaped(out, point.colour);
        out += "\" data-series=\"";
        appendHtmlEscaped(out, point.key);
        out += "\" data-value=\"";
        out += numberLabel(point.y);
        out += "\"><title>";
        appendHtmlEscaped(out, point.title);
        out += "</title></circle>\n";
    }
    out += "</svg>\n";
    return out;
}

std::string legendHtml(const std::vector<ChartSeries>& series) {
    std::string out = "<ul class=\"legend\">\n";
    for (const ChartSeries& entry : series) {
        // The key is the same data-series value that the marks carry, so a legend entry can be
        // matched to its marks.
        out += "<li data-series=\"" + htmlEscaped(entry.key) + "\"><span class=\"swatch\" style=\"background:" +
               htmlEscaped(entry.colour) + "\"></span>" + htmlEscaped(entry.label) + "</li>\n";
    }
    out += "</ul>\n";
    return out;
}

}  // namespace qzn::cli
