#pragma once

#include <QStyledItemDelegate>

#include <functional>

// Lets the window's row-drawing rule change a row's drawing settings before the standard
// painting; the rule sees the row's caption (column 0). Hides the selection while the list
// does not have the focus.
class IoListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using DrawRule = std::function<void(const QString& caption, QStyleOptionViewItem& option)>;

    IoListDelegate(DrawRule rule, QObject* parent);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    DrawRule m_rule;
};
