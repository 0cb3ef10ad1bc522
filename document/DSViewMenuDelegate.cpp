#include "DSViewMenuDelegate.h"

#include "DSDocumentServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSTable.h"
#include "DSTableState.h"

#include <QAction>
#include <QMenu>

namespace {

QKeySequence key(const char *text)
{
    return QKeySequence(QString::fromLatin1(text));
}

} // namespace

void DSViewMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    DSStatDocumentModule *module = doc ? doc->active_module() : nullptr;
    DSApplicationServices *app = DSApplicationServices::shared();
    menu->clear();

    if (doc) {
        const QList<DSStatDocumentModule *> modules = doc->loadedModules();
        for (qsizetype i = 0; i < modules.size(); ++i) {
            DSStatDocumentModule *each = modules[i];
            QAction *item = menu->addAction(each->name());
            item->setObjectName(QStringLiteral("showModule:"));
            ds_set_menu_item_tag(item, i);
            item->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)));
            item->setCheckable(true);
            item->setChecked(each->isActiveForTable(table));
            item->setEnabled(each->isEnabledForTable(table));
            connect(item, &QAction::triggered, this, [this, item] { showModule(item); });
        }
    }
    if (!menu->actions().isEmpty())
        menu->addSeparator();
    if (QMenu *own = module ? module->view_menu() : nullptr) {
        emit own->aboutToShow();
        for (QAction *item : own->actions())
            menu->addAction(item);
        menu->addSeparator();
    }

    const bool show_filters = table && ds_table_state::show_filters(table);
    QAction *filters = addItem(menu, show_filters ? QStringLiteral("Hide Data Filters") : QStringLiteral("Show Data Filters"),
                               "showHideDataFilters:", [this] { showHideDataFilters(); }, key("Ctrl+F"));
    filters->setEnabled(table != nullptr);

    QAction *zoom = addItem(menu, QStringLiteral("Zoom Graphics To Filtered Values"),
                            "toggleZoomGraphicsToFilteredValues:", nullptr, key("Ctrl+Shift+F"));
    connect(zoom, &QAction::triggered, this, [this, zoom] { toggleZoomGraphicsToFilteredValues(zoom); });
    const bool can_zoom = module && module->hasZoomableGraphics() && table && ds_table_state::isFiltering(table);
    zoom->setCheckable(true);
    zoom->setEnabled(can_zoom);
    zoom->setChecked(can_zoom && table->zoom_to_filtered_values());

    QAction *pin = addItem(menu, QStringLiteral("Apply Filters When Hidden"), "togglePinTableFilters:", nullptr,
                           key("Ctrl+Alt+F"));
    connect(pin, &QAction::triggered, this, [this, pin] { togglePinTableFilters(pin); });
    pin->setCheckable(true);
    pin->setEnabled(table != nullptr);
    pin->setChecked(table && table->pin_table_filters());
    menu->addSeparator();

    const bool formatting_visible = app && app->isColumnFormatWindowVisible();
    QAction *formatting =
        formatting_visible
            ? addItem(menu, QStringLiteral("Hide Formatting Options"), "hideFormattingOptions:",
                      [this] { hideFormattingOptions(); }, key("Ctrl+T"))
            : addItem(menu, QStringLiteral("Show Formatting Options"), "showFormattingOptions:",
                      [this] { showFormattingOptions(); }, key("Ctrl+T"));
    formatting->setEnabled(module && module->hasFormattingOptions());

    const bool estimation_visible = app && app->isEstimationCommandVisible();
    QAction *estimation =
        estimation_visible
            ? addItem(menu, QStringLiteral("Hide Estimation Command"), "hideEstimationCommand:",
                      [this] { hideEstimationCommand(); }, key("Ctrl+Shift+E"))
            : addItem(menu, QStringLiteral("Show Estimation Command"), "showEstimationCommand:",
                      [this] { showEstimationCommand(); }, key("Ctrl+Shift+E"));
    estimation->setEnabled(module && module->canHaveEstimationCommand() && app && app->hasEstimationCommandWindow());
    menu->addSeparator();

    QWidget *window = doc ? doc->document_window() : nullptr;
    const bool full = window && window->isFullScreen();
    QAction *screen = addItem(menu, full ? QStringLiteral("Exit Full Screen") : QStringLiteral("Enter Full Screen"),
                              "toggleFullScreen:", [this] { toggleFullScreen(); }, key("Ctrl+Meta+F"));
    screen->setEnabled(doc != nullptr);
}

void DSViewMenuDelegate::showModule(QAction *item)
{
    if (DSStatDocument *doc = document())
        doc->showModule(ds_menu_item_tag(item));
}

void DSViewMenuDelegate::showHideDataFilters()
{
    if (DSStatDocument *doc = document())
        doc->showHideFilters(this);
}

void DSViewMenuDelegate::toggleZoomGraphicsToFilteredValues(QAction *item)
{
    toggleTableFlag(item, &DSTable::setZoom_to_filtered_values);
}

void DSViewMenuDelegate::togglePinTableFilters(QAction *item)
{
    toggleTableFlag(item, &DSTable::setPin_table_filters);
}

void DSViewMenuDelegate::toggleTableFlag(QAction *item, void (DSTable::*set)(bool))
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->active_table() : nullptr;
    if (!table)
        return;
    // The item shows the state before the choice.
    const bool was_on = item->isCheckable() ? !item->isChecked() : false;
    (table->*set)(!was_on);
    doc->purgeStatsForAllColumns(this);
    doc->refreshViewNoTable(this);
}

void DSViewMenuDelegate::showFormattingOptions()
{
    DSApplicationServices *app = DSApplicationServices::shared();
    if (DSStatDocument *doc = document(); app && doc) {
        app->refreshColumnFormatForDocument(doc);
        app->showColumnFormatWindow(doc);
    }
}

void DSViewMenuDelegate::hideFormattingOptions()
{
    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->hideColumnFormatWindow();
}

void DSViewMenuDelegate::showEstimationCommand()
{
    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->showEstimationCommand();
}

void DSViewMenuDelegate::hideEstimationCommand()
{
    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->hideEstimationCommand();
}

void DSViewMenuDelegate::toggleFullScreen()
{
    DSStatDocument *doc = document();
    QWidget *window = doc ? doc->document_window() : nullptr;
    if (!window)
        return;
    if (window->isFullScreen())
        window->showNormal();
    else
        window->showFullScreen();
}
