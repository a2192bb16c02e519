// The IO status list: its fixed rows, the drawing of section rows and the value cells.
#include "ui/rtutest.h"

#include <QColor>
#include <QStyleOptionViewItem>
#include <QTableWidget>

namespace {

constexpr int kValueColumn = 1;
const QColor kSectionBackground(250, 150, 150);

// A section row has an empty caption and its title in the value column.
void AddRow(QTableWidget* list, const QString& caption, const QString& value = QString()) {
    // The count before the insert is the new row's index, so the row goes at the end.
    const int row = list->rowCount();
    list->insertRow(row);
    list->setItem(row, 0, new QTableWidgetItem(caption));
    list->setItem(row, kValueColumn, new QTableWidgetItem(value));
    list->setItem(row, 2, new QTableWidgetItem());
}

} // namespace

// Gives nineteen rows: sections at 0, 9 and 14, AIN0 to AIN7 at 1 to 8, DI0 to DI3 at 10 to 13 and
// DO1 to DO4 at 15 to 18. SetListValue addresses cells by these numbers, so a row added or moved
// here shifts the ones below it.
void TfrmRTUTest::BuildIoListRows() {
    AddRow(ListView1, QString(), QStringLiteral("AIN通道状态"));
    ListView1->setFont(font());
    for (int k = 0; k <= 7; ++k) {
        AddRow(ListView1, QStringLiteral("AIN") + QString::number(k));
    }
    AddRow(ListView1, QString(), QStringLiteral("DIN通道状态"));
    for (int k = 0; k <= 3; ++k) {
        AddRow(ListView1, QStringLiteral("DI") + QString::number(k));
    }
    AddRow(ListView1, QString(), QStringLiteral("DO通道状态"));
    for (int n = 1; n <= 4; ++n) {
        AddRow(ListView1, QStringLiteral("DO") + QString::number(n));
    }
}

void TfrmRTUTest::ListView1AdvancedCustomDrawItem(const QString& caption,
                                                  QStyleOptionViewItem& option) const {
    // An empty caption is the section mark that AddRow leaves; channel rows keep their normal
    // look.
    if (!caption.isEmpty()) {
        return;
    }
    option.palette.setColor(QPalette::Text, Qt::white);
    option.font.setBold(true);
    option.backgroundBrush = kSectionBackground;
}

void TfrmRTUTest::SetListValue(int row, const std::string& text) {
    // item() gives null for a row outside the table, and the call then does nothing.
    if (QTableWidgetItem* cell = ListView1->item(row, kValueColumn)) {
        cell->setText(QString::fromStdString(text));
        if (cell->data(Qt::ForegroundRole).isValid()) {
            // An invalid QVariant removes the cell's own colour, so the text falls back to the
            // list's palette.
            cell->setData(Qt::ForegroundRole, QVariant()); // no longer stale
        }
    }
}
