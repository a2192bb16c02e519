#pragma once

#include "check/analoglimits.h"
#include "check/askplan.h"
#include "protocol/channels.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace rtu::check {

// The slave addresses a check may ask.
inline constexpr int kLowestAddress = 1;
inline constexpr int kHighestAddress = 247;
inline constexpr int kMostReads = 1000; // read-all repeats a plan may ask

// A fixture loop-back: the digital input must show the relay's state.
struct FollowRule {
    int input = 0; // 0..3, DI0..DI3
    int relay = 1; // 1..4, DO1..DO4
};

// Where the module is: texts as the window's fields take them ("9600", "8N1", "$1F").
// Unset fields are filled from the command line or the defaults.
struct LineSection {
    std::optional<std::string> port;
    std::optional<std::string> baud;
    std::optional<std::string> format;
    std::optional<std::string> address;
};

// One test socket of a station with several: a `[[socket]]` of the plan. Its line fields come
// before the plan's [line]; the check program reads no sockets.
struct SocketSection {
    std::optional<std::string> name; // unset: the station names it by its number
    LineSection line;                // port always set
};
inline constexpr int kMostSockets = 8;

struct TimingSection {
    int reads = 1;                           // read-all repeats; every one must pass
    std::chrono::milliseconds response{200}; // request to complete answer
    int retries = 2;                         // further tries of a missing or bad answer
};

// What the station does beyond the check: its retest policy and the line-quality warning.
struct StationSection {
    // A serial that has failed this many tests in the results file is sent to repair instead of
    // being tested again; unset: no limit.
    std::optional<int> maxAttempts;
    // Requests asked again per request over the last modules, in percent, above which the
    // station warns that the line (a contact, a cable) is getting worse.
    double retryWarningPercent = 5.0;
    // Regular expressions (ECMAScript) a whole serial / operator must match before anything is
    // sent to the module; empty: any that check/scanrule.h takes.
    std::string serialPattern;
    std::string operatorPattern;
};

// The relays' states when a module leaves the check: off, whatever they were found in (a relay
// left on by a check cut short must not go out energised), or as they were found.
enum class RelaysLeft { Off, AsFound };

// What a good module shows: the contents of a plan file.
struct CheckPlan {
    std::string source; // the file it came from, for messages and reports
    std::string sha256; // of the file's bytes and its pictures': the version that judged a module
    LineSection line;
    std::array<std::optional<AnalogLimits>, kAnalogInputs> analog;   // unset: reported only
    std::array<std::optional<std::uint8_t>, kDigitalInputs> digital; // unset: reported only
    std::vector<int> walk;                                           // relays 1..4, in order
    std::vector<FollowRule> follow;
    RelaysLeft relaysLeft = RelaysLeft::Off;
    TimingSection timing;
    std::vector<SocketSection> sockets; // in the plan's order; empty: none
    StationSection station;
    std::vector<AskStep> asks; // the operator's steps, in the plan's order
};

// A plan that cannot be used: where and why.
class PlanError : public std::runtime_error {
public:
    PlanError(std::string file, int line, std::string reason);
    const std::string& File() const { return m_file; }
    int Line() const { return m_line; } // 1-based; 0 when the error has no line (unreadable file)
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_file;
    int m_line = 0;
    std::string m_reason;
};

// Reads and checks a plan; throws PlanError. The text form takes the name to put in messages.
CheckPlan LoadPlanFile(const std::string& path);
CheckPlan ParsePlanText(const std::string& text, const std::string& sourceName);

} // namespace rtu::check
