#pragma once

#include <QTabBar>
#include <QTabWidget>

// A tab bar that keeps one tab clear of a control standing in front of the tab row (the
// auto-read check box): that tab starts right of the control; the tabs before it stay where
// they are. The free stretch is neither drawn nor clickable.
class GapTabBar : public QTabBar {
public:
    explicit GapTabBar(QWidget* parent = nullptr) : QTabBar(parent) {}

    // Tab `index` starts right of `inFront` (a sibling of the page control, or a control of the
    // same parent).
    void KeepClearOf(int index, QWidget* inFront);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void Measure();
    QRect DrawnRect(int index) const;

    int m_index = -1;
    QWidget* m_inFront = nullptr;
    int m_gap = 0;
};

// The page control with a GapTabBar (QTabWidget only takes a tab bar from a subclass).
class GapTabWidget : public QTabWidget {
public:
    explicit GapTabWidget(QWidget* parent = nullptr);
    GapTabBar* Bar() const { return m_bar; }

private:
    GapTabBar* m_bar = nullptr;
};
