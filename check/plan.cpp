/*
 * Turns the text of a TOML plan into a CheckPlan, or throws a PlanError that names the file and,
 * where there is one, the line. LoadPlanFile reads the bytes and passes them to ParsePlanText,
 * which replaces characters the TOML parser should not see, parses the result and lets a
 * PlanReader fill the plan section by section. Checks that need the whole plan run after the last
 * section. The characters that were replaced are put back into texts and messages on the way out,
 * and the plan's version is taken from the text as it was given.
 */
#include "check/plan.h"

#include "check/analogsection.h"
#include "check/asksection.h"
#include "check/scanrule.h"
#include "check/sha256.h"
#include "check/tomlshield.h"
#include "check/utf8path.h"

#include "link/portsettings.h"
#include "protocol/integertext.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace rtu::check {

namespace {

// Inclusive upper ends of what [timing] and [station] accept; the longest response time is one
// minute.
constexpr int kLongestResponseMs = 60000;
constexpr int kMostRetries = 10;
constexpr int kMostAttempts = 1000;

// Whether a module could fail the plan: follow rules are judged during the walk only.
bool JudgesSomething(const CheckPlan& plan) {
    const auto named = [](const auto& channel) { return channel.has_value(); };
    // An ask that only wants "done" does not count, while a yes/no or value ask does. A walk of
    // relays is enough on its own.
    return std::any_of(plan.analog.begin(), plan.analog.end(), named) ||
           std::any_of(plan.digital.begin(), plan.digital.end(), named) || !plan.walk.empty() ||
           std::any_of(plan.asks.begin(), plan.asks.end(),
                       [](const AskStep& ask) { return ask.answer != AskAnswer::Done; });
}

// There is one overload for values and one for keys: an unknown name is reported at its key, a bad
// value at the value itself.
int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

int LineOf(const toml::key& key) {
    return static_cast<int>(key.source().begin.line);
}

// Reads one plan; every refusal names the line of the key or value at fault.
class PlanReader {
public:
    // Only a reference to the shielded text is kept, so it must outlive the reader. The source
    // name is set before anything is read because refusals and the picture folder are built from
    // it.
    PlanReader(std::string source, const ShieldedText& shielded) : m_shielded(shielded) {
        m_plan.source = std::move(source);
    }

    CheckPlan Read(const toml::table& root) {
        // toml++ keeps the keys of a table sorted, not in the order of the file. A check that
        // compares sections therefore has to wait until the loop is over.
        for (auto&& [key, node] : root) {
            const std::string name(key.str());
            // Sockets and asks are arrays of tables, for which as_table gives null, so they are
            // dealt with before the section test.
            if (name == "socket") {
                ReadSockets(node);
                continue;
            }
            if (name == "ask") {
                ReadAskSection(node, m_plan, PlanFolder(), Refusal(), TextReader());
                continue;
            }
            const toml::table* section = node.as_table();
            // The name is tested before the type, so a stray key such as `baud = 9600` at the top
            // is called unknown instead of being asked to become a section.
            if (name != "line" && name != "analog" && name != "digital" && name != "relays" &&
                name != "timing" && name != "station") {
                Refuse(LineOf(key),
                       "unknown section or key '" + name +
                           "' (sections: line, analog, digital, relays, timing, station, "
                           "[[socket]], [[ask]])");
            }
            if (!section) {
                Refuse(LineOf(key), "'" + name + "' must be a section, [" + name + "]");
            }
            if (name == "line") {
                ReadLine(*section, m_plan.line);
            } else if (name == "analog") {
                ReadAnalog(*section);
            } else if (name == "digital") {
                ReadDigital(*section);
            } else if (name == "relays") {
                ReadRelays(*section);
            } else if (name == "timing") {
                ReadTiming(*section);
            } else {
                ReadStation(*section);
            }
        }
        CheckAsks(m_plan, Refusal());
        // An empty, cut-off or not yet written plan would pass every module.
        if (!JudgesSomething(m_plan)) {
            Refuse(0, "the plan judges nothing: it names no analog limits ([analog]), no "
                      "digital states ([digital]) and no relays to walk ([relays] walk)");
        }
        return m_plan;
    }

private:
    // Pictures are looked for beside the plan.
    std::string PlanFolder() const {
        return Utf8FromPath(PathFromUtf8(m_plan.source).parent_path());
    }
    PlanRefusal Refusal() const {
        // The function captures this reader and must not be kept beyond its life.
        return [this](int line, const std::string& reason) { Refuse(line, reason); };
    }
    PlanTextReader TextReader() const {
        return [this](const toml::node& text, const std::string& what) { return Text(text, what); };
    }

    // Never returns, which the other methods depend on: after a refused check they go on to use
    // the value without testing it again.
    [[noreturn]] void Refuse(int line, const std::string& reason) const {
        throw PlanError(m_plan.source, line, m_shielded.Restored(reason, line));
    }

    std::int64_t Integer(const toml::node& node, const std::string& what, std::int64_t lowest,
                         std::int64_t highest) const {
        // value_exact does not convert, so 3.0 or "3" is refused where 3 is expected. Both ends of
        // the range are allowed, and a caller's range that fits an int makes its later cast
        // lossless.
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
        // Costs nothing for a plan in which no character was replaced. Otherwise the text's place
        // in the source, from its first to its last line and column, tells which originals belong
        // into it.
        if (!m_shielded.replaced.empty() && value->find(kTomlStandIn) != std::string::npos) {
            // Inside quotes toml++ reads any character safely: a text, on one line or a """
            // text over several, gets the characters it was shown stand-ins for ("°C") back.
            const toml::source_region& place = node.source();
            if (auto restored = m_shielded.TextRestored(*value, static_cast<int>(place.begin.line),
                                                        static_cast<int>(place.begin.column),
                                                        static_cast<int>(place.end.line),
                                                        static_cast<int>(place.end.column))) {
                return *restored;
            }
            // No text could be restored for this place, so the plan is refused with the original
            // character in the message.
            Refuse(LineOf(node),
                   what + " must not hold '" + m_shielded.Original(LineOf(node)) + "'");
        }
        return *value;
    }

    // "AIN3" -> 3 for prefix "AIN" and `count` channels; -1 when the name is not one of them.
    static int Channel(const std::string& name, const std::string& prefix, int first, int count) {
        // Exactly one character may follow the prefix, so "AIN10" is no channel. The result is the
        // number as written, not an index: "DO3" with first 1 and count 4 gives 3, and "DO0" gives
        // -1. A letter in that place falls outside the range as well.
        if (name.size() != prefix.size() + 1 || name.rfind(prefix, 0) != 0) {
            return -1;
        }
        const int n = name.back() - '0';
        return n >= first && n < first + count ? n : -1;
    }

    // [line], or a [[socket]]'s keys when `socket` is given.
    void ReadLine(const toml::table& section, LineSection& line, SocketSection* socket = nullptr) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            // Outside a [[socket]] the key "name" drops through to the unknown keys at the end.
            if (socket && name == "name") {
                socket->name = SocketName(node);
            } else if (name == "port") {
                const std::string port = Text(node, "port");
                if (port.empty()) {
                    Refuse(LineOf(node), "port must not be empty");
                }
                line.port = port;
            } else if (name == "baud") {
                // Both baud = 9600 and baud = "9600" are accepted and end as the same text. Any
                // other type is refused here with the list of rates, before Text could complain
                // about missing quotes.
                const auto whole = node.value_exact<std::int64_t>();
                if (!node.is_string() && !whole) {
                    Refuse(LineOf(node), "baud must be one of the rates the tool offers, as a "
                                         "whole number or in quotes: " +
                                             OfferedBaudRatesText());
                }
                const std::string text = whole ? std::to_string(*whole) : Text(node, "baud");
                if (!LookUpBaudRateText(text)) {
                    Refuse(LineOf(node), UnofferedBaudRateText(text));
                }
                line.baud = text;
            } else if (name == "format") {
                const std::string text = Text(node, "format");
                if (!IsCharacterFormatText(text)) {
                    Refuse(LineOf(node), "format '" + text +
                                             "' must be data bits, parity and stop bits: 8N1, "
                                             "8E1, 7O2, ...");
                }
                line.format = text;
            } else if (name == "address") {
                std::int64_t address = 0;
                if (node.is_string()) {
                    const auto converted = TextToInt32(Text(node, "address"));
                    // A text that is no number becomes -1, which the range check below refuses
                    // with the same message as an address out of range.
                    address = converted ? *converted : -1;
                } else {
                    address = Integer(node, "address", kLowestAddress, kHighestAddress);
                }
                if (address < kLowestAddress || address > kHighestAddress) {
                    Refuse(LineOf(node), "address must be a slave address from 1 to 247");
                }
                // Kept in decimal whatever the spelling: an address given as "0x1F" is stored as
                // "31".
                line.address = std::to_string(address);
            } else {
                Refuse(LineOf(key),
                       "unknown key '" + name + "' in " +
                           (socket ? "[[socket]] (keys: name, port, " : "[line] (keys: port, ") +
                           "baud, format, address)");
            }
        }
    }

    // [[socket]]: one per test socket of a station, each with its port.
    void ReadSockets(const toml::node& node) {
        const toml::array* sockets = node.as_array();
        // This test also makes the as_table call in the loop safe to dereference, since every item
        // is then known to be a table.
        if (!sockets || !sockets->is_array_of_tables()) {
            Refuse(LineOf(node), "sockets are written [[socket]], one per test socket, each with "
                                 "its port = \"...\"");
        }
        for (const toml::node& item : *sockets) {
            const int line = LineOf(item);
            if (m_plan.sockets.size() == kMostSockets) {
                Refuse(line, "a station has at most " + std::to_string(kMostSockets) + " sockets");
            }
            SocketSection socket;
            ReadLine(*item.as_table(), socket.line, &socket);
            // The other keys may be left out, but sockets are told apart by their ports, so each
            // needs its own.
            if (!socket.line.port) {
                Refuse(line, "a [[socket]] needs its port");
            }
            for (const SocketSection& other : m_plan.sockets) {
                if (other.line.port == socket.line.port) {
                    Refuse(line, "two sockets are on the port " + *socket.line.port);
                }
            }
            // Added only after its own checks, so the searches for equal names and ports see the
            // earlier sockets and never compare one with itself.
            m_plan.sockets.push_back(std::move(socket));
        }
    }

    std::string SocketName(const toml::node& node) const {
        const std::string name = Text(node, "a socket's name");
        if (name.empty()) {
            Refuse(LineOf(node), "a socket's name must not be empty");
        }
        // An earlier socket without a name cannot match, because an empty name was refused above.
        for (const SocketSection& other : m_plan.sockets) {
            if (other.name == name) {
                Refuse(LineOf(node), "two sockets are named '" + name + "'");
            }
        }
        return name;
    }

    void ReadAnalog(const toml::table& section) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            const int channel = Channel(name, "AIN", 0, kAnalogInputs);
            if (channel < 0) {
                Refuse(LineOf(key), "unknown input '" + name + "' in [analog] (AIN0 to AIN7)");
            }
            // The inputs count from 0, so the channel number is the index. TOML refuses a repeated
            // key, so no input is set twice.
            m_plan.analog[static_cast<std::size_t>(channel)] =
                ReadAnalogLimits(node, name, Refusal(), TextReader());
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
            // A state may be written as true or false, or as 1 or 0; both forms are stored as 1 or
            // 0.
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
            } else if (name == "leave") {
                const std::string leave = Text(node, "leave");
                if (leave != "off" && leave != "as found") {
                    Refuse(LineOf(node), "leave must be \"off\" (every relay off when the module "
                                         "leaves) or \"as found\"");
                }
                m_plan.relaysLeft = leave == "off" ? RelaysLeft::Off : RelaysLeft::AsFound;
            } else {
                Refuse(LineOf(key),
                       "unknown key '" + name + "' in [relays] (keys: walk, follow, leave)");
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
            // The relays are kept in the order they are written, and each may appear once.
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
            // The two numbers count differently: DI0 = "DO1" is stored as input 0 and relay 1.
            // Subtract 1 from the relay before using it as an index. Several inputs may name the
            // same relay.
            m_plan.follow.push_back({input, relay});
        }
    }

    void ReadTiming(const toml::table& section) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            // A key left out keeps the value CheckPlan starts with. At least one read is required,
            // while retries may be 0.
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

    void ReadStation(const toml::table& section) {
        for (auto&& [key, node] : section) {
            const std::string name(key.str());
            if (name == "max_attempts") {
                m_plan.station.maxAttempts =
                    static_cast<int>(Integer(node, "max_attempts", 1, kMostAttempts));
            } else if (name == "retry_warning") {
                const auto percent = node.value<double>(); // integers too
                // Written as a negated range so that NaN, which TOML can express as nan, is
                // refused too: it fails both comparisons.
                if (!percent || !(*percent >= 0.0 && *percent <= 100.0)) {
                    Refuse(LineOf(node), "retry_warning must be a percentage from 0 to 100");
                }
                m_plan.station.retryWarningPercent = *percent;
            } else if (name == "serial_pattern" || name == "operator_pattern") {
                std::string pattern = Text(node, name);
                // The pattern is tried while the plan is read, so a broken expression is reported
                // with its line here instead of surfacing when a serial or an operator is first
                // matched.
                if (const std::string problem = PatternProblem(pattern); !problem.empty()) {
                    Refuse(LineOf(node), name + " is not a regular expression (" + problem + ")");
                }
                (name == "serial_pattern" ? m_plan.station.serialPattern
                                          : m_plan.station.operatorPattern) = std::move(pattern);
            } else {
                Refuse(LineOf(key), "unknown key '" + name +
                                        "' in [station] (keys: max_attempts, retry_warning, "
                                        "serial_pattern, operator_pattern)");
            }
        }
    }

    const ShieldedText& m_shielded;
    CheckPlan m_plan;
};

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

// The base class is initialized first and reads file and reason before the members move them away.
// Building the message from the parameters after those moves would find them empty.
PlanError::PlanError(std::string file, int line, std::string reason)
    : std::runtime_error(WhereAndWhy(file, line, reason)), m_file(std::move(file)), m_line(line),
      m_reason(std::move(reason)) {}

CheckPlan ParsePlanText(const std::string& text, const std::string& sourceName) {
    // Held in a local that lives until the function ends, because the reader refers to it.
    const ShieldedText shielded = ShieldFromToml(text);
    toml::table root;
    try {
        root = toml::parse(shielded.text, sourceName);
    } catch (const toml::parse_error& error) {
        const int line = static_cast<int>(error.source().begin.line);
        // The parser saw the replaced characters, so its description is restored for that line
        // before anyone reads it.
        throw PlanError(sourceName, line,
                        shielded.Restored(std::string(error.description()), line));
    }
    CheckPlan plan = PlanReader(sourceName, shielded).Read(root);
    // Taken from the text as it was given, not from the shielded one, together with the asks; the
    // plan therefore has to be read first.
    plan.sha256 = PlanVersion(text, plan.asks);
    return plan;
}

CheckPlan LoadPlanFile(const std::string& path) {
    // A folder opens as a stream on Linux and reads as empty.
    std::error_code ignored;
    // A path that cannot be examined, such as a missing file, counts as no folder here. The open
    // below then fails and reports the system's reason.
    if (std::filesystem::is_directory(PathFromUtf8(path), ignored)) {
        throw PlanError(path, 0, "is a folder, not a plan file");
    }
    // Cleared so that an error left over from an earlier call is not given as the reason; if the
    // open sets none, the message does without one.
    errno = 0;
    // Binary mode keeps the line ends as they are in the file, so the text that goes into the
    // plan's version is not altered on Windows.
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) {
        const int error = errno;
        throw PlanError(
            path, 0,
            "cannot read the plan file" +
                (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string()));
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Only a real read error is caught here. An empty file gives an empty text, which Read then
    // refuses because it judges nothing.
    if (file.bad()) {
        throw PlanError(path, 0, "cannot read the plan file (read error)");
    }
    return ParsePlanText(text.str(), path);
}

} // namespace rtu::check
