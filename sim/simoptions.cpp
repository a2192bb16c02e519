/*
 * Turns command-line arguments into one SimOptions per simulated module. ParseSimCommandLine cuts
 * the arguments at each "--next" and gives each group to ParseSimOptions, which looks names up in
 * two tables: options with a value and plain flags. The table entries write into one local
 * SimOptions, using small helpers that check ranges and throw UsageError with a one-line reason.
 * Checks that involve several options run after a group is read, and checks between modules run
 * after the last group, so neither depends on argument order.
 */
#include "sim/simoptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <utility>

namespace rtu::sim {
namespace {

// from_chars takes neither leading blanks nor a plus sign, and it reports empty and overflowing
// text through `error`. It stops quietly at the first character that doesn't fit, so `end` must
// also reach the end of the text: "12x" yields 12 but is refused. Both bounds are inclusive.
long ToLong(const std::string& option, const std::string& text, long lowest, long highest) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < lowest ||
        value > highest) {
        throw UsageError(option + " wants a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", not '" + text + "'");
    }
    return value;
}

// strtof reports empty text by leaving `end` at the start, which here is also the end of the text,
// so emptiness needs its own test. A number too large for a float, such as 1e99, comes back as
// infinity and is accepted.
float ToFloat(const std::string& option, const std::string& text) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end); // also takes nan and inf
    if (text.empty() || end != text.c_str() + text.size()) {
        throw UsageError(option + " wants a number, not '" + text + "'");
    }
    return value;
}

// "K=V": a channel number within [first, last] and its value text.
std::pair<int, std::string> ChannelValue(const std::string& option, const std::string& text,
                                         int first, int last) {
    // Splits at the first '=' and leaves the value as text, because callers read it differently:
    // --ain as a float, --di and --do as 16-bit integers. With the range 0..7, "3=2.5" gives {3,
    // "2.5"}, while "8=2.5" is refused by ToLong.
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
        throw UsageError(option + " wants CHANNEL=VALUE, not '" + text + "'");
    }
    return {static_cast<int>(ToLong(option, text.substr(0, eq), first, last)), text.substr(eq + 1)};
}

// Timing() does arithmetic on these characters without checking them again, so a format must pass
// here before it is stored. The size test comes first and keeps the three index accesses in range.
// Parity letters must be upper case.
void CheckFormat(const std::string& format) {
    if (format.size() != 3 || (format[0] != '7' && format[0] != '8') ||
        std::string("NEO").find(format[1]) == std::string::npos ||
        (format[2] != '1' && format[2] != '2')) {
        throw UsageError(
            "--format wants data bits, parity and stop bits such as 8N1 or 7E2, not '" + format +
            "'");
    }
}

// "DI2" -> "2": the number after a channel prefix.
std::string Suffix(const std::string& option, const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that doesn't scan the rest of the text.
    if (text.rfind(prefix, 0) != 0) {
        throw UsageError(option + " wants " + prefix + "N, not '" + text + "'");
    }
    return text.substr(prefix.size());
}

// "DI0=DO1,DI1=DO2": each input wired to a relay.
void ParseLoopbacks(const std::string& option, const std::string& text, FixtureSettings& fixture) {
    std::size_t start = 0;
    // The `<=` makes a trailing comma, or empty text, produce one last empty pair, which is
    // refused for lacking '='. For "DI0=DO1,DI1=DO2" (15 characters) the pairs start at 0 and 8;
    // the second finds no comma, so `comma` is 15, `start` becomes 16 and the loop ends.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string pair = text.substr(start, comma - start);
        const auto eq = pair.find('=');
        if (eq == std::string::npos) {
            throw UsageError(option + " wants DIn=DOm[,DIn=DOm...], not '" + text + "'");
        }
        const long input =
            ToLong(option, Suffix(option, pair.substr(0, eq), "DI"), 0, kDigitalInputs - 1);
        const long relay = ToLong(option, Suffix(option, pair.substr(eq + 1), "DO"), 1, kRelays);
        // The input is an index from 0, but the stored relay keeps its number from 1, unlike --do,
        // which subtracts one to index its array. An input named twice keeps the later relay.
        fixture.loopback[static_cast<std::size_t>(input)] = static_cast<int>(relay);
        start = comma + 1;
    }
}

// UsageError derives from std::runtime_error and std::invalid_argument doesn't, so without this
// translation a bad drop would slip past handlers for UsageError, including the one that adds the
// module number.
DropSettings Drop(const std::string& option, const std::string& text) {
    try {
        return ParseDrop(text);
    } catch (const std::invalid_argument& error) {
        throw UsageError(option + " " + error.what());
    }
}

} // namespace

LineTiming SimOptions::Timing() const {
    // Bits per character on the wire: one start bit, the data bits, a parity bit unless the parity
    // is N, and the stop bits. 8N1 gives 1 + 8 + 0 + 1 = 10 and 7E2 gives 1 + 7 + 1 + 2 = 11.
    const int bits = 1 + (format[0] - '0') + (format[1] == 'N' ? 0 : 1) + (format[2] - '0');
    return LineTiming{baud, bits};
}

SimOptions ParseSimOptions(const std::vector<std::string>& args, SimOptions base) {
    // The setters below capture this local by reference and write straight into it. An option
    // given twice therefore keeps its last value, except for those that add to a list, such as
    // --also-address.
    SimOptions o = std::move(base);
    using Setter = std::function<void(const std::string&, const std::string&)>;
    // A setter receives the option's name, for use in error messages, and its value text.
    const std::map<std::string, Setter> valued = {
        {"--link", [&](auto&, auto& v) { o.linkPath = v; }},
        {"--device", [&](auto&, auto& v) { o.device = v; }},
        {"--listen",
         [&](auto& n, auto& v) {
             // The last colon separates the port, so an IPv6 host may contain colons itself:
             // "[::1]:7000" gives port 7000 and host "[::1]", whose brackets are then stripped to
             // leave "::1".
             const auto colon = v.rfind(':');
             if (colon == std::string::npos || colon == 0) {
                 throw UsageError(n + " wants HOST:PORT, e.g. 127.0.0.1:7000, not '" + v + "'");
             }
             o.listenPort = static_cast<int>(ToLong(n, v.substr(colon + 1), 0, 65535));
             std::string host = v.substr(0, colon);
             if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
                 host = host.substr(1, host.size() - 2);
             }
             o.listenHost = host;
         }},
        {"--address",
         [&](auto& n, auto& v) { o.address = static_cast<int>(ToLong(n, v, 1, 247)); }},
        {"--baud", [&](auto& n, auto& v) { o.baud = static_cast<int>(ToLong(n, v, 50, 4000000)); }},
        {"--format",
         [&](auto&, auto& v) {
             CheckFormat(v);
             o.format = v;
         }},
        {"--also-address", [&](auto& n, auto& v) { o.bus.others.push_back(Drop(n, v)); }},
        {"--line-noise",
         [&](auto& n, auto& v) {
             o.bus.lineNoise = std::chrono::milliseconds(ToLong(n, v, 1, 3600000));
         }},
        {"--seed",
         [&](auto& n, auto& v) {
             o.field.seed = static_cast<std::uint32_t>(ToLong(n, v, 0, 0xFFFFFFFFL));
         }},
        {"--ain",
         [&](auto& n, auto& v) {
             const auto [ch, value] = ChannelValue(n, v, 0, kAnalogInputs - 1);
             o.field.fixedAnalog[static_cast<std::size_t>(ch)] = ToFloat(n, value);
         }},
        {"--di",
         [&](auto& n, auto& v) {
             const auto [ch, value] = ChannelValue(n, v, 0, kDigitalInputs - 1);
             o.field.fixedInput[static_cast<std::size_t>(ch)] =
                 static_cast<std::uint16_t>(ToLong(n, value, 0, 0xFFFF));
         }},
        {"--do",
         [&](auto& n, auto& v) {
             const auto [relay, value] = ChannelValue(n, v, 1, kRelays);
             // Relays are numbered from 1 and the array from 0: "2=1" puts 1 into relays[1].
             o.relays[static_cast<std::size_t>(relay - 1)] =
                 static_cast<std::uint16_t>(ToLong(n, value, 0, 0xFFFF));
         }},
        {"--late",
         [&](auto& n, auto& v) {
             o.faults.late = std::chrono::milliseconds(ToLong(n, v, 0, 60000));
         }},
        {"--split",
         [&](auto& n, auto& v) {
             o.faults.splitPause = std::chrono::milliseconds(ToLong(n, v, 1, 60000));
         }},
        {"--exception",
         [&](auto& n, auto& v) {
             o.faults.exceptionCode = static_cast<int>(ToLong(n, v, 1, 255));
         }},
        {"--answer-as",
         [&](auto& n, auto& v) { o.faults.answerAs = static_cast<int>(ToLong(n, v, 1, 247)); }},
        {"--fault-every", [&](auto& n, auto& v) { o.faults.every = ToLong(n, v, 1, 1000000); }},
        {"--fault-from", [&](auto& n, auto& v) { o.faults.from = ToLong(n, v, 1, 1000000); }},
        {"--fault-count", [&](auto& n, auto& v) { o.faults.count = ToLong(n, v, 1, 1000000); }},
        {"--loopback", [&](auto& n, auto& v) { ParseLoopbacks(n, v, o.fixture); }},
        {"--drift", [&](auto& n, auto& v) { ParseDrift(n, v, o.field.spread); }},
        {"--noise", [&](auto& n, auto& v) { ParseNoise(n, v, o.field.spread); }},
        {"--no-follow",
         [&](auto& n, auto& v) {
             o.fixture.brokenInput = static_cast<int>(ToLong(n, Suffix(n, v, "DI"), 0, 3));
         }},
        {"--stuck-relay",
         [&](auto& n, auto& v) {
             o.fixture.stuckRelay = static_cast<int>(ToLong(n, v, 1, kRelays));
         }},
    };
    // Flags take no value. They sit in their own table so that the loop below knows whether to
    // consume the next argument.
    const std::map<std::string, std::function<void()>> flags = {
        {"--still", [&] { o.field.still = true; }},
        {"--strict-line", [&] { o.bus.strictLine = true; }},
        {"--paced", [&] { o.paced = true; }},
        {"--modbus-tcp", [&] { o.modbusTcp = true; }},
        {"--drop", [&] { o.faults.drop = true; }},
        {"--bad-crc", [&] { o.faults.badCrc = true; }},
        {"--byte-by-byte", [&] { o.faults.byteByByte = true; }},
        {"--verbose", [&] { o.verbose = true; }},
        {"-v", [&] { o.verbose = true; }},
        {"--help", [&] { o.help = true; }},
        {"-h", [&] { o.help = true; }},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Only names starting with "--" are split, and at the first '=', so "--ain=3=2.5" becomes
        // the name "--ain" and the value "3=2.5", whose own '=' is left for ChannelValue.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        // A flag written with a value, such as "--paced=1", fails this test, isn't found among the
        // valued options either and ends up reported as unknown.
        if (const auto flag = flags.find(name); flag != flags.end() && !value) {
            flag->second();
        } else if (const auto setter = valued.find(name); setter != valued.end()) {
            if (!value) {
                if (i + 1 >= args.size()) {
                    throw UsageError(name + " wants a value");
                }
                // The next argument is taken as the value whatever it looks like, even when it
                // starts with a dash. Advancing `i` here keeps the loop from reading it again as
                // an option.
                value = args[++i];
            }
            setter->second(name, *value);
        } else {
            throw UsageError("unknown option '" + args[i] + "'");
        }
    }
    // Tested after the loop because --listen may come after --modbus-tcp. An empty listenHost
    // means that no TCP port was asked for.
    if (o.modbusTcp && o.listenHost.empty()) {
        throw UsageError("--modbus-tcp serves on a TCP port: give it with --listen HOST:PORT");
    }
    if (!o.listenHost.empty() && !o.device.empty()) {
        throw UsageError("--listen and --device are two lines; give one");
    }
    return o;
}

SimCommandLine ParseSimCommandLine(const std::vector<std::string>& args) {
    // Starting with one empty group makes an empty command line describe one module with the
    // defaults. In the same way, a leading or trailing "--next" adds a module with default
    // settings.
    std::vector<std::vector<std::string>> groups(1);
    for (const std::string& arg : args) {
        // The separator is recognised before any option is parsed, so "--next" as an argument of
        // its own can't serve as another option's value.
        if (arg == kNextModule) {
            groups.emplace_back();
        } else {
            groups.back().push_back(arg);
        }
    }
    SimCommandLine line;
    const bool several = groups.size() > 1;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const std::string number = std::to_string(k + 1);
        // Each group starts from fresh defaults; nothing carries over from the module before. With
        // several modules the number is added to the first one's link as well, giving "-1", "-2"
        // and so on, and a --link in the group replaces it.
        SimOptions base;
        if (several) {
            base.linkPath = std::string(kDefaultLinkPath) + "-" + number;
        }
        try {
            line.modules.push_back(ParseSimOptions(groups[k], base));
        } catch (const UsageError& error) {
            throw UsageError(several ? "module " + number + ": " + error.what() : error.what());
        }
        // Help in any group counts for the whole command line. The remaining groups are still
        // parsed, so a wrong option among them throws even when help was asked for.
        line.help = line.help || line.modules.back().help;
    }
    // Compares each module with those before it: for three modules the pairs are 2-1, 3-1 and 3-2.
    // The check needs the finished options, since an explicit link can equal another module's
    // numbered default, as when module 1 is given "/tmp/ttyKTW5093-2".
    for (std::size_t k = 1; k < line.modules.size(); ++k) {
        const SimOptions& later = line.modules[k];
        for (std::size_t j = 0; j < k; ++j) {
            const SimOptions& earlier = line.modules[j];
            const bool sameDevice = !later.device.empty() && later.device == earlier.device;
            // A link counts only when both modules serve on pseudo-terminals. With --device or
            // --listen, linkPath still holds a default that doesn't name the line in use.
            const bool sameLink = later.device.empty() && earlier.device.empty() &&
                                  later.listenHost.empty() && earlier.listenHost.empty() &&
                                  later.linkPath == earlier.linkPath;
            if (sameDevice || sameLink) {
                throw UsageError(
                    "module " + std::to_string(k + 1) + " is on module " + std::to_string(j + 1) +
                    "'s " + (sameDevice ? "device " + later.device : "link " + later.linkPath) +
                    "; give each module its own");
            }
        }
    }
    return line;
}

// The ranges and defaults in this text are typed by hand, not built from the constants and the
// parser's limits. A change to a range, a default or kDefaultLinkPath has to be repeated here.
std::string SimUsage() {
    return R"(Usage: ktw5093-sim [OPTION]... [--next OPTION...]...
A virtual KTW5093 remote I/O module: a Modbus RTU slave with eight analog inputs, four digital
inputs and four relays, for trying the test tool without the hardware.

Line:
  --link PATH        name of the pseudo-terminal the tool opens (default /tmp/ttyKTW5093)
  --device NAME      serve on this existing serial device instead of a pseudo-terminal
  --listen HOST:PORT serve on a TCP port instead: the RTU frames as a transparent serial
                     server passes them (the tool opens socket://HOST:PORT); port 0 picks one
  --modbus-tcp       with --listen: serve Modbus TCP (MBAP) as a gateway would (the tool
                     opens modbus-tcp://HOST:PORT; the unit id is the slave address)
  --address N        slave address, 1..247 (default 1)
  --baud N           line rate (default 9600); sets the frame silence and byte pacing
  --format XPS       data bits, parity, stop bits: 8N1, 8E1, 7O2, ... (default 8N1)
  --also-address N[:BAUD:XPS]  one more module on the same line (a multi-drop bus), at
                     address N and its own rate and format if given; repeatable
  --strict-line      answer only when the tool's port is set to the module's own rate and
                     format (on with --also-address; a pseudo-terminal carries any setting)
  --line-noise MS    put a few random bytes on the line every MS milliseconds on average
Values:
  --ain K=V          analog input K (0..7) fixed at V (nan and inf allowed); others move
  --di K=V           digital input K (0..3) fixed at V; others flip every few seconds
  --do N=V           relay N (1..4) starts at V (default 0)
  --still            nothing moves: analog inputs rest at 2, 4, .. 16, digital inputs at 0
  --seed N           seed of the noise and the input flips (default 5093)
  --drift AINk:+D/module  each module tested reads D higher on AINk than the one before
                     (a module begins with the local-mode switch every check sends first)
  --noise AINk:S     normal noise of standard deviation S on every reading of AINk
Faults on the replies:
  --drop             send no reply
  --bad-crc          invert the reply's CRC low byte
  --late MS          start the reply MS milliseconds late
  --split MS         send the reply in two halves with an MS millisecond pause
  --byte-by-byte     send one byte per character time of the line rate
  --exception CODE   answer with Modbus exception CODE (1..255, e.g. 2) instead
  --answer-as N      answer with slave address N (1..247) in the reply, its CRC good
  --fault-every N    put the faults on every N-th reply only (default every reply)
  --fault-from N     spare the replies before the N-th (default 1: none spared)
  --fault-count N    put the faults on N replies from there only (default all)
Fixture and a bad module:
  --loopback DIn=DOm[,DIn=DOm]  input n reads relay m's state (the fixture's loop-back wiring)
  --no-follow DIn    input n does not follow its loop-back (a broken input)
  --stuck-relay N    relay N does not switch: writes are answered but change nothing
  --paced            hold each reply back by the wire time of its request and itself, as a
                     real line at the --baud rate would
Several modules:
  --next             the options after it describe one more module, served by the same
                     program on a line of its own (a station's next test socket); each
                     module's link is then /tmp/ttyKTW5093-K (K = 1, 2, ...) unless given
Other:
  -v, --verbose      print one line per request the module acts on
  -h, --help         print this help
Ctrl-C ends it.
)";
}

} // namespace rtu::sim
