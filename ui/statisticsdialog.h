#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <array>

class QLabel;
class QPushButton;

namespace rtu {
struct LinkStatistics;
}

// The counts, as caption and value, in the order the dialog and the tooltip show them.
// `lastGoodAnswer` is the time of the last good answer as the traffic log writes times, or empty.
QList<QPair<QString, QString>> StatisticsRows(const rtu::LinkStatistics& statistics,
                                              const QString& lastGoodAnswer);

// The same rows, one "caption：value" line each, for the health light's tooltip.
QString StatisticsToolTip(const QList<QPair<QString, QString>>& rows);

// "通讯统计": the counts since the port was opened, kept up to date while it is open; "清零"
// asks for them to be zeroed.
class StatisticsDialog : public QDialog {
    Q_OBJECT
public:
    explicit StatisticsDialog(QWidget* parent = nullptr);

    void ShowRows(const QList<QPair<QString, QString>>& rows);
    QStringList Values() const;
    QPushButton* ResetButton() const { return m_reset; }

signals:
    void ResetClicked();

private:
    static constexpr std::size_t kRows = 7;
    std::array<QLabel*, kRows> m_captions{};
    std::array<QLabel*, kRows> m_values{};
    QPushButton* m_reset = nullptr;
};
