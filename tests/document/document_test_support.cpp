/*
 * Gives the document tests what they run on: one QApplication for the process, a model factory
 * placed in the shared store services, a temporary folder, and helpers that open a document window
 * or answer a modal dialog. ds_test_ensure_application has to run before the window and dialog
 * helpers, because widgets need an application object.
 */
#include "document_test_support.h"

#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSPivotEntities.h"
#include "DSColumnEntities.h"
#include "store/DSManagedObjectModel.h"
#include "DSStatDocument.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdlib>

namespace {

// Made on first use and kept until the program exits, when QTemporaryDir removes the folder and
// what is in it.
QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// The application's entities, and a small regression model entity standing
// in for the models subsystem so tables can own models.
std::unique_ptr<DSManagedObjectModel> testModel()
{
    auto model = std::make_unique<DSManagedObjectModel>(9);
    ds_add_format_entities(*model);
    DSTableEntities tables = ds_add_table_entities(*model);
    ds_add_column_entities(*model);
    ds_add_partition_entities(*model, tables);
    ds_add_filter_entities(*model, tables);
    ds_add_pivot_entities(*model, tables);
    ds_add_link_entities(*model, tables);
    DSEntityDescription *regression = model->addEntity("DSRegressionModel");
    regression->addAttribute("index", DSAttributeType::Integer32, DSValue::integer(0));
    regression->addAttribute("name", DSAttributeType::String);
    regression->addAttribute("needs_regression", DSAttributeType::Boolean, DSValue::boolean(false), true);
    regression->addAttribute("needs_panels_rebuilt", DSAttributeType::Boolean, DSValue::boolean(false), true);
    regression->addRelationship("table", "DSTable", false, "regression_models", DSDeleteRule::Nullify);
    // The two relationships name each other as inverses. Deleting a table deletes its models,
    // while deleting a model only clears the link.
    tables.table->addRelationship("regression_models", "DSRegressionModel", true, "table", DSDeleteRule::Cascade);
    DSError error;
    if (!model->finalize(&error)) {
        qWarning("test model: %s", error.message.c_str());
        return nullptr;
    }
    return model;
}

} // namespace

void ds_test_ensure_application()
{
    if (QApplication::instance())
        return;
    // QApplication keeps references to argc and argv for as long as it lives, so all three are
    // static.
    static int argc = 1;
    static char name[] = "korvid-test";
    static char *argv[] = {name, nullptr};
    qputenv("KORVID_NO_ALERTS", "1");
    new QApplication(argc, argv);
    DSStoreServices::shared().currentModel = testModel;
}

QString ds_test_temp_path(const QString &name)
{
    return QDir(scratch().path()).filePath(name);
}

std::unique_ptr<QTimer> ds_test_when_modal(std::function<void(QWidget *dialog)> action)
{
    auto watch = std::make_unique<QTimer>();
    QTimer *timer = watch.get();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
        if (QWidget *dialog = QApplication::activeModalWidget()) {
            // Stopped before the action runs: an action that spins an event loop of its own would
            // otherwise be entered again 10 ms later.
            timer->stop();
            action(dialog);
        }
    });
    timer->start();
    return watch;
}

std::unique_ptr<DSStatDocument> ds_test_new_document_with_window()
{
    auto document = std::make_unique<DSStatDocument>();
    DSError error;
    // A failed start gives a null pointer, which callers have to test for.
    if (!document->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error))
        return nullptr;
    document->makeWindowControllers();
    document->windowControllerDidLoadNib();
    document->showWindows();
    return document;
}
