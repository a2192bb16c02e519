/*
 * Draws the report's charts by appending SVG elements to a string. Each chart sets up one or two
 * Axis objects that turn values into pixels, starts with Open, adds its shapes and labels, and
 * closes the svg element itself. Elements added later are painted over earlier ones, so the order
 * of the appends decides what stays visible.
 */
#include "stats/svgcharts.h"

#include "stats/figuretext.h"
#include "stats/histogram.h"

#include <algorithm>
#include <cmath>

namespace rtu::stats {

namespace {

constexpr double kWidth = 640.0;
constexpr double kHeight = 220.0;
constexpr double kLeft = 60.0;
constexpr double kRight = 12.0;
constexpr double kTop = 12.0;
constexpr double kBottom = 28.0;
constexpr const char* kRed = "#c62828";
constexpr const char* kAmber = "#f9a825";
constexpr const char* kBlue = "#1565c0";
constexpr const char* kGrey = "#9e9e9e";

// Coordinates with one decimal: a tenth of a pixel is fine enough and keeps the markup short.
std::string N(double value) {
    return Fixed(value, 1);
}

// Maps a value range onto the plot's pixels.
struct Axis {
    double from = 0.0;
    double to = 1.0;
    double pixelFrom = 0.0;
    double pixelTo = 1.0;
    double operator()(double value) const {
        // The pixel range may run backwards, as the y axes use it because SVG counts y downwards:
        // for values 0 to 10 on pixels 192 to 12, the value 5 lands on 102. The values from and to
        // must differ, or this divides by zero; the callers below see to that.
        return pixelFrom + (value - from) / (to - from) * (pixelTo - pixelFrom);
    }
};

// Leaves the svg element open for the caller to close. The white background comes first so that
// everything else lies on top of it.
std::string Open(double height = kHeight) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + N(kWidth) + "\" height=\"" +
           N(height) + "\" viewBox=\"0 0 " + N(kWidth) + " " + N(height) +
           "\" font-family=\"sans-serif\" font-size=\"11\">\n<rect x=\"0\" y=\"0\" width=\"" +
           N(kWidth) + "\" height=\"" + N(height) + "\" fill=\"#ffffff\" stroke=\"#dddddd\"/>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* colour,
                 const char* dash = nullptr) {
    return "<line x1=\"" + N(x1) + "\" y1=\"" + N(y1) + "\" x2=\"" + N(x2) + "\" y2=\"" + N(y2) +
           "\" stroke=\"" + colour + "\" stroke-width=\"1.5\"" +
           (dash ? std::string(" stroke-dasharray=\"") + dash + "\"" : std::string()) + "/>\n";
}

// The text is escaped here, so callers pass it raw; text escaped beforehand would show its
// entities. The anchor and colour go in as they are.
std::string Text(double x, double y, const std::string& text, const char* anchor = "middle",
                 const char* colour = "#333333") {
    return "<text x=\"" + N(x) + "\" y=\"" + N(y) + "\" text-anchor=\"" + anchor + "\" fill=\"" +
           colour + "\">" + HtmlEscaped(text) + "</text>\n";
}

} // namespace

std::string HistogramSvg(const ChannelFigures& figures) {
    const Histogram histogram = HistogramOf(figures.values, figures.limits);
    // At least 1, so that the y axis has a range to divide by even when no value was counted.
    const std::size_t tallest = std::max<std::size_t>(
        1, *std::max_element(histogram.counts.begin(), histogram.counts.end()));
    const Axis x{histogram.from, histogram.To(), kLeft, kWidth - kRight};
    const Axis y{0.0, static_cast<double>(tallest), kHeight - kBottom, kTop};
    std::string svg = Open();
    if (figures.limits) {
        if (const auto edges = MarginalEdgesOf(*figures.limits)) {
            // Two bands, each from a limit inwards to its marginal edge. They are drawn before the
            // bars, which therefore cover them.
            for (const auto& [from, to] : {std::pair{figures.limits->low, edges->low},
                                           std::pair{edges->high, figures.limits->high}}) {
                svg += "<rect x=\"" + N(x(from)) + "\" y=\"" + N(kTop) + "\" width=\"" +
                       N(x(to) - x(from)) + "\" height=\"" + N(kHeight - kBottom - kTop) +
                       "\" fill=\"" + kAmber + "\" fill-opacity=\"0.25\"/>\n";
            }
        }
    }
    for (std::size_t i = 0; i < histogram.counts.size(); ++i) {
        const double left = x(histogram.from + histogram.width * static_cast<double>(i));
        const double top = y(static_cast<double>(histogram.counts[i]));
        // One pixel is left free on either side of a bar, hence left + 1 and the width less 2, so
        // that neighbours stay apart.
        svg += "<rect x=\"" + N(left + 1) + "\" y=\"" + N(top) + "\" width=\"" +
               N(x(histogram.from + histogram.width) - x(histogram.from) - 2) + "\" height=\"" +
               N(kHeight - kBottom - top) + "\" fill=\"#78909c\"/>\n";
    }
    if (figures.limits) {
        for (const double limit : {figures.limits->low, figures.limits->high}) {
            svg += Line(x(limit), kTop, x(limit), kHeight - kBottom, kRed);
            svg += Text(x(limit), kHeight - 10, Significant(limit), "middle", kRed);
        }
    }
    // The mean of an empty series is NaN, which must not get into the markup as a coordinate.
    if (std::isfinite(figures.summary.mean)) {
        svg += Line(x(figures.summary.mean), kTop, x(figures.summary.mean), kHeight - kBottom,
                    kBlue, "4 3");
    }
    svg += Text(kLeft - 6, kTop + 10, std::to_string(tallest), "end");
    svg += Text(kLeft - 6, kHeight - kBottom, "0", "end");
    return svg + "</svg>\n";
}

std::string ControlChartSvg(const ChannelFigures& figures) {
    const ControlChart& chart = figures.chart;
    const std::vector<double>& values = figures.values;
    // The y range starts from the control limits and widens to take in points beyond them, so
    // neither is cut off.
    double low = chart.lower;
    double high = chart.upper;
    for (const double v : values) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // Equal readings with control limits on the same value leave no range at all; the small step
    // gives the axis one.
    if (!(high > low)) {
        high = low + 1e-6;
    }
    const double margin = (high - low) * 0.08;
    // Points sit at their index from 0 to size - 1. A single point would make that range zero
    // wide, so it is at least 1 and the point stands at the left edge.
    const Axis x{0.0, std::max<double>(1.0, static_cast<double>(values.size()) - 1.0), kLeft,
                 kWidth - kRight};
    const Axis y{low - margin, high + margin, kHeight - kBottom, kTop};
    std::string svg = Open();
    svg += Line(kLeft, y(chart.centre), kWidth - kRight, y(chart.centre), "#2e7d32");
    svg += Line(kLeft, y(chart.upper), kWidth - kRight, y(chart.upper), kRed, "6 4");
    svg += Line(kLeft, y(chart.lower), kWidth - kRight, y(chart.lower), kRed, "6 4");
    svg += Text(kLeft - 4, y(chart.centre) + 4, Significant(chart.centre), "end");
    svg += Text(kLeft - 4, y(chart.upper) + 4, Significant(chart.upper), "end", kRed);
    svg += Text(kLeft - 4, y(chart.lower) + 4, Significant(chart.lower), "end", kRed);
    // Drawn only when points follow the baseline, halfway between its last point and the next:
    // with 25 baseline points, indices 0 to 24, the line stands at 24.5.
    if (chart.baseline > 0 && chart.baseline < values.size()) {
        svg += Line(x(static_cast<double>(chart.baseline) - 0.5), kTop,
                    x(static_cast<double>(chart.baseline) - 0.5), kHeight - kBottom, kGrey, "2 3");
    }
    std::string points;
    for (std::size_t i = 0; i < values.size(); ++i) {
        points += N(x(static_cast<double>(i))) + "," + N(y(values[i])) + " ";
    }
    svg += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + kBlue +
           "\" stroke-width=\"1.2\"/>\n";
    // One entry per point, so a point flagged by several rules is still drawn once. A flag's index
    // counts from 0 and must lie within values.
    std::vector<bool> flagged(values.size(), false);
    for (const RuleFlag& flag : chart.flags) {
        flagged[flag.index] = true;
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        svg += "<circle cx=\"" + N(x(static_cast<double>(i))) + "\" cy=\"" + N(y(values[i])) +
               "\" r=\"" + (flagged[i] ? "4" : "2.5") + "\" fill=\"" + (flagged[i] ? kRed : kBlue) +
               "\"/>\n";
    }
    // The labels count points from 1, while the positions above count from 0.
    svg += Text(kLeft, kHeight - 8, "1", "middle");
    svg += Text(kWidth - kRight, kHeight - 8, std::to_string(values.size()), "end");
    return svg + "</svg>\n";
}

std::string BarsSvg(const std::vector<Bar>& bars, double maximum) {
    constexpr double kRow = 20.0;
    constexpr double kLabel = 200.0;
    const double height = kTop + kRow * static_cast<double>(bars.size()) + 8.0;
    // Bars start at pixel 200 and the maximum ends at 470, which leaves 170 for the text beside
    // them: with maximum 100 a value of 50 reaches 335 and is 135 wide. Nothing is clipped, so
    // values should lie between 0 and maximum. A maximum of zero is replaced by 1 to keep the
    // division valid.
    const Axis x{0.0, maximum > 0.0 ? maximum : 1.0, kLabel, kWidth - 170.0};
    std::string svg = Open(height);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double top = kTop + kRow * static_cast<double>(i);
        svg += Text(kLabel - 6, top + 13, bars[i].label, "end");
        svg += "<rect x=\"" + N(kLabel) + "\" y=\"" + N(top + 2) + "\" width=\"" +
               N(x(bars[i].value) - kLabel) + "\" height=\"" + N(kRow - 5) + "\" fill=\"" + kBlue +
               "\"/>\n";
        svg += Text(x(bars[i].value) + 6, top + 13, bars[i].shown, "start");
    }
    return svg + "</svg>\n";
}

} // namespace rtu::stats
