/*
 * Turns the rates, formats and addresses asked for into the order in which a scan tries them,
 * likeliest first. The parsers read a user's text into those sets and throw std::invalid_argument
 * on anything they cannot take. OrderCandidates then passes each proposal through one filter,
 * which drops what lies outside the sets or was listed before, so its passes may overlap freely.
 * The likelihood tables only sort: a value they lack still gets its place, after the known ones.
 */
#include "scan/scancandidates.h"

#include "link/portsettings.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>
#include <tuple>

namespace rtu::scan {
namespace {

// The order a module is likely to be set to; the rates and formats there are come from the link.
const std::vector<int> kLikelyRates = {9600,  19200, 38400, 115200, 57600,  4800,   2400,  14400,
                                       28800, 1200,  600,   300,    230400, 460800, 921600};
const std::vector<std::string> kLikelyFormats = {"8N1", "8E1", "8O1", "8N2", "8E2", "8O2",
                                                 "7E1", "7O1", "7N1", "7E2", "7O2", "7N2"};
// Swept at every format and address before the remaining rates get their turn.
const std::vector<int> kCommonRates = {9600, 19200};

// `values` in the order of `likely`, those not in it after them in their own order.
template <typename T>
std::vector<T> InLikelyOrder(const std::vector<T>& values, const std::vector<T>& likely) {
    // Duplicates in `values` collapse to one entry. With rates {1200, 7000, 9600} the first loop
    // takes 9600 and 1200 in table order, and the second appends 7000.
    std::vector<T> ordered;
    for (const T& value : likely) {
        if (std::find(values.begin(), values.end(), value) != values.end()) {
            ordered.push_back(value);
        }
    }
    for (const T& value : values) {
        if (std::find(ordered.begin(), ordered.end(), value) == ordered.end()) {
            ordered.push_back(value);
        }
    }
    return ordered;
}

// "9600,19200" into its items; `what` names them for the message about an empty one.
std::vector<std::string> SplitList(const std::string& text, const std::string& what) {
    std::vector<std::string> items;
    std::size_t start = 0;
    // `<=` lets a trailing comma yield an empty last item, which is refused: for "9600," start
    // becomes 5, the text's size, and substr gives "". For "9600" start becomes 5 past a size of 4
    // and the loop ends. Empty text also enters once and throws.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        items.push_back(text.substr(start, comma - start));
        if (items.back().empty()) {
            throw std::invalid_argument(text.empty() ? "no " + what + " given"
                                                     : "an empty item among the " + what + " '" +
                                                           text + "'");
        }
        start = comma + 1;
    }
    return items;
}

int ToAddress(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is no digit, so "12x" is caught only by
    // comparing `end` with the end of the text. A number too large for int comes back as an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value < kLowestAddress || value > kHighestAddress) {
        throw std::invalid_argument("an address is a whole number from 1 to 247, not '" + text +
                                    "'");
    }
    return value;
}

} // namespace

const std::vector<int>& AllRates() {
    // Built at the first call and shared afterwards. It sorts by a table that is itself filled at
    // start-up, so another file's static initialiser must not be the first caller.
    static const std::vector<int> rates = [] {
        std::vector<int> listed;
        for (const std::string& text : ListedBaudRateTexts()) {
            listed.push_back(std::stoi(text));
        }
        return InLikelyOrder(listed, kLikelyRates);
    }();
    return rates;
}

const std::vector<std::string>& AllFormats() {
    static const std::vector<std::string> formats =
        InLikelyOrder(CharacterFormatTexts(), kLikelyFormats);
    return formats;
}

ScanSets AllSettings() {
    return ScanSets{AllRates(), AllFormats(), kLowestAddress, kHighestAddress};
}

std::vector<Candidate> OrderCandidates(const ScanSets& sets,
                                       const std::optional<Candidate>& present) {
    const std::vector<int> rates = InLikelyOrder(sets.rates, kLikelyRates);
    const std::vector<std::string> formats = InLikelyOrder(sets.formats, kLikelyFormats);
    const auto hasRate = [&](int rate) {
        return std::find(rates.begin(), rates.end(), rate) != rates.end();
    };
    const auto hasFormat = [&](const std::string& format) {
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    };
    const auto hasAddress = [&](int address) {
        return address >= sets.firstAddress && address <= sets.lastAddress;
    };

    std::vector<Candidate> order;
    std::set<std::tuple<int, std::string, int>> taken;
    const auto add = [&](const Candidate& c) {
        // The `taken` test stands last because emplace also records the candidate; only one that
        // passes the sets is remembered. A present setting outside the sets is therefore dropped,
        // not tried.
        if (hasRate(c.baud) && hasFormat(c.format) && hasAddress(c.address) &&
            taken.emplace(c.baud, c.format, c.address).second) {
            order.push_back(c);
        }
    };
    if (present) {
        add(*present);
    }
    add({kFactoryBaud, kFactoryFormat, kFactoryAddress});
    // A cheap pass before the long sweeps: one candidate per rate, for a module where only the
    // rate was changed.
    for (const int rate : rates) {
        add({rate, kFactoryFormat, kFactoryAddress});
    }
    // The address changes fastest, so neighbouring candidates share rate and format and the
    // scanner can keep the port open between them. Formats 8N1 and 8E1 with addresses 1 to 2 give
    // 8N1/1, 8N1/2, 8E1/1, 8E1/2, less those already listed.
    const auto sweep = [&](int rate) {
        for (const std::string& format : formats) {
            for (int address = sets.firstAddress; address <= sets.lastAddress; ++address) {
                add({rate, format, address});
            }
        }
    };
    for (const int rate : kCommonRates) {
        sweep(rate);
    }
    // Goes over the common rates again, but `add` finds them all taken, so only the other rates
    // contribute.
    for (const int rate : rates) {
        sweep(rate);
    }
    return order;
}

std::vector<int> ParseRates(const std::string& text) {
    std::vector<int> rates;
    for (const std::string& item : SplitList(text, "rates")) {
        int rate = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), rate);
        if (item.empty() || error != std::errc() || end != item.data() + item.size() ||
            !LookUpBaudRateText(item)) {
            throw std::invalid_argument(UnofferedBaudRateText(item));
        }
        // A repeated rate is kept once, at its first place.
        if (std::find(rates.begin(), rates.end(), rate) == rates.end()) {
            rates.push_back(rate);
        }
    }
    return rates;
}

std::vector<std::string> ParseFormats(const std::string& text) {
    std::vector<std::string> formats;
    for (const std::string& item : SplitList(text, "formats")) {
        if (!IsCharacterFormatText(item)) {
            throw std::invalid_argument("'" + item +
                                        "' is not a character format the tool offers (8N1, "
                                        "8E1, 8O1, 7N1, ... 7O2)");
        }
        if (std::find(formats.begin(), formats.end(), item) == formats.end()) {
            formats.push_back(item);
        }
    }
    return formats;
}

void ParseAddressRange(const std::string& text, ScanSets& sets) {
    const auto dash = text.find('-');
    // Without a dash, substr(0, npos) is the whole text and "5" becomes 5 to 5. A leading dash
    // leaves an empty first number, and "1-2-3" leaves "2-3" as the second; ToAddress refuses
    // both.
    const int first = ToAddress(text.substr(0, dash));
    const int last = dash == std::string::npos ? first : ToAddress(text.substr(dash + 1));
    if (last < first) {
        throw std::invalid_argument("the address range " + text + " runs backwards");
    }
    // Written only once both ends have passed, so a throw leaves `sets` as it was.
    sets.firstAddress = first;
    sets.lastAddress = last;
}

} // namespace rtu::scan
