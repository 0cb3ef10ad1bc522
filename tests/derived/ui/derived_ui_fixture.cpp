#include "derived_ui_fixture.h"

#include "rawdata_test_support.h"

void DerivedWindow::SetUpTestSuite()
{
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "korvid-derived-ui-test";
        static char *argv[] = {name, nullptr};
        qputenv("KORVID_NO_ALERTS", "1");
        new QApplication(argc, argv);
    }
    DSLocale::setCurrentLocaleIdentifier("en_US");
}

void DerivedWindow::SetUp()
{
    ds_install_subsystems(DSServices::shared());
    app = std::make_unique<DSApplicationMenus>();
    app->initializeControllers();
    DSError error;
    doc = app->documentController()->openUntitledDocumentAndDisplay(true, &error);
    ASSERT_TRUE(doc) << error.message;
    table = doc->active_table();
    ASSERT_TRUE(table);
}

void DerivedWindow::TearDown()
{
    if (!app)
        return;
    for (DSStatDocument *each : app->documentController()->documents())
        each->close();
    app->teardownControllers();
    app.reset();
}

DSColumn *DerivedWindow::addNumbers(const char *name, const std::vector<double> &values)
{
    DSColumn *column = rawdata_test_add_numbers(table, name, values);
    // Added behind the document's back: the records table is rebuilt as
    // after an import.
    if (DSRawDataViewController *c = controller())
        c->rebuildRecordsTable();
    doc->refreshView(nullptr);
    settle();
    return column;
}

DSColumn *DerivedWindow::addTexts(const char *name, const std::vector<const char *> &values)
{
    DSColumn *column = rawdata_test_add_texts(table, name, values);
    // Added behind the document's back: the records table is rebuilt as
    // after an import.
    if (DSRawDataViewController *c = controller())
        c->rebuildRecordsTable();
    doc->refreshView(nullptr);
    settle();
    return column;
}

DSColumn *DerivedWindow::addTimes(const char *name, const std::vector<double> &values, double interval)
{
    DSColumn *column = rawdata_test_add_times(table, name, values, interval);
    // Added behind the document's back: the records table is rebuilt as
    // after an import.
    if (DSRawDataViewController *c = controller())
        c->rebuildRecordsTable();
    doc->refreshView(nullptr);
    settle();
    return column;
}

void DerivedWindow::settle()
{
    QApplication::processEvents();
    doc->processPendingChanges();
    doc->undoManager()->endEventGroup();
}

QMenu *DerivedWindow::menu(const QString &title, QMenu *in)
{
    const QList<QAction *> items = in ? in->actions() : doc->document_window()->menuBar()->actions();
    for (QAction *top : items) {
        if (top->menu() && QString(top->text()).remove(QLatin1Char('&')) == title) {
            emit top->menu()->aboutToShow();
            return top->menu();
        }
    }
    return nullptr;
}

QAction *DerivedWindow::item(QMenu *m, const QString &title)
{
    for (QAction *each : m ? m->actions() : QList<QAction *>())
        if (each->text() == title)
            return each;
    return nullptr;
}

void DerivedWindow::choose(QMenu *m, const QString &title)
{
    QAction *found = item(m, title);
    ASSERT_TRUE(found) << title.toStdString();
    ASSERT_TRUE(found->isEnabled()) << title.toStdString();
    found->trigger();
    settle();
}

DSRawDataViewController *DerivedWindow::controller()
{
    DSRawDataModule *module = rawdata_test_module(doc);
    return module ? module->raw_data_controller() : nullptr;
}

void DerivedWindow::selectColumns(const std::vector<DSColumn *> &columns)
{
    DSRawDataViewController *c = controller();
    ASSERT_TRUE(c);
    c->rebuildRecordsTable();
    QList<int> chosen;
    for (int i = 0; i < 64; ++i)
        for (DSColumn *column : columns)
            if (c->columnForTableColumnIndex(uint64_t(i)) == column)
                chosen << i;
    c->selectTableColumns(chosen, false);
}

DSStatDocumentSheetDelegate *DerivedWindow::shownSheet(const char *key)
{
    DSStatDocumentSheetDelegate *sheet = doc->sheetDelegate(QString::fromLatin1(key));
    EXPECT_TRUE(sheet && sheet->sheet() && sheet->sheet()->isVisible()) << key;
    return sheet && sheet->sheet() && sheet->sheet()->isVisible() ? sheet : nullptr;
}

void DerivedWindow::accept(DSStatDocumentSheetDelegate *sheet)
{
    auto *buttons = sheet->sheet()->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(buttons);
    buttons->button(QDialogButtonBox::Ok)->click();
    QApplication::processEvents();
}

void DerivedWindow::cancel(DSStatDocumentSheetDelegate *sheet)
{
    auto *buttons = sheet->sheet()->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(buttons);
    buttons->button(QDialogButtonBox::Cancel)->click();
    QApplication::processEvents();
}

std::vector<double> DerivedWindow::values(DSColumn *column)
{
    auto *numeric = dynamic_cast<DSNumericColumn *>(column);
    const double *v = nullptr;
    const int64_t n = numeric ? numeric->getValues(&v, 0, INT64_MAX) : 0;
    return std::vector<double>(v, v + std::max<int64_t>(n, 0));
}

std::vector<std::string> DerivedWindow::names()
{
    std::vector<std::string> out;
    for (DSColumn *column : table->sortedColumns())
        out.push_back(column->name());
    return out;
}
