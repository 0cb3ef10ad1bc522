// The Column menu and the arithmetic and constant sheets, used through the
// menu bar and the records header as a user does.
#include "derived_ui_fixture.h"

#include "DSDerivedSheets.h"

#include "DSArithmeticColumns.h"
#include "DSConstantColumns.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <cmath>

namespace {

class ColumnMenu : public DerivedWindow {
protected:
    void SetUp() override
    {
        DerivedWindow::SetUp();
        x = addNumbers("x", {4, 9, 16});
        y = addNumbers("y", {1, 2, 4});
    }
    DSColumn *x = nullptr, *y = nullptr;
};

TEST_F(ColumnMenu, HeaderRightClickOpensTheColumnMenuOnThatColumn)
{
    DSRawDataViewController *c = controller();
    ASSERT_TRUE(c && c->records_table());
    c->rebuildRecordsTable();
    auto *header = qobject_cast<DSRecordsTableHeaderView *>(c->records_table()->horizontalHeader());
    ASSERT_TRUE(header);
    int section = -1;
    for (int i = 0; i < 8; ++i)
        if (c->columnForTableColumnIndex(uint64_t(i)) == y)
            section = i;
    ASSERT_GE(section, 0);
    const QPoint at(header->sectionViewportPosition(section) + 3, 3);
    QMenu *shown = header->menuForEvent(at);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title(), "Column");
    emit shown->aboutToShow();
    EXPECT_EQ(doc->clickedOrSelectedColumns(), QList<DSColumn *>{y});
    // The numeric group shows; the text group does not.
    EXPECT_TRUE(item(shown, QStringLiteral("Standardize"))->isVisible());
    EXPECT_FALSE(item(shown, QStringLiteral("Count Words"))->isVisible());
    // Once the menu closed, the menu bar's Column menu acts on the selection.
    emit shown->aboutToHide();
    selectColumns({x});
    QMenu *bar_menu = menu(QStringLiteral("Column"));
    EXPECT_EQ(doc->clickedOrSelectedColumns(), QList<DSColumn *>{x});
    header->menuForEvent(at);
    emit bar_menu->aboutToShow();
    choose(shown, QStringLiteral("Delete Column"));
    EXPECT_EQ(names(), (std::vector<std::string>{"x"}));
    // Undo brings it back.
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(ColumnMenu, ChoiceSubmenusMakeColumnsAndUndoRemovesThem)
{
    struct Case {
        const char *submenu;
        const char *item;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"Raise to Power", "Square Root (\u221ax)", {2, 3, 4}},
        {"Raise to Power", "Reciprocal (1/x)", {0.25, 1.0 / 9, 0.0625}},
        {"Take Logarithm", "Base 2 (log2 x)", {2, std::log2(9.0), 4}},
        {"Take Logarithm", "Base 10 (log10 1+x)", {std::log10(5.0), 1, std::log10(17.0)}},
        {"Divide By", "y", {4, 4.5, 4}},
        {"Multiply By", "y", {4, 18, 64}},
        {"Subtract", "y", {3, 7, 12}},
    };
    for (const Case &c : cases) {
        selectColumns({x});
        QMenu *sub = menu(QString::fromUtf8(c.submenu), menu(QStringLiteral("Column")));
        ASSERT_TRUE(sub) << c.submenu;
        choose(sub, QString::fromUtf8(c.item));
        ASSERT_EQ(table->sortedColumns().size(), 3u) << c.item;
        DSColumn *made = table->sortedColumns()[1];
        EXPECT_EQ(made->input(), x) << c.item;
        const auto got = values(made);
        ASSERT_EQ(got.size(), c.expected.size()) << c.item;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-12) << c.item;
        doc->undoManager()->undo();
        settle();
        EXPECT_EQ(names(), (std::vector<std::string>{"x", "y"})) << c.item;
    }
}

TEST_F(ColumnMenu, AChosenPowerColumnIsCheckedAndChangedInPlace)
{
    selectColumns({x});
    choose(menu(QStringLiteral("Raise to Power"), menu(QStringLiteral("Column"))), QStringLiteral("Square (x\u00b2)"));
    DSColumn *power = table->sortedColumns()[1];
    selectColumns({power});
    QMenu *sub = menu(QStringLiteral("Raise to Power"), menu(QStringLiteral("Column")));
    EXPECT_TRUE(item(sub, QStringLiteral("Square (x\u00b2)"))->isChecked());
    EXPECT_FALSE(item(sub, QStringLiteral("Cube (x\u00b3)"))->isChecked());
    choose(sub, QStringLiteral("Cube (x\u00b3)"));
    EXPECT_EQ(table->sortedColumns().size(), 3u);
    EXPECT_EQ(values(power), (std::vector<double>{64, 729, 4096}));
}

TEST_F(ColumnMenu, PowerSheetTakesTheTypedExponentAndCancelLeavesNothing)
{
    const int64_t changes = doc->changeCount();
    selectColumns({x});
    choose(menu(QStringLiteral("Raise to Power"), menu(QStringLiteral("Column"))), QStringLiteral("Other\u2026"));
    auto *sheet = qobject_cast<DSPowerColumnSheetDelegate *>(shownSheet("power_column_sheet_delegate"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->text_field->text(), "2");
    sheet->text_field->setText(QStringLiteral("1.5"));
    cancel(sheet);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(doc->changeCount(), changes);

    selectColumns({x});
    choose(menu(QStringLiteral("Raise to Power"), menu(QStringLiteral("Column"))), QStringLiteral("Other\u2026"));
    sheet->text_field->setText(QStringLiteral("not a number"));
    accept(sheet);
    EXPECT_TRUE(sheet->sheet()->isVisible()); // stays open
    sheet->text_field->setText(QStringLiteral("1.5"));
    accept(sheet);
    settle();
    EXPECT_FALSE(sheet->sheet()->isVisible());
    ASSERT_EQ(table->sortedColumns().size(), 3u);
    EXPECT_EQ(values(table->sortedColumns()[1]), (std::vector<double>{8, 27, 64}));
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "y"}));
}

TEST_F(ColumnMenu, ScaleSheetsMultiplyAndDivide)
{
    struct Case {
        const char *submenu;
        const char *key;
        const char *typed;
        std::vector<double> expected;
    };
    for (const Case &c : {Case{"Multiply By", "scale_up_column_sheet_delegate", "10", {40, 90, 160}},
                          Case{"Divide By", "scale_down_column_sheet_delegate", "4", {1, 2.25, 4}}}) {
        selectColumns({x});
        choose(menu(QString::fromUtf8(c.submenu), menu(QStringLiteral("Column"))), QStringLiteral("Other\u2026"));
        auto *sheet = qobject_cast<DSArithmeticColumnSheetDelegate *>(shownSheet(c.key));
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->text_field->text(), "100");
        sheet->text_field->setText(QString::fromUtf8(c.typed));
        accept(sheet);
        settle();
        ASSERT_EQ(table->sortedColumns().size(), 3u);
        EXPECT_EQ(values(table->sortedColumns()[1]), c.expected) << c.submenu;
        doc->undoManager()->undo();
        settle();
    }
}

TEST_F(ColumnMenu, RenameDuplicateAndEnabling)
{
    selectColumns({x});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Rename Column\u2026"));
    auto *rename = qobject_cast<DSRenameColumnSheetDelegate *>(shownSheet("rename_column_sheet_delegate"));
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->text_field->text(), "x");
    rename->text_field->setText(QStringLiteral("height"));
    accept(rename);
    settle();
    EXPECT_EQ(x->name(), "height");

    selectColumns({x});
    choose(menu(QStringLiteral("Column")), QStringLiteral("Duplicate Column"));
    EXPECT_EQ(names(), (std::vector<std::string>{"height", "height", "y"}));
    EXPECT_EQ(values(table->sortedColumns()[1]), (std::vector<double>{4, 9, 16}));

    // Two columns: plural titles; a numeric and a text column: no group, no
    // sum, no subtraction.
    selectColumns({x, y});
    QMenu *m = menu(QStringLiteral("Column"));
    EXPECT_TRUE(item(m, QStringLiteral("Duplicate Columns")));
    EXPECT_TRUE(item(m, QStringLiteral("Delete Columns")));
    EXPECT_TRUE(item(m, QStringLiteral("Sum Columns"))->isEnabled());
    EXPECT_FALSE(item(m, QStringLiteral("Rename Column\u2026"))->isEnabled());
    DSColumn *s = addTexts("s", {"a b", "c", "d e f"});
    selectColumns({x, s});
    m = menu(QStringLiteral("Column"));
    EXPECT_FALSE(item(m, QStringLiteral("Sum Columns"))->isEnabled());
    EXPECT_FALSE(item(m, QStringLiteral("Subtract"))->isEnabled());
    EXPECT_FALSE(item(m, QStringLiteral("Standardize"))->isVisible());
    EXPECT_FALSE(item(m, QStringLiteral("Count Words"))->isVisible());
    selectColumns({s});
    m = menu(QStringLiteral("Column"));
    choose(m, QStringLiteral("Count Words"));
    DSColumn *words = table->columnAtIndex(s->index() + 1);
    ASSERT_TRUE(words);
    EXPECT_EQ(values(words), (std::vector<double>{2, 1, 3}));
}

TEST_F(ColumnMenu, ConstantSheetFromTheTableMenu)
{
    choose(menu(QStringLiteral("Table")), QStringLiteral("New Constant Column..."));
    auto *sheet = qobject_cast<DSConstantColumnSheetDelegate *>(shownSheet("constant_column_sheet_delegate"));
    ASSERT_TRUE(sheet);
    // A number in the user's locale; an unreadable one keeps the sheet open.
    sheet->text_field->setText(QStringLiteral("1,2x"));
    accept(sheet);
    EXPECT_TRUE(sheet->sheet()->isVisible());
    sheet->text_field->setText(QStringLiteral("1,234.5"));
    accept(sheet);
    settle();
    ASSERT_EQ(table->sortedColumns().size(), 3u);
    auto *constant = dynamic_cast<DSNumericConstantColumn *>(table->sortedColumns()[2]);
    ASSERT_TRUE(constant);
    EXPECT_EQ(values(constant), (std::vector<double>{1234.5, 1234.5, 1234.5}));
    doc->undoManager()->undo();
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"x", "y"}));

    // A time of day: 14:35 is kept as 14:00.
    choose(menu(QStringLiteral("Table")), QStringLiteral("New Constant Column..."));
    sheet->column_type_button->setCurrentIndex(sheet->column_type_button->findData(3));
    EXPECT_TRUE(sheet->time_input_view->isVisibleTo(sheet->sheet()));
    EXPECT_FALSE(sheet->text_input_view->isVisibleTo(sheet->sheet()));
    sheet->time_picker->setTime(QTime(14, 35));
    accept(sheet);
    settle();
    auto *clock = dynamic_cast<DSTimeConstantColumn *>(table->sortedColumns().back());
    ASSERT_TRUE(clock);
    EXPECT_EQ(clock->value(), 50400);
}

} // namespace

namespace {

// The Column menu acts on the column the window shows as chosen: a new
// column stays chosen (and drawn so) through a plain click on another
// header, which only sorts; with nothing chosen its column items are off.
TEST_F(ColumnMenu, ActsOnTheColumnShownAsChosen)
{
    DSRawDataViewController *c = controller();
    ASSERT_TRUE(c && c->records_table());
    QTableView *records = c->records_table();
    doc->document_window()->show();
    selectColumns({x});
    choose(menu(QStringLiteral("Divide By"), menu(QStringLiteral("Column"))), QStringLiteral("Other\u2026"));
    auto *sheet = qobject_cast<DSArithmeticColumnSheetDelegate *>(shownSheet("scale_down_column_sheet_delegate"));
    ASSERT_TRUE(sheet);
    sheet->text_field->setText(QStringLiteral("1000"));
    accept(sheet);
    settle();
    ASSERT_EQ(table->sortedColumns().size(), 3u);
    DSColumn *scaled = table->sortedColumns()[1];
    EXPECT_EQ(values(scaled), (std::vector<double>{0.004, 0.009, 0.016}));

    auto sectionOf = [&](DSColumn *column) {
        for (int i = 0; i < records->model()->columnCount(); ++i)
            if (c->columnForTableColumnIndex(uint64_t(i)) == column)
                return i;
        return -1;
    };
    auto looksChosen = [&](DSColumn *column) {
        const QModelIndex cell = records->model()->index(0, sectionOf(column));
        return records->model()->data(cell, Qt::BackgroundRole).isValid();
    };
    EXPECT_TRUE(looksChosen(scaled));
    EXPECT_FALSE(looksChosen(y));

    // A plain click on y's header sorts by y and chooses nothing new.
    QHeaderView *header = records->horizontalHeader();
    const int y_section = sectionOf(y);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(header->sectionViewportPosition(y_section) + 5, header->height() / 2));
    settle();
    EXPECT_EQ(table->sort_by_column(), y);
    EXPECT_TRUE(looksChosen(scaled));
    EXPECT_FALSE(looksChosen(y));
    choose(menu(QStringLiteral("Treat As"), menu(QStringLiteral("Column"))), QStringLiteral("Categories"));
    EXPECT_TRUE(scaled->treat_as_categories());
    EXPECT_FALSE(y->treat_as_categories());

    // A click on a record of y chooses y's cell: y is drawn chosen and the
    // menu acts on it.
    QTest::mouseClick(records->viewport(), Qt::LeftButton, Qt::NoModifier,
                      records->visualRect(records->model()->index(0, y_section)).center());
    settle();
    EXPECT_FALSE(looksChosen(scaled));
    EXPECT_TRUE(looksChosen(y));
    EXPECT_EQ(doc->clickedOrSelectedColumns(), QList<DSColumn *>{y});

    // Nothing chosen: the sort column does not stand in, and the items that
    // act on columns are off.
    records->clearSelection();
    settle();
    EXPECT_FALSE(looksChosen(y));
    EXPECT_TRUE(doc->clickedOrSelectedColumns().isEmpty());
    QMenu *column_menu = menu(QStringLiteral("Column"));
    for (const char *title : {"Treat As", "Join To Table", "Delete Column", "Divide By", "Rename Column\u2026",
                              "New Indicator Column\u2026"}) {
        QAction *found = item(column_menu, QString::fromUtf8(title));
        ASSERT_TRUE(found) << title;
        EXPECT_FALSE(found->isEnabled()) << title;
    }

    // A right-click on a header acts on that column.
    QMenu *shown =
        qobject_cast<DSRecordsTableHeaderView *>(header)->menuForEvent(QPoint(header->sectionViewportPosition(y_section) + 5, 3));
    ASSERT_TRUE(shown);
    emit shown->aboutToShow();
    EXPECT_EQ(doc->clickedOrSelectedColumns(), QList<DSColumn *>{y});
    EXPECT_TRUE(item(shown, QStringLiteral("Treat As"))->isEnabled());
    emit shown->aboutToHide();
}

} // namespace
