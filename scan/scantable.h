#pragma once

#include "scan/busscanner.h"

#include <string>

namespace rtu::scan {

// "module" or "refusing (exception 02)".
std::string FindingText(const Finding& finding);
// "AIN0 2.000, AIN1 4.000, AIN2 6.000": a module's first values; empty for a refusing one.
std::string FirstValuesText(const Finding& finding, int channels = 3);

// The findings as a table for a terminal: a header and one row each, then a line per setting
// with activity and a closing line saying how the scan ended.
std::string ScanTableText(const ScanResult& result);

// The findings as RFC 4180 CSV with a header row: baud, format, address, answer, exception
// code, the eight analog values, the four inputs and the four relays.
std::string ScanCsvText(const ScanResult& result);

} // namespace rtu::scan
