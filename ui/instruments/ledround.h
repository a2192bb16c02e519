#pragma once

#include <QWidget>

// A round lamp: bright green when active, a third of that when not.
class LedRound : public QWidget {
    Q_OBJECT
public:
    explicit LedRound(QWidget* parent = nullptr);

    bool Active() const { return m_active; }
    void SetActive(bool active);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_active = false;
};
