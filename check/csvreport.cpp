#include "check/judge.h"
#include "check/reports.h"
#include "check/reporttexts.h"

#include <fstream>
#include <stdexcept>
#include <vector>

namespace rtu::check {

namespace {

// RFC 4180: a field with a comma, a quote or a line break goes in quotes, its quotes doubled.
std::string Field(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string Record(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += Field(fields[i]);
    }
    return line + "\r\n";
}

} // namespace

std::string CsvHeader(const CheckPlan& plan) {
    std::vector<std::string> names{"time", "serial", "verdict", "first_failure"};
    for (int r = 1; r <= plan.timing.reads; ++r) {
        const std::string read = "read" + std::to_string(r) + "_";
        for (int k = 0; k < kAnalogInputs; ++k) {
            names.push_back(read + "AIN" + std::to_string(k));
        }
        for (int i = 0; i < kDigitalInputs; ++i) {
            names.push_back(read + "DI" + std::to_string(i));
        }
    }
    for (int relay = 1; relay <= kRelays; ++relay) {
        names.push_back("start_DO" + std::to_string(relay));
    }
    names.push_back("slowest_response_ms");
    names.push_back("relays_restored");
    return Record(names);
}

std::string CsvRow(const CheckOutcome& outcome, const ReportContext& context,
                   const CheckPlan& plan) {
    std::vector<std::string> fields{UtcTimeText(outcome.startedAt, kUtcRecordPattern),
                                    context.serial, VerdictText(outcome.verdict),
                                    outcome.firstFailure ? outcome.steps[*outcome.firstFailure].name
                                                         : std::string()};
    for (int r = 0; r < plan.timing.reads; ++r) {
        // A read that got no answer leaves its columns empty.
        const StatusValues* values = static_cast<std::size_t>(r) < outcome.readings.size()
                                         ? &outcome.readings[static_cast<std::size_t>(r)]
                                         : nullptr;
        for (int k = 0; k < kAnalogInputs; ++k) {
            fields.push_back(values ? AnalogText(values->analog[static_cast<std::size_t>(k)])
                                    : std::string());
        }
        for (int i = 0; i < kDigitalInputs; ++i) {
            fields.push_back(values ? std::to_string(values->inputs[static_cast<std::size_t>(i)])
                                    : std::string());
        }
    }
    for (int relay = 0; relay < kRelays; ++relay) {
        fields.push_back(
            outcome.relaysAtStart
                ? std::to_string((*outcome.relaysAtStart)[static_cast<std::size_t>(relay)])
                : std::string());
    }
    fields.push_back(MillisecondsText(outcome.slowestResponse));
    fields.push_back(outcome.relaysRestored ? "yes" : "no");
    return Record(fields);
}

std::string CsvFileProblem(const std::string& path, const CheckPlan& plan) {
    {
        std::ofstream probe(path, std::ios::binary | std::ios::app);
        if (!probe) {
            return path + ": cannot append to this file";
        }
    }
    std::ifstream existing(path, std::ios::binary);
    std::string header;
    if (std::getline(existing, header) && header + "\n" != CsvHeader(plan)) {
        return path + ": its columns are not this plan's (another number of reads); choose "
                      "another results file";
    }
    return {};
}

void AppendCsvFile(const std::string& path, const CheckOutcome& outcome,
                   const ReportContext& context, const CheckPlan& plan) {
    bool fresh = true;
    {
        std::ifstream existing(path, std::ios::binary | std::ios::ate);
        fresh = !existing || existing.tellg() == 0;
    }
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (file) {
        if (fresh) {
            file << CsvHeader(plan);
        }
        file << CsvRow(outcome, context, plan);
        file.flush();
    }
    if (!file) {
        throw std::runtime_error(path + ": cannot append the CSV record");
    }
}

} // namespace rtu::check
