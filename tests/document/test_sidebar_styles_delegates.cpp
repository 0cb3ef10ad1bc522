// The tables sidebar (reordering, copying a table to another document over
// the clipboard, delete), the default style sheet and the table delegate
// base (formatting, parsing, dragging rows to a new place).
#include "document_test_support.h"

#include "DSDefaultStyleSheet.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentTableDelegate.h"
#include "DSStatDocumentViewController.h"
#include "DSStyle.h"
#include "DSTableOutlineView.h"

#include "DSColumn.h"
#include "DSColumnEntities.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSNumberFormatterICU.h"
#include "DSNumericDataColumn.h"
#include "store/DSManagedObjectContext.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>

namespace {

DSTable *add_table(DSStatDocument *document, const std::string &name, const std::vector<double> &values)
{
    DSDataRoot *root = document->data_root();
    auto *table = document->managedObjectContext()->insertNewObject<DSDataTable>("DSDataTable");
    table->setDefaultValues();
    table->setName(name);
    root->insertTable(table, int64_t(root->sortedTables().size()));
    table->setData_root(root);
    table->makeDependencies();
    auto *column = document->managedObjectContext()->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    column->setDefaultValues();
    column->setName("x");
    table->insertNewColumns({column}, 0);
    for (double v : values)
        EXPECT_TRUE(column->appendValue(v));
    column->save();
    table->setNum_records(int64_t(values.size()));
    document->processPendingChanges();
    return table;
}

std::vector<std::string> table_names(DSStatDocument *document)
{
    std::vector<std::string> names;
    for (DSTable *table : document->data_root()->sortedTables())
        names.push_back(table->name());
    return names;
}

DSTableOutlineView *sidebar(DSStatDocument *document)
{
    return qobject_cast<DSTableOutlineView *>(document->tables_table());
}

class Sidebar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds_test_ensure_application();
        first = ds_test_new_document_with_window();
        second = ds_test_new_document_with_window();
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(sidebar(first.get()));
    }
    void TearDown() override
    {
        for (auto *d : {first.get(), second.get()})
            if (d)
                d->close();
    }
    std::unique_ptr<DSStatDocument> first, second;
};

TEST_F(Sidebar, TableMovesToTheGapItWasDroppedAt)
{
    DSStatDocument *doc = first.get();
    for (const char *name : {"B", "C", "D", "E"})
        add_table(doc, name, {1});
    ASSERT_EQ(table_names(doc), (std::vector<std::string>{"New Table", "B", "C", "D", "E"}));
    DSTableOutlineView *view = sidebar(doc);
    DSTableOutlineDelegate *delegate = view->outlineDelegate();
    delegate->setDocument(doc);
    std::unique_ptr<QMimeData> data(delegate->writeItems({doc->data_root()->tableAtIndex(0)}, view));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data(ds_sidebar_types::TableIndex), QByteArray("0"));
    EXPECT_TRUE(delegate->validateDrop(data.get(), nullptr, 3, view, view) != Qt::IgnoreAction);
    // Onto a table row rather than a gap: refused.
    EXPECT_EQ(delegate->validateDrop(data.get(), doc->data_root()->tableAtIndex(1), -1, view, view),
              Qt::IgnoreAction);
    EXPECT_TRUE(delegate->acceptDrop(data.get(), nullptr, 3, view, view));
    EXPECT_EQ(table_names(doc), (std::vector<std::string>{"B", "C", "New Table", "D", "E"}));
}

TEST_F(Sidebar, TableCopiedToAnotherDocumentThroughTheClipboard)
{
    DSTable *source = add_table(first.get(), "Measurements", {1.5, 2.5, NAN, 4});
    first->activateTable(source);
    first->tables_table()->reloadData();
    ASSERT_TRUE(first->tables_table()->selectRowForObject(source));
    ASSERT_TRUE(sidebar(first.get())->copySelectedTable());
    const QMimeData *clip = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(clip && clip->hasFormat(ds_sidebar_types::Table));

    ASSERT_TRUE(sidebar(second.get())->pasteTable(0));
    EXPECT_EQ(table_names(second.get()), (std::vector<std::string>{"Measurements", "New Table"}));
    DSTable *copy = second->data_root()->tableAtIndex(0);
    EXPECT_EQ(second->active_table(), copy);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->managedObjectContext(), second->managedObjectContext());
    ASSERT_EQ(copy->numberOfRecords(), 4);
    auto *column = dynamic_cast<DSNumericColumn *>(copy->columnAtIndex(0));
    ASSERT_TRUE(column);
    EXPECT_EQ(column->name(), "x");
    const double *values = nullptr;
    ASSERT_EQ(column->getValues(&values), 4);
    EXPECT_EQ(values[0], 1.5);
    EXPECT_EQ(values[1], 2.5);
    EXPECT_TRUE(std::isnan(values[2]));
    EXPECT_EQ(values[3], 4);
    // The source is untouched.
    EXPECT_EQ(table_names(first.get()), (std::vector<std::string>{"New Table", "Measurements"}));
}

TEST_F(Sidebar, ForeignTableDataInsertsNothing)
{
    DSTableOutlineDelegate *delegate = sidebar(second.get())->outlineDelegate();
    delegate->setDocument(second.get());
    for (const QByteArray &bytes : {QByteArray("not an archive"), QByteArray(), QByteArray(64, '\0')}) {
        EXPECT_TRUE(delegate->insertArchivedTables(bytes, 0).empty());
        QMimeData data;
        data.setData(ds_sidebar_types::Table, bytes);
        EXPECT_TRUE(delegate->acceptDrop(&data, nullptr, 0, nullptr, nullptr));
    }
    EXPECT_EQ(table_names(second.get()), (std::vector<std::string>{"New Table"}));
}

TEST_F(Sidebar, DeletingTheLastTableLeavesNoActiveTable)
{
    DSStatDocument *doc = first.get();
    DSTable *only = doc->data_root()->tableAtIndex(0);
    doc->tables_table()->reloadData();
    ASSERT_TRUE(doc->tables_table()->selectRowForObject(only));
    sidebar(doc)->deleteSelected();
    EXPECT_TRUE(doc->data_root()->sortedTables().empty());
    EXPECT_EQ(doc->active_table(), nullptr);
}

// ---- Style sheet

TEST(DefaultStyleSheet, AnswersEveryKeyWithItsKind)
{
    ds_test_ensure_application();
    std::shared_ptr<DSStyle> style = ds_make_default_style_sheet();
    EXPECT_EQ(style->allKeys().size(), 176u);
    auto text = style->textStyleForKey("DSStylePartitionTitleTextStyle");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->font_name, "TimesNewRomanPS-ItalicMT");
    EXPECT_EQ(text->size, 12);
    EXPECT_EQ(style->textStyleForKey("ModelEquationWarningTextStyle")->color, QColor::fromRgbF(1, 0.2f, 0.2f, 1));
    EXPECT_DOUBLE_EQ(style->textStyleForKey("ScatterplotAxisLabelTextStyle")->size, ds_small_system_font_size());
    auto line = style->lineStyleForKey("BarCharAxisLine");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->width, 0.5);
    EXPECT_TRUE(line->dash.empty());
    EXPECT_EQ(style->lineStyleForKey("ROCCurveNoDiscriminationLine")->dash, (std::vector<double>{6, 4}));
    EXPECT_FALSE(style->lineStyleForKey("BarChartAxisLine"));
    EXPECT_TRUE(style->colorForKey("TimelineFillColorKey"));
    EXPECT_EQ(style->integerValueForKey("SurvivorshipGridLineCount").value_or(0), 2);
    EXPECT_EQ(style->stringValueForKey("TimelinePreferredDateTemplateString").value_or(""), "MMMd");
    EXPECT_EQ(style->doubleValueForKey("BoxPlotBoxHeight").value_or(0), 16);
    EXPECT_EQ(style->numberFormatterForKey("PivotTableCountFormatter"), ds_style_formatter("decimal_formatter"));
    EXPECT_EQ(style->numberFormatterForKey("ModelPValueFormatter"), ds_style_formatter("p_values_formatter"));
    // Every key answers a value of some kind.
    for (const std::string &key : style->allKeys())
        EXPECT_NE(style->valueForKey(key), nullptr) << key;
    EXPECT_EQ(style->valueForKey("NoSuchKey"), nullptr);
}

TEST(DefaultStyleSheet, OneSheetPerControllerWithSharedFormatters)
{
    ds_test_ensure_application();
    DSServices::shared().styleBuilder = &ds_make_default_style_sheet;
    DSStatDocumentViewController a, b;
    ASSERT_TRUE(a.style());
    EXPECT_EQ(a.style(), a.style());
    EXPECT_NE(a.style(), b.style());
    EXPECT_EQ(a.style()->numberFormatterForKey("SummaryMeanFormatter"),
              b.style()->numberFormatterForKey("SummaryMeanFormatter"));
    DSServices::shared().styleBuilder.reset();
}

TEST(DefaultStyleSheet, StandInPValuesBelowTheLastDigitReadAsABound)
{
    ds_test_ensure_application();
    // Without the application's formatters the sheet's stand-ins write p-values,
    // r² and correlations like them: a p of 8.2e-5 (R's wilcox.test of
    // airquality's Ozone by quarter) is "<0.001", not "0"; counts keep their form.
    for (const char *name : {"p_values_formatter", "r_squared_formatter", "correlations_formatter"}) {
        const DSNumberFormatterICU *f = ds_style_formatter(name);
        ASSERT_TRUE(f) << name;
        const std::string bound = f->stringFromNumber(8.2268725061280742e-05).value_or("");
        ASSERT_EQ(bound.rfind('<', 0), 0u) << name << " " << bound;
        EXPECT_EQ(f->numberFromString(bound.substr(1)).value_or(0), 0.001) << name;
        EXPECT_EQ(f->numberFromString(f->stringFromNumber(0.0456).value_or("")).value_or(0), 0.046) << name;
    }
    EXPECT_EQ(ds_style_formatter("decimal_formatter")->stringFromNumber(0.0004).value_or(""), "0");
}

// ---- Table delegate base

class ListDelegate : public DSStatDocumentTableDelegate {
public:
    QList<QString> items{"a", "b", "c", "d", "e"};
    int64_t numberOfRowsInTableView() override { return items.size(); }
    QVariant valueForRow(int64_t row, const QString &) override { return items.value(int(row)); }
    bool shouldRearrange() override { return true; }
    QString pasteboardItemType() override { return QStringLiteral("org.quillfen.korvid.filter-set-index"); }
    QVariant removeItemAtIndex(int64_t index) override { return items.takeAt(int(index)); }
    void insertItem(const QVariant &item, int64_t index) override { items.insert(int(index), item.toString()); }
    void didMoveItems() override { reloadData(); }
};

class NumberDelegate : public DSStatDocumentTableDelegate {
public:
    std::optional<DSCellNumberFormat> numberFormatterForRow(int64_t, const QString &, DSStyle *) override
    {
        return DSCellNumberFormat::fromFormatter(DSStatDocumentTableDelegate::decimalFormatter());
    }
};

TEST(TableDelegateBase, DraggedRowsLandAboveTheDropRowInOrder)
{
    ds_test_ensure_application();
    ListDelegate delegate;
    QTableView view;
    delegate.tableColumns() = {DSTableColumn{QStringLiteral("name"), QStringLiteral("Name"), false}};
    delegate.setTable(&view);
    delegate.reloadData();
    std::unique_ptr<QMimeData> data(delegate.model()->mimeData(
        {delegate.model()->index(3, 0), delegate.model()->index(1, 0)}));
    ASSERT_TRUE(data);
    EXPECT_TRUE(delegate.model()->canDropMimeData(data.get(), Qt::MoveAction, 4, 0, QModelIndex()));
    // A drop onto a row (not between rows) is refused.
    EXPECT_FALSE(delegate.model()->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, delegate.model()->index(2, 0)));
    delegate.model()->dropMimeData(data.get(), Qt::MoveAction, 4, 0, QModelIndex());
    EXPECT_EQ(delegate.items, (QList<QString>{"a", "c", "b", "d", "e"}));
    QList<int> selected;
    for (const QModelIndex &index : view.selectionModel()->selectedRows())
        selected.append(index.row());
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (QList<int>{2, 3}));
}

TEST(TableDelegateBase, FormatsAndParsesValues)
{
    ds_test_ensure_application();
    NumberDelegate delegate;
    EXPECT_EQ(delegate.formatValue(QVariant(double(NAN)), 0, "x", nullptr).toString(), "");
    EXPECT_EQ(delegate.formatValue(QVariant(-0.0), 0, "x", nullptr).toString(), "0");
    DSCellRange numbers{QVariant(1.0), QVariant(5.0)};
    EXPECT_EQ(delegate.formatValue(QVariant::fromValue(numbers), 0, "x", nullptr).toString(), "(1, 5)");
    DSCellRange texts{QVariant(QStringLiteral("A")), QVariant(QStringLiteral("B"))};
    EXPECT_EQ(delegate.formatValue(QVariant::fromValue(texts), 0, "x", nullptr).toString(), "A \u2013 B");
    EXPECT_FALSE(delegate.unformatStringValue(QStringLiteral("abc"), 0, "x", nullptr).isValid());
    EXPECT_TRUE(std::isnan(delegate.unformatStringValue(QString(), 0, "x", nullptr).toDouble()));
    // The whole text is the number: a leading number followed by other
    // characters is refused, not cut to its first digits.
    EXPECT_FALSE(delegate.unformatStringValue(QStringLiteral("12.5 kg"), 0, "x", nullptr).isValid());
    EXPECT_FALSE(delegate.unformatStringValue(QStringLiteral("1:30"), 0, "x", nullptr).isValid());
    EXPECT_EQ(delegate.unformatStringValue(QStringLiteral(" 12.5 "), 0, "x", nullptr).toDouble(), 12.5);
    DSStatDocumentTableDelegate plain;
    EXPECT_EQ(plain.unformatStringValue(QStringLiteral("abc"), 0, "x", nullptr).toString(), "abc");
}

} // namespace
