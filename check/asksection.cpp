/*
 * Turns the plan's [[ask]] tables into AskStep entries, in two stages. ReadAskSection checks the
 * shape of the array and hands each table to AskReader, which gathers the keys, checks them
 * together and appends the step to plan.asks. CheckAsks has to run later, once the relay walk has
 * been read too, and it also loads the pictures into their asks. Problems go to the refuse
 * callback with a line of the plan, and the code after such a call counts on it not returning.
 */
#include "check/asksection.h"

#include "check/utf8path.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace rtu::check {

namespace {

// The parser records where each node began in the plan's text, which lets a refusal point at the
// offending value and not just at its table.
int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

// Used for an unknown key, where the key itself is at fault and not its value.
int LineOf(const toml::key& key) {
    return static_cast<int>(key.source().begin.line);
}

// Both limits count bytes, not characters: a common Chinese character takes 3 bytes in UTF-8, so
// 60 bytes hold 20 of them.
constexpr std::size_t kLongestAskName = 60;
constexpr std::size_t kLongestAskText = 2000;

// The check's own step names: an ask named like one would be told from it by nothing.
bool IsCheckStepName(std::string_view name) {
    // "relays found" has to be listed because the prefix "relay " below, with its space, does not
    // match it.
    constexpr std::array<std::string_view, 7> kFixed{"local mode", "restore relays", "stop",
                                                     "open port",  "line",           "relay walk",
                                                     "relays found"};
    // The space at the end of each prefix matters: "read 3" and "relay 2 on" are taken, while
    // "reading the label" stays free for an ask. The comparison is case-sensitive.
    return std::find(kFixed.begin(), kFixed.end(), name) != kFixed.end() ||
           name.starts_with("read ") || name.starts_with("relay ");
}

// Holds references only, so the plan, folder and callbacks must outlive it; ReadAskSection keeps
// it as a local for the length of its loop.
class AskReader {
public:
    AskReader(CheckPlan& plan, const std::string& folder, const PlanRefusal& refuse,
              const PlanTextReader& text)
        : m_plan(plan), m_folder(folder), m_refuse(refuse), m_text(text) {}

    void Read(const toml::table& table, int line) {
        AskStep ask;
        ask.line = line;
        // These four are only remembered during the loop. Whether they are allowed depends on the
        // answer, and their messages quote the ask's name, and neither need have been seen yet
        // when the loop meets them.
        const toml::node* limits = nullptr;
        const toml::node* expect = nullptr;
        const toml::node* unit = nullptr;
        const toml::node* marginal = nullptr;
        for (auto&& [key, node] : table) {
            const std::string field(key.str());
            if (field == "name") {
                ask.name = m_text(node, "an ask's name");
            } else if (field == "text") {
                ask.text = m_text(node, "an ask's text");
            } else if (field == "picture") {
                ask.picture = m_text(node, "an ask's picture");
                if (ask.picture.empty()) {
                    m_refuse(LineOf(node), "an ask's picture must not be empty");
                }
            } else if (field == "answer") {
                ask.answer = Answer(node);
            } else if (field == "expect") {
                expect = &node;
            } else if (field == "limits") {
                limits = &node;
            } else if (field == "unit") {
                unit = &node;
            } else if (field == "marginal") {
                marginal = &node;
            } else if (field == "while_relay") {
                const auto relay = node.value_exact<std::int64_t>();
                // The range is checked on the 64-bit value, before the cast to int, so a huge
                // number cannot wrap into a valid relay. value_exact does no conversion: 2.0 or
                // "2" is refused as well. Relays count from 1 here.
                if (!relay || *relay < 1 || *relay > kRelays) {
                    m_refuse(LineOf(node), "while_relay must be a relay from 1 to 4");
                }
                ask.whileRelay = static_cast<int>(*relay);
            } else if (field == "seconds") {
                const auto seconds = node.value_exact<std::int64_t>();
                // A time limit of 0 is refused; an ask without a limit leaves the key out, and
                // timeLimit then stays empty.
                if (!seconds || *seconds < 1 || *seconds > kLongestAskTime.count()) {
                    m_refuse(LineOf(node), "seconds must be a whole number from 1 to " +
                                               std::to_string(kLongestAskTime.count()));
                }
                ask.timeLimit = std::chrono::seconds(*seconds);
            } else {
                m_refuse(LineOf(key), "unknown key '" + field +
                                          "' in [[ask]] (keys: name, text, picture, answer, "
                                          "expect, limits, unit, marginal, while_relay, seconds)");
            }
        }
        // Comes first after the loop because the later messages quote the name, and before the
        // push_back below, or the ask would be found as its own duplicate.
        Name(ask);
        // A missing text key leaves the string empty, so this one test covers both a missing and
        // an empty text.
        if (ask.text.empty() || ask.text.size() > kLongestAskText) {
            m_refuse(line, "ask '" + ask.name + "' needs its text, up to " +
                               std::to_string(kLongestAskText) + " bytes");
        }
        Judgement(ask, expect, limits, unit, marginal);
        if (!ask.picture.empty()) {
            // Only the path is worked out here; CheckAsks opens the file. The picture is resolved
            // against the plan's folder, not the program's working directory.
            ask.picturePath = Utf8FromPath(PathFromUtf8(m_folder) / PathFromUtf8(ask.picture));
        }
        m_plan.asks.push_back(std::move(ask));
    }

private:
    AskAnswer Answer(const toml::node& node) const {
        const std::string text = m_text(node, "an ask's answer");
        // Compares with the words AskAnswerText gives, so the spelling the plan accepts cannot
        // drift from the one written elsewhere.
        for (const AskAnswer answer : {AskAnswer::Done, AskAnswer::YesNo, AskAnswer::Value}) {
            if (text == AskAnswerText(answer)) {
                return answer;
            }
        }
        m_refuse(LineOf(node), "answer '" + text + "' must be \"done\", \"yes-no\" or \"value\"");
        return AskAnswer::Done;
    }

    void Name(const AskStep& ask) const {
        if (ask.name.empty() || ask.name.size() > kLongestAskName) {
            m_refuse(ask.line, "an [[ask]] needs its name, 1 to " +
                                   std::to_string(kLongestAskName) + " bytes");
        }
        // A byte search is enough for UTF-8: the bytes of a multi-byte character are all 0x80 or
        // above, so none of them can be mistaken for one of these ASCII characters.
        if (ask.name.find_first_of("\r\n\t=") != std::string::npos) {
            m_refuse(ask.line, "ask '" + ask.name + "': a name holds no line break, tab or '='");
        }
        if (IsCheckStepName(ask.name)) {
            m_refuse(ask.line, "ask '" + ask.name +
                                   "' is named like a step of the check (read ..., relay ..., "
                                   "local mode, restore relays, stop)");
        }
        // Names must be unique because CsvRow finds an ask's result by its name: with two alike,
        // both sets of columns would show the first one's result. m_plan.asks holds just the asks
        // accepted before this one, so the message gives the earlier line first.
        for (const AskStep& other : m_plan.asks) {
            if (other.name == ask.name) {
                m_refuse(ask.line, "two asks are named '" + ask.name + "' (lines " +
                                       std::to_string(other.line) + " and " +
                                       std::to_string(ask.line) + ")");
            }
        }
    }

    // What each answer takes: `expect` a yes-no, limits (unit, marginal) a value, neither done.
    void Judgement(AskStep& ask, const toml::node* expect, const toml::node* limits,
                   const toml::node* unit, const toml::node* marginal) const {
        const std::string what = "ask '" + ask.name + "'";
        // Picks one node to point at when a value-only key is misused. With both limits and unit
        // present, the refusal names the line of limits.
        const toml::node* valueOnly = limits ? limits : unit ? unit : marginal;
        if (ask.answer != AskAnswer::Value && valueOnly) {
            m_refuse(LineOf(*valueOnly), what + ": limits, unit and marginal are for answer = "
                                                "\"value\"");
        }
        // An ask answered "done" meets both this test and the one above, so it can carry neither
        // expect nor limits.
        if (ask.answer != AskAnswer::YesNo && expect) {
            m_refuse(LineOf(*expect), what + ": expect is for answer = \"yes-no\"");
        }
        if (ask.answer == AskAnswer::YesNo) {
            if (!expect) {
                m_refuse(ask.line, what + " needs expect = \"yes\" or \"no\"");
            }
            const std::string wanted = m_text(*expect, "expect");
            if (wanted != "yes" && wanted != "no") {
                m_refuse(LineOf(*expect), what + ": expect must be \"yes\" or \"no\"");
            }
            // Only "yes" and "no" get this far, so false here means "no" was written.
            ask.expectYes = wanted == "yes";
        }
        if (ask.answer == AskAnswer::Value) {
            if (!limits) {
                m_refuse(ask.line, what + " needs limits = [low, high]");
            }
            // Only the shape is checked here, an array of exactly two elements; as_array gives
            // null for any other kind of node. The elements themselves are left to
            // ReadAnalogLimits.
            const toml::array* pair = limits->as_array();
            if (!pair || pair->size() != 2) {
                m_refuse(LineOf(*limits), what + ": limits must be two numbers, [low, high]");
            }
            AnalogLimits judged = ReadAnalogLimits(*limits, what, m_refuse, m_text);
            // unit and marginal are optional: without them the values that came with the limits
            // stand.
            if (unit) {
                judged.unit = ReadUnit(*unit, what, m_refuse, m_text);
            }
            if (marginal) {
                judged.marginalPercent = ReadMarginalPercent(*marginal, what, m_refuse, m_text);
            }
            ask.limits = judged;
        }
    }

    CheckPlan& m_plan;
    const std::string& m_folder;
    const PlanRefusal& m_refuse;
    const PlanTextReader& m_text;
};

// The `read` flag, not the returned string, tells failure: an empty file gives an empty string
// with `read` true, and CheckAsks then refuses it as no image.
std::string FileBytes(const std::string& path, bool& read) {
    std::error_code ignored;
    read = false;
    // On some systems a directory opens like a file and fails only when read, so it is turned away
    // first. The error_code overload keeps a missing path from throwing here; the open below then
    // fails.
    if (std::filesystem::is_directory(PathFromUtf8(path), ignored)) {
        return {};
    }
    // Binary mode keeps Windows from translating line ends, which would alter the picture's bytes
    // and with them the plan's version.
    std::ifstream file(PathFromUtf8(path), std::ios::binary);
    if (!file) {
        return {};
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    read = !file.bad();
    return bytes.str();
}

} // namespace

void ReadAskSection(const toml::node& node, CheckPlan& plan, const std::string& planFolder,
                    const PlanRefusal& refuse, const PlanTextReader& text) {
    const toml::array* asks = node.as_array();
    // Once this has passed, every element is a table, which the unchecked dereference of
    // as_table() below relies on.
    if (!asks || !asks->is_array_of_tables()) {
        refuse(LineOf(node), "operator steps are written [[ask]], one table each, with name, "
                             "text and answer");
    }
    AskReader reader(plan, planFolder, refuse, text);
    for (const toml::node& item : *asks) {
        // Tested before the table is read: with 50 asks accepted, the 51st is refused at its own
        // line.
        if (plan.asks.size() == static_cast<std::size_t>(kMostAsks)) {
            refuse(LineOf(item), "a plan has at most " + std::to_string(kMostAsks) + " asks");
        }
        reader.Read(*item.as_table(), LineOf(item));
    }
}

void CheckAsks(CheckPlan& plan, const PlanRefusal& refuse) {
    for (AskStep& ask : plan.asks) {
        // plan.walk must be complete by now. TOML lets [[ask]] stand before [relays], so this
        // could not be judged while the ask was being read.
        if (ask.whileRelay && std::find(plan.walk.begin(), plan.walk.end(), *ask.whileRelay) ==
                                  plan.walk.end()) {
            refuse(ask.line, "ask '" + ask.name + "' is asked while relay " +
                                 std::to_string(*ask.whileRelay) +
                                 " is on, but the walk does not hold it ([relays] walk)");
        }
        if (ask.picture.empty()) {
            continue;
        }
        bool read = false;
        // The bytes stay in the ask, so later users need not open the file again and cannot meet a
        // picture changed since.
        ask.pictureBytes = FileBytes(ask.picturePath, read);
        if (!read) {
            refuse(ask.line, "ask '" + ask.name + "': cannot read its picture " + ask.picturePath);
        }
        // Goes by the content and not the file name's extension, so a text file renamed to .png is
        // refused.
        if (PictureKind(ask.pictureBytes).empty()) {
            refuse(ask.line, "ask '" + ask.name + "': its picture " + ask.picturePath +
                                 " is no PNG, JPEG or SVG image");
        }
    }
}

} // namespace rtu::check
