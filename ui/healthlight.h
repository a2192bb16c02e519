#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace rtu {
struct LinkHealth;
}

// What the light shows: a dot of `colour` and `text`; both empty before the first request.
struct HealthLook {
    QString text;
    QColor colour;
};

// "正常" green after an answer, "无应答" red after none, amber for a damaged, refused
// ("异常 NN", the exception code in hex) or mismatched answer; grey while the first one waits;
// "已断开" red once the port's device has gone away.
HealthLook LookOf(const rtu::LinkHealth& health);

// The first status-bar panel: whether the module is answering, at a glance. A double click asks
// for the statistics.
class HealthLight : public QWidget {
    Q_OBJECT
public:
    explicit HealthLight(QWidget* parent = nullptr);

    void ShowHealth(const rtu::LinkHealth& health);
    const HealthLook& Look() const { return m_look; }

signals:
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    HealthLook m_look;
};
