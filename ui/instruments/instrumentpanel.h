#pragma once

#include <QWidget>

#include <array>

class QGroupBox;
class QLabel;
class AngularGauge;
class GroundedLabel;
class LedRound;
class SwitchRocker;

// The first tab ("仪表面板"): eight gauges with caption and value labels, four LEDs, four
// rocker switches. It has no logic beyond the range change; the window drives it.
class InstrumentPanel : public QWidget {
    Q_OBJECT
public:
    explicit InstrumentPanel(QWidget* parent = nullptr);

    AngularGauge* Gauge(int k) const { return m_gauges.at(k - 1); }   // 1..8
    QLabel* ValueLabel(int k) const;                                  // 1..8
    LedRound* Led(int i) const { return m_leds.at(i - 1); }           // 1..4
    SwitchRocker* Rocker(int i) const { return m_rockers.at(i - 1); } // 1..4

    // A gauge's value as its label shows it; the same text again repaints nothing.
    void ShowValue(int k, const QString& text); // 1..8
    // A value label in grey while no answer has confirmed its value, else in its navy.
    void ShowValueStale(int k, bool stale); // 1..8

    // The range selector's change: item 0..3 sets 0..20, 0..5, 0..10, 0..20; -1 does nothing.
    void ApplyRange(int selectedIndex);

private:
    std::array<AngularGauge*, 8> m_gauges{};
    std::array<GroundedLabel*, 8> m_valueLabels{};
    std::array<LedRound*, 4> m_leds{};
    std::array<SwitchRocker*, 4> m_rockers{};
};
