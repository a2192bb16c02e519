#pragma once

#include "stats/report.h"

#include <string>
#include <vector>

namespace rtu::stats {

// The report's charts as inline SVG: nothing fetched, printable, readable offline.

// Bars of the channel's histogram, the limits (red), the marginal band (amber), the mean (blue).
std::string HistogramSvg(const ChannelFigures& figures);
// The individuals chart: the points in order, centre and 3 sigma lines, flagged points red.
std::string ControlChartSvg(const ChannelFigures& figures);
// Labelled bars, e.g. failures by step or yield by hour; `maximum` the axis' top.
struct Bar {
    std::string label;
    double value = 0.0;
    std::string shown; // the text beside the bar
};
std::string BarsSvg(const std::vector<Bar>& bars, double maximum);

} // namespace rtu::stats
