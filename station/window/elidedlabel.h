#pragma once

#include <QLabel>

namespace rtu::station {

// A one-line label whose text is cut with "…" to the width it is given, the whole text in its
// tool tip: a long serial never widens the window.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent);

    void SetFullText(const QString& text);
    const QString& FullText() const { return m_full; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString m_full;
};

} // namespace rtu::station
