#pragma once

#include <QTemporaryDir>

#include <string>

// A plan for the virtual module at rest (--still): analog inputs within 0..20, one read, every
// relay walked, answers due within `responseMs`; `extra` adds sections. Written into `dir`;
// returns its path.
std::string WriteTestPlan(const QTemporaryDir& dir, const std::string& extra = {},
                          int responseMs = 200);
