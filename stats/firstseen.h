#pragma once

#include "check/resultsfile.h"

#include <vector>

namespace rtu::stats {

// For each record, whether it is the first of the list with its serial. A record without serial
// is a module of its own: always first.
std::vector<bool> FirstOfEachSerial(const std::vector<const check::ResultRecord*>& records);

} // namespace rtu::stats
