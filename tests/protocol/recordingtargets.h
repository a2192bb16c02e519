/*
 * Stands in for the window when the decoder is tested. Each setter adds a line such as "led 2 off"
 * to calls, and positions holds where the gauges then stand. Gauges count from 1, so gauge 1 is
 * positions[0], and at() throws for a number outside 1 to 8.
 */
#pragma once

#include "protocol/statustargets.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>

// Records every effect of the decoder as one text line, in order. The gauges clamp like the
// real ones so that label texts can be checked.
class RecordingTargets : public rtu::StatusTargets {
public:
    QStringList calls;
    std::array<double, 8> positions{};
    double rangeMin = 0.0;
    double rangeMax = 20.0;

    void AppendLogLine(const std::string& line) override {
        calls << "log " + QString::fromStdString(line);
    }
    void SetListValue(int row, const std::string& text) override {
        calls << QString("cell %1 %2").arg(row).arg(QString::fromStdString(text));
    }
    void SetGaugePosition(int gauge, double position) override {
        // The line holds the value as passed, before the clamp, with 17 digits so that no double
        // loses precision.
        calls << QString("gauge %1 %2").arg(gauge).arg(position, 0, 'g', 17);
        positions.at(gauge - 1) = std::clamp(position, rangeMin, rangeMax);
    }
    double GaugePosition(int gauge) override { return positions.at(gauge - 1); }
    void SetValueLabel(int gauge, const std::string& caption) override {
        calls << QString("label %1 %2").arg(gauge).arg(QString::fromStdString(caption));
    }
    void SetLed(int led, bool active) override {
        calls << QString("led %1 %2").arg(led).arg(active ? "on" : "off");
    }
    void SetRocker(int rocker, bool active) override {
        calls << QString("rocker %1 %2").arg(rocker).arg(active ? "on" : "off");
    }

    // Matches from the start of the line: "led" gives the lamp lines, "led 2 " just those of lamp
    // 2.
    QStringList Filtered(const QString& prefix) const {
        QStringList out;
        for (const QString& c : calls) {
            if (c.startsWith(prefix)) {
                out << c;
            }
        }
        return out;
    }
};
