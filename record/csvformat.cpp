#include "record/csvformat.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace rtu {

namespace {

constexpr char kSeparator = ',';
constexpr int kValueFields = kAnalogInputs + kDigitalInputs + kRelays;
constexpr float kSmallestPlain = 1e-6f;
constexpr float kLargestPlain = 1e15f;

} // namespace

std::string CsvHeader() {
    std::string header = "time,status";
    for (int k = 0; k < kAnalogInputs; ++k) {
        header += ",AIN" + std::to_string(k);
    }
    for (int i = 0; i < kDigitalInputs; ++i) {
        header += ",DI" + std::to_string(i);
    }
    for (int i = 1; i <= kRelays; ++i) {
        header += ",DO" + std::to_string(i);
    }
    return header;
}

std::string CsvStatus(ExchangeOutcome outcome) {
    switch (outcome) {
    case ExchangeOutcome::Answered:
        return "ok";
    case ExchangeOutcome::CrcFailure:
        return "crc";
    case ExchangeOutcome::Exception:
        return "exception";
    case ExchangeOutcome::NoAnswer:
        return "no-answer";
    case ExchangeOutcome::OtherAnswer:
        break;
    }
    return "other";
}

std::string CsvFloat(float value) {
    // to_chars would write a NaN with its sign bit as "-nan"; a NaN has no sign to report.
    if (std::isnan(value)) {
        return "nan";
    }
    // Plain decimals where a spreadsheet user expects them ("0.0004", not "4e-04"); the
    // exponent form only for the very small and the very large.
    const float magnitude = std::fabs(value);
    const bool plain =
        magnitude == 0.0f || (magnitude >= kSmallestPlain && magnitude < kLargestPlain);
    char text[64];
    const auto result =
        plain ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
              : std::to_chars(text, text + sizeof text, value);
    return result.ec == std::errc{} ? std::string(text, result.ptr) : std::string("nan");
}

std::string CsvRow(const std::string& timeText, const ExchangeRecord& record) {
    std::string row = timeText;
    row += kSeparator;
    row += CsvStatus(record.outcome);
    if (record.outcome != ExchangeOutcome::Answered || !record.values) {
        row.append(kValueFields, kSeparator);
        return row;
    }
    const StatusValues& values = *record.values;
    for (float v : values.analog) {
        row += kSeparator;
        row += CsvFloat(v);
    }
    // The same sense as the status list and the instruments: a byte of 1 is the set state.
    for (std::uint8_t b : values.inputs) {
        row += kSeparator;
        row += IsSetRegister(b) ? '1' : '0';
    }
    for (std::uint8_t b : values.outputs) {
        row += kSeparator;
        row += IsSetRegister(b) ? '1' : '0';
    }
    return row;
}

} // namespace rtu
