// The rows a list view shows on its Qt view, read the way a person sees them: their
// count, cells, alignment, selection and rectangles (viewport points).
#pragma once

#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QRect>
#include <QString>
#include <QTreeView>
#include <QWidget>

namespace kev {

// The Qt view of list view `list` (null when it has none).
inline QTreeView* ListViewTree(HWND list) {
    QWidget* w = plat::WidgetOf(list);
    return w ? w->findChild<QTreeView*>() : nullptr;
}
inline int ShownRows(const QTreeView* tree) {
    return tree->model()->rowCount();
}
inline QString ShownText(const QTreeView* tree, int row, int column) {
    return tree->model()->index(row, column).data().toString();
}
// The cell's Qt alignment; 0 for none of its own (left).
inline int ShownAlignment(const QTreeView* tree, int row, int column) {
    return tree->model()->index(row, column).data(Qt::TextAlignmentRole).toInt();
}
inline bool ShownSelected(const QTreeView* tree, int row) {
    return tree->selectionModel()->isSelected(tree->model()->index(row, 0));
}
// Row `row` across the columns in sight.
inline QRect ShownRowRect(const QTreeView* tree, int row) {
    const QHeaderView* hv = tree->header();
    const int first = hv->logicalIndexAt(-hv->offset());
    const int last = hv->logicalIndexAt(hv->length() - hv->offset() - 1);
    return tree->visualRect(tree->model()->index(row, first)) |
           tree->visualRect(tree->model()->index(row, last));
}

} // namespace kev
