#pragma once

// What the plan reader shows toml++: Debian 12's toml++ misjudges some characters outside ASCII,
// so they are hidden from it behind a stand-in and given back where the plan reads a text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtu::check {

inline constexpr std::string_view kTomlStandIn =
    "\xEF\xBF\xBD"; // U+FFFD, which toml++ judges safely

// The text as toml++ may see it: each character it would misjudge replaced by U+FFFD (same
// lines and columns, so its errors and its nodes' places stay right). Comments may hold them
// freely; a text the plan reads gets them back (see PlanReader::Text).
struct ShieldedText {
    struct Replaced {
        int line = 0;
        int column = 0; // 1-based, in characters, as toml++ counts them
        std::string character;
    };
    std::string text;
    std::vector<Replaced> replaced; // in order

    // The character toml++ was shown U+FFFD for, on `line` or else the first.
    std::string Original(int line) const {
        for (const Replaced& each : replaced) {
            if (each.line == line) {
                return each.character;
            }
        }
        return replaced.empty() ? std::string(kTomlStandIn) : replaced.front().character;
    }

    // `value`, a text toml++ read from line `fromLine`, column `from`, to line `toLine`,
    // column `to` (one line, or several for a """ text), with the characters typed in the place
    // of its stand-ins. None when its stand-ins are not all the ones put there (a U+FFFD typed,
    // or written \uFFFD, among them).
    std::optional<std::string> TextRestored(const std::string& value, int fromLine, int from,
                                            int toLine, int to) const {
        std::vector<const std::string*> typed;
        for (const Replaced& each : replaced) {
            const bool afterStart =
                each.line > fromLine || (each.line == fromLine && each.column > from);
            const bool beforeEnd = each.line < toLine || (each.line == toLine && each.column < to);
            if (afterStart && beforeEnd) {
                typed.push_back(&each.character);
            }
        }
        std::size_t standIns = 0;
        for (std::size_t at = value.find(kTomlStandIn); at != std::string::npos;
             at = value.find(kTomlStandIn, at + kTomlStandIn.size())) {
            ++standIns;
        }
        if (standIns != typed.size()) {
            return std::nullopt;
        }
        std::string restored = value;
        std::size_t at = 0;
        for (const std::string* character : typed) {
            at = restored.find(kTomlStandIn, at);
            restored.replace(at, kTomlStandIn.size(), *character);
            at += character->size();
        }
        return restored;
    }

    // A message about `line` with the characters as they were typed.
    std::string Restored(std::string message, int line) const {
        if (replaced.empty()) {
            return message;
        }
        const std::string original = Original(line);
        for (std::size_t at = message.find(kTomlStandIn); at != std::string::npos;
             at = message.find(kTomlStandIn, at + original.size())) {
            message.replace(at, kTomlStandIn.size(), original);
        }
        return message;
    }
};

ShieldedText ShieldFromToml(const std::string& text);

} // namespace rtu::check
