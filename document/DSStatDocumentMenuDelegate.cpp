#include "DSStatDocumentMenuDelegate.h"

#include "DSDocumentServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSUndoManager.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>

namespace {

const char *const TagProperty = "ds_menu_tag";

} // namespace

int64_t ds_menu_item_tag(const QAction *item)
{
    const QVariant tag = item ? item->property(TagProperty) : QVariant();
    return tag.isValid() ? tag.toLongLong() : 0;
}

void ds_set_menu_item_tag(QAction *item, int64_t tag)
{
    item->setProperty(TagProperty, QVariant::fromValue<qlonglong>(tag));
}

QString ds_menu_item_action(const QAction *item)
{
    return item ? item->objectName() : QString();
}

QAction *ds_menu_item_with_action(const QMenu *menu, const QString &action)
{
    if (!menu)
        return nullptr;
    for (QAction *item : menu->actions())
        if (item->objectName() == action)
            return item;
    return nullptr;
}

void ds_perform_as_undo_step(DSStatDocument *document, const char *name, const std::function<void()> &command)
{
    DSUndoManager *undo = document ? document->undoManager() : nullptr;
    if (!undo) {
        command();
        return;
    }
    // Changes registered by an earlier command of the same event are its own.
    document->processPendingChanges();
    undo->endEventGroup();
    undo->beginUndoGrouping();
    command();
    document->processPendingChanges();
    undo->setActionName(name);
    undo->endUndoGrouping();
}

// ---- Base

DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate(QObject *parent) : QObject(parent) {}

DSStatDocument *DSStatDocumentMenuDelegate::document() const
{
    if (window_) {
        auto *window = qobject_cast<DSStatDocumentWindow *>(window_.data());
        DSStatDocument *doc = window ? window->document() : nullptr;
        return doc && !doc->isClosed() ? doc : nullptr;
    }
    DSApplicationServices *app = DSApplicationServices::shared();
    return app ? app->mainDocument() : nullptr;
}

void DSStatDocumentMenuDelegate::menuNeedsUpdate(QMenu *) {}

void DSStatDocumentMenuDelegate::attachToMenu(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
}

QAction *DSStatDocumentMenuDelegate::addItem(QMenu *menu, const QString &title, const char *action,
                                             std::function<void()> handler, const QKeySequence &key)
{
    QAction *item = menu->addAction(title);
    item->setObjectName(QString::fromLatin1(action));
    if (!key.isEmpty())
        item->setShortcut(key);
    if (handler)
        connect(item, &QAction::triggered, this, std::move(handler));
    return item;
}

// ---- Main menu

namespace {

// The slot shows the module's own menu, or is hidden when it has none.
void fillModuleSlots(const QList<QAction *> &items, DSStatDocumentModule *module)
{
    QMenu *own = module ? module->main_menu() : nullptr;
    for (QAction *item : items) {
        if (ds_menu_item_tag(item) != DSMainMenuDelegate::ModuleMenuTag)
            continue;
        if (own)
            item->setText(own->title());
        item->setMenu(own);
        item->setVisible(own != nullptr);
    }
}

} // namespace

void DSMainMenuDelegate::updateMenu(QMenuBar *menu_bar, DSStatDocumentModule *module)
{
    if (menu_bar)
        fillModuleSlots(menu_bar->actions(), module);
}

void DSMainMenuDelegate::updateMenu(QMenu *menu, DSStatDocumentModule *module)
{
    if (menu)
        fillModuleSlots(menu->actions(), module);
}

// ---- Application menu

void DSKorvidMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    const QString product = QStringLiteral("Korvid");
    for (QAction *item : menu->actions()) {
        if (item->objectName() == QLatin1String("hide:"))
            item->setText(QStringLiteral("Hide %1").arg(product));
        else if (item->objectName() == QLatin1String("orderFrontStandardAboutPanel:"))
            item->setText(QStringLiteral("About %1").arg(product));
    }
}

// ---- Date orders

namespace {

struct DateOrder {
    const char *title;
    int tag;
};
const DateOrder date_orders[] = {{"y-m-d", 0},   {"y/m/d", 100}, {"m/d/y", 101},
                                 {"d/m/y", 102}, {"d.m.y", 202}, {"d-mmm-y", 1}};

} // namespace

void DSDetectDatesMenuDelegate::menuNeedsUpdate(QMenu *menu)
{
    if (done_)
        return;
    // The new items keep the action name of the layout's first item; a
    // choice is announced with the item's code.
    const QString action = menu->actions().isEmpty() ? QString() : menu->actions().first()->objectName();
    menu->clear();
    QChar previous;
    for (const DateOrder &order : date_orders) {
        const QString title = QString::fromLatin1(order.title);
        if (!previous.isNull() && title.front() != previous)
            menu->addSeparator();
        previous = title.front();
        QAction *item = menu->addAction(title);
        item->setObjectName(action);
        ds_set_menu_item_tag(item, order.tag);
        const int tag = order.tag;
        connect(item, &QAction::triggered, this, [this, tag] { emit dateOrderChosen(tag); });
    }
    done_ = true;
}

void ds_fill_date_order_pop_up(QComboBox *pop_up)
{
    if (!pop_up || pop_up->count() > 0)
        return;
    QChar previous;
    for (const DateOrder &order : date_orders) {
        const QString title = QString::fromLatin1(order.title);
        if (!previous.isNull() && title.front() != previous)
            pop_up->insertSeparator(pop_up->count());
        previous = title.front();
        pop_up->addItem(title, order.tag);
    }
}
