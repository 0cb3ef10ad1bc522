#include <gtest/gtest.h>

#include "rawdata_test_support.h"

#include "DSInstallSubsystems.h"
#include "DSServices.h"
#include "DSDefaultStyleSheet.h"
#include "DSLocale.h"
#include "DSRawDataModule.h"
#include "DSStatDocument.h"

#include "DSColumnEntities.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "DSNumericDataColumn.h"
#include "DSTextDataColumn.h"
#include "DSTimeColumn.h"
#include "DSTimeDataColumn.h"
#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

#include <QApplication>

#include <cmath>
#include <cstdlib>

namespace {

std::unique_ptr<DSManagedObjectModel> testModel()
{
    auto model = std::make_unique<DSManagedObjectModel>(9);
    ds_add_format_entities(*model);
    DSTableEntities tables = ds_add_table_entities(*model);
    ds_add_column_entities(*model);
    ds_add_time_column_entities(*model);
    using T = DSAttributeType;
    using R = DSDeleteRule;
    DSEntityDescription *regression = model->addEntity("DSRegressionModel");
    regression->addAttribute("index", T::Integer32, DSValue::integer(0));
    regression->addAttribute("name", T::String);
    regression->addAttribute("needs_regression", T::Boolean, DSValue::boolean(false), true);
    regression->addAttribute("needs_panels_rebuilt", T::Boolean, DSValue::boolean(false), true);
    regression->addRelationship("table", "DSTable", false, "regression_models", R::Nullify);
    regression->addRelationship("predictions", "DSPrediction", true, "model", R::Cascade);
    regression->addRelationship("outcome_variables", "DSOutcomeVariable", true, "model", R::Cascade);
    regression->addRelationship("explanatory_variables", "DSExplanatoryVariable", true, "model", R::Cascade);
    regression->addRelationship("active_outcome", "DSOutcomeVariable", false);
    tables.table->addRelationship("regression_models", "DSRegressionModel", true, "table", R::Cascade);
    DSEntityDescription *outcome = model->addEntity("DSOutcomeVariable");
    outcome->addAttribute("index", T::Integer32, DSValue::integer(0));
    outcome->addRelationship("model", "DSRegressionModel", false, "outcome_variables", R::Nullify);
    DSEntityDescription *explanatory = model->addEntity("DSExplanatoryVariable");
    explanatory->addAttribute("index", T::Integer32, DSValue::integer(0));
    explanatory->addRelationship("model", "DSRegressionModel", false, "explanatory_variables", R::Nullify);
    DSEntityDescription *column_variable = model->addEntity("DSExplanatoryColumnVariable", "DSExplanatoryVariable");
    column_variable->addRelationship("column", "DSColumn", false);
    DSEntityDescription *prediction = model->addEntity("DSPrediction");
    prediction->addAttribute("index", T::Integer32, DSValue::integer(0));
    prediction->addRelationship("model", "DSRegressionModel", false, "predictions", R::Nullify);
    prediction->addRelationship("outcome_variable", "DSOutcomeVariable", false);
    prediction->addRelationship("prediction_assumptions", "DSPredictionAssumption", true, "prediction", R::Cascade);
    DSEntityDescription *assumption = model->addEntity("DSPredictionAssumption");
    assumption->addAttribute("category_value", T::Integer32);
    assumption->addAttribute("numeric_value", T::Double, DSValue::real(NAN));
    assumption->addRelationship("prediction", "DSPrediction", false, "prediction_assumptions", R::Nullify);
    assumption->addRelationship("explanatory_variable", "DSExplanatoryVariable", false);
    DSError error;
    if (!model->finalize(&error)) {
        qWarning("rawdata test model: %s", error.message.c_str());
        return nullptr;
    }
    return model;
}

template <class Column> Column *insert_column(DSTable *table, const char *entity, const std::string &name)
{
    auto *column = table->managedObjectContext()->insertNewObject<Column>(entity);
    column->setDefaultValues();
    column->setName(name);
    table->insertNewColumns({column}, int64_t(table->sortedColumns().size()));
    return column;
}

void set_records(DSTable *table, int64_t n)
{
    if (auto *data = dynamic_cast<DSDataTable *>(table))
        if (data->sortedColumns().size() == 1)
            data->setNum_records(n);
}

} // namespace

void rawdata_test_ensure_application()
{
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvid-rawdata-test";
    static char *argv[] = {name, nullptr};
    qputenv("KORVID_NO_ALERTS", "1");
    new QApplication(argc, argv);
    // Grouping and date patterns of a known locale.
    DSLocale::setCurrentLocaleIdentifier("en_US");
    ds_install_subsystems(DSServices::shared());
    DSStoreServices::shared().currentModel = testModel;
}

std::unique_ptr<DSStatDocument> rawdata_test_new_document()
{
    auto document = std::make_unique<DSStatDocument>();
    DSError error;
    if (!document->initWithType(QString::fromLatin1(DSStatDocument::DocumentType), &error))
        return nullptr;
    document->makeWindowControllers();
    document->windowControllerDidLoadNib();
    document->showWindows();
    return document;
}

DSRawDataModule *rawdata_test_module(DSStatDocument *document)
{
    for (DSStatDocumentModule *module : document->loadedModules())
        if (auto *raw = dynamic_cast<DSRawDataModule *>(module))
            return raw;
    return nullptr;
}

DSColumn *rawdata_test_add_numbers(DSTable *table, const std::string &name, const std::vector<double> &values)
{
    auto *column = insert_column<DSNumericDataColumn>(table, "DSNumericDataColumn", name);
    for (double v : values)
        EXPECT_TRUE(column->appendValue(v));
    column->save();
    set_records(table, int64_t(values.size()));
    return column;
}

DSColumn *rawdata_test_add_texts(DSTable *table, const std::string &name, const std::vector<const char *> &values)
{
    auto *column = insert_column<DSTextDataColumn>(table, "DSTextDataColumn", name);
    for (const char *v : values) {
        if (v)
            column->appendTextValue(v);
        else
            column->appendEmptyValue();
    }
    column->save();
    set_records(table, int64_t(values.size()));
    return column;
}

DSColumn *rawdata_test_add_times(DSTable *table, const std::string &name, const std::vector<double> &values,
                                 double interval)
{
    auto *column = insert_column<DSTimeDataColumn>(table, "DSTimeDataColumn", name);
    for (double v : values) {
        if (std::isnan(v))
            column->appendEmptyValue();
        else
            EXPECT_TRUE(column->appendTimeValue(v, interval));
    }
    column->save();
    set_records(table, int64_t(values.size()));
    return column;
}

DSManagedObject *rawdata_test_add_model(DSTable *table)
{
    DSManagedObjectContext *context = table->managedObjectContext();
    DSManagedObject *model = context->insertNewObject("DSRegressionModel");
    table->insertRegressionModel(model, int64_t(table->regression_models().size()));
    model->setObjectForKey("table", table);
    DSManagedObject *outcome = context->insertNewObject("DSOutcomeVariable");
    outcome->setObjectForKey("model", model);
    return model;
}
