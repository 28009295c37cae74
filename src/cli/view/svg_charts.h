#pragma once
// The charts of the HTML history report, drawn as inline SVG so that the page needs no script and no
// file beside it. Every text given is escaped here; each mark carries its numbers in data attributes
// and a title (shown on hover), so that what a chart draws can be read back from the page.
#include <cstdint>
#include <string>
#include <vector>

namespace qzn::cli {

struct ChartSeries {
    std::string key;     // data-series of the marks
    std::string label;   // shown in the legend and the titles
    std::string colour;  // a CSS colour
};

// Bars along x, one per category, each stacking its series from the bottom up.
struct StackedBarChart {
    std::vector<std::string> categories;
    std::vector<ChartSeries> series;
    std::vector<std::vector<std::int64_t>> counts;  // [category][series]
    std::string valueAxisLabel;
};
std::string stackedBarsSvg(const StackedBarChart& chart);

// One horizontal bar per row, its count at its end.
struct ChartBar {
    std::string key;     // data-key of the bar
    std::string label;   // the first line beside the bar
    std::string detail;  // a second, smaller line (shortened; whole in the title)
    std::string colour;
    std::int64_t count = 0;
};
std::string horizontalBarsSvg(const std::vector<ChartBar>& bars);

struct AxisTick {
    double value = 0;
    std::string label;
};

struct ChartPoint {
    double x = 0;
    double y = 0;
    std::string key;  // data-series
    std::string colour;
    std::string title;
};

// Points over x (xTicks, in [xMin, xMax], label it), y from 0 up.
struct PointChart {
    std::vector<ChartPoint> points;
    double xMin = 0;
    double xMax = 1;
    std::vector<AxisTick> xTicks;
    std::string valueAxisLabel;
};
std::string pointsSvg(const PointChart& chart);

// The legend of a chart's series, as HTML (it wraps where the page is narrow).
std::string legendHtml(const std::vector<ChartSeries>& series);

// Steps of 1, 2 or 5 times a power of ten from 0 to at least maxValue, about targetCount of them.
std::vector<double> niceTicks(double maxValue, int targetCount);
// A number as a label: no more than two decimals, no trailing zeros.
std::string numberLabel(double value);

}  // namespace qzn::cli
