#pragma once

#include <QLayout>

#include <vector>

// Docks children to the sides of their parent the way the window was designed: in insertion
// order, a top/bottom child takes its height from the remaining area, a left child its width,
// and the one fill child gets what is left. Children placed by hand are not added here.
class DockLayout : public QLayout {
public:
    enum class Align { Top, Bottom, Left, Fill };

    // `margins` is the parent's inset for docked children (1 for a raised panel).
    explicit DockLayout(QWidget* parent, QMargins margins);
    ~DockLayout() override;

    void AddDocked(QWidget* widget, Align align, int size = 0);
    // Height of a top/bottom child, width of a left child.
    int DockSize(const QWidget* widget) const;
    void SetDockSize(const QWidget* widget, int size);
    QWidget* FillWidget() const;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item = nullptr;
        Align align = Align::Fill;
        int size = 0;
    };
    Entry* Find(const QWidget* widget);
    const Entry* Find(const QWidget* widget) const;

    std::vector<Entry> m_entries;
};
