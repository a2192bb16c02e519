/*
 * Takes a scanned module from the scan to its kept records. Begin runs the scan through a fixed
 * table of acceptance rules, then asks the books about repair and repeats; Answer settles the
 * repeat question. Finish hands the outcome, with the context built from what Begin stored, to the
 * books and turns their settlement into the closing stage. The plan, books and board are borrowed
 * for one call, so the visit itself holds only the scan, the line and the results.
 */
#include "station/visit.h"

#include "check/scanrule.h"

#include <array>
#include <stdexcept>

namespace rtu::station {

std::string LedgerBooks::RecordsProblem(const check::CheckPlan& plan) {
    return m_ledger.Problem(plan);
}

std::optional<check::Refusal> LedgerBooks::RetestRefusal(const std::string& serial,
                                                         const check::CheckPlan& plan) const {
    return m_ledger.RetestRefusal(serial, plan);
}

bool LedgerBooks::IsRepeat(const std::string& serial) const {
    return m_ledger.Tally().IsRepeat(serial);
}

// The day is read when the records are settled, not at the scan: a check begun at 23:59 and
// settled at 00:01 is handed over with the later day.
Settlement LedgerBooks::Keep(const check::CheckOutcome& outcome, check::ReportContext context,
                             const check::CheckPlan& plan) {
    return m_ledger.Settle(outcome, std::move(context), plan, m_today());
}

namespace {

using Kind = StartProblem::Kind;

// One acceptance rule's look at a scan; the line rule also leaves the line it read.
struct Admission {
    // Both references point into the running Begin or Answer call, so an Admission must not
    // outlive it.
    const Scan& scan;
    const VisitGround& ground;
    std::optional<check::LineChoice> line;
};
using Rule = std::optional<StartProblem> (*)(Admission&);

// The fields are filled by position, so their order must follow StartProblem's. busyIn has a
// meaning only with SerialBusy; the 0 of the other kinds names no socket.
std::optional<StartProblem> Held(Kind kind, std::string reason = {}, std::size_t busyIn = 0) {
    return StartProblem{kind, std::move(reason), {}, busyIn, {}};
}

// With serialRequired off, an empty serial passes here and is skipped by ScansReadable and
// SerialFree too, so it reaches the books as an empty string.
std::optional<StartProblem> SerialGiven(Admission& admission) {
    if (admission.ground.rules.serialRequired && admission.scan.serial.empty()) {
        return Held(Kind::SerialMissing);
    }
    return std::nullopt;
}

std::optional<StartProblem> OperatorGiven(Admission& admission) {
    if (admission.ground.rules.operatorRequired && admission.scan.operatorId.empty()) {
        return Held(Kind::OperatorMissing);
    }
    return std::nullopt;
}

// ScansReadable, LineReadable and RecordsKeepable dereference the plan without a test of their
// own, so this rule has to stay ahead of them in the table.
std::optional<StartProblem> PlanUsable(Admission& admission) {
    return PlanProblem(admission.ground.plan, admission.ground.planError);
}

// One rule for what a serial and an operator may be, the same in both programs, before the
// module is touched: a scan split between two sockets, or a serial in the operator field, stops
// here. A field not given is for the rules before.
std::optional<StartProblem> ScansReadable(Admission& admission) {
    const check::StationSection& policy = admission.ground.plan->station;
    if (const std::string& serial = admission.scan.serial; !serial.empty()) {
        if (const check::ScanCheck checked = check::CheckSerial(serial, policy); !checked.Ok()) {
            // The ScanCheck goes along with its English text, because ScanProblemText words the
            // refusal from the check and not from the text.
            return StartProblem{Kind::SerialRefused,
                                check::ScanFaultText(checked, "serial", serial, policy),
                                {},
                                0,
                                checked};
        }
    }
    if (const std::string& operatorId = admission.scan.operatorId; !operatorId.empty()) {
        if (const check::ScanCheck checked = check::CheckOperator(operatorId, policy);
            !checked.Ok()) {
            return StartProblem{Kind::OperatorRefused,
                                check::ScanFaultText(checked, "operator", operatorId, policy),
                                {},
                                0,
                                checked};
        }
    }
    return std::nullopt;
}

// Answer calls this rule directly too, so it may rely only on the scan and the board. Modules
// without a serial cannot be told apart and do not block each other.
std::optional<StartProblem> SerialFree(Admission& admission) {
    if (admission.ground.board == nullptr || admission.scan.serial.empty()) {
        return std::nullopt;
    }
    if (const auto testing = admission.ground.board->Testing(admission.scan.serial)) {
        return Held(Kind::SerialBusy, {}, *testing);
    }
    return std::nullopt;
}

std::optional<StartProblem> LineReadable(Admission& admission) {
    try {
        // ResolveLine reports unusable settings by throwing; only invalid_argument becomes a
        // refusal, and any other exception leaves Begin.
        admission.line = check::ResolveLine(admission.scan.line, *admission.ground.plan);
    } catch (const std::invalid_argument& error) {
        return Held(Kind::LineSettings, error.what());
    }
    return std::nullopt;
}

// Asked before the module is tested, so that no check is run for a record known to be unwritable.
// Writing can still fail afterwards, which ends in NotKept.
std::optional<StartProblem> RecordsKeepable(Admission& admission) {
    if (std::string problem = admission.ground.books->RecordsProblem(*admission.ground.plan);
        !problem.empty()) {
        return Held(Kind::Records, std::move(problem));
    }
    return std::nullopt;
}

// In the order they are asked: the first that holds is the reason shown. A new rule (a serial
// pattern, a database that must be reachable) is one function and one entry here.
constexpr std::array<Rule, 7> kAcceptanceRules{SerialGiven,    OperatorGiven, PlanUsable,
                                               ScansReadable,  SerialFree,    LineReadable,
                                               RecordsKeepable};

} // namespace

Visit::Stage Visit::Begin(Scan scan, const VisitGround& ground) {
    *this = Visit();
    // The visit was reset first, so nothing of the last module shows through. The scan came by
    // value and survives that reset even if it was copied from this visit.
    m_scan = std::move(scan);
    Admission admission{m_scan, ground, std::nullopt};
    for (const Rule rule : kAcceptanceRules) {
        if (auto held = rule(admission)) {
            m_hold = std::move(*held);
            return m_stage = Stage::Refused;
        }
    }
    m_line = admission.line;
    // The condition also stores the refusal for Repairs(). The line is already set, so the
    // refusal's record carries it. Repair comes before the repeat question: a module that is both
    // barred and the last one judged is not asked about.
    if (m_refusal = ground.books->RetestRefusal(m_scan.serial, *ground.plan); m_refusal) {
        return m_stage = Stage::Repair;
    }
    if (ground.rules.askOnRepeat && ground.books->IsRepeat(m_scan.serial)) {
        return m_stage = Stage::Asking;
    }
    return m_stage = Stage::Accepted;
}

// Asks again only what can have changed between sockets: whether the serial is under test and
// whether this visit's own socket is busy. The line from Begin stays, and a problem found here
// leads to Idle without a new Hold().
Visit::Stage Visit::Answer(bool again, const VisitGround& ground) {
    Admission admission{m_scan, ground, std::nullopt};
    const bool busy = ground.board != nullptr && ground.board->Busy(ground.socket);
    if (!again || SerialFree(admission) || busy) {
        return m_stage = Stage::Idle;
    }
    return m_stage = Stage::Accepted;
}

check::ReportContext Visit::Context(const check::CheckPlan& plan) const {
    // The line is empty unless Begin passed every rule; a default LineChoice then fills its place.
    check::ReportContext context{m_scan.serial, plan.source, m_line.value_or(check::LineChoice{})};
    context.operatorId = m_scan.operatorId;
    context.socket = m_scan.socket;
    return context;
}

Visit::Stage Visit::Finish(const check::CheckOutcome& outcome, VisitBooks& books,
                           const check::CheckPlan& plan) {
    return Settle(outcome, books, plan);
}

Visit::Stage Visit::Settle(const check::CheckOutcome& outcome, VisitBooks& books,
                           const check::CheckPlan& plan) {
    m_settled = books.Keep(outcome, Context(plan), plan);
    return m_stage = StageOf(outcome, m_settled);
}

Visit::Stage StageOf(const check::CheckOutcome& outcome, const Settlement& settled) {
    // A failed write outranks the verdict: a PASS with keep set and an error text gives NotKept,
    // not Judged. Without keep, the error is ignored and the verdict decides.
    if (settled.disposition.keep && !settled.recordsError.empty()) {
        return Visit::Stage::NotKept;
    }
    switch (outcome.verdict) {
    case check::CheckVerdict::Pass:
    case check::CheckVerdict::Fail:
        return Visit::Stage::Judged;
    case check::CheckVerdict::LineError:
        return Visit::Stage::LineFault;
    case check::CheckVerdict::Stopped:
        return Visit::Stage::Stopped;
    case check::CheckVerdict::Refused:
        // Refused shares the return below the switch. There is no default label, so a compiler can
        // warn when a verdict is added.
        break;
    }
    return Visit::Stage::Repair;
}

} // namespace rtu::station
