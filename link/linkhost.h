#pragma once

#include "link/exchangerecord.h"

#include <string>

namespace rtu {

// What the link logic needs from the window it runs in. Texts are UTF-8.
class LinkHost {
public:
    virtual ~LinkHost() = default;
    // Appends one line to the traffic log (Memo1).
    virtual void AppendLogLine(const std::string& line) = 0;
    // The time stamp of a sent or received line, in the user's regional form.
    virtual std::string TimeStamp() = 0;
    // The user's decimal separator, for the decoded values.
    virtual std::string DecimalSeparator() = 0;
    // Delivers every window event that is pending now (the mode-switch pause ends with it).
    virtual void ProcessPendingEvents() = 0;
    // The port status panel (StatusBar1, panel 1).
    virtual void SetPortStatus(const std::string& text) = 0;
    // A request that expects an answer has gone out (a read-all or a relay command).
    virtual void ExchangeStarted(ExchangeKind /*kind*/) {}
    // One request has had its answer, or its deadline has passed without one.
    virtual void ExchangeEnded(const ExchangeRecord& /*record*/) {}
    // The health has changed without an exchange ending: the port's device has gone away.
    virtual void HealthChanged() {}
};

} // namespace rtu
