#pragma once

#include "DSAppDelegate.h"

#include <memory>

class QMainWindow;
class QMenuBar;

// The application delegate with the menu bar of document windows: the
// application menu, File, Edit, Table, View and the active module's menu.
// Each window's menu bar is built once, however often its layout reloads.
class DSApplicationMenus : public DSAppDelegate {
    Q_OBJECT
public:
    DSApplicationMenus();
    ~DSApplicationMenus() override;

    void installMainMenu(QMainWindow *window, DSStatDocument *document) override;
    void refreshMainMenuForModule(DSStatDocumentModule *module) override;
    // The menu bar of a window that shows no document (the welcome window).
    void installWindowMenu(QWidget *window) override;

    static void orderFrontStandardAboutPanel(QWidget *window);
    static void hideApplication();

private:
    void addApplicationMenu(QMenuBar *bar, QWidget *window);
    QMenu *addFileMenu(QMenuBar *bar);
    void addHelpMenu(QMenuBar *bar);

    std::unique_ptr<QMenu> sidebar_menu;
};
