#pragma once

#include "check/resultsfile.h"
#include "check/retest.h"
#include "check/sharedresults.h"
#include "station/visit.h"

#include <optional>
#include <string>

namespace rtu::station {

// The check program's books: the results file (--csv) and the JUnit file (--junit) its command
// line names, either optional. The results file is read when the scan comes, for the retest
// policy; the serial's attempt is counted again when the record is appended, under the file's
// lock with what other programs added meanwhile (check::SharedResultsFile). Every verdict is
// written, a line fault too (the command line asked for its report).
class CommandBooks final : public VisitBooks {
public:
    CommandBooks(std::string csvPath, std::string junitPath, std::string station,
                 std::string software)
        : m_csvPath(std::move(csvPath)), m_junitPath(std::move(junitPath)),
          m_station(std::move(station)), m_software(std::move(software)), m_results(m_csvPath) {}

    // A report that could not be written is found before the port is touched; neither file is
    // made yet, so a check that never ends leaves no empty one.
    std::string RecordsProblem(const check::CheckPlan& plan) override;
    // Only with a results file and a serial: without them there is no history to go by.
    std::optional<check::Refusal> RetestRefusal(const std::string& serial,
                                                const check::CheckPlan& plan) const override;
    bool IsRepeat(const std::string& /*serial*/) const override { return false; }
    Settlement Keep(const check::CheckOutcome& outcome, check::ReportContext context,
                    const check::CheckPlan& plan) override;

    // A last record cut short found when the results file was read (not counted).
    const std::optional<check::TornLine>& Torn() const { return m_torn; }

private:
    std::string m_csvPath;
    std::string m_junitPath;
    std::string m_station;
    std::string m_software;
    check::RetestHistory m_history;
    check::SharedResultsFile m_results;
    std::optional<check::TornLine> m_torn;
};

} // namespace rtu::station
