#pragma once

#include "link/exchangerecord.h"

#include <string>

namespace rtu {

// The CSV record of the read-all exchanges: RFC 4180, a point as decimal separator whatever the
// locale, one row per exchange.

// "time,status,AIN0,...,AIN7,DI0,...,DI3,DO1,...,DO4", without the line end.
std::string CsvHeader();

// "ok", "crc", "exception", "no-answer"; an answer that is not a status reply is "other".
std::string CsvStatus(ExchangeOutcome outcome);

// The shortest text that reads back as the same float; "nan", "inf" and "-inf" as such.
std::string CsvFloat(float value);

// One row, without the line end: the time text, the status, and the values for a decoded
// reply (the inputs and outputs as 0 or 1: 1 when the register's low byte is 1); the value
// fields stay empty on every other row.
std::string CsvRow(const std::string& timeText, const ExchangeRecord& record);

} // namespace rtu
