// Building a model in the window as a user does, shared by the window test
// and the screenshots.
#pragma once

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QTest>

#include <charconv>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DSCovariateViewController.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSModelModule.h"
#include "DSModelViewController.h"
#include "DSPredictModule.h"
#include "DSStatDocument.h"
#include "DSStatsOutlineDelegate.h"
#include "DSSummaryBuildModelControls.h"
#include "DSSummaryModule.h"
#include "DSSummaryViewController.h"
#include "summary_window_support.h"

// "key v1 v2 ..." lines of reference/model_window_expected.txt (written by
// reference/make_model_window_fixtures.R).
inline const std::vector<double> &model_reference(const std::string &key)
{
    static std::map<std::string, std::vector<double>> values = [] {
        std::map<std::string, std::vector<double>> out;
        std::ifstream in(summary_fixture_path("model_window_expected.txt"));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string k, v;
            words >> k;
            while (words >> v) {
                double number = 0;
                std::from_chars(v.data(), v.data() + v.size(), number);
                out[k].push_back(number);
            }
        }
        return out;
    }();
    static const std::vector<double> none;
    auto it = values.find(key);
    return it == values.end() ? none : it->second;
}

template <typename Module>
Module *model_window_module(SummaryWindowWorld &world)
{
    for (DSStatDocumentModule *module : world.document->loadedModules())
        if (auto *m = dynamic_cast<Module *>(module))
            return m;
    return nullptr;
}

enum class OutcomeTreatment { AsIs, Categories, SurvivalTimes };

// In the Summary: the outcome column is clicked in the statistics table
// (and treated as categories or survival times when asked), the padlock opened, each covariate
// checked in the covariates list, and Build Model clicked. True when the
// Model module then shows. prepare, when given, acts on the Summary after
// the outcome is chosen and treated; false stops the build.
inline bool build_model_in_summary(SummaryWindowWorld &world, const QString &outcome, const QStringList &covariates,
                                   OutcomeTreatment treatment,
                                   const std::function<bool(DSSummaryViewController *)> &prepare = {})
{
    if (!world.choose(world.menu(QStringLiteral("View")), QStringLiteral("Summary")))
        return false;
    DSSummaryViewController *c = world.summary()->summary_controller();
    const int row = row_of(c->stats_table, outcome, 0);
    if (row < 0)
        return false;
    click_cell(c->stats_table, row, 0);
    world.settle();
    if (treatment == OutcomeTreatment::Categories && c->treat_as_categories_button->checkState() != Qt::Checked) {
        c->treat_as_categories_button->click();
        world.settle();
    }
    if (treatment == OutcomeTreatment::SurvivalTimes &&
        c->treat_as_survival_times_button->checkState() != Qt::Checked) {
        c->treat_as_survival_times_button->click();
        world.settle();
    }
    if (prepare && !prepare(c))
        return false;
    QTest::mouseClick(c->build_model_controls->build_model_lock_button, Qt::LeftButton);
    world.settle();
    QTreeView *list = c->covariate_controller->covariates_table;
    QAbstractItemModel *items = list->model();
    for (const QString &name : covariates) {
        const int r = row_of(list, name, 1);
        if (r < 0)
            return false;
        // The check box of the row, as a click on it sets it.
        items->setData(items->index(r, 0), Qt::Checked, Qt::CheckStateRole);
        world.settle();
    }
    if (!c->build_model_controls->build_model_button->isEnabled())
        return false;
    QTest::mouseClick(c->build_model_controls->build_model_button, Qt::LeftButton);
    world.settle();
    return dynamic_cast<DSModelModule *>(world.document->active_module()) != nullptr;
}
