#include "check/reports.h"
#include "check/reporttexts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace rtu::check {

namespace {

constexpr const char* kGreen = "\033[32m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kPlain = "\033[0m";
constexpr std::size_t kColumns = 5;

} // namespace

std::string MillisecondsText(std::chrono::microseconds time) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%.1f", static_cast<double>(time.count()) / 1000.0);
    return text.data(); // printf in the C locale: a point, as the reports promise
}

const char* StepVerdictText(StepVerdict verdict) {
    switch (verdict) {
    case StepVerdict::Pass:
        return "PASS";
    case StepVerdict::Fail:
        return "FAIL";
    case StepVerdict::Reported:
        break;
    }
    return "-";
}

std::string UtcTimeText(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text.data();
}

void WriteTable(std::ostream& out, const CheckOutcome& outcome, bool colour) {
    using Row = std::array<std::string, kColumns>;
    std::vector<Row> rows{{"STEP", "EXPECTED", "MEASURED", "RESPONSE", "RESULT"}};
    for (const StepResult& step : outcome.steps) {
        rows.push_back({step.name, step.expected.empty() ? "-" : step.expected, step.measured,
                        step.responseTime ? MillisecondsText(*step.responseTime) + " ms" : "-",
                        StepVerdictText(step.verdict)});
    }
    std::array<std::size_t, kColumns> width{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            width[c] = std::max(width[c], row[c].size());
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        for (std::size_t c = 0; c + 1 < kColumns; ++c) {
            out << row[c] << std::string(width[c] - row[c].size() + 2, ' ');
        }
        const bool failed = r > 0 && outcome.steps[r - 1].verdict == StepVerdict::Fail;
        const bool passed = r > 0 && outcome.steps[r - 1].verdict == StepVerdict::Pass;
        if (colour && (failed || passed)) {
            out << (failed ? kRed : kGreen) << row.back() << kPlain << '\n';
        } else {
            out << row.back() << '\n';
        }
    }
    out << "slowest response " << MillisecondsText(outcome.slowestResponse) << " ms, run time "
        << MillisecondsText(std::chrono::duration_cast<std::chrono::microseconds>(outcome.runTime))
        << " ms\n";
    const std::string verdict = outcome.VerdictLine();
    if (colour) {
        out << (outcome.verdict == CheckVerdict::Pass ? kGreen : kRed) << verdict << kPlain << '\n';
    } else {
        out << verdict << '\n';
    }
}

} // namespace rtu::check
