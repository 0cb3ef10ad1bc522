// A short session on the records table, its accessible interface read:
// birth-weight data shown, modules switched from the toolbar, a column added
// and undone. Qt writes a warning for every stale or invalid index the table
// or its accessible interface meets; an ordinary session writes none.
#include "rawdata_test_support.h"

#include "DSCreateDataColumnSheetDelegate.h"
#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"

#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSTable.h"
#include "DSUndoManager.h"

#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>

namespace {

QStringList &collected()
{
    static QStringList warnings;
    return warnings;
}

void collect(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // The offscreen platform's own notices are not the program's.
    if (type != QtDebugMsg && type != QtInfoMsg && !text.startsWith(QLatin1String("This plugin does not support")))
        collected() << text;
}

// The numeric columns of tests/fixtures/pictures/birthwt.csv (MASS::birthwt
// written by R's write.csv); race as its labels, so one column is text.
void addBirthweights(DSTable *table)
{
    QFile file(QStringLiteral(KORVID_TEST_FIXTURES "/pictures/birthwt.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QList<QByteArray> names = lines.front().split(',');
    std::vector<std::vector<double>> values(size_t(names.size()));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines[i].split(',');
        if (cells.size() != names.size())
            continue;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            double v = NAN;
            std::from_chars(cells[c].constData(), cells[c].constData() + cells[c].size(), v);
            values[size_t(c)].push_back(v);
        }
    }
    static const char *const races[] = {"white", "black", "other"};
    for (qsizetype c = 0; c < names.size(); ++c) {
        const std::string name = QString::fromUtf8(names[c]).remove(QLatin1Char('"')).toStdString();
        if (name == "race") {
            std::vector<const char *> labels;
            for (double v : values[size_t(c)])
                labels.push_back(v >= 1 && v <= 3 ? races[int(v) - 1] : nullptr);
            rawdata_test_add_texts(table, name, labels);
        } else {
            rawdata_test_add_numbers(table, name, values[size_t(c)]);
        }
    }
}

QAction *toolbarAction(QWidget *window, const QString &title)
{
    for (QToolBar *bar : window->findChildren<QToolBar *>())
        for (QAction *action : bar->actions())
            if (action->text() == title && action->isEnabled() && action->isVisible())
                return action;
    return nullptr;
}

// Walks the records table's accessible cells as a screen reader does after
// each change, so a stale column count is met here.
void readAccessibleTable(QWidget *table)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(table);
    ASSERT_TRUE(iface);
    QAccessibleTableInterface *cells = iface->tableInterface();
    ASSERT_TRUE(cells);
    const int rows = std::min(cells->rowCount(), 5);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cells->columnCount(); ++c)
            if (QAccessibleInterface *cell = cells->cellAt(r, c))
                (void)cell->text(QAccessible::Name);
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface *child = iface->child(i))
            (void)child->text(QAccessible::Name);
}

// The records table and its accessible interface have the record number and
// the table's columns, no more, each header its column's name.
void expectAccessibleColumns(QTableView *view, DSTable *table)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(iface && iface->tableInterface());
    QAccessibleTableInterface *cells = iface->tableInterface();
    const std::vector<DSColumn *> columns = table->sortedColumns();
    ASSERT_EQ(cells->columnCount(), int(columns.size()) + 1);
    ASSERT_EQ(view->model()->columnCount(), int(columns.size()) + 1);
    for (size_t c = 0; c < columns.size(); ++c)
        EXPECT_EQ(view->model()->headerData(int(c) + 1, Qt::Horizontal).toString().toStdString(), columns[c]->name());
    // The tree's cached children are renewed by the view's reset events,
    // which Qt sends only while a reader is connected.
    if (!QAccessible::isActive())
        return;
    // The first child row is the header row, after the corner button.
    for (size_t c = 0; c < columns.size(); ++c) {
        QAccessibleInterface *header = iface->child(int(c) + 2);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->text(QAccessible::Name).toStdString(), columns[c]->name());
    }
}

// Stands in for a screen reader's bridge: each event's object and child are
// asked for their name and state when the event comes, as the bridge does.
void readEvent(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    if (!iface || !iface->isValid())
        return;
    (void)iface->text(QAccessible::Name);
    (void)iface->state();
    if (QAccessibleInterface *parent = iface->parent())
        (void)parent->indexOfChild(iface);
    if (event->type() == QAccessible::TableModelChanged)
        if (QAccessibleInterface *table = QAccessible::queryAccessibleInterface(event->object()))
            for (int i = 0; i < table->childCount(); ++i)
                if (QAccessibleInterface *child = table->child(i))
                    (void)child->text(QAccessible::Name);
}

} // namespace

TEST(RecordsSession, OpenSwitchModulesAddColumnUndoWritesNoWarning)
{
    rawdata_test_ensure_application();
    const QAccessible::UpdateHandler previous_update = QAccessible::installUpdateHandler(readEvent);
    // Observers of the tree switch on as for a reader; where the platform
    // has a live bridge, its events reach readEvent.
    QAccessible::setActive(true);
    collected().clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);

    std::unique_ptr<DSStatDocument> document = rawdata_test_new_document();
    ASSERT_TRUE(document);
    DSTable *table = document->active_table();
    DSRawDataModule *module = rawdata_test_module(document.get());
    ASSERT_TRUE(module);
    addBirthweights(table);
    // With a model the Model and Predict modules are on the toolbar too.
    ASSERT_TRUE(rawdata_test_add_model(table));
    ds_table_state::setEdit_data_unlocked(table, true);
    document->activateTable(table);
    document->refreshView(nullptr);
    DSRawDataViewController *controller = module->raw_data_controller();
    controller->rebuildRecordsTable();
    document->undoManager()->endEventGroup();
    QWidget *window = document->document_window();
    ASSERT_TRUE(window);
    window->show();
    QApplication::setActiveWindow(window);
    controller->records_table()->setFocus();
    QApplication::processEvents();
    readAccessibleTable(controller->records_table());
    QTest::keyClick(controller->records_table(), Qt::Key_Down);
    QTest::keyClick(controller->records_table(), Qt::Key_Right);

    // Every module on the toolbar, then back to the records.
    QStringList titles;
    for (QToolBar *bar : window->findChildren<QToolBar *>())
        for (QAction *action : bar->actions())
            if (action->isCheckable() && action->data().isValid())
                titles << action->text();
    ASSERT_GE(titles.size(), 2) << titles.join(QLatin1Char(',')).toStdString();
    for (const QString &title : titles) {
        QAction *action = toolbarAction(window, title);
        ASSERT_TRUE(action) << title.toStdString();
        action->trigger();
        QApplication::processEvents();
    }
    QAction *raw = toolbarAction(window, titles.front());
    ASSERT_TRUE(raw);
    raw->trigger();
    QApplication::processEvents();
    readAccessibleTable(controller->records_table());

    // A new column from the Add Column sheet, then undone.
    controller->addColumn(nullptr);
    QApplication::processEvents();
    auto *sheet = controller->findChild<DSCreateDataColumnSheetDelegate *>();
    ASSERT_TRUE(sheet && sheet->sheet());
    QTest::keyClicks(sheet->name_field, "notes");
    QTest::mouseClick(sheet->sheet()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QApplication::processEvents();
    document->undoManager()->endEventGroup();
    EXPECT_EQ(table->sortedColumns().size(), 11u);
    readAccessibleTable(controller->records_table());
    expectAccessibleColumns(controller->records_table(), table);
    document->undoManager()->undo();
    QApplication::processEvents();
    EXPECT_EQ(table->sortedColumns().size(), 10u);
    readAccessibleTable(controller->records_table());
    // The undone column is gone from the tree too, not kept hidden.
    expectAccessibleColumns(controller->records_table(), table);
    QTest::keyClick(controller->records_table(), Qt::Key_End, Qt::ControlModifier);

    document->close();
    document.reset();
    QApplication::processEvents();
    qInstallMessageHandler(previous);
    QAccessible::setActive(false);
    QAccessible::installUpdateHandler(previous_update);
    EXPECT_TRUE(collected().isEmpty()) << collected().size() << " warnings:\n"
                                       << collected().mid(0, 20).join(QLatin1Char('\n')).toStdString();
}
