// Undo and redo through a document window, offscreen: a delimited-text
// file is opened as the program opens one named at start, then a cell edit
// in Raw Data, a derived column (Column > Raise to Power > Square Root) and
// a filter (a slot on a column, one row chosen) are each made once and then
// undone and redone a number of times through the Edit menu's items, found
// by their titles. Each step is timed from the item's trigger until the
// event loop and the main queue are idle; the medians and maxima are
// printed, with the values the cells show after each undo and redo so that
// a run can be checked.
//
//   time_undo_window FILE.csv [CYCLES] [MODULE] [STEPS]
//
// STEPS names the changes to make, of "edit", "derived" and "filter"
// (all three when none is named).
//
// MODULE is the View menu's item of the module shown while the steps are
// undone and redone (Raw Data when none is named; each change is made in
// Raw Data). Model and Predict are given a logit of the first column on
// the next three, as the Summary's Build Model makes it; Pivot a pivot by
// the fourth column with the mean of the second.
#include "DSApplicationMenus.h"
#include "DSDocumentController.h"
#include "DSFileMenuDelegate.h"
#include "DSFilterViewController.h"
#include "DSInstallSubsystems.h"
#include "DSRawDataModule.h"
#include "DSRawDataViewController.h"
#include "DSRecordsTableDelegate.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentImport.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSTableMenuDelegate.h"
#include "DSTableState.h"

#include "DSAggregation.h"
#include "DSColumn.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSOutcomeVariable.h"
#include "DSPivot.h"
#include "DSPrediction.h"
#include "DSRegressionModel.h"
#include "store/DSManagedObjectContext.h"
#include "DSLocale.h"
#include "DSTable.h"
#include "DSUndoManager.h"
#include "ds_main_queue.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds of the process so far, every thread's, user and system.
double processor_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// What the event loop does after a user's action, until nothing is left
// waiting: events, the main queue's closures, the changes processed and the
// event's undo group closed.
void settle(DSStatDocument *doc)
{
    for (int round = 0; round < 100; ++round) {
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        const size_t ran = ds_main_queue_drain();
        doc->processPendingChanges();
        if (DSUndoManager *undo = doc->undoManager())
            undo->endEventGroup();
        if (ran == 0)
            break;
    }
}

QMenu *menu(DSStatDocument *doc, const QString &title, QMenu *in = nullptr)
{
    const QList<QAction *> items = in ? in->actions() : doc->document_window()->menuBar()->actions();
    for (QAction *top : items)
        if (top->menu() && QString(top->text()).remove(QLatin1Char('&')) == title) {
            emit top->menu()->aboutToShow();
            return top->menu();
        }
    return nullptr;
}

QAction *item(QMenu *m, const QString &prefix)
{
    for (QAction *each : m ? m->actions() : QList<QAction *>())
        if (each->text().startsWith(prefix))
            return each;
    return nullptr;
}

DSRawDataViewController *records(DSStatDocument *doc)
{
    for (DSStatDocumentModule *module : doc->loadedModules())
        if (auto *raw = dynamic_cast<DSRawDataModule *>(module))
            return raw->raw_data_controller();
    return nullptr;
}

int tableColumnOf(DSRawDataViewController *c, DSColumn *column)
{
    for (int i = 0; i < 4096; ++i)
        if (c->columnForTableColumnIndex(uint64_t(i)) == column)
            return i;
    return -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Steps {
    std::vector<double> undo, redo;
    std::vector<double> undo_cpu, redo_cpu; // processor seconds
};

// Chooses Edit > Undo <name> and Edit > Redo <name> in turn, cycles times,
// checking after each that the state reads as before or after the change.
bool cycle(DSStatDocument *doc, const char *what, int cycles, Steps &steps,
           const std::function<std::string()> &state)
{
    const std::string after = state();
    QAction *first = item(menu(doc, QStringLiteral("Edit")), QStringLiteral("Undo"));
    if (!first || !first->isEnabled()) {
        std::fprintf(stderr, "%s: nothing to undo\n", what);
        return false;
    }
    const std::string name = first->text().toStdString();
    std::string before;
    for (int i = 0; i < cycles; ++i) {
        for (bool redoing : {false, true}) {
            QAction *step = item(menu(doc, QStringLiteral("Edit")), redoing ? QStringLiteral("Redo") : QStringLiteral("Undo"));
            if (!step || !step->isEnabled()) {
                std::fprintf(stderr, "%s: no %s item\n", what, redoing ? "Redo" : "Undo");
                return false;
            }
            const auto start = std::chrono::steady_clock::now();
            const double cpu = processor_seconds();
            step->trigger();
            settle(doc);
            (redoing ? steps.redo : steps.undo).push_back(seconds_since(start));
            (redoing ? steps.redo_cpu : steps.undo_cpu).push_back(processor_seconds() - cpu);
            const std::string now = state();
            if (redoing && now != after) {
                std::fprintf(stderr, "%s: redo shows %s, not %s\n", what, now.c_str(), after.c_str());
                return false;
            }
            if (!redoing) {
                if (i == 0)
                    before = now;
                else if (now != before) {
                    std::fprintf(stderr, "%s: undo shows %s, not %s\n", what, now.c_str(), before.c_str());
                    return false;
                }
            }
        }
    }
    std::printf("%-16s %-32s undo median %8.1f ms  max %8.1f ms   redo median %8.1f ms  max %8.1f ms   "
                "(%s | %s)\n",
                what, name.c_str(), 1e3 * median(steps.undo), 1e3 * *std::max_element(steps.undo.begin(), steps.undo.end()),
                1e3 * median(steps.redo), 1e3 * *std::max_element(steps.redo.begin(), steps.redo.end()),
                before.c_str(), after.c_str());
    // One line for scripts: the step's first word, the two medians in ms,
    // then the medians of their processor time in ms.
    std::printf("result %.*s %.3f %.3f %.3f %.3f\n", int(std::strcspn(what, " ")), what, 1e3 * median(steps.undo),
                1e3 * median(steps.redo), 1e3 * median(steps.undo_cpu), 1e3 * median(steps.redo_cpu));
    return true;
}

// Chooses View > title; false when it is not there or disabled.
bool show(DSStatDocument *doc, const char *title)
{
    QAction *shown = item(menu(doc, QStringLiteral("View")), QString::fromLocal8Bit(title));
    if (!shown || !shown->isEnabled() || shown->text() != QString::fromLocal8Bit(title)) {
        std::fprintf(stderr, "View > %s is not there\n", title);
        return false;
    }
    shown->trigger();
    settle(doc);
    return true;
}

// A logit of the first column on the next three, made as the Summary's
// Build Model makes one.
void buildModel(DSStatDocument *doc, DSTable *table)
{
    DSManagedObjectContext *context = doc->managedObjectContext();
    const std::vector<DSColumn *> columns = table->sortedColumns();
    auto *model = context->insertNewObject<DSRegressionModel>("DSRegressionModel");
    model->setDefaultValues();
    model->setIndex(int64_t(table->regression_models().size()));
    model->setObjectForKey("table", table);
    columns[0]->setTreat_as_categories(true);
    model->active_outcome = model->insertNewOutcomeVariableWithColumn(columns[0]);
    model->active_outcome->setTreat_as_categories(true);
    model->setName(columns[0]->name() + " model");
    for (size_t i = 1; i < 4 && i < columns.size(); ++i) {
        auto *v = model->insertNewExplanatoryVariableWithColumn(columns[i]);
        if (!model->active_explanatory)
            model->active_explanatory = v;
    }
    auto *prediction = context->insertNewObject<DSPrediction>("DSPrediction");
    prediction->setModel(model);
    prediction->setIndex(0);
    prediction->setOutcome_variable(model->active_outcome);
    prediction->setConfidence_level(0.9);
    model->insertPrediction(prediction, 0);
    prediction->createMissingPredictionAssumptions();
    model->setActive_prediction(prediction);
    ds_document_tables::activateModel(doc, model, int64_t(table->regression_models().size()) - 1);
    settle(doc);
}

// A pivot by the fourth column with the mean of the second, made as the
// Pivot view's slot and Add button make them.
bool buildPivot(DSStatDocument *doc, DSTable *table)
{
    DSManagedObjectContext *context = doc->managedObjectContext();
    const std::vector<DSColumn *> columns = table->sortedColumns();
    auto *pivot = dynamic_cast<DSPivot *>(table->active_pivot() ? table->active_pivot() : table->pivotAtIndex(0));
    if (!pivot)
        return false;
    table->setActive_pivot(pivot);
    if (table->pivot_input_count() < 1)
        table->setPivot_input_count(1);
    DSPivotInput *input = pivot->inputAtIndex(0);
    if (!input) {
        input = context->insertNewObject<DSPivotInput>("DSPivotInput");
        input->setIndex(0);
        input->setOwner(pivot);
    }
    input->setColumn(columns[3]);
    input->setIs_enabled(true);
    auto *mean = context->insertNewObject<DSColumnAggregation>("DSColumnAggregation");
    mean->setIs_enabled(true);
    mean->setIndex(int64_t(table->aggregations().size()));
    mean->setTable(table);
    mean->setColumn(columns[1]);
    mean->setTag(0);
    settle(doc);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.csv [CYCLES] [MODULE]\n", argv[0]);
        return 2;
    }
    const int cycles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const char *shown = argc > 3 ? argv[3] : "Raw Data";
    const std::string steps_named = argc > 4 ? argv[4] : "edit derived filter";
    auto taken = [&](const char *step) { return steps_named.find(step) != std::string::npos; };
    qputenv("KORVID_NO_ALERTS", "1");
    int qargc = 1;
    char name[] = "time_undo_window";
    char *qargv[] = {name, nullptr};
    QApplication application(qargc, qargv);
    DSLocale::setCurrentLocaleIdentifier("en_US");
    ds_install_subsystems(DSServices::shared());
    auto app = std::make_unique<DSApplicationMenus>();
    app->initializeControllers();
    DSFileMenuDelegate::Services files;
    files.makeDocument = [&app](bool display, DSError *error) {
        return app->documentController()->openUntitledDocumentAndDisplay(display, error);
    };
    files.closeDocument = [](DSStatDocument *doc) { doc->close(); };
    DSServices::shared().fileMenu = files;

    auto start = std::chrono::steady_clock::now();
    app->documentController()->openFiles({QString::fromLocal8Bit(argv[1])});
    QApplication::processEvents();
    if (!ds_main_queue_run_until(
            [] {
                QApplication::processEvents();
                return ds_document_import::runningImportCount() == 0;
            },
            600)) {
        std::fprintf(stderr, "the import did not end\n");
        return 1;
    }
    if (app->documentController()->documents().isEmpty()) {
        std::fprintf(stderr, "no document\n");
        return 1;
    }
    DSStatDocument *doc = app->documentController()->documents().first();
    doc->document_window()->resize(1300, 820);
    doc->document_window()->show();
    settle(doc);
    DSTable *table = doc->active_table();
    DSRawDataViewController *raw = records(doc);
    if (!table || !raw) {
        std::fprintf(stderr, "no table shown\n");
        return 1;
    }
    const std::vector<DSColumn *> columns = table->sortedColumns();
    if (columns.size() < 4) {
        std::fprintf(stderr, "the file needs four columns or more\n");
        return 1;
    }
    std::printf("opened %s: %lld records, %zu columns, %.2f s\n", argv[1], (long long)table->numberOfRecords(),
                columns.size(), seconds_since(start));
    if (std::strcmp(shown, "Model") == 0 || std::strcmp(shown, "Predict") == 0)
        buildModel(doc, table);
    if (std::strcmp(shown, "Pivot") == 0 && !buildPivot(doc, table)) {
        std::fprintf(stderr, "the table has no pivot\n");
        return 1;
    }
    if (!show(doc, "Raw Data"))
        return 1;
    std::printf("steps undone and redone in %s\n", shown);
    DSColumn *edited = columns.back();
    DSColumn *powered = columns[columns.size() - 2];
    QAbstractItemModel *cells = raw->table_delegate()->model();
    auto cell = [&](DSColumn *column, int row) {
        raw->rebuildRecordsTable();
        const int at = tableColumnOf(raw, column);
        return at < 0 ? std::string("(no column)") : cells->index(row, at).data().toString().toStdString();
    };
    // Each change is made in Raw Data and named in the Edit menu's Undo.
    auto made = [&](const char *what, const char *title) {
        QAction *undo = item(menu(doc, QStringLiteral("Edit")), QStringLiteral("Undo"));
        if (!undo || undo->text() != QString::fromUtf8(title)) {
            std::fprintf(stderr, "%s: the Edit menu reads %s\n", what, undo ? undo->text().toStdString().c_str() : "-");
            return false;
        }
        return show(doc, shown);
    };
    bool ok = true;

    // A cell edit: the second record of the last column.
    if (taken("edit")) {
        ds_table_state::setEdit_data_unlocked(table, true);
        doc->refreshView(nullptr);
        raw->rebuildRecordsTable();
        settle(doc);
        const QString typed = QString::fromStdString(cell(edited, 1)) + QStringLiteral("1");
        if (!cells->setData(cells->index(1, tableColumnOf(raw, edited)), typed, Qt::EditRole)) {
            std::fprintf(stderr, "the cell edit was refused\n");
            return 1;
        }
        settle(doc);
        Steps steps;
        ok = made("cell edit", "Undo Edit Cell") &&
             cycle(doc, "cell edit", cycles, steps, [&] { return cell(edited, 1); }) && ok;
    }

    // A derived column from the Column menu.
    if (ok && taken("derived") && show(doc, "Raw Data")) {
        raw->rebuildRecordsTable();
        raw->selectTableColumns({tableColumnOf(raw, powered)}, false);
        QMenu *power = menu(doc, QStringLiteral("Raise to Power"), menu(doc, QStringLiteral("Column")));
        QAction *root = item(power, QStringLiteral("Square Root"));
        if (!root || !root->isEnabled()) {
            std::fprintf(stderr, "Column > Raise to Power > Square Root is not there\n");
            return 1;
        }
        root->trigger();
        settle(doc);
        Steps steps;
        ok = made("derived column", "Undo New Power Column") &&
             cycle(doc, "derived column", cycles, steps,
                   [&] {
                       std::string s = std::to_string(table->sortedColumns().size()) + " columns";
                       for (DSColumn *each : table->sortedColumns())
                           if (each->input() == powered)
                               s += ", " + each->name() + " = " + cell(each, 1);
                       return s;
                   }) &&
             ok;
    }

    // A filter: a slot on the first column whose list has two rows or more
    // below All values, the first of them chosen.
    if (ok && taken("filter") && show(doc, "Raw Data")) {
        ds_table_state::setShow_filters(table, true);
        doc->refreshView(nullptr);
        settle(doc);
        auto *slot = qobject_cast<DSFilterViewController *>(doc->filterControllerAtIndex(0));
        if (!slot) {
            std::fprintf(stderr, "no filter slot\n");
            return 1;
        }
        bool chosen = false;
        for (DSColumn *column : columns) {
            const int choice = slot->filter_button->findData(qlonglong(column->index()));
            if (choice < 0)
                continue;
            slot->filter_button->setCurrentIndex(choice);
            emit slot->filter_button->activated(choice);
            settle(doc);
            if (slot->filter_table->count() >= 3) {
                chosen = true;
                break;
            }
        }
        if (!chosen) {
            std::fprintf(stderr, "no column gives the filter slot two rows\n");
            return 1;
        }
        slot->filter_table->clearSelection();
        slot->filter_table->item(1)->setSelected(true);
        settle(doc);
        const std::string title = "Undo " + slot->filter_table->item(1)->text().toStdString();
        QAction *undo = item(menu(doc, QStringLiteral("Edit")), QStringLiteral("Undo"));
        std::printf("filter on %s, the Edit menu reads %s\n", slot->filter_table->item(1)->text().toStdString().c_str(),
                    undo ? undo->text().toStdString().c_str() : "-");
        Steps steps;
        ok = show(doc, shown) && cycle(doc, "filter", cycles, steps,
                                       [&] {
                                           raw->rebuildRecordsTable();
                                           raw->refreshView(nullptr);
                                           QLabel *count = raw->number_of_records_label();
                                           return count ? count->text().toStdString() : std::string("-");
                                       }) &&
             ok;
    }

    for (DSStatDocument *each : app->documentController()->documents())
        each->close();
    app->teardownControllers();
    app.reset();
    return ok ? 0 : 1;
}
