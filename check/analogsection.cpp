/*
 * Turns one [analog] entry of a plan into checked limits, or refuses it with the plan line at
 * fault. The free functions at the end each build a short-lived AnalogReader around the caller's
 * callbacks and make one call on it. A pair or a table goes through the same number check, and the
 * order of low and high is judged once, after either form. The unit and marginal checks can also
 * be entered directly, so other steps get the same rules. Control flow relies on the refusal
 * callback throwing: code after a refusal assumes a good value.
 */
#include "check/analogsection.h"

#include "check/utf8text.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace rtu::check {

namespace {

int LineOf(const toml::node& node) {
    return static_cast<int>(node.source().begin.line);
}

// Counted in bytes of UTF-8, not in characters: "°C" takes 3 of the 16.
constexpr std::size_t kLongestUnit = 16;

// Blanks beyond ASCII: no-break and ideographic spaces, the wide and narrow spaces of U+2000 to
// U+200B, the line and paragraph separators, the byte-order mark.
bool NonAsciiBlank(std::uint32_t c) {
    return c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x2060 || c == 0x3000 || c == 0xFEFF;
}

// Every character printable and none a blank, a comma, a quote or a control character (C0, DEL,
// C1); not well-formed UTF-8 is none of that either.
bool PrintableWithoutSeparators(const std::string& text) {
    // Steps by whole characters, not bytes. For "°C" the first step reads U+00B0, just above the
    // C1 range, and moves 2 bytes on to the C.
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Character c = Utf8CharacterAt(text, i);
        // The zero-length test must come first: it rejects malformed UTF-8, and without it the
        // loop would never advance.
        if (c.bytes == 0 || c.code <= 0x20 || (c.code >= 0x7F && c.code <= 0x9F) || c.code == ',' ||
            c.code == '"' || NonAsciiBlank(c.code)) {
            return false;
        }
        i += c.bytes;
    }
    return true;
}

class AnalogReader {
public:
    AnalogReader(const std::string& name, const PlanRefusal& refuse, const PlanTextReader& text)
        : m_name(name), m_refuse(refuse), m_text(text) {}

    AnalogLimits Read(const toml::node& node) const {
        AnalogLimits limits;
        // An array of any other length is no table either, so it ends in the refusal below.
        if (const toml::array* pair = node.as_array(); pair && pair->size() == 2) {
            limits.low = Limit(*pair->get(0), m_name + "'s low limit");
            limits.high = Limit(*pair->get(1), m_name + "'s high limit");
        } else if (const toml::table* table = node.as_table()) {
            limits = Table(*table, LineOf(node));
        } else {
            m_refuse(LineOf(node), m_name +
                                       " must be two limits, [low, high], or a table "
                                       "{ low = ..., high = ..., unit = \"V\", marginal = 10 }");
        }
        // Equal limits pass, giving a window of one value. Neither side can be NaN here, as Limit
        // has refused it, so the comparison can be trusted to order them.
        if (limits.low > limits.high) {
            m_refuse(LineOf(node), m_name + "'s low limit is above its high limit");
        }
        return limits;
    }

    // A unit goes into every report's cells and the record's step texts: short, printable
    // ("°C" and "Ω" too), and without the separators of those texts.
    std::string Unit(const toml::node& node) const {
        const std::string unit = m_text(node, m_name + "'s unit");
        if (unit.empty() || unit.size() > kLongestUnit || !PrintableWithoutSeparators(unit)) {
            m_refuse(LineOf(node), m_name + "'s unit must be 1 to " + std::to_string(kLongestUnit) +
                                       " bytes of printable characters without blanks, commas or "
                                       "quotes, e.g. \"V\" or \"°C\"");
        }
        return unit;
    }

    double Marginal(const toml::node& node) const {
        const auto percent = node.value<double>(); // integers too
        // Written as a negated range so that NaN, which fails both comparisons, is refused too. 0
        // and 49.9 pass, 50 does not.
        if (!percent || !(*percent >= 0.0 && *percent < kWidestMarginalPercent)) {
            m_refuse(LineOf(node), m_name + "'s marginal band must be a percentage of the window "
                                            "from 0 to below 50 (at each end)");
        }
        return *percent;
    }

private:
    AnalogLimits Table(const toml::table& table, int line) const {
        AnalogLimits limits;
        // Presence needs its own flags, because 0.0 is both the default and a valid limit.
        bool low = false;
        bool high = false;
        for (auto&& [key, value] : table) {
            const std::string field(key.str());
            if (field == "low") {
                limits.low = Limit(value, m_name + "'s low limit");
                low = true;
            } else if (field == "high") {
                limits.high = Limit(value, m_name + "'s high limit");
                high = true;
            } else if (field == "unit") {
                limits.unit = Unit(value);
            } else if (field == "marginal") {
                limits.marginalPercent = Marginal(value);
            } else {
                // Refused rather than skipped, so a misspelt "margnal" cannot silently leave the
                // band at 0.
                m_refuse(static_cast<int>(key.source().begin.line),
                         "unknown key '" + field + "' in " + m_name +
                             " (keys: low, high, unit, marginal)");
            }
        }
        // A missing key has no line of its own, so the table's line is reported.
        if (!low || !high) {
            m_refuse(line, m_name + " needs both limits, low and high");
        }
        return limits;
    }

    double Limit(const toml::node& node, const std::string& what) const {
        const auto value = node.value<double>(); // integers too
        if (!value || !std::isfinite(*value)) {
            m_refuse(LineOf(node), what + " must be a finite number");
        }
        // Limits are judged at the module's float precision; beyond its range there is none.
        if (std::fabs(*value) > std::numeric_limits<float>::max()) {
            m_refuse(LineOf(node), what + " is beyond what the module's 32-bit float can carry "
                                          "(about 3.4e38)");
        }
        return *value;
    }

    // References, not copies: the name and both callbacks must outlive the reader, which holds for
    // the temporaries built below.
    const std::string& m_name;
    const PlanRefusal& m_refuse;
    const PlanTextReader& m_text;
};

} // namespace

AnalogLimits ReadAnalogLimits(const toml::node& node, const std::string& name,
                              const PlanRefusal& refuse, const PlanTextReader& text) {
    return AnalogReader(name, refuse, text).Read(node);
}

std::string ReadUnit(const toml::node& node, const std::string& name, const PlanRefusal& refuse,
                     const PlanTextReader& text) {
    return AnalogReader(name, refuse, text).Unit(node);
}

double ReadMarginalPercent(const toml::node& node, const std::string& name,
                           const PlanRefusal& refuse, const PlanTextReader& text) {
    return AnalogReader(name, refuse, text).Marginal(node);
}

} // namespace rtu::check
