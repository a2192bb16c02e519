#include "ui/iolistdelegate.h"

IoListDelegate::IoListDelegate(DrawRule rule, QObject* parent)
    : QStyledItemDelegate(parent), m_rule(std::move(rule)) {}

void IoListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    m_rule(index.siblingAtColumn(0).data().toString(), *option);
}
