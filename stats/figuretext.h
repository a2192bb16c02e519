#pragma once

#include <string>
#include <string_view>

namespace rtu::stats {

// Numbers as the reports print them: a point as decimal separator whatever the locale, "-" for
// a figure that does not exist (NaN).
std::string Fixed(double value, int decimals);
std::string Percent(double share, int decimals = 1); // 0.125 -> "12.5 %"
// Significant digits, for readings of any scale: 12.0051, 0.0123.
std::string Significant(double value, int digits = 6);
// "AIN1"
std::string ChannelName(int channel);

// Text for HTML: & < > " ' as entities.
std::string HtmlEscaped(std::string_view text);

} // namespace rtu::stats
