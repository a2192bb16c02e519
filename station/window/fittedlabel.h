#pragma once

#include <QLabel>

namespace rtu::station {

// A one-line label of a fixed height whose font shrinks, down to half its own size, until its
// text fits the width it is given: a long verdict ("PASS（边缘：AIN1 12.086626 V）") never widens
// its pane, and a shorter one takes the full size again.
class FittedLabel : public QLabel {
public:
    FittedLabel(QWidget* parent, const QFont& font);

    void SetFittedText(const QString& text);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fit();

    QFont m_font; // the size it has when the text fits
};

} // namespace rtu::station
