// The outline delegate base: formatting, parsing, check boxes, dragged items
// and the item an edit is reported with.
#include "document_test_support.h"

#include "DSStatDocumentOutlineDelegate.h"

#include <QApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Row {
    int64_t index;
    QVariant value;
    bool writable = true;
};

// A flat list of rows; editing "value" of a row sorts the rows by value,
// so the edited row may move.
class ListOutline : public DSStatDocumentOutlineDelegate {
public:
    std::vector<Row> rows;
    Item reported = nullptr;
    int64_t numberOfChildrenOfItem(Item item) override { return item ? 0 : int64_t(rows.size()); }
    Item childOfItem(int64_t index, Item) override { return &rows[size_t(index)]; }
    QVariant valueForItem(Item item, const QString &) override { return static_cast<Row *>(item)->value; }
    bool shouldEditItem(Item, const QString &) override { return true; }
    bool setValue(const QVariant &value, Item item, const QString &) override
    {
        static_cast<Row *>(item)->value = value;
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row &a, const Row &b) { return a.value.toDouble() < b.value.toDouble(); });
        reloadData();
        return true;
    }
    void didSetValueForItem(Item item, const QString &, uint32_t) override { reported = item; }
    bool shouldWriteItemToPasteboard(Item item) override { return static_cast<Row *>(item)->writable; }
    std::optional<int64_t> indexOfItem(Item item) override { return static_cast<Row *>(item)->index; }
    QString pasteboardItemType() override { return QStringLiteral("org.quillfen.korvid.explanatory-variables-index"); }
    bool isCheckBoxColumn(const QString &identifier) override { return identifier == QLatin1String("on"); }
};

class OutlineDelegate : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds_test_ensure_application();
        outline.rows = {{0, 1.0}, {2, 2.0}, {5, NAN}, {7, QStringLiteral("x")}};
        outline.tableColumns() = {DSTableColumn{"value", "Value", true}, DSTableColumn{"on", "On", true}};
        outline.reloadData();
    }
    QModelIndex at(int row, int column = 0) { return outline.model()->index(row, column); }
    ListOutline outline;
};

TEST_F(OutlineDelegate, NaNShowsAnEmptyCell)
{
    EXPECT_EQ(outline.formatValue(QVariant(double(NAN)), nullptr, "value", nullptr), QVariant());
    EXPECT_EQ(outline.model()->data(at(2), Qt::DisplayRole).toString(), "");
    EXPECT_EQ(outline.model()->data(at(1), Qt::DisplayRole).toString(), "2");
}

TEST_F(OutlineDelegate, DraggedItemsWriteTheirIndexes)
{
    std::unique_ptr<QMimeData> data(outline.model()->mimeData({at(0), at(1), at(2)}));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(outline.pasteboardItemType()), QByteArray("0-2-5"));
    outline.rows[1].writable = false;
    EXPECT_EQ(outline.model()->mimeData({at(0), at(1), at(2)}), nullptr);
}

TEST_F(OutlineDelegate, CheckBoxOfANonNumberKeepsItsState)
{
    EXPECT_EQ(outline.model()->data(at(0, 1), Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_FALSE(outline.model()->data(at(3, 1), Qt::CheckStateRole).isValid());
}

TEST_F(OutlineDelegate, EditReportsTheItemNowAtTheRow)
{
    // Row 0 (value 1) becomes 3 and sorts after row 1: the row now holds
    // the item that had value 2.
    ASSERT_TRUE(outline.model()->setData(at(0), QStringLiteral("3"), Qt::EditRole));
    ASSERT_TRUE(outline.reported);
    EXPECT_EQ(static_cast<Row *>(outline.reported)->index, 2);
    EXPECT_FALSE(outline.model()->setData(at(0), QStringLiteral("not a number"), Qt::EditRole));
}

} // namespace
