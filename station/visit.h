#pragma once

#include "check/line.h"
#include "check/plan.h"
#include "check/reports.h"
#include "check/retest.h"
#include "check/runner.h"
#include "station/readiness.h"
#include "station/stationledger.h"
#include "station/stationsockets.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace rtu::station {

// Where a visit asks about the module's earlier tests and keeps its records. The station keeps
// them in its ledger (LedgerBooks); the check program in the files its command line names.
class VisitBooks {
public:
    virtual ~VisitBooks() = default;
    // Why a record of `plan` could not be kept now; empty when it can.
    virtual std::string RecordsProblem(const check::CheckPlan& plan) = 0;
    // Why the plan's retest policy sends `serial` to repair; none when it may be tested.
    virtual std::optional<check::Refusal> RetestRefusal(const std::string& serial,
                                                        const check::CheckPlan& plan) const = 0;
    // The module was the last one judged: the operator is asked before it is tested again.
    virtual bool IsRepeat(const std::string& serial) const = 0;
    // Writes the records of a finished or refused visit; the context's station, software and
    // attempt are the books'.
    virtual Settlement Keep(const check::CheckOutcome& outcome, check::ReportContext context,
                            const check::CheckPlan& plan) = 0;
};

// The station's books: its ledger, on the day the clock says.
class LedgerBooks final : public VisitBooks {
public:
    LedgerBooks(StationLedger& ledger, std::function<DayTally::Day()> today)
        : m_ledger(ledger), m_today(std::move(today)) {}
    std::string RecordsProblem(const check::CheckPlan& plan) override;
    std::optional<check::Refusal> RetestRefusal(const std::string& serial,
                                                const check::CheckPlan& plan) const override;
    bool IsRepeat(const std::string& serial) const override;
    Settlement Keep(const check::CheckOutcome& outcome, check::ReportContext context,
                    const check::CheckPlan& plan) override;

private:
    StationLedger& m_ledger;
    std::function<DayTally::Day()> m_today;
};

// A scan as a front end hands it over: trimmed, and the line fields not yet checked.
struct Scan {
    std::string serial;
    std::string operatorId;
    check::LineSection line; // over the plan's [line] (check::ResolveLine)
    std::string socket;      // the socket's name for the records; empty at a station of one
};

// What the front end asks of a scan beyond the rules every visit keeps.
struct VisitRules {
    bool serialRequired = true;   // the check program tests a module without one
    bool operatorRequired = true; // likewise
    bool askOnRepeat = true;      // the check program has nobody to ask
};

// What a visit needs to know of the station when a scan comes; borrowed for the call.
struct VisitGround {
    const check::CheckPlan* plan = nullptr; // none chosen, or the one chosen could not be read
    std::string planError;                  // why not
    VisitBooks* books = nullptr;
    const SocketBoard* board = nullptr; // which socket tests which module; none without sockets
    std::size_t socket = 0;             // the socket this visit is in
    VisitRules rules;
};

// One module's visit, from the scan to its kept records. Begin takes the scan through the
// acceptance rules in their order (AcceptanceRules, visit.cpp); the first that holds ends the
// visit there with its reason. Each stage says what the front end shows; it never shows more.
class Visit {
public:
    enum class Stage {
        Idle,      // no scan yet
        Refused,   // not tested: Hold() says why; nothing is recorded
        Repair,    // not tested: the retest policy sends it to repair (Repairs()); its refusal
                   // (check::RefusedOutcome) is recorded through Finish
        Asking,    // the operator is asked whether to test the same module again (Answer)
        Accepted,  // the check may start on Line(); the front end calls Started()
        Running,   // the check runs
        Judged,    // PASS or FAIL, kept
        LineFault, // the line failed; nothing said of the module
        Stopped,   // stopped before a verdict
        NotKept,   // a verdict or refusal whose record could not be written; Settled() says why
    };

    Stage Begin(Scan scan, const VisitGround& ground);
    // The operator's answer to the question; the rules are asked again (another socket may have
    // taken the module meanwhile): Accepted, or Idle when not to test.
    Stage Answer(bool again, const VisitGround& ground);
    void Started() { m_stage = Stage::Running; }
    // Keeps the records of the check that ran, or of the refusal of a Repair visit.
    Stage Finish(const check::CheckOutcome& outcome, VisitBooks& books,
                 const check::CheckPlan& plan);

    Stage Current() const { return m_stage; }
    const Scan& Scanned() const { return m_scan; }
    const StartProblem& Hold() const { return m_hold; }
    const std::optional<check::LineChoice>& Line() const { return m_line; }
    const std::optional<check::Refusal>& Repairs() const { return m_refusal; }
    const Settlement& Settled() const { return m_settled; }
    // The records' context of this visit (station, software and attempt are the books').
    check::ReportContext Context(const check::CheckPlan& plan) const;

private:
    Stage Settle(const check::CheckOutcome& outcome, VisitBooks& books,
                 const check::CheckPlan& plan);

    Stage m_stage = Stage::Idle;
    Scan m_scan;
    StartProblem m_hold;
    std::optional<check::LineChoice> m_line;
    std::optional<check::Refusal> m_refusal;
    Settlement m_settled;
};

// The stage a kept (or not kept) outcome leaves a visit in.
Visit::Stage StageOf(const check::CheckOutcome& outcome, const Settlement& settled);

} // namespace rtu::station
