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
    const check::ResultsFileState results = check::InspectResultsFile(m_csvPath, plan);
    if (!results.problem.empty()) {
        return results.problem;
    }
    m_torn = results.contents.torn;
    m_history = check::RetestHistory();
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
    return check::RetestRefusal(m_history, check::RecordText(serial), plan.station);
}

Settlement CommandBooks::Keep(const check::CheckOutcome& outcome, check::ReportContext context,
                              const check::CheckPlan& plan) {
    context.planSha256 = plan.sha256;
    context.station = m_station;
    context.software = m_software;
    if (!m_csvPath.empty() && !context.serial.empty()) {
        context.attempt = m_history.NextAttempt(check::RecordText(context.serial));
    }
    Settlement settled;
    settled.disposition = {true, false, true};
    settled.record = check::RecordOf(outcome, context);
    try {
        if (!m_junitPath.empty()) {
            check::WriteJUnitFile(m_junitPath, outcome, context);
            settled.junitFile = m_junitPath;
        }
        if (!m_csvPath.empty()) {
            settled.tornBytesMoved = check::AppendCsvFile(m_csvPath, outcome, context, plan);
        }
    } catch (const std::exception& error) {
        settled.recordsError = error.what();
        return settled;
    }
    settled.kept = true;
    return settled;
}

} // namespace rtu::station
