#include "check/plan.h"

#include "link/portsettings.h"
#include "protocol/integertext.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

namespace rtu::check {

namespace {

constexpr int kLowestAddress = 1;
constexpr int kHighestAddress = 247;
constexpr int kMostReads = 1000;
constexpr int kLongestResponseMs = 60000;
constexpr int kMostRetries = 10;

int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

int LineOf(const toml::key& key) {
    return static_cast<int>(key.source().begin.line);
}

// Reads one plan; every refusal names the line of the key or value at fault.
class PlanReader {
public:
    explicit PlanReader(std::string source) { m_plan.source = std::move(source); }

    CheckPlan Read(const toml::table& root) {
        for (auto&& [key, node] : root) {
            const std::string name(key.str());
            const toml::table* section = node.as_table();
            if (name != "line" && name != "analog" && name != "digital" && name != "relays" &&
                name != "timing") {
                Refuse(LineOf(key), "unknown section or key '" + name +
                                        "' (sections: line, analog, digital, relays, timing)");
            }
            if (!section) {
                Refuse(LineOf(key), "'" + name + "' must be a section, [" + name + "]");
            }
            if (name == "line") {
                ReadLine(*section);
            } else if (name == "analog") {
                ReadAnalog(*section);
            } else if (name == "digital") {
                ReadDigital(*section);
            } else if (name == "relays") {
                ReadRelays(*section);
            } else {
                ReadTiming(*section);
            }
        }
        return m_plan;
    }

private:
    [[noreturn]] void Refuse(int line, const std::string& reason) const {
        throw PlanError(m_plan.source, line, reason);
    }

    std::int64_t Integer(const toml::node& node, const std::string& what, std::int64_t lowest,
                         std::int64_t highest) const {
        const auto value = node.value_exact<std::int64_t>();
        if (!value || *value < lowest || *value > highest) {
            Refuse(LineOf(node), what + " must be a whole number from " + std::to_string(lowest) +
                                     " to " + std::to_string(highest));
        }
        return *value;
    }

    std::string Text(const toml::node& node, const std::string& what) const {
        const auto value = node.value_exact<std::string>();
        if (!value) {
            Refuse(LineOf(node), what + " must be a text in quotes");
        }
        return *value;
    }

    // "AIN3" -> 3 for prefix "AIN" and `count` channels; -1 when the name is not one of them.
    static int Channel(const std::string& name, const std::string& prefix, int first, int count) {
        if (name.size() != prefix.size() + 1 || name.rfind(prefix, 0) != 0) {
            return -1;
        }
        const int n = name.back() - '0';
        return n >= first && n < first + count ? n : -1;
    }

    void ReadLine(const toml::table& section) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            if (name == "port") {
                const std::string port = Text(node, "port");
                if (port.empty()) {
                    Refuse(LineOf(node), "port must not be empty");
                }
                m_plan.line.port = port;
            } else if (name == "baud") {
                const std::string text = node.is_string()
                                             ? Text(node, "baud")
                                             : std::to_string(Integer(node, "baud", 1, 1 << 30));
                if (!LookUpBaudRateText(text)) {
                    Refuse(LineOf(node), "baud " + text + " is not a rate the tool offers");
                }
                m_plan.line.baud = text;
            } else if (name == "format") {
                const std::string text = Text(node, "format");
                if (!IsFormatText(text)) {
                    Refuse(LineOf(node), "format '" + text +
                                             "' must be data bits, parity and stop bits: 8N1, "
                                             "8E1, 7O2, ...");
                }
                m_plan.line.format = text;
            } else if (name == "address") {
                std::int64_t address = 0;
                if (node.is_string()) {
                    const auto converted = TextToInt32(Text(node, "address"));
                    address = converted ? *converted : -1;
                } else {
                    address = Integer(node, "address", kLowestAddress, kHighestAddress);
                }
                if (address < kLowestAddress || address > kHighestAddress) {
                    Refuse(LineOf(node), "address must be a slave address from 1 to 247");
                }
                m_plan.line.address = std::to_string(address);
            } else {
                Refuse(LineOf(key),
                       "unknown key '" + name + "' in [line] (keys: port, baud, format, address)");
            }
        }
    }

    double Limit(const toml::node& node, const std::string& what) const {
        const auto value = node.value<double>(); // integers too
        if (!value || !std::isfinite(*value)) {
            Refuse(LineOf(node), what + " must be a finite number");
        }
        return *value;
    }

    void ReadAnalog(const toml::table& section) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            const int channel = Channel(name, "AIN", 0, kAnalogInputs);
            if (channel < 0) {
                Refuse(LineOf(key), "unknown input '" + name + "' in [analog] (AIN0 to AIN7)");
            }
            const toml::array* pair = node.as_array();
            if (!pair || pair->size() != 2) {
                Refuse(LineOf(node), name + " must be two limits, [low, high]");
            }
            AnalogLimits limits{Limit(*pair->get(0), name + "'s low limit"),
                                Limit(*pair->get(1), name + "'s high limit")};
            if (limits.low > limits.high) {
                Refuse(LineOf(node), name + "'s low limit is above its high limit");
            }
            m_plan.analog[static_cast<std::size_t>(channel)] = limits;
        }
    }

    void ReadDigital(const toml::table& section) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            const int input = Channel(name, "DI", 0, kDigitalInputs);
            if (input < 0) {
                Refuse(LineOf(key), "unknown input '" + name + "' in [digital] (DI0 to DI3)");
            }
            std::int64_t state = 0;
            if (const auto flag = node.value_exact<bool>()) {
                state = *flag ? 1 : 0;
            } else {
                state = Integer(node, name, 0, 1);
            }
            m_plan.digital[static_cast<std::size_t>(input)] = static_cast<std::uint8_t>(state);
        }
    }

    void ReadRelays(const toml::table& section) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            if (name == "walk") {
                ReadWalk(node);
            } else if (name == "follow") {
                ReadFollow(node);
            } else {
                Refuse(LineOf(key), "unknown key '" + name + "' in [relays] (keys: walk, follow)");
            }
        }
    }

    void ReadWalk(const toml::node& node) {
        const toml::array* relays = node.as_array();
        if (!relays) {
            Refuse(LineOf(node), "walk must be a list of relays, e.g. [1, 2, 3, 4]");
        }
        for (const toml::node& item : *relays) {
            const int relay = static_cast<int>(Integer(item, "a relay in walk", 1, kRelays));
            if (std::find(m_plan.walk.begin(), m_plan.walk.end(), relay) != m_plan.walk.end()) {
                Refuse(LineOf(item), "relay " + std::to_string(relay) + " is in walk twice");
            }
            m_plan.walk.push_back(relay);
        }
    }

    void ReadFollow(const toml::node& node) {
        const toml::table* rules = node.as_table();
        if (!rules) {
            Refuse(LineOf(node), "follow must be a table of inputs and relays, e.g. "
                                 "{ DI0 = \"DO1\" }");
        }
        for (auto&& [key, value] : *rules) {
            const std::string name(key.str());
            const int input = Channel(name, "DI", 0, kDigitalInputs);
            if (input < 0) {
                Refuse(LineOf(key), "unknown input '" + name + "' in follow (DI0 to DI3)");
            }
            const std::string relayName = Text(value, name + "'s relay");
            const int relay = Channel(relayName, "DO", 1, kRelays);
            if (relay < 0) {
                Refuse(LineOf(value),
                       "unknown relay '" + relayName + "' for " + name + " (DO1 to DO4)");
            }
            m_plan.follow.push_back({input, relay});
        }
    }

    void ReadTiming(const toml::table& section) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            if (name == "reads") {
                m_plan.timing.reads = static_cast<int>(Integer(node, "reads", 1, kMostReads));
            } else if (name == "response_ms") {
                m_plan.timing.response =
                    std::chrono::milliseconds(Integer(node, "response_ms", 1, kLongestResponseMs));
            } else if (name == "retries") {
                m_plan.timing.retries = static_cast<int>(Integer(node, "retries", 0, kMostRetries));
            } else {
                Refuse(LineOf(key), "unknown key '" + name +
                                        "' in [timing] (keys: reads, response_ms, retries)");
            }
        }
    }

    CheckPlan m_plan;
};

// The character starting at `at`, whole (UTF-8), for a message.
std::string CharacterAt(const std::string& text, std::size_t at) {
    std::size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        ++end;
    }
    return text.substr(at, end - at);
}

// Whether the quote at `at` begins a quoted text: at the start of the text (`first`) or of a
// line, or after a blank or what may stand before a key or a value.
bool OpensText(const std::string& text, std::size_t at, std::size_t first) {
    if (at == first) {
        return true;
    }
    return std::string_view(" \t\r\n=[,{.").find(text[at - 1]) != std::string_view::npos;
}

// toml++ 3.3 (Debian 12's) reaches undefined behaviour on some characters beyond ASCII where it
// looks for blanks (its issues 190 and 295): after a value, say, where a plan typed on a Chinese
// keyboard may have a "。". TOML takes such characters only in comments and quoted texts, so one
// anywhere else is refused here, before toml++ sees the text; so is one that starts the next
// line after a line-ending backslash in a """ text, which toml++ looks at in the same way.
void RefuseStrayCharacters(const std::string& text, const std::string& source) {
    enum class In { Bare, Comment, Text, LiteralText, LongText, LongLiteralText };
    In in = In::Bare;
    bool continued = false; // after a line-ending backslash in a """ text
    int line = 1;
    const auto startsWith = [&text](std::size_t at, std::string_view what) {
        return text.compare(at, what.size(), what) == 0;
    };
    // A byte order mark may lead the file; toml++ skips it.
    const std::size_t first = startsWith(0, "\xEF\xBB\xBF") ? 3 : 0;
    for (std::size_t i = first; i < text.size(); ++i) {
        const char c = text[i];
        const bool ascii = static_cast<unsigned char>(c) < 0x80;
        if (c == '\n') {
            ++line;
            if (in == In::Comment || in == In::Text || in == In::LiteralText) {
                in = In::Bare;
            }
            continue;
        }
        if (continued) {
            if (c == ' ' || c == '\t' || c == '\r') {
                continue;
            }
            if (!ascii) {
                throw PlanError(source, line,
                                "'" + CharacterAt(text, i) +
                                    "' after a line-ending backslash: start the line with a "
                                    "plain ASCII character");
            }
            continued = false;
        }
        switch (in) {
        case In::Bare:
            if (!ascii) {
                throw PlanError(source, line,
                                "'" + CharacterAt(text, i) +
                                    "' outside quotes and comments (there a plan is plain ASCII)");
            }
            if (c == '#') {
                in = In::Comment;
            } else if ((c == '"' || c == '\'') && !OpensText(text, i, first)) {
                // A quote inside a bare word (5'x) is part of it: toml++ reads on.
            } else if (startsWith(i, R"(""")") || startsWith(i, "'''")) {
                in = c == '"' ? In::LongText : In::LongLiteralText;
                i += 2;
            } else if (c == '"') {
                in = In::Text;
            } else if (c == '\'') {
                in = In::LiteralText;
            }
            break;
        case In::Text:
            if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
                ++i;
            } else if (c == '"') {
                in = In::Bare;
            }
            break;
        case In::LiteralText:
            if (c == '\'') {
                in = In::Bare;
            }
            break;
        case In::LongText:
        case In::LongLiteralText:
            if (in == In::LongText && c == '\\') {
                const std::size_t end = text.find_first_not_of(" \t\r", i + 1);
                continued = end == std::string::npos || text[end] == '\n';
                if (!continued) {
                    ++i; // an escaped character
                }
            } else if (startsWith(i, in == In::LongText ? R"(""")" : "'''")) {
                // Up to two more quotes belong to the text.
                i += 2;
                while (i + 1 < text.size() && text[i + 1] == c) {
                    ++i;
                }
                in = In::Bare;
            }
            break;
        case In::Comment:
            break;
        }
    }
}

// "file:line: reason", or "file: reason" without a line.
std::string WhereAndWhy(const std::string& file, int line, const std::string& reason) {
    std::string text = file;
    if (line > 0) {
        text += ':';
        text += std::to_string(line);
    }
    text += ": ";
    text += reason;
    return text;
}

} // namespace

PlanError::PlanError(std::string file, int line, std::string reason)
    : std::runtime_error(WhereAndWhy(file, line, reason)), m_file(std::move(file)), m_line(line),
      m_reason(std::move(reason)) {}

bool IsFormatText(const std::string& text) {
    return text.size() == 3 && (text[0] == '7' || text[0] == '8') &&
           (text[1] == 'N' || text[1] == 'E' || text[1] == 'O') &&
           (text[2] == '1' || text[2] == '2');
}

CheckPlan ParsePlanText(const std::string& text, const std::string& sourceName) {
    RefuseStrayCharacters(text, sourceName);
    toml::table root;
    try {
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& error) {
        throw PlanError(sourceName, static_cast<int>(error.source().begin.line),
                        std::string(error.description()));
    }
    return PlanReader(sourceName).Read(root);
}

CheckPlan LoadPlanFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw PlanError(path, 0, "cannot read the plan file");
    }
    std::ostringstream text;
    text << file.rdbuf();
    return ParsePlanText(text.str(), path);
}

} // namespace rtu::check
