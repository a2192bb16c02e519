/*
 * Lays a finished check out as text columns. The steps first become rows of strings under a
 * heading row, then the widest cell of each column is measured, and only then is anything written,
 * since padding needs the final widths. Closing lines give the times and the overall verdict.
 */
#include "check/reports.h"
#include "check/reporttexts.h"
#include "check/textcolumns.h"

#include <algorithm>
#include <array>

namespace rtu::check {

namespace {

constexpr const char* kGreen = "\033[32m";
constexpr const char* kRed = "\033[31m";
constexpr const char* kPlain = "\033[0m";
constexpr std::size_t kColumns = 5;

} // namespace

void WriteTable(std::ostream& out, const CheckOutcome& outcome, bool colour) {
    using Row = std::array<std::string, kColumns>;
    std::vector<Row> rows{{"STEP", "EXPECTED", "MEASURED", "RESPONSE", "RESULT"}};
    for (const StepResult& step : outcome.steps) {
        rows.push_back({step.name, step.expected.empty() ? "-" : step.expected, step.measured,
                        step.responseTime ? MillisecondsText(*step.responseTime) + " ms" : "-",
                        step.marginal ? std::string(StepVerdictText(step.verdict)) + " marginal"
                                      : std::string(StepVerdictText(step.verdict))});
    }
    std::array<std::size_t, kColumns> width{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            width[c] = std::max(width[c], ColumnsOf(row[c]));
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        for (std::size_t c = 0; c + 1 < kColumns; ++c) {
            // Blanks fill the cell to its column's width plus a gap of two: a 4-column cell where
            // the widest takes 8 gets 8 - 4 + 2 = 6. The subtraction cannot wrap, as width holds
            // the maximum.
            out << row[c] << std::string(width[c] - ColumnsOf(row[c]) + 2, ' ');
        }
        // Row 0 is the heading, so row r shows steps[r - 1]; the r > 0 test keeps that index from
        // wrapping.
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
        // Anything but Pass is red here, while a step neither passed nor failed stays plain.
        out << (outcome.verdict == CheckVerdict::Pass ? kGreen : kRed) << verdict << kPlain << '\n';
    } else {
        out << verdict << '\n';
    }
}

} // namespace rtu::check
