/*
 * Turns link counters into captioned text rows and shows them in a dialog or as tooltip text.
 * StatisticsRows fixes the captions and their order, and both views take its result, so they
 * agree. The dialog keeps no counts: its labels stay empty until ShowRows fills them, and the
 * reset button only emits ResetClicked, leaving the zeroing to the receiver.
 */
#include "ui/statisticsdialog.h"

#include "link/linkstatistics.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// Returns seven rows, matching StatisticsDialog::kRows. ShowRows ignores rows beyond that number,
// so a row added here needs kRows raised as well.
QList<QPair<QString, QString>> StatisticsRows(const rtu::LinkStatistics& statistics,
                                              const QString& lastGoodAnswer) {
    return {
        {QStringLiteral("发送请求"), QString::number(statistics.sent)},
        {QStringLiteral("正常应答"), QString::number(statistics.answered)},
        {QStringLiteral("CRC错误"), QString::number(statistics.crcFailures)},
        {QStringLiteral("异常应答"), QString::number(statistics.exceptions)},
        {QStringLiteral("其他应答"), QString::number(statistics.otherAnswers)},
        {QStringLiteral("无应答"), QString::number(statistics.noAnswers)},
        {QStringLiteral("最后正常应答"),
         lastGoodAnswer.isEmpty() ? QStringLiteral("—") : lastGoodAnswer},
    };
}

QString StatisticsToolTip(const QList<QPair<QString, QString>>& rows) {
    QStringList lines;
    for (const auto& [caption, value] : rows) {
        lines << caption + QStringLiteral("：") + value;
    }
    return lines.join(QLatin1Char('\n'));
}

StatisticsDialog::StatisticsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StatisticsDialog"));
    setWindowTitle(QStringLiteral("通讯统计"));
    auto* form = new QFormLayout;
    for (std::size_t i = 0; i < kRows; ++i) {
        m_captions[i] = new QLabel(this);
        m_values[i] = new QLabel(this);
        m_values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(m_captions[i], m_values[i]);
    }
    auto* buttons = new QDialogButtonBox(this);
    m_reset = buttons->addButton(QStringLiteral("清零"), QDialogButtonBox::ResetRole);
    // The reject role makes the box emit rejected(), which closes the dialog. The reset role does
    // not, so the dialog stays open after a reset.
    buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    connect(m_reset, &QPushButton::clicked, this, &StatisticsDialog::ResetClicked);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(buttons);
}

void StatisticsDialog::ShowRows(const QList<QPair<QString, QString>>& rows) {
    // Stops at the shorter of the two; with fewer than seven rows the remaining labels keep their
    // previous text.
    for (std::size_t i = 0; i < kRows && i < static_cast<std::size_t>(rows.size()); ++i) {
        const auto& [caption, value] = rows[static_cast<qsizetype>(i)];
        m_captions[i]->setText(caption);
        m_values[i]->setText(value);
    }
}

QStringList StatisticsDialog::Values() const {
    QStringList values;
    for (const QLabel* value : m_values) {
        values << value->text();
    }
    return values;
}
