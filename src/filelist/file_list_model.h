#pragma once

#include "filelist/file_items.h"
#include "filelist/folder_compare.h"
#include "filelist/item_rules.h"

#include <QAbstractTableModel>
#include <algorithm>
#include <numeric>
#include <vector>

// The three columns, images and alignment shared by both lists. Rows hold no text: each cell's
// text is made from the row's record when the list asks for it.
class CFileListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    virtual int RowImage(int row) const = 0;
    virtual QString CellText(int row, int column) const = 0;
    // Orders the rows by the key, ascending, keeping the order of rows the key cannot tell
    // apart.
    virtual void Sort(int key) = 0;

    static constexpr int COLUMN_WIDTHS[3] = {115, 60, 93};

    // The marks of the folder comparison, one per row in the list's order; none while it is
    // off. Each marked row is tinted and tells why in its tooltip.
    void SetMarks(std::vector<RowMark> marks);

protected:
    // Reorders the rows by the permutation (new row i is old row order[i]), keeping selections.
    void ApplyOrder(const std::vector<int>& order);
    virtual void PermuteRows(const std::vector<int>& order) = 0;

private:
    std::vector<RowMark> m_marks;
};

// The rows of one list: a record and its image index each.
template <class Item> class CItemListModel : public CFileListModel {
public:
    using Compare = int (*)(const Item&, const Item&, int);
    using Text = QString (*)(const Item&, int, std::int64_t);
    using Row = ItemRow<Item>;

    CItemListModel(Compare compare, Text text, QObject* parent = nullptr)
        : CFileListModel(parent), m_compare(compare), m_text(text) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int RowImage(int row) const override { return m_rows[std::size_t(row)].m_nImage; }
    QString CellText(int row, int column) const override {
        // Only the time column needs the offset in force, which costs a time-zone look-up.
        const std::int64_t offset = column == COL_MODIFIED ? CurrentUtcOffsetSeconds() : 0;
        return m_text(m_rows[std::size_t(row)].m_item, column, offset);
    }
    const Item& At(int row) const { return m_rows[std::size_t(row)].m_item; }

    // The row whose name is exactly these bytes (the nameless row of a new folder for an empty
    // name), or -1.
    template <class Name> int RowNamed(const Name& name) const {
        for (std::size_t row = 0; row < m_rows.size(); ++row) {
            if (m_rows[row].m_item.m_strName == name)
                return int(row);
        }
        return -1;
    }

    // A bulk fill: the list is told once at the end, not for every row.
    void BeginFill() {
        beginResetModel();
        m_bFilling = true;
    }
    void EndFill() {
        m_bFilling = false;
        endResetModel();
    }

    // A row added outside a bulk fill goes in at the top, where the next sort finds it.
    void Add(Item item, int image) {
        if (m_bFilling) {
            m_rows.push_back({std::move(item), image});
            return;
        }
        beginInsertRows(QModelIndex(), 0, 0);
        m_rows.insert(m_rows.begin(), Row{std::move(item), image});
        endInsertRows();
    }

    void Remove(int row) {
        beginRemoveRows(QModelIndex(), row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }

    // The rows in place of the list's, in their order; the list is told once.
    void Replace(std::vector<Row> rows) {
        beginResetModel();
        m_rows.swap(rows);
        endResetModel();
    }

    // Frees every record and removes every row.
    void Clear() {
        if (!m_bFilling)
            beginResetModel();
        m_rows.clear();
        m_rows.shrink_to_fit();
        if (!m_bFilling)
            endResetModel();
    }

    void Sort(int key) override {
        std::vector<int> order(m_rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [this, key](int a, int b) {
            return m_compare(m_rows[std::size_t(a)].m_item, m_rows[std::size_t(b)].m_item, key) < 0;
        });
        ApplyOrder(order);
    }

private:
    void PermuteRows(const std::vector<int>& order) override {
        std::vector<Row> sorted;
        sorted.reserve(m_rows.size());
        for (const int old : order)
            sorted.push_back(std::move(m_rows[std::size_t(old)]));
        m_rows.swap(sorted);
    }

    Compare m_compare;
    Text m_text;
    std::vector<Row> m_rows;
    bool m_bFilling = false;
};

class CLocalListModel : public CItemListModel<LocalFileItem> {
public:
    explicit CLocalListModel(QObject* parent = nullptr)
        : CItemListModel(&CompareLocalItems, &LocalColumnText, parent) {}
};

class CRemoteListModel : public CItemListModel<RemoteFileItem> {
public:
    explicit CRemoteListModel(QObject* parent = nullptr)
        : CItemListModel(&CompareRemoteItems, &RemoteColumnText, parent) {}
};
