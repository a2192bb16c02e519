#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rtu::scan {

// One setting a module may have: the line rate, the character format ("8N1", "8E1", ...) and
// the slave address.
struct Candidate {
    int baud = 9600;
    std::string format = "8N1";
    int address = 1;

    bool operator==(const Candidate&) const = default;
};

// The module as it leaves the factory.
inline constexpr int kFactoryBaud = 9600;
inline constexpr const char* kFactoryFormat = "8N1";
inline constexpr int kFactoryAddress = 1;
inline constexpr int kLowestAddress = 1;
inline constexpr int kHighestAddress = 247;

// What a scan tries: every rate and format with every address of the range.
struct ScanSets {
    std::vector<int> rates;           // line rates, e.g. {9600, 19200}
    std::vector<std::string> formats; // "8N1", "8E1", ...
    int firstAddress = kLowestAddress;
    int lastAddress = kHighestAddress;
};

// The rates and formats the window's drop-down lists offer, most used first.
const std::vector<int>& AllRates();
const std::vector<std::string>& AllFormats();
// Every rate, format and address.
ScanSets AllSettings();

// The order a scan tries the candidates in: the likely settings first. The window's present
// setting (when it is in the sets); the factory setting; address 1 in the factory format at
// every rate; every address at the common rates (9600, 19200) in every format; then the rest,
// rate by rate and format by format, so that the port is set up again seldom. Each candidate
// once, and only candidates within the sets.
std::vector<Candidate> OrderCandidates(const ScanSets& sets,
                                       const std::optional<Candidate>& present = std::nullopt);

// The command line's lists. Each throws std::invalid_argument with the reason.
std::vector<int> ParseRates(const std::string& text);           // "9600,19200"
std::vector<std::string> ParseFormats(const std::string& text); // "8N1,8E1"
// "1-247", "7" or "5-9": sets firstAddress and lastAddress.
void ParseAddressRange(const std::string& text, ScanSets& sets);

} // namespace rtu::scan
