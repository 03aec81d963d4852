// The list view's table: the rows' cells kept in big blocks, the rows and the columns, and
// the Qt model through which the view reads them.
#pragma once

#include "plat/ui/controls.h"
#include "plat/ui/listview_tab.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ui::listview {

// Cell text for Qt; a row shows one line: each line break (CR LF, CR or LF) shows as one
// blank.
QString CellText(std::string_view s);

// The cells of a list's rows live in big blocks of the list: a row's cells are one run of
// texts, each ended by a zero byte, so filling and emptying a long list takes a few big
// allocations instead of some for every row. A row whose cells change gets a new run; the
// runs left behind count as dead, and the list copies the live ones to fresh blocks once the
// dead outweigh them.
class CellStore {
public:
    // Room for a run of n bytes (n > 0).
    char* Take(std::size_t n) {
        if (n > room_) {
            // Blocks grow with the list, so that a short list stays small.
            blockSize_ = std::clamp(2 * blockSize_, kFirstBlock, kBlock);
            const std::size_t size = std::max(blockSize_, n);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            next_ = blocks_.back().get();
            room_ = size;
        }
        char* run = next_;
        next_ += n;
        room_ -= n;
        live_ += n;
        return run;
    }
    // A run of n bytes is no longer used.
    void Drop(std::size_t n) {
        live_ -= n;
        dead_ += n;
    }
    bool Crowded() const { return dead_ > kBlock && dead_ > live_; }

private:
    static constexpr std::size_t kFirstBlock = 4096, kBlock = std::size_t{1} << 20;
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t blockSize_ = 0;
    char* next_ = nullptr;
    std::size_t room_ = 0, live_ = 0, dead_ = 0;
};

struct LvItem {
    const char* cells = nullptr; // count texts by column, each ended by a zero byte
    std::uint32_t bytes = 0;     // the run's length
    int count = 0;
    LPARAM data = 0;
    int image = -1;
    UINT state = 0;
    QIcon icon;           // the picture of its first cell (one shared icon per picture)
    bool hasIcon = false; // a row shows no picture until it is first rendered

    // Cell k's text; empty when the row holds no such cell.
    std::string_view Cell(int k) const {
        if (k < 0 || k >= count) return {};
        const char* p = cells;
        for (; k > 0; --k)
            p += std::strlen(p) + 1;
        return p;
    }
};

struct LvColumn {
    std::string text;
    int fmt = LVCFMT_LEFT;
};

// The Qt alignment of a column's cells.
int ColumnAlignment(const LvColumn& c);

// The rows of the view are the table's first rows (those that joined it); cells, pictures
// and alignments are read from the table and its columns when the view asks.
class LvModel : public QAbstractTableModel {
public:
    // Reads the list's rows, the count of those that joined the view, and its columns.
    LvModel(const std::vector<LvItem>& items, const int& shown, const std::vector<LvColumn>& cols,
            QObject* parent)
        : QAbstractTableModel(parent), items_(items), shown_(shown), cols_(cols) {}
    // As QAbstractTableModel's, without asking the counts through virtual calls (the view
    // asks for every row's index when it lays the rows out).
    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
               Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemNeverHasChildren;
    }
    // Row i (all its cells) shows anew.
    void RowChanged(int i) {
        if (columnCount() > 0) emit dataChanged(index(i, 0), index(i, columnCount() - 1));
    }
    using QAbstractTableModel::beginInsertColumns;
    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginRemoveColumns;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::changePersistentIndexList;
    using QAbstractTableModel::endInsertColumns;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endRemoveColumns;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;
    using QAbstractTableModel::persistentIndexList;

private:
    int ColumnCount() const { return static_cast<int>(cols_.size()); }
    const std::vector<LvItem>& items_;
    const int& shown_;
    const std::vector<LvColumn>& cols_;
};

} // namespace plat::ui::listview
