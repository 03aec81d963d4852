// The list view's table model: cells, alignments and labels as the view asks for them.
#include "platform/src/ui/controls_listview_model.h"

#include "platform/src/ui/wm_internal.h"

namespace plat::ui::listview {

// Cell text for Qt; plain ASCII (most cells: numbers, dates) needs no code-page conversion.
// A row shows one line: each line break (CR LF, CR or LF) shows as one blank.
QString CellText(std::string_view s) {
    bool ascii = true, breaks = false;
    for (unsigned char c : s) {
        ascii = ascii && c < 0x80;
        breaks = breaks || c == '\r' || c == '\n';
    }
    if (breaks) {
        std::string one;
        one.reserve(s.size());
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            one += s[i] == '\r' || s[i] == '\n' ? ' ' : s[i];
        }
        return CellText(one);
    }
    if (!ascii) return ToQ(std::string(s));
    return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

int ColumnAlignment(const LvColumn& c) {
    const int fmt = c.fmt & 3;
    return Qt::AlignVCenter | (fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                               : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                      : Qt::AlignLeft);
}

QModelIndex LvModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || row < 0 || column < 0 || row >= shown_ || column >= ColumnCount())
        return {};
    return createIndex(row, column);
}
int LvModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}
int LvModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}
QVariant LvModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_) return {};
    const LvItem& it = items_[static_cast<std::size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column < 0 || column >= it.count) return {};
        return CellText(it.Cell(column));
    case Qt::DecorationRole:
        return column == 0 && it.hasIcon ? QVariant(it.icon) : QVariant();
    case Qt::TextAlignmentRole: {
        // Left is what a cell without an alignment of its own shows.
        const int align = ColumnAlignment(cols_[static_cast<std::size_t>(column)]);
        return align == static_cast<int>(Qt::AlignVCenter | Qt::AlignLeft) ? QVariant()
                                                                           : QVariant(align);
    }
    default:
        return {};
    }
}
QVariant LvModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const LvColumn* c = orientation == Qt::Horizontal && section >= 0 && section < ColumnCount()
                            ? &cols_[static_cast<std::size_t>(section)]
                            : nullptr;
    if (!c || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return ToQ(c->text);
}

} // namespace plat::ui::listview
