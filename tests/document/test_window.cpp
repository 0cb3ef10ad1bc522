// The document window: module creation and switching order, the events
// passed to the modules, change tracking that brings the changed module to
// the front (also after an undo), closing with unsaved changes, masks,
// toolbar and filters pane.
#include "document_test_support.h"

#include "DSEmptyModule.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSTableState.h"

#include "DSColumn.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSDerivedServices.h"
#include "DSNumericDataColumn.h"
#include "DSPartition.h"
#include "DSTableFilter.h"
#include "DSTableFilterSet.h"
#include "DSUndoManager.h"
#include "store/DSManagedObjectContext.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> events;

// An empty module that records every notice it gets.
class RecordingModule : public DSEmptyModule {
public:
    explicit RecordingModule(const Description &d) : DSEmptyModule(d), tag(d.toolbar_identifier) {}
    void note(const std::string &what) { events.push_back(tag + "." + what); }
    void didLoadModules(const QList<DSStatDocumentModule *> &modules) override
    {
        DSEmptyModule::didLoadModules(modules);
        note("didLoadModules" + std::to_string(modules.size()));
    }
    void willDeactivateModule() override { note("willDeactivate"); }
    void willActivateModuleForTable(DSTable *) override { note("willActivate"); }
    void activateModuleForTable(DSTable *table) override
    {
        DSEmptyModule::activateModuleForTable(table);
        note("activate");
    }
    void didActivateModuleForTable(DSTable *) override { note("didActivate"); }
    void didPerformUndoOperation() override { note("didPerformUndo"); }
    void didDeleteColumns() override { note("didDeleteColumns"); }
    void didDeleteColumnAtIndex(int64_t index) override { note("didDeleteColumnAtIndex" + std::to_string(index)); }
    void willRunRegressionsForTable(DSTable *) override { note("willRunRegressions"); }

    std::string tag;
};

std::vector<std::string> only(const std::string &suffix_filter)
{
    std::vector<std::string> kept;
    for (const std::string &e : events)
        if (e.find(suffix_filter) != std::string::npos)
            kept.push_back(e);
    return kept;
}


} // namespace

class DocumentWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ds_test_ensure_application();
        ds_install_derived_services();
    }
    void SetUp() override
    {
        events.clear();
        for (const DSEmptyModule::Description &d : DSEmptyModule::standardDescriptions())
            ASSERT_TRUE(DSServices::shared().registerModule(
                d.toolbar_identifier, [d] { return std::unique_ptr<DSStatDocumentModule>(new RecordingModule(d)); }));
    }
    void TearDown() override
    {
        if (document && !document->isClosed())
            document->close();
        document.reset();
        DSServices::shared().clear();
    }
    void open()
    {
        document = ds_test_new_document_with_window();
        ASSERT_TRUE(document);
        table = document->active_table();
        ASSERT_TRUE(table);
    }
    // A table showing the model side needs a model; without one the
    // refresh turns it back to its table side.
    DSManagedObject *addModel()
    {
        DSManagedObject *model = document->managedObjectContext()->insertNewObject("DSRegressionModel");
        EXPECT_TRUE(model);
        model->setStringForKey("name", "Model 1");
        table->insertRegressionModel(model, 0);
        model->setObjectForKey("table", table);
        document->processPendingChanges();
        return model;
    }
    std::string activeModuleName() const
    {
        DSStatDocumentModule *module = document->active_module();
        return module ? module->name().toStdString() : std::string("none");
    }
    // One user edit: a new column of the table, in its own undo step.
    DSColumn *addColumn(DSTable *to)
    {
        DSUndoManager *undo = document->undoManager();
        undo->beginUndoGrouping();
        auto *column = document->managedObjectContext()->insertNewObject<DSColumn>("DSNumericDataColumn");
        EXPECT_TRUE(column);
        column->setDefaultValues();
        to->insertColumn(column, int64_t(to->sortedColumns().size()));
        column->setTable(to);
        document->processPendingChanges();
        undo->endUndoGrouping();
        return column;
    }

    // The table gets the records and a column v, 0 on the records whose
    // number is divisible by step and 3 elsewhere; slot 0 of its filter set
    // keeps 2 <= v < 5, so it drops those records. Answers the slot's filter.
    DSTableFilter *dropEvery(int64_t step, int64_t records)
    {
        auto *data = dynamic_cast<DSDataTable *>(table);
        EXPECT_TRUE(data);
        data->setNum_records(records);
        auto *v = document->managedObjectContext()->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
        v->setDefaultValues();
        v->setName("v");
        table->insertNewColumns({v}, int64_t(table->sortedColumns().size()));
        for (int64_t i = 0; i < records; ++i)
            EXPECT_TRUE(v->appendValue(i % step == 0 ? 0 : 3));
        v->save();
        auto *partition = dynamic_cast<DSNumericPartition *>(v->filter_partition());
        EXPECT_TRUE(partition);
        partition->setPartition_type(2);
        partition->setCustom_interval_cutoffs(DSValue::array({DSValue::real(2), DSValue::real(5)}));
        if (!table->active_filter_set())
            table->setActive_filter_set(table->filterSetAtIndex(0));
        auto *set = dynamic_cast<DSTableFilterSet *>(table->active_filter_set());
        EXPECT_TRUE(set);
        DSTableFilter *filter = set->replaceTableFilterAtIndex(0, v);
        filter->setCategoryIndexSet(DSValue::indexSetOf({1}));
        return filter;
    }

    std::unique_ptr<DSStatDocument> document;
    DSTable *table = nullptr;
};

TEST_F(DocumentWindow, ModulesAreMadeInOrderAndRawDataIsActivated)
{
    open();
    const QList<DSStatDocumentModule *> modules = document->loadedModules();
    ASSERT_EQ(modules.size(), 5);
    const char *names[] = {"Raw Data", "Pivot", "Summary", "Model", "Predict"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(modules[i]->name().toStdString(), names[i]);
    EXPECT_EQ(only("didLoadModules"),
              (std::vector<std::string>{"raw_data.didLoadModules5", "pivot.didLoadModules5", "summary.didLoadModules5",
                                        "model.didLoadModules5", "predict.didLoadModules5"}));
    EXPECT_EQ(activeModuleName(), "Raw Data");
    EXPECT_EQ(document->indexOfActiveModule(), 0);
    // The Raw Data module was already active for a new table: only its
    // three activation notices.
    EXPECT_EQ(only("ctivate"),
              (std::vector<std::string>{"raw_data.willActivate", "raw_data.activate", "raw_data.didActivate"}));
}

TEST_F(DocumentWindow, SwitchingSendsTheNoticesInOrder)
{
    open();
    addModel();
    events.clear();
    document->showModule(2);
    EXPECT_EQ(activeModuleName(), "Summary");
    EXPECT_EQ(events, (std::vector<std::string>{"raw_data.willDeactivate", "summary.willActivate", "summary.activate",
                                                "summary.didActivate"}));
    events.clear();
    document->showModule(2);
    EXPECT_EQ(events, (std::vector<std::string>{"summary.willActivate", "summary.activate", "summary.didActivate"}));
    events.clear();
    document->showModule(4);
    EXPECT_EQ(activeModuleName(), "Predict");
    EXPECT_EQ(events, (std::vector<std::string>{"summary.willDeactivate", "predict.willActivate", "predict.activate",
                                                "predict.didActivate"}));
    // The toolbar selects the active module's item.
    QToolBar *toolbar = document->currentToolbar();
    ASSERT_TRUE(toolbar);
    for (QAction *item : toolbar->actions())
        if (item->isCheckable()) {
            EXPECT_EQ(item->isChecked(), item->objectName().startsWith(QLatin1String("predict"))) << item->objectName().toStdString();
        }
}

TEST_F(DocumentWindow, ModuleViewIsPlacedInThePaneOnce)
{
    open();
    addModel();
    document->showModule(2);
    document->refreshView(nullptr);
    document->refreshView(nullptr);
    DSStatDocumentModule *summary = document->loadedModules()[2];
    ASSERT_TRUE(summary->main_view());
    EXPECT_EQ(summary->main_view()->parentWidget(), document->stat_pane());
    EXPECT_EQ(document->stat_pane()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).count(summary->main_view()), 1);
    // Switching away takes the view out.
    document->showModule(0);
    EXPECT_EQ(summary->main_view()->parentWidget(), nullptr);
    // Model and Predict share one view, which stays when switching between them.
    document->showModule(3);
    QWidget *model_view = document->loadedModules()[3]->main_view();
    document->showModule(4);
    EXPECT_EQ(document->loadedModules()[4]->main_view(), model_view);
    EXPECT_EQ(model_view->parentWidget(), document->stat_pane());
}

TEST_F(DocumentWindow, EditBringsTheChangedModuleToTheFrontAndSoDoesItsUndo)
{
    open();
    addModel();
    document->showModule(3);
    ASSERT_EQ(activeModuleName(), "Model");
    addColumn(table);
    EXPECT_EQ(activeModuleName(), "Raw Data");
    EXPECT_EQ(table->sortedColumns().size(), 1u);

    document->showModule(3);
    ASSERT_EQ(activeModuleName(), "Model");
    events.clear();
    document->undoManager()->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(table->sortedColumns().size(), 0u);
    EXPECT_EQ(activeModuleName(), "Raw Data");
    EXPECT_EQ(only("didPerformUndo").size(), 5u);
    EXPECT_FALSE(document->is_updating());
}

TEST_F(DocumentWindow, UndoThatRemovesTheActiveTableActivatesTheFirst)
{
    open();
    DSUndoManager *undo = document->undoManager();
    undo->beginUndoGrouping();
    auto *added = document->managedObjectContext()->insertNewObject<DSDataTable>("DSDataTable");
    added->setName("Added");
    document->data_root()->insertTable(added, 1);
    added->setData_root(document->data_root());
    document->processPendingChanges();
    undo->endUndoGrouping();
    document->activateTable(added);
    ASSERT_EQ(document->active_table(), added);
    undo->undo();
    QCoreApplication::processEvents();
    EXPECT_EQ(document->active_table(), table);
    EXPECT_EQ(document->data_root()->sortedTables().size(), 1u);
}

TEST_F(DocumentWindow, ChangesOfAnotherTableMoveNothing)
{
    open();
    auto *other = document->managedObjectContext()->insertNewObject<DSDataTable>("DSDataTable");
    other->setName("Other");
    document->data_root()->insertTable(other, 1);
    other->setData_root(document->data_root());
    document->processPendingChanges();
    addModel();
    document->showModule(3);
    ASSERT_EQ(activeModuleName(), "Model");
    addColumn(other);
    EXPECT_EQ(activeModuleName(), "Model");
}

TEST_F(DocumentWindow, AsksToSaveAnEditedDocumentWhenItsWindowCloses)
{
    struct Case {
        const char *button;
        bool closes;
    };
    for (const Case &c : {Case{"cancel", false}, Case{"dont_save", true}}) {
        open();
        addColumn(table);
        ASSERT_TRUE(document->isDocumentEdited());
        bool asked = false;
        const auto watch = ds_test_when_modal([&](QWidget *dialog) {
            asked = dialog->objectName() == QLatin1String("save_changes_alert");
            if (auto *button = dialog->findChild<QAbstractButton *>(QString::fromLatin1(c.button)))
                button->click();
        });
        document->document_window()->close();
        EXPECT_TRUE(asked) << c.button;
        EXPECT_EQ(document->isClosed(), c.closes) << c.button;
        if (!c.closes) {
            EXPECT_TRUE(document->document_window()->isVisible());
        }
        if (!document->isClosed())
            document->close();
        document.reset();
    }
}

TEST_F(DocumentWindow, SaveAnswerSavesBeforeClosing)
{
    open();
    addColumn(table);
    const QString path = ds_test_temp_path("SavedOnClose.korvid");
    DSServices::shared().chooseSavePath = [](DSStatDocument *) { return ds_test_temp_path("SavedOnClose.korvid"); };
    const auto watch = ds_test_when_modal([](QWidget *dialog) {
        if (auto *button = dialog->findChild<QAbstractButton *>(QStringLiteral("save")))
            button->click();
    });
    document->document_window()->close();
    DSServices::shared().chooseSavePath.reset();
    EXPECT_TRUE(document->isClosed());
    DSStatDocument reopened;
    DSError error;
    ASSERT_TRUE(reopened.readFromURL(path, QString::fromLatin1(DSStatDocument::DocumentType), &error)) << error.message;
    EXPECT_EQ(reopened.data_root()->tableAtIndex(0)->sortedColumns().size(), 1u);
}

TEST_F(DocumentWindow, UneditedDocumentClosesWithoutAsking)
{
    open();
    bool asked = false;
    const auto watch = ds_test_when_modal([&](QWidget *dialog) {
        asked = true;
        dialog->close();
    });
    document->document_window()->close();
    EXPECT_TRUE(document->isClosed());
    QCoreApplication::processEvents();
    EXPECT_FALSE(asked);
}

TEST_F(DocumentWindow, RowMaskComesFromTheFiltersAndIsCachedUntilRefresh)
{
    open();
    DSTableFilter *filter = dropEvery(3, 10);
    // Not filtering: no mask.
    const uint8_t *mask = nullptr;
    EXPECT_EQ(document->getMask(&mask), 0u);
    EXPECT_EQ(mask, nullptr);

    ds_table_state::setShow_filters(table, true);
    document->refreshViewNoTable(nullptr);
    ASSERT_EQ(document->getMask(&mask), 2u);
    // Records 0, 3, 6, 9 dropped; bits 10 to 15 clear.
    EXPECT_EQ(mask[0], 0xB6);
    EXPECT_EQ(mask[1], 0x01);

    // Until the next refresh the cached mask is returned. The filter now
    // keeps v >= 5, which no record has.
    filter->setCategoryIndexSet(DSValue::indexSetOf({0}));
    const uint8_t *again = nullptr;
    document->getMask(&again);
    EXPECT_EQ(again[0], 0xB6);

    // The mask without the filter of a given button is made afresh.
    EXPECT_EQ(document->getMask(&again, nullptr, ds_filter_everything), 2u);
    EXPECT_EQ(again[0], 0x00);
    document->refreshViewNoTable(nullptr);
    document->getMask(&mask);
    EXPECT_EQ(mask[0], 0x00);
}

TEST_F(DocumentWindow, WithoutAModelTheModelSideFallsBackToTheTable)
{
    open();
    document->showModule(3);
    EXPECT_EQ(activeModuleName(), "Raw Data");
    DSManagedObject *model = addModel();
    document->showModule(3);
    EXPECT_EQ(activeModuleName(), "Model");
    EXPECT_EQ(table->active_model(), model);
    // The model's row is selected in the sidebar.
    EXPECT_EQ(document->tables_table()->selectedObjects(), QList<DSManagedObject *>{model});
    EXPECT_EQ(document->currentToolbar(), document->summary_toolbar());
}

TEST_F(DocumentWindow, ActivatingAModuleThatEditsDataMarksEveryModel)
{
    open();
    DSManagedObject *model = addModel();
    document->showModule(3);
    model->setBoolForKey("needs_regression", false);
    document->showModule(4);
    EXPECT_FALSE(model->boolForKey("needs_regression"));
    document->showModule(1);
    EXPECT_TRUE(model->boolForKey("needs_regression"));
    EXPECT_TRUE(model->boolForKey("needs_panels_rebuilt"));
}

TEST_F(DocumentWindow, ToolbarFollowsTheActiveTable)
{
    // The import item acts through the import subsystem's command; web and
    // database imports are not built, so their items stay disabled.
    int imports = 0;
    DSServices::shared().importFile = [&imports](DSStatDocument *) { ++imports; };
    open();
    QToolBar *toolbar = document->currentToolbar();
    ASSERT_EQ(toolbar, document->summary_toolbar_no_model());
    for (QAction *item : toolbar->actions()) {
        const QString id = item->objectName();
        if (id.startsWith(QLatin1String("space")))
            continue;
        // Without a regression model the model side has nothing to show.
        if (id.startsWith(QLatin1String("reload")) || id.startsWith(QLatin1String("import_url")) ||
            id.startsWith(QLatin1String("import_db")) || id == QLatin1String("model2"))
            EXPECT_FALSE(item->isEnabled()) << id.toStdString();
        else
            EXPECT_TRUE(item->isEnabled()) << id.toStdString();
        if (id == QLatin1String("model2")) {
            EXPECT_TRUE(item->toolTip().startsWith(QStringLiteral("To build a model"))) << item->toolTip().toStdString();
        }
        if (id == QLatin1String("reload2")) {
            EXPECT_TRUE(item->toolTip().endsWith(QStringLiteral("\n(file or database server)")));
        }
    }
    // Without a table, only the import items are enabled.
    document->setActive_table(nullptr);
    document->refreshView(nullptr);
    EXPECT_FALSE(document->document_window()->findChild<QWidget *>(QStringLiteral("stat_view"))->isVisible());
    EXPECT_TRUE(document->document_window()->findChild<QWidget *>(QStringLiteral("import_data_message"))->isVisible());
    for (QAction *item : document->currentToolbar()->actions()) {
        const QString id = item->objectName();
        if (id.startsWith(QLatin1String("space")))
            continue;
        EXPECT_EQ(item->isEnabled(), id.startsWith(QLatin1String("import_file"))) << id.toStdString();
        if (id.startsWith(QLatin1String("import_file")))
            item->trigger();
    }
    EXPECT_EQ(imports, 1);
    DSServices::shared().importFile = nullptr;
}

TEST_F(DocumentWindow, PinnedHiddenFiltersShowTheirCountOnTheToolbar)
{
    open();
    dropEvery(2, 4);
    table->setPin_table_filters(true);
    document->rebuildToolbar();
    QAction *filters = document->currentToolbar()->findChild<QAction *>(QStringLiteral("filters2"));
    ASSERT_TRUE(filters);
    EXPECT_EQ(filters->property("ds_image_name").toString(), QStringLiteral("filter-badge-1-32px"));
    table->setPin_table_filters(false);
    document->rebuildToolbar();
    EXPECT_EQ(filters->property("ds_image_name").toString(), QStringLiteral("7-32px"));
}

TEST_F(DocumentWindow, FiltersPaneOpensAndClosesWithTheTable)
{
    open();
    EXPECT_TRUE(document->isFiltersPaneCollapsed());
    EXPECT_EQ(document->numberOfFilters(), document->active_table()->active_filter_set()
                                                ? document->active_table()->active_filter_set()->int64ForKey("filter_count")
                                                : 3);
    document->showHideFilters(nullptr);
    EXPECT_FALSE(document->isFiltersPaneCollapsed());
    EXPECT_TRUE(ds_table_state::show_filters(table));
    events.clear();
    document->showHideFilters(nullptr);
    EXPECT_TRUE(document->isFiltersPaneCollapsed());
    EXPECT_FALSE(ds_table_state::show_filters(table));
    EXPECT_EQ(document->lastFiltersPaneHeight() > 0, true);
}

TEST_F(DocumentWindow, ColumnEventsReachEveryModuleInOrder)
{
    open();
    events.clear();
    document->didDeleteColumnAtIndex(2);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "raw_data.didDeleteColumnAtIndex2", "pivot.didDeleteColumnAtIndex2",
                          "summary.didDeleteColumnAtIndex2", "model.didDeleteColumnAtIndex2",
                          "predict.didDeleteColumnAtIndex2", "raw_data.didDeleteColumns", "pivot.didDeleteColumns",
                          "summary.didDeleteColumns", "model.didDeleteColumns", "predict.didDeleteColumns"}));
}

TEST(Services, ModulesRegisterByIdentifierInModuleOrder)
{
    ds_test_ensure_application();
    DSServices services;
    const DSEmptyModule::Description &pivot = DSEmptyModule::standardDescriptions()[1];
    auto recording = [pivot] { return std::unique_ptr<DSStatDocumentModule>(new RecordingModule(pivot)); };
    EXPECT_FALSE(services.registerModule("charts", recording)) << "not a module identifier";
    EXPECT_FALSE(services.registerModule("pivot", nullptr));
    EXPECT_FALSE(services.hasModule("pivot"));
    EXPECT_TRUE(services.registerModule("pivot", recording));

    const std::vector<DSServices::ModuleFactory> factories = services.moduleFactories();
    ASSERT_EQ(factories.size(), DSServices::moduleIdentifiers().size());
    const char *names[] = {"Raw Data", "Pivot", "Summary", "Model", "Predict"};
    for (size_t i = 0; i < factories.size(); ++i) {
        std::unique_ptr<DSStatDocumentModule> module = factories[i]();
        ASSERT_TRUE(module);
        EXPECT_EQ(module->name().toStdString(), names[i]);
        EXPECT_EQ(dynamic_cast<RecordingModule *>(module.get()) != nullptr, i == 1) << names[i];
    }
    services.clear();
    EXPECT_FALSE(services.hasModule("pivot"));
    EXPECT_EQ(dynamic_cast<RecordingModule *>(services.moduleFactories()[1]().get()), nullptr);
}
