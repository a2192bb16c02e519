/*
 * Writes a finished check as a JUnit XML report: one test suite carrying the module's serial in
 * its name, the circumstances of the run as properties, and one testcase for each step. WriteJUnit
 * goes over the steps twice, because the totals stand in the opening tags: first to count what
 * failed, then to write the testcases. Texts from the plan, the operator and the module pass
 * through Xml on their way out. WriteJUnitFile builds the whole report in memory before handing it
 * over to replace the file.
 */
#include "check/reportfile.h"
#include "check/reports.h"
#include "check/reporttexts.h"

#include <cstdio>
#include <sstream>

namespace rtu::check {

namespace {

// XML 1.0 text: the five markup characters escaped, control characters (which XML 1.0 cannot
// carry at all) shown as U+FFFD.
std::string Xml(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // The cast matters where char is signed: a byte of a UTF-8 sequence would be negative
        // there, count as below 0x20 and be replaced. With it, bytes from 0x80 up pass unchanged,
        // so a "°C" stays readable.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                out += "\xEF\xBF\xBD";
            } else {
                out += c;
            }
        }
    }
    return out;
}

// 12500 microseconds become 0.0125 s, printed with six decimals so that no microsecond is lost.
// The longest 64-bit count takes 21 characters with its sign, so the 32 are enough.
std::string SecondsText(std::chrono::microseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", static_cast<double>(time.count()) / 1e6);
    return text;
}

// There is no default case, so a compiler that warns about unhandled enumerators can point at a
// kind added later. A failed step whose kind is None gets the type "none".
const char* FailureType(FailureKind kind) {
    switch (kind) {
    case FailureKind::Judgement:
        return "judgement";
    case FailureKind::Answer:
        return "answer";
    case FailureKind::Line:
        return "line";
    case FailureKind::Stopped:
        return "stopped";
    case FailureKind::Refused:
        return "refused";
    case FailureKind::None:
        break;
    }
    return "none";
}

} // namespace

void WriteJUnit(std::ostream& out, const CheckOutcome& outcome, const ReportContext& context) {
    std::size_t failures = 0;
    std::size_t errors = 0;
    for (const StepResult& step : outcome.steps) {
        // A line failure counts as an error, every other kind as a failure. The element name
        // chosen further down uses the same test; change both together or the totals no longer
        // match the elements.
        if (step.verdict == StepVerdict::Fail) {
            (step.failure == FailureKind::Line ? errors : failures) += 1;
        }
    }
    const std::string suite =
        "ktw5093-check" + (context.serial.empty() ? std::string() : "." + context.serial);
    const auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(outcome.runTime);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out << "<testsuites name=\"ktw5093-check\" tests=\"" << outcome.steps.size() << "\" failures=\""
        << failures << "\" errors=\"" << errors << "\" time=\"" << SecondsText(runTime) << "\">\n";
    out << "  <testsuite name=\"" << Xml(suite) << "\" tests=\"" << outcome.steps.size()
        << "\" failures=\"" << failures << "\" errors=\"" << errors
        << "\" skipped=\"0\" timestamp=\"" << UtcTimeText(outcome.startedAt, kUtcRecordPattern)
        << "\" time=\"" << SecondsText(runTime) << "\">\n";
    out << "    <properties>\n";
    // Only the value is escaped: the names passed in are plain literals that need no escaping.
    auto property = [&out](const std::string& name, const std::string& value) {
        out << "      <property name=\"" << name << "\" value=\"" << Xml(value) << "\"/>\n";
    };
    property("station", context.station);
    // The socket is left out when there is none, while an empty serial or a missing attempt is
    // still written, with an empty value.
    if (!context.socket.empty()) {
        property("socket", context.socket);
    }
    property("operator", context.operatorId);
    property("serial", context.serial);
    property("attempt", context.attempt ? std::to_string(*context.attempt) : std::string());
    property("plan", context.planName);
    property("plan_sha256", context.planSha256);
    property("software", context.software);
    property("port", context.line.port);
    property("baud", context.line.baud);
    property("format", context.line.format);
    property("address", context.line.address);
    property("verdict", outcome.VerdictLine());
    property("requests", std::to_string(outcome.requests));
    property("retries", std::to_string(outcome.retries));
    property("slowest_response_ms", MillisecondsText(outcome.slowestResponse));
    property("relays_restored", RelaysRestoredText(outcome));
    property("record_id", context.recordId);
    out << "    </properties>\n";
    for (const StepResult& step : outcome.steps) {
        out << "    <testcase classname=\"" << Xml(suite) << "\" name=\"" << Xml(step.name)
            << "\" time=\"" << SecondsText(step.responseTime.value_or(std::chrono::microseconds(0)))
            << "\"";
        const std::string evidence = "expected: " + step.expected + "\nmeasured: " + step.measured;
        // An operator's step says who answered and how long it took, passed or not.
        const std::string answered =
            step.kind == kAskStepKind
                ? "operator step, answered by " +
                      (context.operatorId.empty() ? std::string("the operator")
                                                  : context.operatorId) +
                      " in " + SecondsText(step.responseTime.value_or(std::chrono::microseconds(0))) +
                      " s"
                : std::string();
        // A pass with nothing to tell is one self-closing element. An operator's pass goes on,
        // since its system-out needs an open testcase.
        if (step.verdict == StepVerdict::Pass && answered.empty()) {
            out << "/>\n";
            continue;
        }
        out << ">\n";
        if (!answered.empty()) {
            out << "      <system-out>" << Xml(answered + ": " + step.measured) << "</system-out>\n";
        }
        if (step.verdict == StepVerdict::Pass) {
            out << "    </testcase>\n";
            continue;
        }
        // A reported step counts in tests but in neither failures nor errors; its reading goes out
        // as text only.
        if (step.verdict == StepVerdict::Reported) {
            out << "      <system-out>" << Xml("measured: " + step.measured + " (not judged)")
                << "</system-out>\n";
        } else {
            // The message attribute holds the one-line summary, the element's body the same
            // evidence on two lines.
            const char* element = step.failure == FailureKind::Line ? "error" : "failure";
            out << "      <" << element << " type=\"" << FailureType(step.failure)
                << "\" message=\""
                << Xml("expected " + step.expected + ", measured " + step.measured) << "\">"
                << Xml(evidence) << "</" << element << ">\n";
        }
        out << "    </testcase>\n";
    }
    out << "  </testsuite>\n</testsuites>\n";
}

void WriteJUnitFile(const std::string& path, const CheckOutcome& outcome,
                    const ReportContext& context) {
    std::ostringstream text;
    WriteJUnit(text, outcome, context);
    ReplaceFileContents(path, text.str());
}

} // namespace rtu::check
