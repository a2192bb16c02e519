/*
 * Lays out gauges, lamps, rocker switches and their labels at fixed pixel positions taken from the
 * tables below, without a layout manager. The constructor creates the widgets once, as children of
 * the panel or of one of its two group boxes, and stores the pointers in arrays that the other
 * methods index. Callers count from 1 and the arrays from 0, hence the subtraction on access.
 * After construction, the methods here change only the value texts, their colour and the gauges'
 * range.
 */
#include "ui/instruments/instrumentpanel.h"

#include "ui/instruments/angulargauge.h"
#include "ui/instruments/groundedlabel.h"
#include "ui/instruments/ledround.h"
#include "ui/instruments/switchrocker.h"

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>

#include <algorithm>
#include <iterator>

namespace {

// The panel's design, in design pixels relative to the parent control.
struct GaugePlace {
    int left, top, height;
    const char* caption;
    int captionLeft, captionTop;
    int valueLeft, valueTop;
};
// Entry 0 becomes iAngularGauge1 with caption Label11 and value label Label19. Captions count
// channels from 0, so Gauge(1) is the one marked AIN0.
constexpr GaugePlace kGauges[] = {
    {24, 188, 97, "AIN0 ", 81, 277, 83, 294},     {168, 184, 102, "AIN1", 226, 277, 228, 294},
    {312, 184, 102, "AIN2 ", 371, 277, 376, 294}, {456, 184, 102, "AIN3", 516, 277, 520, 294},
    {26, 314, 102, "AIN4", 82, 406, 86, 422},     {168, 314, 95, "AIN5", 227, 406, 230, 422},
    {312, 314, 95, "AIN6", 372, 406, 376, 422},   {456, 314, 102, "AIN7", 517, 406, 520, 422},
};
constexpr int kGaugeWidth = 150;

struct InstrumentPlace {
    int left, top;
    const char* caption;
    int captionLeft, captionTop;
};
constexpr InstrumentPlace kRockers[] = {
    {32, 32, "DO1", 32, 120},
    {93, 32, "DO2", 93, 120},
    {154, 32, "DO3", 154, 120},
    {216, 32, "DO4", 216, 120},
};
// These captions count from 0 while Led() counts from 1: Led(1) is the lamp marked DI0, whereas
// Rocker(1) is the switch marked DO1.
constexpr InstrumentPlace kLeds[] = {
    {38, 62, "DI0 ", 42, 120},
    {95, 62, "DI1", 103, 120},
    {154, 62, "DI2", 164, 120},
    {217, 62, "DI3", 226, 120},
};
constexpr QSize kRockerSize(33, 73);
constexpr QSize kLedSize(35, 35);
// Covers x 0 to 304, so its last column is shared with kInputBox, which is created later and lies
// on top there.
constexpr QRect kOutputBox(0, 8, 305, 177);
constexpr QRect kInputBox(304, 9, 313, 176);

// A value label never grows past "20.00" on the ranges offered, so it gets a fixed width that
// holds the widest caption instead of resizing with every reply.
constexpr int kValueLabelWidth = 60;
const QString kValueLabelStart = QStringLiteral("0.0    ");
const QColor kNavy(0, 0, 128);
const QColor kStaleGrey(128, 128, 128);
constexpr int kFontPixelSize = 13;

// PositionMax of range selector items 0..3; the minimum is always 0.
constexpr double kRangeMaxima[] = {20.0, 5.0, 10.0, 20.0};

constexpr int kGauge1MajorLength = 8;
constexpr int kGauge1MinorCount = 3;
constexpr int kGauge1MinorLength = 4;

// The parent owns the label. Its size is taken from this first text and no layout adjusts it
// afterwards.
QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, QPoint at) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->adjustSize();
    label->move(at);
    return label;
}

QString Numbered(const char* stem, int number) {
    return QLatin1String(stem) + QString::number(number);
}

} // namespace

InstrumentPanel::InstrumentPanel(QWidget* parent) : QWidget(parent) {
    // The group boxes must be created before the gauges, since later siblings stack on top. Both
    // boxes reach down to y 184, the row where gauges 2 to 4 begin, and a gauge's ground includes
    // only siblings stacked beneath it.
    auto* outputs = new QGroupBox(QStringLiteral("开关量输出控制"), this);
    outputs->setObjectName(QStringLiteral("GroupBox5"));
    outputs->setGeometry(kOutputBox);
    auto* inputs = new QGroupBox(QStringLiteral("开关量输入显示"), this);
    inputs->setObjectName(QStringLiteral("GroupBox6"));
    inputs->setGeometry(kInputBox);

    for (int i = 0; i < 4; ++i) {
        const InstrumentPlace& r = kRockers[i];
        auto* rocker = new SwitchRocker(outputs);
        rocker->setObjectName(Numbered("iSwitchRocker", i + 1));
        rocker->setGeometry(QRect(QPoint(r.left, r.top), kRockerSize));
        m_rockers.at(i) = rocker;
        MakeLabel(outputs, Numbered("Label", 3 + i), QString::fromUtf8(r.caption),
                  {r.captionLeft, r.captionTop});

        const InstrumentPlace& l = kLeds[i];
        auto* led = new LedRound(inputs);
        led->setObjectName(Numbered("iLedRound", i + 1));
        led->setGeometry(QRect(QPoint(l.left, l.top), kLedSize));
        m_leds.at(i) = led;
        MakeLabel(inputs, Numbered("Label", 7 + i), QString::fromUtf8(l.caption),
                  {l.captionLeft, l.captionTop});
    }
    // Links the pairs 1-2, 2-3 and 3-4, so Tab walks the rockers in number order; it runs once all
    // four exist.
    for (int i = 0; i + 1 < 4; ++i) {
        setTabOrder(m_rockers.at(i), m_rockers.at(i + 1));
    }

    QFont valueFont(QStringLiteral("微软雅黑"));
    valueFont.setPixelSize(kFontPixelSize);
    for (int k = 0; k < 8; ++k) {
        const GaugePlace& g = kGauges[k];
        auto* gauge = new AngularGauge(this);
        gauge->setObjectName(Numbered("iAngularGauge", k + 1));
        gauge->setGeometry(g.left, g.top, kGaugeWidth, g.height);
        m_gauges.at(k) = gauge;
        // Created after its gauge so that it stacks above it: gauge 1 covers y 188 to 284 and its
        // caption starts at 277.
        MakeLabel(this, Numbered("Label", 11 + k), QString::fromUtf8(g.caption),
                  {g.captionLeft, g.captionTop});

        auto* value = new GroundedLabel(kValueLabelStart, this);
        value->setObjectName(Numbered("Label", 19 + k));
        value->adjustSize();
        value->move(g.valueLeft, g.valueTop);
        value->setFont(valueFont);
        QPalette navy = value->palette();
        navy.setColor(QPalette::WindowText, kNavy);
        value->setPalette(navy);
        // Measured again because the font changed after the first adjustSize. ShowText does not
        // resize the label, so the width set next is final.
        value->adjustSize();
        value->resize(std::max(value->width(), kValueLabelWidth), value->height());
        m_valueLabels.at(k) = value;
    }
    // The other gauges keep AngularGauge's defaults of 7, 4 and 3.
    m_gauges.at(0)->SetTickGeometry(kGauge1MajorLength, kGauge1MinorCount, kGauge1MinorLength);
}

// at() throws std::out_of_range for a k outside 1..8; k = 0 turns into a huge index and throws as
// well.
QLabel* InstrumentPanel::ValueLabel(int k) const {
    return m_valueLabels.at(k - 1);
}

// Goes through ShowText rather than setText, so the label announces the repaint as its own and can
// reuse its kept ground.
void InstrumentPanel::ShowValue(int k, const QString& text) {
    m_valueLabels.at(k - 1)->ShowText(text);
}

void InstrumentPanel::ShowValueStale(int k, bool stale) {
    QLabel* value = ValueLabel(k);
    const QColor colour = stale ? kStaleGrey : kNavy;
    // setPalette causes a repaint that is not announced to the label's KeptGround, so the ground
    // is rendered afresh. Comparing first spares that when the state has not changed.
    if (value->palette().color(QPalette::WindowText) != colour) {
        QPalette palette = value->palette();
        palette.setColor(QPalette::WindowText, colour);
        value->setPalette(palette);
    }
}

void InstrumentPanel::ApplyRange(int selectedIndex) {
    // The table's length is the limit: item 4 is ignored just as -1 is.
    if (selectedIndex < 0 || selectedIndex >= static_cast<int>(std::size(kRangeMaxima))) {
        return;
    }
    for (AngularGauge* gauge : m_gauges) {
        gauge->SetPositionMin(0.0);
        gauge->SetPositionMax(kRangeMaxima[selectedIndex]);
    }
}
