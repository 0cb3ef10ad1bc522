#include "DSModelMenus.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSIndicatorColumn.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSExplanatoryInteractionVariable.h"
#include "DSDocumentServices.h"
#include "DSModelModule.h"
#include "DSModelViewController.h"
#include "DSNibRegistry.h"
#include "DSNumericColumn.h"
#include "DSOutcomeVariable.h"
#include "DSRegressionEstimate.h"
#include "DSRegressionModel.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"
#include "DSTable.h"
#include "DSTableMenuDelegate.h"
#include "DSTableOutlineView.h"
#include "DSTableState.h"
#include "DSTimeColumn.h"
#include "DSUserDefaults.h"
#include "store/DSManagedObjectContext.h"

namespace {

DSRegressionModel *active_model_of(const DSStatDocumentMenuDelegate *d)
{
    DSStatDocument *doc = d->document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    return table ? dynamic_cast<DSRegressionModel *>(table->active_model()) : nullptr;
}

struct MenuColumn {
    const char *title;
    const char *identifier;
    int64_t mask; // -1: a separator; -2: a command
};
const MenuColumn kOutcomeMenu[] = {
    {"Name", "variable", 1},
    {"Model", "model", 2},
    {"Count", "observations", 4},
    {"", "", -1},
    {"R\u00b2", "unadjusted-r-squared", 16},
    {"Adjusted R\u00b2", "adjusted-r-squared", 32},
    {"Log-Likelihood", "log-likelihood", 64},
    {"", "", -1},
    {"Running Time", "running-time", 128},
    {"Formatting...", "formatting", -2},
    {"Make Settings Default", "save", -2},
};
const MenuColumn kExplanatoryMenu[] = {
    {"Name", "variable", 1},
    {"Coefficient", "coefficient", 2},
    {"Standard Error", "std-error", 4},
    {"Visualization", "preview", 8},
    {"", "", -1},
    {"No Confidence Interval", "confidence-interval-0", 0},
    {"90% Confidence Interval", "confidence-interval-90", 256},
    {"95% Confidence Interval", "confidence-interval-95", 512},
    {"99% Confidence Interval", "confidence-interval-99", 1024},
    {"", "", -1},
    {"Z-score (\u03b2/SE)", "z-score", 16},
    {"P-value", "p-value", 32},
    {"Significance", "significance", 64},
    {"", "", -1},
    {"Formatting...", "formatting", -2},
    {"Make Settings Default", "save", -2},
};
constexpr int64_t kIntervalBits = 0x700;

template <size_t N>
int64_t mask_of(const MenuColumn (&columns)[N], const QString &identifier)
{
    for (const MenuColumn &c : columns)
        if (identifier == QLatin1String(c.identifier))
            return c.mask;
    return -1;
}

void insert_columns(DSRegressionModel *model, const std::vector<DSColumn *> &columns)
{
    DSTable *table = model ? model->table() : nullptr;
    if (table && !columns.empty())
        table->insertNewColumns(columns, int64_t(table->sortedColumns().size()));
}

// New columns make the sidebar select their table, which would switch the
// window to the table side: the model stays in view.
void keep_model_in_view(DSStatDocument *doc, DSRegressionModel *model)
{
    DSTable *table = model ? model->table() : nullptr;
    if (!doc || !table)
        return;
    const uint64_t flags = ds_table_state::viewFlags(table);
    doc->session().processPendingChanges();
    QMetaObject::invokeMethod(doc->document_window(), [doc, table, model, flags] {
        if (doc->session().activeTable() != table || table->active_model() != model)
            return;
        if (ds_table_state::viewFlags(table) != flags) {
            ds_table_state::setViewFlags(table, flags);
            doc->refreshView(nullptr);
        }
    }, Qt::QueuedConnection);
}

} // namespace

DSModelViewController *DSModelMenuDelegate::model_controller() const
{
    return model_module ? model_module->model_controller() : nullptr;
}

void DSModelMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    DSRegressionModel *model = active_model_of(this);
    const bool base = table && ds_table_state::showModel(table);
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        bool on = base && ds_menu_item_tag(item) != -1;
        if (item->menu() == outcome_variable_menu)
            on = on && model && model->active_outcome;
        else if (item->menu() == explanatory_variable_menu)
            on = on && model && model->active_explanatory;
        else if (ds_menu_item_action(item).isEmpty())
            on = on && item->menu();
        else
            on = on && model;
        item->setEnabled(on);
    }
}

void DSModelMenuDelegate::deleteModel()
{
    DSStatDocument *doc = document();
    DSRegressionModel *model = active_model_of(this);
    auto *sidebar = doc ? qobject_cast<DSTableOutlineView *>(doc->tables_table()) : nullptr;
    if (!model || !sidebar)
        return;
    sidebar->outlineDelegate()->setDocument(doc);
    sidebar->outlineDelegate()->deleteItem(model);
}

void DSModelMenuDelegate::duplicateModel()
{
    DSStatDocument *doc = document();
    DSRegressionModel *model = active_model_of(this);
    DSTable *table = model ? model->table() : nullptr;
    if (!table)
        return;
    DSManagedObject *copy = table->duplicateManagedObject(model);
    if (!copy)
        return;
    copy->setObjectForKey("table", table);
    ds_document_tables::activateModel(doc, copy, model->index() + 1);
    doc->session().processPendingChanges();
    doc->refreshView(nullptr);
}

void DSModelMenuDelegate::copyResidualsToTable()
{
    DSStatDocument *doc = document();
    DSRegressionModel *model = active_model_of(this);
    DSModelViewController *c = model_controller();
    if (model && c) {
        (void)c->runFitIfNeeded(model);
        const uint8_t *mask = nullptr;
        const uint64_t length = doc->session().mask(&mask);
        std::vector<DSColumn *> all;
        for (DSOutcomeVariable *o : model->sortedOutcomeVariables()) {
            DSError error;
            std::vector<DSColumn *> made = o->insertColumnsFromResidualsForMask(mask, int64_t(length), &error);
            if (made.empty() && !error.message.empty())
                doc->presentError(error);
            all.insert(all.end(), made.begin(), made.end());
        }
        insert_columns(model, all);
    }
    if (doc)
        keep_model_in_view(doc, model);
}

void DSModelMenuDelegate::copyPredictedValuesToTable()
{
    DSStatDocument *doc = document();
    DSRegressionModel *model = active_model_of(this);
    DSModelViewController *c = model_controller();
    QList<DSColumn *> created;
    if (model && c) {
        (void)c->runFitIfNeeded(model);
        std::vector<DSColumn *> all;
        for (DSOutcomeVariable *o : model->sortedOutcomeVariables()) {
            DSError error;
            std::vector<DSColumn *> made = o->insertColumnsFromPredictedValuesForMask(nullptr, 0, &error);
            if (made.empty() && !error.message.empty())
                doc->presentError(error);
            all.insert(all.end(), made.begin(), made.end());
        }
        insert_columns(model, all);
        for (DSColumn *column : all)
            created << column;
    }
    if (doc) {
        keep_model_in_view(doc, model);
        if (!created.isEmpty())
            doc->session().didCreateColumns(std::vector<DSColumn *>(created.begin(), created.end()));
    }
}

// ---- Column menus

int64_t DSModelColumnMenuDelegate::columnDisplayMask() const
{
    DSRegressionModel *model = active_model_of(this);
    if (!model)
        return 0;
    return model->int64ForKey(outcomes_ ? "outcome_table_column_mask" : "explanatory_table_column_mask");
}

void DSModelColumnMenuDelegate::setColumnDisplayMask(int64_t mask)
{
    DSRegressionModel *model = active_model_of(this);
    if (!model)
        return;
    model->setInt64ForKey(outcomes_ ? "outcome_table_column_mask" : "explanatory_table_column_mask", mask);
    if (model_module && model_module->model_controller())
        model_module->model_controller()->refreshView(nullptr);
}

int64_t DSModelColumnMenuDelegate::maskAfterChoosing(const QString &identifier, int64_t mask) const
{
    const int64_t bit = outcomes_ ? mask_of(kOutcomeMenu, identifier) : mask_of(kExplanatoryMenu, identifier);
    if (bit < 0)
        return mask;
    if (!outcomes_ && identifier.startsWith(QLatin1String("confidence-interval")))
        return (mask & ~kIntervalBits) | bit;
    return (mask & bit) ? mask & ~bit : mask | bit;
}

void DSModelColumnMenuDelegate::saveToDefaults()
{
    const char *key = outcomes_ ? "outcome_table_column_mask" : "explanatory_table_column_mask";
    (void)DSUserDefaults::standardUserDefaults().setInteger(columnDisplayMask(), key);
}

void DSModelColumnMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    menu->clear();
    const int64_t current = columnDisplayMask();
    DSRegressionModel *model = active_model_of(this);
    DSOutcomeVariable *o = model ? model->active_outcome : nullptr;
    auto add = [&](const MenuColumn &c) {
        if (c.mask == -1) {
            menu->addSeparator();
            return;
        }
        QString title = QString::fromUtf8(c.title);
        const QString identifier = QString::fromLatin1(c.identifier);
        if (!outcomes_ && identifier == QLatin1String("z-score") && o && !o->ZScoreHeaderName().empty())
            title = QStringLiteral("%1 (\u03b2/SE)").arg(QString::fromStdString(o->ZScoreHeaderName()));
        if (!outcomes_ && identifier == QLatin1String("coefficient") && o && !o->coefficientHeaderName().empty())
            title = QString::fromStdString(o->coefficientHeaderName());
        if (c.mask == -2) {
            if (identifier == QLatin1String("save"))
                addItem(menu, title, "saveToDefaults:", [this] { saveToDefaults(); });
            else
                addItem(menu, title, "showFormattingOptions:", [] {
                    if (DSApplicationServices *app = DSApplicationServices::shared())
                        app->showPreferences();
                })->setEnabled(DSApplicationServices::shared() && DSApplicationServices::shared()->hasPreferencesWindow());
            return;
        }
        QAction *item = addItem(menu, title, "setColumnVisibility:", [this, identifier] {
            setColumnDisplayMask(maskAfterChoosing(identifier, columnDisplayMask()));
        });
        item->setData(identifier);
        item->setCheckable(true);
        item->setChecked(c.mask == 0 ? (current & kIntervalBits) == 0 : (current & c.mask) != 0);
        item->setEnabled(model != nullptr);
    };
    if (outcomes_)
        for (const MenuColumn &c : kOutcomeMenu)
            add(c);
    else
        for (const MenuColumn &c : kExplanatoryMenu)
            add(c);
}

// ---- The explanatory list's context menu and its submenus

namespace {

class DSModelExplanatoryVariableMenuDelegate : public DSStatDocumentMenuDelegate {
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSModelModule *model_module = nullptr;
    QAction *treat = nullptr, *remove = nullptr;
    QMenu *omitted = nullptr, *higher = nullptr, *interaction = nullptr;

    QList<DSExplanatoryVariable *> selected() const
    {
        DSModelViewController *c = model_module ? model_module->model_controller() : nullptr;
        return c ? c->selectedExplanatoryVariables() : QList<DSExplanatoryVariable *>();
    }

    void menuNeedsUpdate(QMenu *) override
    {
        const QList<DSExplanatoryVariable *> s = selected();
        const int64_t n = s.size();
        bool enable_treat = n > 0, enable_omitted = n == 1, enable_higher = n == 1, enable_interaction = n == 1;
        int categorical = 0;
        for (DSExplanatoryVariable *v : s) {
            if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v)) {
                if (cv->treat_as_categories()) {
                    enable_higher = false;
                    ++categorical;
                } else {
                    enable_omitted = false;
                }
                if (!dynamic_cast<DSNumericColumn *>(cv->column()))
                    enable_treat = false;
                if (!dynamic_cast<DSNumericColumn *>(cv->column()) && !dynamic_cast<DSTimeColumn *>(cv->column()))
                    enable_higher = false;
            } else {
                enable_higher = enable_treat = enable_omitted = enable_interaction = false;
            }
        }
        treat->setEnabled(enable_treat);
        treat->setCheckable(true);
        treat->setChecked(n > 0 && categorical == n);
        treat->setText(categorical > 0 && categorical < n ? QStringLiteral("Treat As Categories (mixed)")
                                                          : QStringLiteral("Treat As Categories"));
        remove->setEnabled(n > 0);
        omitted->menuAction()->setEnabled(enable_omitted);
        higher->menuAction()->setEnabled(enable_higher);
        interaction->menuAction()->setEnabled(enable_interaction);
    }

    void toggleTreatAsCategories()
    {
        DSStatDocument *doc = document();
        const QList<DSExplanatoryVariable *> s = selected();
        int categorical = 0;
        for (DSExplanatoryVariable *v : s)
            if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v); cv && cv->treat_as_categories())
                ++categorical;
        const bool on = categorical == s.size() && !s.isEmpty();
        for (DSExplanatoryVariable *v : s)
            if (auto *cv = dynamic_cast<DSExplanatoryColumnVariable *>(v))
                cv->setTreat_as_categories(!on);
        for (DSExplanatoryVariable *v : s)
            v->forceSetUpEstimates();
        if (doc)
            doc->activeModelDidModifyVariableList(nullptr);
    }

    void removeFromModel()
    {
        if (DSModelViewController *c = model_module ? model_module->model_controller() : nullptr)
            c->removeSelectedExplanatoryVariables();
    }
};

class DSModelSubmenuDelegate : public DSStatDocumentMenuDelegate {
public:
    enum Kind { Omitted, Higher, Interaction };
    DSModelSubmenuDelegate(Kind kind, QObject *parent) : DSStatDocumentMenuDelegate(parent), kind_(kind) {}
    DSModelModule *model_module = nullptr;

    void menuNeedsUpdate(QMenu *menu) override
    {
        menu->clear();
        DSModelViewController *c = model_module ? model_module->model_controller() : nullptr;
        const QList<DSExplanatoryVariable *> s = c ? c->selectedExplanatoryVariables() : QList<DSExplanatoryVariable *>();
        auto *v = s.size() == 1 ? dynamic_cast<DSExplanatoryColumnVariable *>(s.front()) : nullptr;
        if (!v)
            return;
        if (kind_ == Omitted) {
            if (!v->hasCategories())
                return;
            for (int64_t i = 0; i < v->number_of_estimates(); ++i) {
                DSRegressionEstimate *e = v->estimateAtIndex(i);
                if (!e)
                    continue;
                const QString title = QString::fromStdString(e->longValue().value_or(""));
                if (e->is_omitted_due_to_lack_of_data) {
                    QAction *item = menu->addAction(title);
                    item->setObjectName(QStringLiteral("setOmittedCategory:"));
                    ds_set_menu_item_tag(item, -1);
                    item->setEnabled(false);
                    continue;
                }
                const int64_t tag = e->index.value_or(i);
                QAction *item = addItem(menu, title, "setOmittedCategory:", [this, v, tag] {
                    v->setOmitted_category(tag);
                    if (document())
                        document()->activeModelNeedsRegression(nullptr);
                });
                ds_set_menu_item_tag(item, tag);
                item->setCheckable(true);
                item->setChecked(tag == v->omitted_category());
            }
        } else if (kind_ == Higher) {
            const QString name = QString::fromStdString(v->name());
            const std::pair<int, QString> items[] = {
                {0, QStringLiteral("None (Linear)")},
                {-1, QString()},
                {1, QStringLiteral("(%1)\u00b2  (Quadratic)").arg(name)},
                {2, QStringLiteral("(%1)\u00b2 + (%1)\u00b3  (Cubic)").arg(name)},
                {3, QStringLiteral("(%1)\u00b2 + (%1)\u00b3 + (%1)\u2074  (Quartic)").arg(name)},
                {4, QStringLiteral("(%1)\u00b2 + ... + (%1)\u2075  (Quintic)").arg(name)},
            };
            for (const auto &[tag, title] : items) {
                if (tag == -1) {
                    menu->addSeparator();
                    continue;
                }
                const int terms = tag; // clang 14 cannot capture a structured binding
                QAction *item = addItem(menu, title, "setHigherOrderTerms:", [this, v, terms] {
                    v->setHigher_order_terms(terms);
                    if (document())
                        document()->activeModelNeedsUnload(nullptr);
                });
                ds_set_menu_item_tag(item, tag);
                item->setCheckable(true);
                item->setChecked(tag == v->higher_order_terms());
            }
        } else {
            DSRegressionModel *model = v->model();
            for (DSExplanatoryVariable *w : model->sortedExplanatoryVariables()) {
                auto *cw = dynamic_cast<DSExplanatoryColumnVariable *>(w);
                if (!cw || cw == v)
                    continue;
                QAction *item = addItem(menu, QString::fromStdString(cw->name()), "createInteractionTerm:",
                                        [this, v, cw, model] {
                                            DSExplanatoryInteractionVariable *made =
                                                model->insertNewInteractionVariableWithInputs(v, cw);
                                            if (made) {
                                                model->insertExplanatoryVariable(made, v->index() + 1);
                                                model->active_explanatory = made;
                                            }
                                            if (document()) {
                                                document()->activeModelDidModifyVariableList(nullptr);
                                                document()->refreshView(nullptr);
                                            }
                                        });
                ds_set_menu_item_tag(item, cw->index());
            }
        }
    }

private:
    Kind kind_;
};

// The dash a menu item shows in the mixed state.
QIcon ds_mixed_state_icon()
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QApplication::palette().color(QPalette::Text), 2));
    painter.drawLine(QPointF(4, 8), QPointF(12, 8));
    return QIcon(pixmap);
}

class DSModelOutcomeVariableMenuDelegate : public DSStatDocumentMenuDelegate {
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    DSModelModule *model_module = nullptr;
    QAction *remove = nullptr, *duplicate_item = nullptr, *treat = nullptr;
    QMenu *base = nullptr;

    QList<DSOutcomeVariable *> selected() const
    {
        DSModelViewController *c = model_module ? model_module->model_controller() : nullptr;
        return c ? c->selectedOutcomeVariables() : QList<DSOutcomeVariable *>();
    }

    void menuNeedsUpdate(QMenu *) override
    {
        const QList<DSOutcomeVariable *> s = selected();
        bool indicator = false;
        int categorical = 0;
        for (DSOutcomeVariable *o : s) {
            indicator = indicator || dynamic_cast<DSIndicatorColumn *>(o->column());
            categorical += o->treat_as_categories() ? 1 : 0;
        }
        remove->setEnabled(!s.isEmpty());
        duplicate_item->setEnabled(!s.isEmpty());
        treat->setEnabled(!s.isEmpty() && !indicator);
        // On when every selected outcome is categorical, mixed (a dash, not
        // checkable) when some are, off when none is.
        const bool mixed = categorical > 0 && categorical < s.size();
        treat->setCheckable(!mixed);
        treat->setChecked(!s.isEmpty() && categorical == s.size());
        treat->setIcon(mixed ? ds_mixed_state_icon() : QIcon());
        treat->setProperty("mixed_state", mixed);
        const bool enable_base = s.size() == 1 && s.front()->treat_as_categories() && s.front()->category_model() == 300;
        base->menuAction()->setEnabled(enable_base);
        base->clear();
        if (enable_base) {
            DSOutcomeVariable *o = s.front();
            for (int64_t i = 0; i < o->category_count; ++i) {
                DSColumnCategory *cat = o->categoryAtIndex(i);
                if (!cat)
                    continue;
                const int64_t tag = int64_t(o->category_lookup()[i]);
                QAction *item = addItem(base, QString::fromStdString(cat->formattedValue()), "setOmittedOutcome:",
                                        [this, o, tag] {
                                            o->setBase_category(tag);
                                            if (document())
                                                document()->activeModelNeedsRegression(nullptr);
                                        });
                ds_set_menu_item_tag(item, tag);
                item->setCheckable(true);
                item->setChecked(o->isBaseCategoryEqualToCategoryIndex(i));
            }
        }
    }

    void treatAsCategories()
    {
        const QList<DSOutcomeVariable *> s = selected();
        int categorical = 0;
        for (DSOutcomeVariable *o : s)
            categorical += o->treat_as_categories() ? 1 : 0;
        const bool value = !(categorical == s.size() && !s.isEmpty());
        for (DSOutcomeVariable *o : s) {
            o->setTreat_as_categories(value);
            if (!value)
                o->active_category = nullptr;
        }
        if (document())
            document()->activeModelDidModifyVariableList(nullptr);
    }

    void duplicate()
    {
        DSStatDocument *doc = document();
        for (DSOutcomeVariable *o : selected()) {
            DSRegressionModel *model = o->model();
            auto *copy = dynamic_cast<DSOutcomeVariable *>(model->duplicateManagedObject(o));
            if (!copy)
                continue;
            copy->setModel(model);
            model->insertOutcomeVariable(copy, o->index() + 1);
            model->active_outcome = copy;
        }
        if (doc)
            doc->activeModelNeedsUnload(nullptr);
    }
};

bool ModelMenus_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *nib_owner = qobject_cast<DSModuleNibOwner *>(owner);
    auto *module = nib_owner ? dynamic_cast<DSModelModule *>(nib_owner->module()) : nullptr;
    if (!module)
        return false;
    auto *menu = new QMenu(QStringLiteral("Model"));
    menu->setObjectName(QStringLiteral("model_menu"));
    auto *d = new DSModelMenuDelegate(menu);
    d->model_module = module;
    d->addItem(menu, QStringLiteral("Delete Model"), "deleteModel:", [d] { d->deleteModel(); });
    d->addItem(menu, QStringLiteral("Duplicate Model"), "duplicateModel:", [d] { d->duplicateModel(); });
    menu->addSeparator();
    d->addItem(menu, QStringLiteral("Copy Residuals to Table"), "copyResidualsToTable:",
               [d] { d->copyResidualsToTable(); });
    d->addItem(menu, QStringLiteral("Copy Predicted Values to Table"), "copyPredictedValuesToTable:",
               [d] { d->copyPredictedValuesToTable(); });
    menu->addSeparator();

    // The outcome list's context menu, also under the Model menu.
    auto *outcome = new QMenu(QStringLiteral("Outcome"), menu);
    outcome->setObjectName(QStringLiteral("outcome_variable_menu"));
    auto *od = new DSModelOutcomeVariableMenuDelegate(outcome);
    od->model_module = module;
    od->remove = od->addItem(outcome, QStringLiteral("Remove From Model"), "removeOutcomeVariableFromModel:", [module] {
        if (DSModelViewController *c = module->model_controller())
            c->removeSelectedOutcomesFromModel();
    });
    od->duplicate_item = od->addItem(outcome, QStringLiteral("Duplicate Outcome"), "duplicateOutcomeVariable:",
                                     [od] { od->duplicate(); });
    od->treat = od->addItem(outcome, QStringLiteral("Treat As Categories"), "treatOutcomeVariableAsCategories:",
                            [od] { od->treatAsCategories(); });
    od->base = new QMenu(QStringLiteral("Base Outcome"), outcome);
    outcome->addMenu(od->base);
    od->attachToMenu(outcome);
    menu->addMenu(outcome);

    auto *explanatory = new QMenu(QStringLiteral("Explanatory Variable"), menu);
    explanatory->setObjectName(QStringLiteral("explanatory_variable_menu"));
    auto *ed = new DSModelExplanatoryVariableMenuDelegate(explanatory);
    ed->model_module = module;
    ed->treat = ed->addItem(explanatory, QStringLiteral("Treat As Categories"),
                            "toggleTreatExplanatoryVariableAsCategories:", [ed] { ed->toggleTreatAsCategories(); });
    ed->remove = ed->addItem(explanatory, QStringLiteral("Remove From Model"), "removeExplanatoryVariableFromModel:",
                             [ed] { ed->removeFromModel(); });
    explanatory->addSeparator();
    auto submenu = [&](const QString &title, DSModelSubmenuDelegate::Kind kind) {
        auto *sub = new QMenu(title, explanatory);
        auto *sd = new DSModelSubmenuDelegate(kind, sub);
        sd->model_module = module;
        sd->attachToMenu(sub);
        explanatory->addMenu(sub);
        return sub;
    };
    ed->omitted = submenu(QStringLiteral("Omitted Category"), DSModelSubmenuDelegate::Omitted);
    ed->higher = submenu(QStringLiteral("Higher-Order Terms"), DSModelSubmenuDelegate::Higher);
    ed->interaction = submenu(QStringLiteral("Interaction Term"), DSModelSubmenuDelegate::Interaction);
    ed->attachToMenu(explanatory);
    menu->addMenu(explanatory);
    menu->addSeparator();
    d->addItem(menu, QStringLiteral("Fit Again"), "fitAgain:", [d] {
        if (DSModelViewController *c = d->model_controller())
            c->fitAgain();
    });
    d->outcome_variable_menu = outcome;
    d->explanatory_variable_menu = explanatory;

    auto *outcome_columns = new QMenu(QStringLiteral("Outcome Table Columns"), menu);
    auto *ocd = new DSModelColumnMenuDelegate(true, outcome_columns);
    ocd->model_module = module;
    ocd->attachToMenu(outcome_columns);
    auto *explanatory_columns = new QMenu(QStringLiteral("Explanatory Table Columns"), menu);
    auto *ecd = new DSModelColumnMenuDelegate(false, explanatory_columns);
    ecd->model_module = module;
    ecd->attachToMenu(explanatory_columns);
    d->outcome_variable_table_menu = outcome_columns;
    d->explanatory_variable_table_menu = explanatory_columns;
    d->attachToMenu(menu);
    module->setMain_menu(menu);

    auto *view = new QMenu(QStringLiteral("Model View"));
    DSStatDocumentMenuDelegate *vd =
        ds_add_show_predictions_item(view, [module] { return module->model_controller(); });
    view->addMenu(outcome_columns);
    view->addMenu(explanatory_columns);
    module->setView_menu(view);

    if (QWidget *window = module->document() ? module->document()->document_window() : nullptr) {
        for (auto *each : menu->findChildren<DSStatDocumentMenuDelegate *>())
            each->setWindow(window);
        for (auto *each : view->findChildren<DSStatDocumentMenuDelegate *>())
            each->setWindow(window);
        d->setWindow(window);
        vd->setWindow(window);
    }
    top_level_objects << menu << view;
    return true;
}

} // namespace

namespace {

// The View menu's Show/Hide Predictions item of the Model and Predict
// modules: enabled with an active model, titled by the results pane's state.
class DSPredictionsViewMenuDelegate : public DSStatDocumentMenuDelegate {
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    void menuNeedsUpdate(QMenu *menu) override
    {
        DSStatDocument *doc = document();
        DSTable *table = doc ? doc->session().activeTable() : nullptr;
        if (QAction *item = ds_menu_item_with_action(menu, QStringLiteral("showHidePredictions:"))) {
            item->setEnabled(table && table->active_model());
            item->setText(table && ds_table_state::show_results(table) ? QStringLiteral("Hide Predictions")
                                                                       : QStringLiteral("Show Predictions"));
        }
    }
};

} // namespace

DSStatDocumentMenuDelegate *ds_add_show_predictions_item(QMenu *view,
                                                        std::function<DSModelViewController *()> controller)
{
    auto *delegate = new DSPredictionsViewMenuDelegate(view);
    delegate->addItem(view, QStringLiteral("Show Predictions"), "showHidePredictions:", [controller] {
        if (DSModelViewController *c = controller())
            c->showHideResults(nullptr);
    });
    delegate->attachToMenu(view);
    return delegate;
}

void ds_install_model_menus()
{
    ds_register_nib(QStringLiteral("ModelMenus"), ModelMenus_nib);
}
