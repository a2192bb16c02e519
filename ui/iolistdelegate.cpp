#include "ui/iolistdelegate.h"

#include <QWidget>

IoListDelegate::IoListDelegate(DrawRule rule, QObject* parent)
    : QStyledItemDelegate(parent), m_rule(std::move(rule)) {}

void IoListDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The selection is hidden while the list does not have the focus.
    if ((option->state & QStyle::State_Selected) && option->widget && !option->widget->hasFocus()) {
        option->state &= ~QStyle::State_Selected;
        // The view has already filled the selected row with the highlight colour.
        option->backgroundBrush = option->palette.brush(QPalette::Base);
    }
    m_rule(index.siblingAtColumn(0).data().toString(), *option);
}
