#include "DSApplicationMenus.h"

#include "DSColumnMenuDelegate.h"

#include "DSDocumentController.h"
#include "DSEditMenuDelegate.h"
#include "DSFileMenuDelegate.h"
#include "DSStatDocument.h"
#include "DSStatDocumentMenuDelegate.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentWindow.h"
#include "DSTableMenuDelegate.h"
#include "DSViewMenuDelegate.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>

#include <functional>

namespace {

const char *const InstalledProperty = "ds_main_menu_installed";

} // namespace

DSApplicationMenus::DSApplicationMenus() : sidebar_menu(std::make_unique<QMenu>())
{
    // The tables sidebar's context menu, shared by every document window.
    auto *tables = new DSTablesTableMenuDelegate(sidebar_menu.get());
    tables->attachToMenu(sidebar_menu.get());
    setTables_menu(sidebar_menu.get());
}

DSApplicationMenus::~DSApplicationMenus()
{
    setTables_menu(nullptr);
}

void DSApplicationMenus::orderFrontStandardAboutPanel(QWidget *window)
{
    QMessageBox::about(window, QStringLiteral("About Korvid"),
                       QStringLiteral("<b>Korvid</b><p>Explore, summarise and model tables of data.</p>"));
}

void DSApplicationMenus::hideApplication()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isWindow() && !window->inherits("QMenu"))
            window->showMinimized();
}

void DSApplicationMenus::installMainMenu(QMainWindow *window, DSStatDocument *document)
{
    if (!window || window->property(InstalledProperty).toBool())
        return;
    window->setProperty(InstalledProperty, true);
    QMenuBar *bar = window->menuBar();
    DSDocumentController *controller = documentController();
    QPointer<DSStatDocument> doc = document;

    auto *main_delegate = new DSMainMenuDelegate(bar);
    main_delegate->setWindow(window);

    addApplicationMenu(bar, window);

    // File.
    QMenu *file = addFileMenu(bar);
    auto *imports = new DSFileMenuDelegate(file);
    imports->setWindow(window);
    imports->populateMenu(file);
    file->addSeparator();
    QAction *close = file->addAction(QStringLiteral("Close"), window, [window] { window->close(); });
    close->setObjectName(QStringLiteral("performClose:"));
    close->setShortcut(QKeySequence::Close);
    QAction *save = file->addAction(QStringLiteral("Save"), window, [controller, doc] {
        if (doc)
            controller->saveDocument(doc);
    });
    save->setObjectName(QStringLiteral("saveDocument:"));
    save->setShortcut(QKeySequence::Save);
    QAction *save_as = file->addAction(QStringLiteral("Save As..."), window, [controller, doc] {
        if (doc)
            controller->saveDocumentAs(doc);
    });
    save_as->setObjectName(QStringLiteral("saveDocumentAs:"));
    save_as->setShortcut(QKeySequence::SaveAs);
    QAction *revert = file->addAction(QStringLiteral("Revert to Saved"), window, [controller, doc] {
        if (doc)
            controller->revertDocument(doc);
    });
    revert->setObjectName(QStringLiteral("revertDocumentToSaved:"));

    // Edit.
    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("edit_menu"));
    auto *edit_delegate = new DSEditMenuDelegate(edit);
    edit_delegate->setWindow(window);
    edit_delegate->populateMenu(edit);

    // Table.
    QMenu *table = bar->addMenu(QStringLiteral("&Table"));
    table->setObjectName(QStringLiteral("table_menu"));
    auto *table_delegate = new DSTableMenuDelegate(table);
    table_delegate->setWindow(window);
    table_delegate->makeDocument = [controller] { controller->newDocument(); };
    table_delegate->populateMenu(table);

    // The shared Column menu; the Raw Data header shows it too.
    QMenu *column = ds_make_column_menu(window);
    column->setParent(bar, column->windowFlags());
    bar->addMenu(column);

    // The active module's own menu.
    auto *module_item = new QAction(bar);
    ds_set_menu_item_tag(module_item, DSMainMenuDelegate::ModuleMenuTag);
    module_item->setObjectName(QStringLiteral("module_menu"));
    module_item->setVisible(false);
    bar->addAction(module_item);

    // View.
    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("view_menu"));
    auto *view_delegate = new DSViewMenuDelegate(view);
    view_delegate->setWindow(window);
    view_delegate->attachToMenu(view);
    view_delegate->menuNeedsUpdate(view);

    addHelpMenu(bar);

    window->setProperty("ds_main_menu_delegate", QVariant::fromValue(static_cast<QObject *>(main_delegate)));
}

void DSApplicationMenus::addApplicationMenu(QMenuBar *bar, QWidget *window)
{
    QMenu *app = bar->addMenu(QStringLiteral("Korvid"));
    app->setObjectName(QStringLiteral("application_menu"));
    auto *app_delegate = new DSKorvidMenuDelegate(app);
    QAction *about = app->addAction(QStringLiteral("About"), window, [window] { orderFrontStandardAboutPanel(window); });
    about->setObjectName(QStringLiteral("orderFrontStandardAboutPanel:"));
    about->setMenuRole(QAction::NoRole);
    app->addSeparator();
    QAction *preferences = app->addAction(QStringLiteral("Preferences..."), this, [this] { showPreferences(); });
    preferences->setObjectName(QStringLiteral("showPreferences:"));
    preferences->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    preferences->setMenuRole(QAction::NoRole);
    app->addSeparator();
    QAction *hide = app->addAction(QStringLiteral("Hide"), this, [] { hideApplication(); });
    hide->setObjectName(QStringLiteral("hide:"));
    hide->setShortcut(QKeySequence(QStringLiteral("Ctrl+H")));
    app->addSeparator();
    QAction *quit = app->addAction(quitMessage(), this, [this] { terminate(); });
    quit->setObjectName(QStringLiteral("terminate:"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    quit->setMenuRole(QAction::NoRole);
    QObject::connect(app, &QMenu::aboutToShow, app_delegate, [this, app, app_delegate, preferences] {
        app_delegate->menuNeedsUpdate(app);
        preferences->setEnabled(hasPreferencesWindow());
    });
    app_delegate->menuNeedsUpdate(app);
    preferences->setEnabled(hasPreferencesWindow());
}

QMenu *DSApplicationMenus::addFileMenu(QMenuBar *bar)
{
    DSDocumentController *controller = documentController();
    QMenu *file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("file_menu"));
    QAction *make = file->addAction(QStringLiteral("New"), controller, [controller] { controller->newDocument(); });
    make->setObjectName(QStringLiteral("newDocument:"));
    make->setShortcut(QKeySequence::New);
    QAction *open = file->addAction(QStringLiteral("Open..."), controller, [controller] { controller->openDocument(); });
    open->setObjectName(QStringLiteral("openDocument:"));
    open->setShortcut(QKeySequence::Open);
    file->addSeparator();
    return file;
}

void DSApplicationMenus::addHelpMenu(QMenuBar *bar)
{
    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("help_menu"));
    struct HelpItem {
        const char *name;
        const char *title;
        std::function<void()> action;
        std::function<bool()> enabled;
    };
    const HelpItem help_items[] = {
        {"showWelcomeWindow:", "Welcome to Korvid", [this] { showWelcomeWindow(); },
         [this] { return controllerNamed("welcome") != nullptr; }},
        {"beginTutorial:", "Korvid Tutorial",
         [this] {
             DSError error;
             if (!beginTutorial(&error))
                 DSDocumentController::presentError(error);
         },
         [this] { return controllerNamed("tutorial") != nullptr; }},
        {"openUserManualPDF:", "Korvid User Manual", [this] { openUserManualPDF(); }, nullptr},
        {"openSupportURL:", "Korvid Support", [this] { openSupportURL(); }, nullptr},
        {"openFeedbackURL:", "Send Feedback...", [this] { openFeedbackURL(); },
         [this] { return controllerNamed("feedback") != nullptr; }},
    };
    QList<QPair<QAction *, std::function<bool()>>> help_validation;
    for (const HelpItem &each : help_items) {
        QAction *action = help->addAction(QString::fromLatin1(each.title), this, each.action);
        action->setObjectName(QString::fromLatin1(each.name));
        action->setMenuRole(QAction::NoRole);
        if (each.enabled)
            help_validation.append({action, each.enabled});
    }
    auto validate_help = [help_validation] {
        for (const auto &[action, enabled] : help_validation)
            action->setEnabled(enabled());
    };
    QObject::connect(help, &QMenu::aboutToShow, help, validate_help);
    validate_help();

}

void DSApplicationMenus::installWindowMenu(QWidget *window)
{
    if (!window || !window->layout() || window->property(InstalledProperty).toBool())
        return;
    window->setProperty(InstalledProperty, true);
    // A window with no document has the application's menus and the File
    // menu's commands that need none.
    auto *bar = new QMenuBar(window);
    addApplicationMenu(bar, window);
    QMenu *file = addFileMenu(bar);
    QAction *close = file->addAction(QStringLiteral("Close"), window, [window] { window->close(); });
    close->setObjectName(QStringLiteral("performClose:"));
    close->setShortcut(QKeySequence::Close);
    addHelpMenu(bar);
    window->layout()->setMenuBar(bar);
}

void DSApplicationMenus::refreshMainMenuForModule(DSStatDocumentModule *module)
{
    DSStatDocument *doc = module ? module->document() : active_document();
    QMainWindow *window = doc ? doc->document_window() : nullptr;
    if (!window)
        return;
    auto *delegate = qobject_cast<DSMainMenuDelegate *>(window->property("ds_main_menu_delegate").value<QObject *>());
    if (delegate)
        delegate->updateMenu(window->menuBar(), module);
}
