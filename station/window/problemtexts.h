#pragma once

#include "station/readiness.h"

#include <QString>

#include <string>

namespace rtu::station {

// The banner's word for what keeps a socket from testing, before a scan or at one.
QString StartProblemBanner(StartProblem::Kind kind);
// The banner's word with the reason; a port that is not there in the port's own words.
QString StartProblemText(const StartProblem& problem, const std::string& port);

} // namespace rtu::station
