/*
 * Keeps a check's verdict in the results file and the JUnit file, and counts a serial's attempts
 * from the records already there. RecordsProblem comes first: it tests that both files can be used
 * and fills the history that RetestRefusal and Keep go by. Keep then brings that history up to
 * date with what other programs appended and writes the new record. An empty path switches its
 * file off.
 */
#include "station/commandbooks.h"

#include "check/recordlayout.h"
#include "check/recordorigin.h"
#include "check/reportfile.h"
#include "check/reports.h"

#include <exception>

namespace rtu::station {

std::string CommandBooks::RecordsProblem(const check::CheckPlan& plan) {
    if (!m_junitPath.empty()) {
        if (const std::string problem = check::ReplaceProblem(m_junitPath); !problem.empty()) {
            return m_junitPath + ": cannot write this report file (" + problem + ")";
        }
    }
    if (m_csvPath.empty()) {
        return {};
    }
    const check::ResultsFileState results = m_results.Inspect(plan);
    if (!results.problem.empty()) {
        return results.problem;
    }
    m_torn = results.contents.torn;
    // Records without a serial cannot be tied to a module and stay out of the history.
    for (const check::ResultRecord& record : results.contents.records) {
        if (!record.serial.empty()) {
            m_history.Add(record.serial, record.verdict);
        }
    }
    return {};
}

std::optional<check::Refusal> CommandBooks::RetestRefusal(const std::string& serial,
                                                          const check::CheckPlan& plan) const {
    if (m_csvPath.empty() || serial.empty()) {
        return std::nullopt;
    }
    // The serial is put through RecordText before the lookup, here and in Keep, so that both ask
    // the history for the same form.
    return check::RetestRefusal(m_history, check::RecordText(serial), plan.station);
}

Settlement CommandBooks::Keep(const check::CheckOutcome& outcome, check::ReportContext context,
                              const check::CheckPlan& plan) {
    context.planSha256 = plan.sha256;
    context.station = m_station;
    context.software = m_software;
    // Changes the shared context in place, so it has to run before RecordOf and CsvRow, which take
    // the attempt from there.
    auto attempted = [&] {
        if (!m_csvPath.empty() && !context.serial.empty()) {
            context.attempt = m_history.NextAttempt(check::RecordText(context.serial));
        }
    };
    Settlement settled;
    settled.disposition = {true, false, true};
    auto keep = [&] {
        settled.record = check::RecordOf(outcome, context);
        settled.row = check::CsvRow(outcome, context, plan);
        // Written before the row is handed back: if the report fails, the exception leaves before
        // Append receives a row.
        if (!m_junitPath.empty()) {
            check::WriteJUnitFile(m_junitPath, outcome, context);
            settled.junitFile = m_junitPath;
        }
        return settled.row;
    };
    // As it would be kept, should the results file not be reached.
    attempted();
    settled.record = check::RecordOf(outcome, context);
    settled.row = check::CsvRow(outcome, context, plan);
    try {
        if (m_csvPath.empty()) {
            keep();
        } else {
            // The attempt, the JUnit report and the row in one step under the file's lock: two
            // programs testing one serial at once count 1, 2.
            settled.tornBytesMoved =
                m_results.Append(check::CsvHeader(plan), [&](const check::ResultsContents& added) {
                    // Other programs' records go into the history before the attempt is counted
                    // again: a first attempt becomes the second if one of them recorded this
                    // serial meanwhile.
                    for (const check::ResultRecord& record : added.records) {
                        if (!record.serial.empty()) {
                            m_history.Add(record.serial, record.verdict);
                        }
                    }
                    attempted();
                    return keep();
                });
            settled.upgraded = m_results.Upgraded();
        }
    } catch (const std::exception& error) {
        // A failure is returned as text, not thrown; the record and row filled in above are still
        // there for the caller.
        settled.recordsError = error.what();
        return settled;
    }
    settled.kept = true;
    return settled;
}

} // namespace rtu::station
