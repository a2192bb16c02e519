#pragma once

// Stand-ins for the window on the link's two interfaces, free of Qt: the link tests, the Windows
// serial test and the benchmarks drive the link logic with these.
#include "link/linkhost.h"
#include "protocol/statustargets.h"

#include <functional>
#include <string>
#include <vector>

inline constexpr const char* kFixedStamp = "2026/12/15 8:05:09";

// The window as the link sees it: records the log and the status; the pending events are a hook
// so a test can run a receive tick inside a mode-switch pause.
class RecordingHost : public rtu::LinkHost {
public:
    void AppendLogLine(const std::string& line) override { log.push_back(line); }
    std::string TimeStamp() override { return kFixedStamp; }
    std::string DecimalSeparator() override { return "."; }
    void ProcessPendingEvents() override {
        ++pendingEventRuns;
        if (onPendingEvents) {
            onPendingEvents();
        }
    }
    void SetPortStatus(const std::string& text) override { status = text; }

    std::vector<std::string> log;
    std::string status;
    int pendingEventRuns = 0;
    std::function<void()> onPendingEvents;
};

// Where the decoder's effects go when nobody looks at them.
class NullTargets : public rtu::StatusTargets {
public:
    void AppendLogLine(const std::string&) override {}
    void SetListValue(int, const std::string&) override {}
    void SetGaugePosition(int, double) override {}
    double GaugePosition(int) override { return 0.0; }
    void SetValueLabel(int, const std::string&) override {}
    void SetLed(int, bool) override {}
    void SetRocker(int, bool) override {}
};

// What the decoder drove: its log lines; the gauges keep their positions.
class RecordingTargets : public NullTargets {
public:
    void AppendLogLine(const std::string& line) override { log.push_back(line); }
    void SetGaugePosition(int gauge, double position) override { m_gauges[gauge] = position; }
    double GaugePosition(int gauge) override { return m_gauges[gauge]; }

    std::vector<std::string> log;

private:
    double m_gauges[9] = {};
};

// Sent and received lines as the link writes them with the fixed stamp.
inline std::string SentLine(const std::string& hex) {
    return std::string(kFixedStamp) + " 发送：" + hex;
}
inline std::string ReceivedLine(const std::string& hex) {
    return std::string(kFixedStamp) + " 接收：" + hex;
}
