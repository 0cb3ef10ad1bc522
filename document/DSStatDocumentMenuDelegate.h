#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class DSStatDocument;
class DSStatDocumentModule;
class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// Items carry the name of their action as object name ("undo:") and, where
// a delegate looks them up by number, a tag.
int64_t ds_menu_item_tag(const QAction *item);
void ds_set_menu_item_tag(QAction *item, int64_t tag);
QString ds_menu_item_action(const QAction *item);
// The first item of the menu with that action name, or null.
QAction *ds_menu_item_with_action(const QMenu *menu, const QString &action);

// Runs a menu command as an undo step of its own named name: it neither joins
// the step before it nor renames it, and a command that changes nothing
// leaves no step. The document's pending changes are processed inside it.
void ds_perform_as_undo_step(DSStatDocument *document, const char *name, const std::function<void()> &command);

// The base of the document menu delegates: each acts on the document of the
// main window and brings its menu up to date just before it opens.
class DSStatDocumentMenuDelegate : public QObject {
    Q_OBJECT
public:
    explicit DSStatDocumentMenuDelegate(QObject *parent = nullptr);

    // The document of the main window, or null. A delegate of a window's own
    // menu bar acts on that window's document.
    DSStatDocument *document() const;
    void setWindow(QWidget *window) { window_ = window; }

    virtual void menuNeedsUpdate(QMenu *menu);
    // Brings the menu up to date each time it is about to open.
    void attachToMenu(QMenu *menu);

    // An item with the action name, its handler on this delegate and a key
    // equivalent (none when empty).
    QAction *addItem(QMenu *menu, const QString &title, const char *action, std::function<void()> handler,
                     const QKeySequence &key = QKeySequence());

private:
    QPointer<QWidget> window_;
};

// The menu bar's delegate: puts the active module's own menu into the slot
// tagged 100.
class DSMainMenuDelegate : public DSStatDocumentMenuDelegate {
    Q_OBJECT
public:
    using DSStatDocumentMenuDelegate::DSStatDocumentMenuDelegate;
    static constexpr int64_t ModuleMenuTag = 100;

    void updateMenu(QMenuBar *menu_bar, DSStatDocumentModule *module);
    void updateMenu(QMenu *menu, DSStatDocumentModule *module);
};

// The application menu: "About Korvid", "Hide Korvid" and the rest as laid out.
class DSKorvidMenuDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void menuNeedsUpdate(QMenu *menu);
};

// The date-order pop-up's items, filled once: y-m-d, y/m/d, m/d/y, d/m/y,
// d.m.y, d-mmm-y, tagged with their date-order codes.
class DSDetectDatesMenuDelegate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void menuNeedsUpdate(QMenu *menu);
    bool done() const { return done_; }

signals:
    void dateOrderChosen(int code);

private:
    bool done_ = false;
};

class QComboBox;
// The same items in a pop-up button, filled when it is empty.
void ds_fill_date_order_pop_up(QComboBox *pop_up);
