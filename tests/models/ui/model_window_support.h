// Building a model in the window as a user does, shared by the window test
// and the screenshots.
#pragma once

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QPointF>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DSCensoringPopovers.h"
#include "DSCompoundPredicate.h"
#include "DSCovariateViewController.h"
#include "DSOutcomeVariable.h"
#include "DSPopover.h"
#include "DSRegressionModel.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSModelModule.h"
#include "DSModelViewController.h"
#include "DSPredictModule.h"
#include "DSPredictionViews.h"
#include "DSStatDocument.h"
#include "DSStatsOutlineDelegate.h"
#include "DSSummaryBuildModelControls.h"
#include "DSSummaryModule.h"
#include "DSSummaryViewController.h"
#include "summary_window_support.h"

// "key v1 v2 ..." lines of a file of reference/ (written by its R script).
inline const std::vector<double> &window_reference(const std::string &file, const std::string &key)
{
    static std::map<std::string, std::map<std::string, std::vector<double>>> files;
    auto [entry, fresh] = files.try_emplace(file);
    if (fresh) {
        std::ifstream in(summary_fixture_path(file));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string k, v;
            words >> k;
            while (words >> v) {
                double number = 0;
                std::from_chars(v.data(), v.data() + v.size(), number);
                entry->second[k].push_back(number);
            }
        }
    }
    static const std::vector<double> none;
    auto it = entry->second.find(key);
    return it == entry->second.end() ? none : it->second;
}

// The Model window tests' values (reference/make_model_window_fixtures.R).
inline const std::vector<double> &model_reference(const std::string &key)
{
    return window_reference("model_window_expected.txt", key);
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

// In an open censoring popover (a column's or a Cox model's): censoring on,
// censored when status = 0, applied with its Set Condition button.
template <typename Options>
bool censor_when_status_is_zero(SummaryWindowWorld &world, Options *options)
{
    if (!options || !options->popover() || !options->popover()->isShown())
        return false;
    if (!options->censoring_checkbox->isChecked()) {
        options->censoring_checkbox->click();
        world.settle();
    }
    using Comparison = DSComparisonPredicate;
    options->censoring_predicate_editor->setObjectValue(DSCompoundPredicate::orPredicateWithSubpredicates(
        {Comparison::predicateWithLeftExpression(DSExpression::expressionForConstantValue(std::string("status")),
                                                 DSExpression::expressionForConstantValue(DSPredicateValue(0.0)),
                                                 Comparison::Modifier::Direct, Comparison::OperatorType::EqualTo)}));
    auto *set = options->popover()->template findChild<QPushButton *>(QStringLiteral("censoring_apply_button"));
    if (!set)
        return false;
    QTest::mouseClick(set, Qt::LeftButton);
    world.settle();
    return true;
}

// On the models tests' table (already open): a Cox model of time on x1 and
// x2 built from the Summary, censored when status = 0 and stratified by g,
// both set in the Model view's Cox options popover, as
// coxph(Surv(time, status) ~ x1 + x2 + strata(g)) reads it.
inline bool build_stratified_cox_in_window(SummaryWindowWorld &world)
{
    if (!build_model_in_summary(world, QStringLiteral("time"), {QStringLiteral("x1"), QStringLiteral("x2")},
                                OutcomeTreatment::SurvivalTimes))
        return false;
    auto *module = model_window_module<DSModelModule>(world);
    DSModelViewController *c = module ? module->model_controller() : nullptr;
    if (!c)
        return false;
    QTest::mouseClick(c->cox_model_configure_button, Qt::LeftButton);
    world.settle();
    DSCoxModelOptionsViewController *cox = c->cox_model_controller;
    if (!censor_when_status_is_zero(world, cox))
        return false;
    if (!cox->stratify_by_checkbox->isChecked()) {
        cox->stratify_by_checkbox->click();
        world.settle();
    }
    const int g = cox->stratify_by_button->findText(QStringLiteral("g"));
    if (g < 0)
        return false;
    cox->stratify_by_button->setCurrentIndex(g);
    emit cox->stratify_by_button->activated(g);
    world.settle();
    cox->closePopover();
    world.document->refreshView(nullptr);
    world.settle();
    DSOutcomeVariable *outcome = c->activeModel() ? c->activeModel()->active_outcome : nullptr;
    return outcome && outcome->doStratify() && outcome->apply_right_censoring();
}

// Chooses the item of a pop-up with the title, as a click on it does;
// false when it has none or the item is disabled.
inline bool choose_popup_item(SummaryWindowWorld &world, QComboBox *box, const QString &title)
{
    const int at = box ? box->findText(title) : -1;
    if (at < 0)
        return false;
    if (auto *items = qobject_cast<QStandardItemModel *>(box->model()))
        if (items->item(at) && !items->item(at)->isEnabled())
            return false;
    box->setCurrentIndex(at);
    emit box->activated(at);
    world.settle();
    return true;
}

// What the Predict view's value view draws now: its title and its main
// text (the value, the formula or the interval, by the prediction type).
inline QString predicted_text(DSPredictViewController *p)
{
    (void)p->prediction_value_view->grab();
    return p->prediction_value_view->temp_text;
}

// The two numbers of an interval text "first – last".
inline std::pair<double, double> parse_dash_interval(const QString &text)
{
    const QStringList parts = text.split(QStringLiteral(" \u2013 "));
    if (parts.size() != 2)
        return {NAN, NAN};
    return {parse_cell_number(parts[0]), parse_cell_number(parts[1])};
}

// A predicted survival curve of 2n + 1 points from (0, 1): each step runs
// level to its time, then drops to R's survival at R's event times and stays
// level at a time of censored records only; every event time is met.
inline void expect_survival_steps(const std::vector<QPointF> &points, const std::vector<double> &times,
                                  const std::vector<double> &surv)
{
    ASSERT_FALSE(times.empty());
    ASSERT_EQ(points.size() % 2, 1u);
    EXPECT_EQ(points[0], QPointF(0, 1));
    size_t matched = 0;
    for (size_t k = 1; k + 1 < points.size(); k += 2) {
        const QPointF flat = points[k], drop = points[k + 1];
        EXPECT_EQ(flat.y(), points[k - 1].y()) << k;
        EXPECT_EQ(flat.x(), drop.x()) << k;
        auto at = std::find_if(times.begin(), times.end(), [&](double t) { return std::fabs(t - drop.x()) < 1e-9; });
        if (at == times.end()) {
            EXPECT_NEAR(drop.y(), flat.y(), 1e-12) << "censored at " << drop.x();
            continue;
        }
        EXPECT_NEAR(drop.y(), surv[size_t(at - times.begin())], 1e-6) << "at " << drop.x();
        ++matched;
    }
    EXPECT_EQ(matched, times.size());
}
