#pragma once

#include <QWidget>

// A rocker switch. Changed fires once per change of Active, by code or by the user, synchronously
// inside the change; ChangedByUser fires in addition when the operator flipped it (mouse, Space).
class SwitchRocker : public QWidget {
    Q_OBJECT
public:
    explicit SwitchRocker(QWidget* parent = nullptr);

    bool Active() const { return m_active; }
    void SetActive(bool active);

signals:
    void Changed(SwitchRocker* sender);
    void ChangedByUser(SwitchRocker* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Toggle(bool byUser);

    bool m_active = false;
    bool m_armed = false;
};
