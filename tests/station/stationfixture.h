#pragma once

#include <QTemporaryDir>

#include <string>

// A plan for the virtual module at rest (--still): analog inputs within 0..20, one read, every
// relay walked, answers due within `responseMs`; `extra` adds sections. Written into `dir`;
// returns its path.
std::string WriteTestPlan(const QTemporaryDir& dir, const std::string& extra = {},
                          int responseMs = 200);

// The test plan whose relays go back as they were found ([relays] leave = "as found"), not all
// off: for the tests that tell "restored" from "all off".
std::string TestPlanLeavingRelaysAsFound();

// A plan of the test's own, written as it is into `dir`; returns its path.
std::string WritePlanText(const QTemporaryDir& dir, const std::string& text);
