/*
 * Builds the welcome window and keeps it in step with the stored preferences. Welcome_nib creates
 * the widgets and wires their signals to the controller, didLoadNib then fills in texts and icons,
 * and refreshView sets whatever can change while the program runs. The preferences are the shared
 * state: actions here write a key, and refreshView reads the keys back when the window becomes
 * active or the start-up checkbox is clicked. Opening documents and starting the tutorial are
 * handed to the document controller and the application delegate, either of which may be null.
 */
#include "DSWelcomeController.h"

#include "DSAppDelegate.h"
#include "DSApplicationIcon.h"
#include "DSDesktopOpen.h"
#include "DSDocumentController.h"
#include "DSNibRegistry.h"
#include "DSStatDocument.h"

#include "DSUserDefaults.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

using C = DSWelcomeController;

// Refreshes the window whenever it becomes the active window.
class KeyWatcher : public QObject {
public:
    // Parented to the controller, so the watcher is deleted along with it and needs no cleanup of
    // its own.
    explicit KeyWatcher(C *owner) : QObject(owner), owner_(owner) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::WindowActivate)
            owner_->windowDidBecomeKey();
        // The event is passed on, not consumed, so the window still handles its own activation.
        return QObject::eventFilter(watched, event);
    }

private:
    C *owner_;
};

// Builds the widget tree and stores the widgets in the owner's outlets, which didLoadNib and
// refreshView use without checking them one by one. Returns false, with nothing created, when the
// owner is of another class.
bool Welcome_nib(QObject *owner_object, QObjectList &top_level_objects)
{
    auto *owner = qobject_cast<C *>(owner_object);
    if (!owner)
        return false;
    // The window has no parent; it is handed to the caller through top_level_objects at the end.
    // The labels and buttons below start without a parent too, and get the window as theirs when
    // added to its layouts.
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("welcome_window"));
    owner->window_ = window;
    auto *outer = new QHBoxLayout(window);
    outer->setContentsMargins(24, 24, 24, 16);
    outer->setSpacing(24);

    owner->icon_image_view = new QLabel;
    owner->icon_image_view->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    outer->addWidget(owner->icon_image_view);

    auto *column = new QVBoxLayout;
    // The column joins the outer layout before it is filled, so a widget added to it is reparented
    // to the window at once.
    outer->addLayout(column, 1);
    owner->welcome_message_text_field = new QLabel;
    QFont big = owner->welcome_message_text_field->font();
    big.setPointSizeF(22);
    big.setBold(true);
    owner->welcome_message_text_field->setFont(big);
    column->addWidget(owner->welcome_message_text_field);
    column->addSpacing(8);

    owner->open_existing_file_button = new QPushButton(QStringLiteral("Open..."));
    owner->open_existing_file_button->setObjectName(QStringLiteral("open_existing_file_button"));
    QObject::connect(owner->open_existing_file_button, &QPushButton::clicked, owner, [] {
        if (DSDocumentController *controller = DSDocumentController::shared())
            controller->openDocument();
    });
    column->addWidget(owner->open_existing_file_button);

    owner->open_recent_file_button = new QPushButton(QStringLiteral("Open Recent"));
    owner->open_recent_file_button->setObjectName(QStringLiteral("open_recent_file_button"));
    auto *recent = new QMenu(owner->open_recent_file_button);
    recent->setObjectName(QStringLiteral("recent_documents_menu"));
    // The two fixed items: the pull-down's title and a heading.
    QAction *title = recent->addAction(QStringLiteral("Open Recent"));
    // Hidden, but it still counts as an action: it is index 0 and the heading below is index 1.
    // menuNeedsUpdate relies on these two places, so another fixed item here means changing its
    // start index.
    title->setVisible(false);
    recent->addSection(QStringLiteral("Recent Documents"));
    // The list is rebuilt just before the menu appears, so it shows the recent documents as they
    // are at that moment.
    QObject::connect(recent, &QMenu::aboutToShow, owner, [owner, recent] { owner->menuNeedsUpdate(recent); });
    QObject::connect(recent, &QMenu::triggered, owner, [owner](QAction *item) {
        const QString path = item->data().toString();
        // Recent items carry their path as data. An item without data gives an empty string and is
        // ignored.
        if (!path.isEmpty())
            owner->openRecentDocument(path);
    });
    owner->open_recent_file_button->setMenu(recent);
    column->addWidget(owner->open_recent_file_button);
    column->addSpacing(12);

    owner->tutorial_button = new QPushButton(QStringLiteral("Take the Tutorial"));
    owner->tutorial_button->setObjectName(QStringLiteral("tutorial_button"));
    QObject::connect(owner->tutorial_button, &QPushButton::clicked, owner,
                     [owner] { owner->beginTutorial(owner->tutorial_button); });
    column->addWidget(owner->tutorial_button);

    owner->tutorial_message_view = new QLabel(
        QStringLiteral("New to Korvid? The tutorial walks you through its five views on a small table of fish, "
                       "one step at a time."));
    owner->tutorial_message_view->setObjectName(QStringLiteral("tutorial_message_view"));
    // The outlet is held as a more general type, so the cast is needed to reach setWordWrap; the
    // object was created as a QLabel just above.
    static_cast<QLabel *>(owner->tutorial_message_view.data())->setWordWrap(true);
    column->addWidget(owner->tutorial_message_view);

    owner->rate_in_app_store_text_field = new DSDisappearingTextField;
    owner->rate_in_app_store_text_field->setObjectName(QStringLiteral("rate_in_app_store_text_field"));
    column->addWidget(owner->rate_in_app_store_text_field);
    column->addStretch();

    owner->always_show_splash_button = new QCheckBox(QStringLiteral("Show this window when Korvid starts"));
    owner->always_show_splash_button->setObjectName(QStringLiteral("always_show_splash_button"));
    // Uses clicked, which setChecked does not emit. refreshView sets the box from the preference,
    // and that must not count as a choice by the user.
    QObject::connect(owner->always_show_splash_button, &QCheckBox::clicked, owner,
                     [owner] { owner->toggleAlwaysOpenWelcome(owner->always_show_splash_button); });
    column->addWidget(owner->always_show_splash_button);

    window->installEventFilter(new KeyWatcher(owner));
    window->resize(560, 340);
    top_level_objects.append(window);
    return true;
}

} // namespace

void ds_install_welcome_window()
{
    ds_register_nib(QStringLiteral("Welcome"), Welcome_nib);
}

// ---- The review link

DSDisappearingTextField::DSDisappearingTextField(QWidget *parent) : QLabel(parent)
{
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::RichText);
}

// Stores the visit, then opens the page. The label does not hide itself: it goes at the next
// refreshView, for instance when the user comes back and the window is activated again.
void DSDisappearingTextField::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Only a click on the link counts as a visit: another button, or a drag
    // that ends outside it, leaves the link offered.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    (void)DSUserDefaults::standardUserDefaults().setBool(true, "did_rate_in_app_store");
    const QString address = DSWelcomeController::reviewURL();
    ds_open_with_desktop(QUrl(address), QStringLiteral("the review page"), address, window());
}

// ---- Controller

DSWelcomeController::DSWelcomeController(QObject *parent) : DSStatDocumentViewController(parent) {}

QString DSWelcomeController::welcomeMessage()
{
    return QStringLiteral("Welcome to %1").arg(QStringLiteral("Korvid"));
}

QString DSWelcomeController::exclamatoryWelcomeMessage()
{
    return QStringLiteral("%1!").arg(welcomeMessage());
}

// Gives an empty string when the preference "review_url" is not set.
QString DSWelcomeController::reviewURL()
{
    return QString::fromStdString(DSUserDefaults::standardUserDefaults().stringForKey("review_url").value_or(""));
}

QString DSWelcomeController::openExistingFileToolTip()
{
    const QStringList items = {
        QStringLiteral("an existing Korvid document"),
        QStringLiteral("%1 spreadsheet").arg(QStringList{"Excel", "Numbers"}.join(QLatin1Char('/'))),
        QStringLiteral("CSV file"),
        QStringLiteral("tab-delimited file"),
        QStringLiteral("JSON file"),
        QStringLiteral("%1 database").arg(QStringList{"SQLite", "Access", "DBF"}.join(QLatin1Char('/'))),
        QStringLiteral("%1 file").arg(QStringList{"Stata", "SPSS", "SAS"}.join(QLatin1Char('/'))),
        QStringLiteral("R workspace"),
    };
    QString tip = QStringLiteral("Open ");
    // Joins the items with commas and puts "or " before the last: "Open an existing Korvid
    // document, Excel/Numbers spreadsheet, ..., or R workspace". With eight items, indexes 0 to 6
    // are followed by a comma and index 7 gets the "or ".
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i == items.size() - 1)
            tip += QStringLiteral("or ");
        tip += items[i];
        if (i < items.size() - 1)
            tip += QStringLiteral(", ");
    }
    return tip;
}

void DSWelcomeController::didLoadNib()
{
    DSStatDocumentViewController::didLoadNib();
    if (!window_)
        return;
    // Not a document's window: kept out of the window lists.
    window_->setProperty("excluded_from_windows_menu", true);
    // The address goes inside a quoted HTML attribute, so it is escaped: a bare quote or ampersand
    // could otherwise end or alter the link.
    rate_in_app_store_text_field->setText(
        QStringLiteral("<a href=\"%1\" style=\"color:#0000ee; text-decoration:underline\">View in App Store</a>")
            .arg(reviewURL().toHtmlEscaped()));
    open_existing_file_button->setToolTip(openExistingFileToolTip());
    window_->setWindowTitle(welcomeMessage());
    welcome_message_text_field->setText(exclamatoryWelcomeMessage());
    icon_image_view->setPixmap(ds_application_icon(128));
    window_->setWindowIcon(QIcon(ds_application_icon(64)));
    refreshView(nullptr);
}

void DSWelcomeController::windowDidBecomeKey()
{
    refreshView(nullptr);
}

// Safe to repeat, as it derives the state from the preferences and the recent list alone. Before
// the tutorial is finished, its message shows, its button is bold and the review link is hidden;
// afterwards the message goes, the button turns regular and the link shows until it has been
// visited.
void DSWelcomeController::refreshView(QObject *)
{
    if (!window_)
        return;
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    const bool finished = defaults.boolForKey("did_finish_tutorial");
    rate_in_app_store_text_field->setVisible(finished && !defaults.boolForKey("did_rate_in_app_store"));
    tutorial_message_view->setVisible(!finished);
    QFont font = tutorial_button->font();
    font.setPointSizeF(16);
    font.setBold(!finished);
    tutorial_button->setFont(font);
    always_show_splash_button->setChecked(defaults.boolForKey("always_open_splash"));
    DSDocumentController *controller = DSDocumentController::shared();
    // Without a document controller, or with an empty list, the button is disabled, so the menu
    // cannot be opened with nothing to choose.
    open_recent_file_button->setEnabled(controller && !controller->recentDocumentURLs().isEmpty());
}

void DSWelcomeController::beginTutorial(QObject *)
{
    DSError error;
    // Without a delegate nothing happens and no error is shown; an error is presented only when
    // the delegate reports failure.
    if (DSAppDelegate *delegate = DSAppDelegate::sharedDelegate(); delegate && !delegate->beginTutorial(&error))
        DSDocumentController::presentError(error);
}

// By the time clicked arrives the box has already flipped, so isChecked is the new choice. It is
// stored as 1 or 0 and read back as a boolean by refreshView.
void DSWelcomeController::toggleAlwaysOpenWelcome(QObject *)
{
    (void)DSUserDefaults::standardUserDefaults().setInteger(always_show_splash_button->isChecked() ? 1 : 0,
                                                      "always_open_splash");
    refreshView(nullptr);
}

void DSWelcomeController::menuNeedsUpdate(QMenu *menu)
{
    // A copy of the list, so removing actions from the menu does not shift the indexes of the
    // loop. With three recent files it holds five actions, and 2, 3 and 4 are removed.
    const QList<QAction *> items = menu->actions();
    for (qsizetype i = 2; i < items.size(); ++i) {
        menu->removeAction(items[i]);
        // removeAction only detaches the action; without the delete, old items would pile up under
        // the menu each time it is opened.
        delete items[i];
    }
    DSDocumentController *controller = DSDocumentController::shared();
    if (!controller)
        return;
    QFileIconProvider icons;
    for (const QString &path : controller->recentDocumentURLs()) {
        QAction *item = menu->addAction(icons.icon(QFileInfo(path)), QFileInfo(path).fileName());
        // The item shows just the file name, so the full path travels as data for the triggered
        // handler to open.
        item->setData(path);
    }
}

void DSWelcomeController::openRecentDocument(const QString &path)
{
    DSDocumentController *controller = DSDocumentController::shared();
    if (!controller)
        return;
    DSError error;
    // On success the window is hidden, not destroyed, so its outlets stay usable. On failure it
    // stays up and the error is presented over it, leaving the user free to pick something else.
    if (controller->openDocumentWithContentsOfURL(path, true, &error)) {
        if (window_)
            window_->hide();
    } else {
        DSDocumentController::presentError(error, window_);
    }
}
