/*
 * Maps each kind of start problem to its banner word and builds the longer text from that word and
 * the problem's reason; a missing port gets its wording from how the port is absent.
 */
#include "station/window/problemtexts.h"

#include "station/stationwords.h"
#include "station/window/qtext.h"
#include "station/window/stationtexts.h"

namespace rtu::station {

QString StartProblemBanner(StartProblem::Kind kind) {
    switch (kind) {
    case StartProblem::Kind::NoPlan:
        return T(texts::kPlanMissing);
    case StartProblem::Kind::Plan:
        return T(texts::kPlanError);
    case StartProblem::Kind::Records:
        return T(texts::kRecordsFault);
    case StartProblem::Kind::SerialMissing:
        return T(texts::kSerialMissing);
    case StartProblem::Kind::OperatorMissing:
        return T(texts::kOperatorMissing);
    case StartProblem::Kind::SerialBusy:
        return T(texts::kSerialBusy);
    case StartProblem::Kind::LineSettings:
        return T(texts::kLineSettings);
    case StartProblem::Kind::SerialRefused:
        return T(texts::kSerialRefused);
    case StartProblem::Kind::OperatorRefused:
        return T(texts::kOperatorRefused);
    case StartProblem::Kind::Port:
        // Leaves the switch for the return below, which also covers a value outside the enum;
        // without a default label, compilers can warn of a new kind left unhandled.
        break;
    }
    return T(texts::kPortMissing);
}

QString StartProblemText(const StartProblem& problem, const std::string& port) {
    if (problem.kind == StartProblem::Kind::Port) {
        return Q(PortProblemText(problem.portAbsence, port));
    }
    const QString banner = StartProblemBanner(problem.kind);
    // An empty reason gives the banner alone, with no dangling colon; otherwise a full-width colon
    // joins the two.
    return problem.reason.empty() ? banner : banner + QStringLiteral("：") + Q(problem.reason);
}

} // namespace rtu::station
