/*
 * Holds the HTML report's wording as two constant tables, English and Chinese, and picks one by
 * language. WordsOf returns a reference to a table that lasts as long as the program, so a caller
 * may keep it. Patterns with %1 to %9 go through Filled, which lets each language put its
 * arguments in its own order.
 */
#include "stats/reportwords.h"

#include "check/chinesesteps.h"

namespace rtu::stats {

namespace {

// Filled in by position, in the order ReportWords declares its members. Nearly all of them are
// const char*, so a text put one place too early still compiles: add or move a member in both
// tables at once.
constexpr ReportWords kEnglish{
    "en",
    "KTW5093 measurement statistics",
    "Source: ",
    "Window: ",
    "Limits: ",
    "Figures",
    {"CHANNEL", "UNIT", "LIMITS", "N", "MEAN", "STDDEV", "MIN", "MAX", "CP", "CPK", "PP", "PPK",
     "FAILED", "MARGINAL", "RULES"},
    "Cpk and Ppk in the colour of the worse of the two: below 1.33 amber, below 1.0 red; a "
    "channel with readings beyond its limits is never left uncoloured (amber at least, red above "
    "0.135 %).",
    "marginal %1 %",
    "rule %1 at %2",
    "Histogram: limits red, marginal band amber, mean blue dashed",
    "Individuals chart: centre green, 3 sigma red dashed, flagged points red; baseline the first "
    "%1 points",
    "Failures by step",
    "No failures.",
    "cumulative",
    "First-pass yield by hour (UTC)",
    "No modules.",
    "no judged modules",
    "%1 judged modules (%2 failed), %3 to %4 UTC",
    ", the whole population",
    "%1: %2 readings beyond the limits (%3) in the window: not capable whatever Cpk and Ppk say",
    "Rules:",
    {"a point beyond 3 sigma of the mean (out of control)",
     "9 points in a row on one side of the mean (drift)",
     "6 points in a row steadily rising or falling (trend)",
     "14 points in a row alternating up and down (oscillation)"},
};

constexpr ReportWords kChinese{
    "zh-CN",
    "KTW5093 测量统计",
    "来源：",
    "范围：",
    "限值：",
    "各通道数据",
    {"通道", "单位", "限值", "数量", "均值", "标准差", "最小", "最大", "Cp", "Cpk", "Pp", "Ppk",
     "不合格", "边缘比例", "规则"},
    "Cpk 与 Ppk 按两者中较差的着色：低于 1.33 为琥珀色，低于 1.0 为红色；有读数超出限值的通道"
    "一定着色（至少琥珀色，超过 0.135 % 为红色）。",
    "边缘 %1 %",
    "规则 %1：第 %2 点",
    "直方图：限值红色，边缘带琥珀色，均值蓝色虚线",
    "单值控制图：中心线绿色，3σ 控制限红色虚线，触发规则的点红色；基准为前 %1 个点",
    "失败步骤",
    "无失败。",
    "累计",
    "每小时直通率（UTC）",
    "无模块。",
    "无已判定模块",
    "%1 个已判定模块（失败 %2 个），%3 至 %4 UTC",
    "，全部记录",
    "%1：窗口内有 %2 个读数超出限值（%3），不论 Cpk 和 Ppk 如何都不算有能力",
    "规则：",
    {"超出3σ控制限", "连续 9 个点在均值同一侧（漂移）", "连续 6 个点持续上升或下降",
     "连续 14 个点交替上下"},
};

} // namespace

const ReportWords& WordsOf(ReportLanguage language) {
    return language == ReportLanguage::English ? kEnglish : kChinese;
}

std::string Filled(std::string_view pattern, std::initializer_list<std::string> arguments) {
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A percent sign is a placeholder only with a digit from 1 to 9 right after it, so in
        // "marginal %1 %" the last sign stays as text and "2.5" gives "marginal 2.5 %". One digit
        // is read: "%10" is %1 followed by a 0.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            const auto at = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A number beyond the arguments given leaves nothing in the text. Inserted arguments
            // are not scanned again, so a "%1" inside one stays as it is.
            if (at < arguments.size()) {
                text += *(arguments.begin() + at);
            }
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

std::string StepName(const std::string& step, ReportLanguage language) {
    return language == ReportLanguage::English ? step : check::ChineseStepName(step);
}

} // namespace rtu::stats
