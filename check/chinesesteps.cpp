/*
 * Translates step names and values by whole-text tables, and takes numbered names such as "read 1
 * AIN0" apart by prefix and digits. ChineseStepName tries the table first and the patterns after
 * it, while ChineseStepValue has only its table. Text that fits nothing comes back unchanged, so a
 * new English name still shows, untranslated.
 */
#include "check/chinesesteps.h"

#include <array>
#include <cctype>
#include <string_view>
#include <utility>

namespace rtu::check {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kFixedSteps{{
    {"relays found", "继电器初始状态"},
    {"open port", "打开串口"},
    {"local mode", "本地模式"},
    {"line", "线路"},
    {"stop", "停止"},
    {"relay walk", "继电器轮测"},
    {"restore relays", "恢复继电器"},
    {"retest policy", "重测规则"},
}};

// The digits at the start of `text`, and what follows them.
std::pair<std::string_view, std::string_view> LeadingNumber(std::string_view text) {
    // The cast to unsigned char is needed: isdigit is undefined for negative values, which the
    // bytes of UTF-8 text can be where char is signed.
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])) != 0) {
        ++digits;
    }
    return {text.substr(0, digits), text.substr(digits)};
}

// Shortens `text` only on a match, so a caller can try one prefix after another on the same view.
// A text shorter than the prefix simply does not match.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) {
        return false;
    }
    text.remove_prefix(prefix.size());
    return true;
}

// What follows a step's own words: a channel ("AIN0", "DO") as it is, the read after a relay
// command in Chinese.
std::string Rest(std::string_view rest) {
    return rest == " read" ? std::string(" 读取") : std::string(rest);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kFixedValues{{
    {"sent", "已发送"},
    {"echo", "回显"},
    {"status reply", "状态应答"},
    {"no answer", "无应答"},
    {"a working line", "线路正常"},
    {"the whole sequence", "完整测试序列"},
    {"stopped on request", "按要求停止"},
    {"relays read at the start", "开始时读取的继电器状态"},
    {"no reading: not started", "未读取：未开始"},
}};

} // namespace

std::string ChineseStepName(const std::string& step) {
    for (const auto& [english, chinese] : kFixedSteps) {
        if (step == english) {
            return std::string(chinese);
        }
    }
    // A view into `step`, shortened as prefixes are taken; `step` itself stays whole for the
    // fallback at the end.
    std::string_view text = step;
    if (TakePrefix(text, "ask ")) {
        return "操作员步骤：" + std::string(text); // the phase of an ask, named as the plan does
    }
    if (TakePrefix(text, "read ")) {
        // "read 1 AIN0" gives number "1" and rest " AIN0", which keeps its leading space. Without
        // a number the name falls through unchanged.
        const auto [number, rest] = LeadingNumber(text);
        if (!number.empty()) {
            return "第" + std::string(number) + "次读取" + std::string(rest);
        }
    } else if (TakePrefix(text, "relay ")) {
        auto [number, rest] = LeadingNumber(text);
        if (!number.empty()) {
            // "relay 2 on DO" leaves " DO" after the prefix and becomes "继电器2开 DO"; for "relay 2
            // off read" the rest is " read", which Rest translates.
            if (TakePrefix(rest, " on")) {
                return "继电器" + std::string(number) + "开" + Rest(rest);
            }
            if (TakePrefix(rest, " off")) {
                return "继电器" + std::string(number) + "关" + Rest(rest);
            }
        }
    }
    return step;
}

std::string ChineseStepValue(const std::string& value) {
    // Matches the whole value only, so a longer text that merely contains "echo" is left alone.
    for (const auto& [english, chinese] : kFixedValues) {
        if (value == english) {
            return std::string(chinese);
        }
    }
    return value;
}

} // namespace rtu::check
