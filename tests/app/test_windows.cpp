// The application-wide windows as a user meets them: the welcome window at
// launch, Preferences through the application menu, the Help menu's items,
// the feedback window and the tutorial on its sample document. Controls are
// clicked and menu items found by title; what the desktop would open (mail
// program, browser, PDF viewer) is caught by URL handlers of the test.
#include "DSAppDelegate.h"
#include "DSApplicationMenus.h"
#include "DSDesktopOpen.h"
#include "DSDocumentController.h"
#include "DSFeedbackController.h"
#include "DSFileMenuDelegate.h"
#include "DSInstallSubsystems.h"
#include "DSPreferencesController.h"
#include "DSServices.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSStatDocumentViewController.h"
#include "DSStatDocumentWindow.h"
#include "DSStatPictureView.h"
#include "DSStyle.h"
#include "DSTutorialController.h"
#include "DSWelcomeController.h"

#include "DSPivot.h"
#include "DSPivotControls.h"
#include "DSPivotModule.h"
#include "DSPivotSelectViewController.h"
#include "DSPivotViewController.h"
#include "DSModelModule.h"
#include "DSModelViewController.h"
#include "DSOutcomeVariable.h"
#include "DSPredictModule.h"
#include "DSRegressionModel.h"
#include "DSPrediction.h"
#include "DSExplanatoryColumnVariable.h"
#include "DSSummaryBuildModelControls.h"
#include "DSSummaryModule.h"
#include "DSCovariatePictureView.h"
#include "DSCovariateViewController.h"
#include "DSSummaryViewController.h"

#include "DSColumn.h"
#include "DSDataRoot.h"
#include "DSDataTable.h"
#include "DSLocale.h"
#include "DSNumberFormatterICU.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSUserDefaults.h"
#include "DSUndoManager.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPixmap>
#include <QPainter>
#include <QPointer>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// Receives the URLs the program hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs in the order they arrived. Tests check both the size and the positions, so a click that
    // opened two URLs, or none, shows up as a wrong count. Google Test builds a new fixture for
    // each test, so the list starts out empty every time.
    QList<QUrl> urls;
public slots:
    // Qt finds this slot by the name "open" given to setUrlHandler, through the meta-object.
    // Renaming it or changing its parameter would still compile, but no URL would arrive. As the
    // class is declared in a .cpp file, its moc output is included at the bottom.
    void open(const QUrl &url) { urls.append(url); }
};

class Windows : public ::testing::Test {
protected:
    // Runs once for each suite, so a second time when the Tutorial suite follows in the same
    // process. Qt allows one application object at a time, hence the check. The object is not
    // deleted and lasts until the process ends.
    static void SetUpTestSuite()
    {
        if (!QApplication::instance()) {
            // QApplication keeps a reference to argc and the argv pointer for as long as it lives,
            // so the three variables are static; as plain locals they would be gone once this
            // function returned.
            static int argc = 1;
            static char name[] = "korvid-windows-test";
            static char *argv[] = {name, nullptr};
            qputenv("KORVID_NO_ALERTS", "1");
            new QApplication(argc, argv);
        }
        // The tests compare formatted texts such as "12.3%" and "0.05" literally, so the locale is
        // fixed; on a machine with a decimal comma they would differ.
        DSLocale::setCurrentLocaleIdentifier("en_US");
    }

    // Prepares the stored settings, the URL handlers and the delegate but does not launch. A test
    // can therefore store a preference first and have the launch act on it.
    void SetUp() override
    {
        DSAppDelegate::initialize();
        DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
        // Stored settings outlive a test, so leftovers would change what the next one meets:
        // "always_open_splash" at 0 would keep the welcome window away, and an old
        // "recent_document_urls" would enable the recent-files button. A test that stores a key
        // not in this list removes it itself, as the Help menu test does with "support_url".
        for (const char *key : {"always_open_splash", "show_itunes_importer", "maximize_new_windows",
                                "number_format_options", "significance_scheme", "the_bottom_line_style", "detect_dates",
                                "detect_dates_format", "did_finish_tutorial", "did_rate_in_app_store",
                                "recent_document_urls", "launch_count"})
            (void)defaults.removeObjectForKey(key);
        // Handlers are kept by scheme: mailto for Open Mail, https for Gmail and the web pages,
        // file for the manual. A URL with a scheme not listed here would go past the catcher.
        // TearDown must unset the same three.
        for (const char *scheme : {"mailto", "https", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        // The services come first, because makeDelegate then assigns the File menu's part of the
        // same shared object and its assignment has to be the one that stays.
        ds_install_subsystems(DSServices::shared());
        makeDelegate();
    }

    void TearDown() override
    {
        // The delegate can be null here if a test reset it and stopped before making another one.
        if (delegate) {
            for (DSStatDocument *doc : delegate->documentController()->documents())
                doc->close();
            // Closing a document leaves its deletion to the event loop, so the events run while
            // the delegate and its document controller still exist.
            QApplication::processEvents();
        }
        delegate.reset();
        // The File menu's functions hold a plain pointer to the delegate just destroyed. Empty
        // ones replace them so that nothing in the shared services refers to it when the next test
        // begins.
        DSServices::shared().fileMenu = {};
        // The catcher is a member of the fixture and dies with it, so its registrations end here.
        // Unsetting a scheme that a test has already unset, as the feedback test does, has no
        // effect.
        for (const char *scheme : {"mailto", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    // The delegate as the program makes it, its File menu wired to it.
    void makeDelegate()
    {
        // A test that plays a second launch resets the delegate before calling this. Without that
        // reset the assignment would build the new delegate first and destroy the old one
        // afterwards, so the two would exist together for a moment.
        delegate = std::make_unique<DSApplicationMenus>();
        DSAppDelegate::installStyleFormatters();
        DSFileMenuDelegate::Services s;
        // The functions below capture this plain pointer, not the fixture's unique_ptr. They are
        // good for this one delegate, so each new delegate needs the whole set made again.
        DSApplicationMenus *d = delegate.get();
        s.activeDocument = [d] { return d->active_document(); };
        s.makeDocument = [d](bool display, DSError *error) {
            return d->documentController()->openUntitledDocumentAndDisplay(display, error);
        };
        s.closeDocument = [](DSStatDocument *doc) { doc->close(); };
        // Answers with an empty list, the same as a file panel that was cancelled, so that no
        // modal file dialog can hold up a test.
        s.openFiles = [](const QStringList &, const QString &, QWidget *) { return QStringList(); };
        s.showITunesImporter = [d] { return d->hasITunesFeatures(); };
        DSServices::shared().fileMenu = s;
    }

    // Kept apart from SetUp because some tests launch twice, or store a preference before the
    // launch that reads it.
    void launch() { delegate->applicationDidFinishLaunching(); }

    // Gives null both for a name the delegate does not know and for a controller of another class,
    // as qobject_cast does for either. The pointer belongs to the current delegate: after a reset
    // and makeDelegate it must be fetched again.
    template <class T> T *controller(const char *name) const
    {
        return qobject_cast<T *>(delegate->controllerNamed(name));
    }

    // Uses EXPECT because ASSERT needs a function returning void. On failure the test therefore
    // goes on with a null document, after the error's message has been printed.
    DSStatDocument *newDocument()
    {
        DSError error;
        DSStatDocument *doc = delegate->documentController()->openUntitledDocumentAndDisplay(true, &error);
        EXPECT_TRUE(doc) << error.message;
        return doc;
    }

    // Removes the "&" that marks a menu's keyboard mnemonic, so "&File" compares equal to "File".
    // The title is taken by value since remove() changes the string in place.
    static QString plain(QString title) { return title.remove(QLatin1Char('&')); }

    // Looks through the direct entries of one menu, not its submenus, and gives null when nothing
    // matches. The menu title is compared without its mnemonic, but the item's text must match
    // exactly, dots included.
    static QAction *item(DSStatDocument *doc, const QString &menu_title, const QString &title)
    {
        for (QAction *top : doc->document_window()->menuBar()->actions()) {
            if (!top->menu() || plain(top->text()) != menu_title)
                continue;
            // The menu is not really opened, so the signal Qt sends before showing one is sent by
            // hand. Items that are updated on opening are then seen as a user would see them.
            emit top->menu()->aboutToShow();
            for (QAction *each : top->menu()->actions())
                if (each->text() == title)
                    return each;
        }
        return nullptr;
    }

    // Lets everything a click or a menu choice has set going come to rest. Called without a
    // document when the action may have closed it, or when none is open.
    static void settle(DSStatDocument *document = nullptr)
    {
        // A Close deletes the document while the events are processed.
        const QPointer<DSStatDocument> doc(document);
        // One pass may not be enough, since handling an event can post another; three passes let
        // such short chains run out.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        if (doc) {
            // The document's pending changes and its undo group are finished by hand, so the test
            // does not depend on when the event loop would get to them. The pass after it handles
            // what this work posted.
            doc->processPendingChanges();
            if (DSUndoManager *undo = doc->undoManager())
                undo->endEventGroup();
            QApplication::processEvents();
        }
    }

    // The ASSERTs leave this function but not the test that called it, so a missing item is
    // reported here and the test then goes on. The same holds for click, moveSlider, chooseKind
    // and the other helpers that use ASSERT.
    static void choose(DSStatDocument *doc, const QString &menu_title, const QString &title)
    {
        QAction *found = item(doc, menu_title, title);
        ASSERT_TRUE(found) << menu_title.toStdString() << " > " << title.toStdString();
        ASSERT_TRUE(found->isEnabled()) << title.toStdString();
        found->trigger();
        settle(doc);
    }

    // Sends a real press and release to the middle of the button. A disabled button would swallow
    // them without a word and the test would fail later at some distant check, so its state is
    // checked first.
    static void click(QAbstractButton *button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static void moveSlider(QSlider *slider, int value)
    {
        ASSERT_TRUE(slider && slider->isEnabled());
        // Pressing, moving and releasing in this order gives sliderPressed, valueChanged and
        // sliderReleased, as a drag does. setValue alone would send only valueChanged and leave
        // out whatever waits for the release.
        slider->setSliderDown(true);
        slider->setValue(value);
        slider->setSliderDown(false);
    }

    static void chooseKind(DSPreferencesController *prefs, int tag)
    {
        // findData gives -1 for a tag the pop-up does not hold, and setCurrentIndex(-1) would
        // quietly clear the choice, hence the check.
        const int index = prefs->format_button->findData(tag);
        ASSERT_GE(index, 0);
        prefs->format_button->setCurrentIndex(index);
        // Qt sends activated only when a user picks an item, not after setCurrentIndex, so it is
        // sent by hand. The combo boxes for the date order and for the Predict values are worked
        // the same way.
        emit prefs->format_button->activated(index);
    }

    // Reads the options from the stored defaults and not from the controls, so a test sees what
    // was really saved. Gives an empty dictionary if nothing is stored, if the kind is missing or
    // if its value is no dictionary. The result is a copy and must be read again after each
    // change.
    static DSPropertyList::Dictionary storedOptions(const std::string &kind)
    {
        auto all = DSUserDefaults::standardUserDefaults().dictionaryForKey("number_format_options");
        if (!all || !all->count(kind) || !all->at(kind).dictionary())
            return {};
        return *all->at(kind).dictionary();
    }

    // Null between a reset and the next makeDelegate. A test resets it to play the end of the
    // program, while the stored defaults live on for the next launch.
    std::unique_ptr<DSApplicationMenus> delegate;
    UrlCatcher catcher;
};

// ---- Welcome window

TEST_F(Windows, WelcomeWindowGreetsTheFirstLaunchAndNotOnceTurnedOff)
{
    launch();
    auto *welcome = controller<DSWelcomeController>("welcome");
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(welcome->window());
    EXPECT_TRUE(welcome->window()->isVisible());
    // With the welcome window shown the launch makes no untitled document; the second launch
    // below, with the window turned off, makes exactly one.
    EXPECT_TRUE(delegate->documentController()->documents().isEmpty());
    EXPECT_EQ(welcome->window()->windowTitle(), "Welcome to Korvid");
    EXPECT_EQ(welcome->welcome_message_text_field->text(), "Welcome to Korvid!");
    EXPECT_EQ(welcome->open_existing_file_button->toolTip(),
              "Open an existing Korvid document, Excel/Numbers spreadsheet, CSV file, tab-delimited file, JSON file, "
              "SQLite/Access/DBF database, Stata/SPSS/SAS file, or R workspace");
    // First launch: the invitation, a bold tutorial button, no review link,
    // no recent document.
    EXPECT_FALSE(welcome->tutorial_message_view->isHidden());
    EXPECT_TRUE(welcome->tutorial_button->font().bold());
    EXPECT_TRUE(welcome->rate_in_app_store_text_field->isHidden());
    EXPECT_FALSE(welcome->open_recent_file_button->isEnabled());
    EXPECT_TRUE(welcome->always_show_splash_button->isChecked());

    // The user unticks the box and quits.
    click(welcome->always_show_splash_button);
    EXPECT_EQ(DSUserDefaults::standardUserDefaults().integerForKey("always_open_splash"), 0);
    // The end of the first run. The controller fetched above belongs to this delegate, so the
    // pointer is not used again until it is fetched from the second one.
    delegate->applicationWillTerminate();
    delegate.reset();

    // Next launch with nothing to open: no welcome window. A window of
    // the program still shows (a new document), since without a window
    // there is no menu to act on.
    makeDelegate();
    launch();
    // The count belongs to the new delegate and so starts again, which makes 0 mean that this
    // launch did not show the window even briefly.
    EXPECT_EQ(delegate->welcomeShowCount(), 0);
    EXPECT_FALSE(controller<DSWelcomeController>("welcome")->window()->isVisible());
    ASSERT_EQ(delegate->documentController()->documents().size(), 1);
    // Reopen with no visible window shows nothing either.
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(false));
    EXPECT_EQ(delegate->welcomeShowCount(), 0);

    // Help > Welcome to Korvid brings it back; its box turns it on again.
    DSStatDocument *doc = delegate->documentController()->documents().first();
    choose(doc, "Help", "Welcome to Korvid");
    welcome = controller<DSWelcomeController>("welcome");
    EXPECT_TRUE(welcome->window()->isVisible());
    EXPECT_FALSE(welcome->always_show_splash_button->isChecked());
    click(welcome->always_show_splash_button);
    EXPECT_EQ(DSUserDefaults::standardUserDefaults().integerForKey("always_open_splash"), 1);
}

TEST_F(Windows, WelcomeWindowOffersTheReviewLinkOnceAfterTheTutorial)
{
    launch();
    auto *welcome = controller<DSWelcomeController>("welcome");
    (void)DSUserDefaults::standardUserDefaults().setBool(true, "did_finish_tutorial");
    // The preference was stored behind the window's back after the launch. Telling the window that
    // it became key makes it read the setting again, as when the user comes back to it from the
    // tutorial.
    welcome->windowDidBecomeKey();
    EXPECT_TRUE(welcome->tutorial_message_view->isHidden());
    EXPECT_FALSE(welcome->tutorial_button->font().bold());
    EXPECT_EQ(welcome->tutorial_button->font().pointSizeF(), 16);
    ASSERT_FALSE(welcome->rate_in_app_store_text_field->isHidden());
    EXPECT_TRUE(welcome->rate_in_app_store_text_field->text().contains("View in App Store"));

    // A right click, or a press dragged off the link, is no visit.
    QTest::mouseClick(welcome->rate_in_app_store_text_field, Qt::RightButton);
    // The press lands on the link, but the release at (-5, -5) lies above and to the left of its
    // corner, which is how a user takes back a click.
    QTest::mousePress(welcome->rate_in_app_store_text_field, Qt::LeftButton);
    QTest::mouseRelease(welcome->rate_in_app_store_text_field, Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_FALSE(DSUserDefaults::standardUserDefaults().boolForKey("did_rate_in_app_store"));
    EXPECT_TRUE(catcher.urls.isEmpty());

    QTest::mouseClick(welcome->rate_in_app_store_text_field, Qt::LeftButton);
    EXPECT_TRUE(DSUserDefaults::standardUserDefaults().boolForKey("did_rate_in_app_store"));
    ASSERT_EQ(catcher.urls.size(), 1);
    // Compared with the stored "review_url" and not with an address written here, so the page can
    // change without touching the test. That default must have a value, since the optional is
    // dereferenced.
    EXPECT_EQ(catcher.urls[0].toString().toStdString(),
              *DSUserDefaults::standardUserDefaults().stringForKey("review_url"));
    welcome->refreshView(nullptr);
    EXPECT_TRUE(welcome->rate_in_app_store_text_field->isHidden());
}

TEST_F(Windows, WelcomeWindowReopensRecentDocuments)
{
    launch();
    auto *welcome = controller<DSWelcomeController>("welcome");
    // Removes the folder and the saved file when the test ends, also when an ASSERT leaves it
    // early.
    QTemporaryDir scratch;
    const QString path = QDir(scratch.path()).filePath("Catch.korvid");
    {
        DSStatDocument *doc = newDocument();
        // The table's name travels in the saved file and shows at the end that the document opened
        // is really this one and not a new, empty one.
        doc->data_root()->tableAtIndex(0)->setName("Catch");
        doc->processPendingChanges();
        DSError error;
        ASSERT_TRUE(doc->saveToURL(path, QString::fromLatin1(DSStatDocument::DocumentType), DSSaveOperation::SaveAs,
                                   &error))
            << error.message;
        doc->close();
        settle();
    }
    // Opened once, it is a recent document.
    DSError error;
    // The second argument asks for no display: the document is needed only to enter the list of
    // recent ones and is closed at once.
    DSStatDocument *opened = delegate->documentController()->openDocumentWithContentsOfURL(path, false, &error);
    ASSERT_TRUE(opened) << error.message;
    opened->close();
    settle();
    // A recent document that has since gone.
    delegate->documentController()->noteNewRecentDocumentURL(QDir(scratch.path()).filePath("Gone.korvid"));

    delegate->showWelcomeWindow();
    welcome->refreshView(nullptr);
    ASSERT_TRUE(welcome->open_recent_file_button->isEnabled());
    QMenu *menu = welcome->open_recent_file_button->menu();
    // As with the menu bar, the signal is sent by hand so that the list is brought up to date
    // before it is read.
    emit menu->aboutToShow();
    QStringList titles;
    // Entries that stand for a document carry data; those without any, such as a separator, are
    // left out of the comparison.
    for (QAction *each : menu->actions())
        if (!each->data().toString().isEmpty())
            titles << each->text();
    // Newest first: "Gone.korvid" was noted after "Catch.korvid" had been opened. The check also
    // covers the two loops below, which would do nothing if their title were not in the menu.
    EXPECT_EQ(titles, (QStringList{"Gone.korvid", "Catch.korvid"}));

    // The missing one is reported and the window stays.
    for (QAction *each : menu->actions())
        if (each->text() == "Gone.korvid")
            emit menu->triggered(each);
    settle();
    EXPECT_TRUE(welcome->window()->isVisible());
    EXPECT_TRUE(delegate->documentController()->documents().isEmpty());

    // The saved one opens and the welcome window goes.
    for (QAction *each : menu->actions())
        if (each->text() == "Catch.korvid")
            emit menu->triggered(each);
    settle();
    ASSERT_EQ(delegate->documentController()->documents().size(), 1);
    EXPECT_EQ(delegate->documentController()->documents().first()->data_root()->tableAtIndex(0)->name(), "Catch");
    EXPECT_FALSE(welcome->window()->isVisible());
}

// ---- Preferences

// The symbols the windows draw as text (the Build Model lock, open and
// shut, and the bottom line's hint) have an installed font.
TEST_F(Windows, SymbolsDrawnAsTextHaveAFont)
{
    // These code points lie above U+FFFF and do not fit into one QChar, so they are kept as
    // char32_t and asked for with inFontUcs4.
    for (const char32_t symbol : {U'\U0001F512', U'\U0001F513', U'\U0001F4A1'}) {
        bool found = false;
        // One family with the symbol is enough, whichever it is, since Qt takes a glyph that the
        // current font lacks from another installed font.
        for (const QString &family : QFontDatabase::families())
            if (QFontMetrics(QFont(family)).inFontUcs4(symbol)) {
                found = true;
                break;
            }
        EXPECT_TRUE(found) << "U+" << std::hex << uint32_t(symbol);
    }
}

// Closing the last document window: the welcome window when the user wants
// it at start, else the program ends, since no window is left to quit from.
TEST_F(Windows, ClosingTheLastDocumentWindowLeavesTheWelcomeWindowOrQuits)
{
    // Both settings run in one test, each with its own launch and its own delegate.
    for (const bool welcome_wanted : {true, false}) {
        SCOPED_TRACE(welcome_wanted ? "welcome window wanted" : "welcome window off");
        (void)DSUserDefaults::standardUserDefaults().setBool(welcome_wanted, "always_open_splash");
        int quits = 0;
        // Counts the requests to quit and lets the test carry on after them. The function belongs
        // to one delegate, so it is set again in each round.
        delegate->quit_application = [&quits] { ++quits; };
        launch();
        auto *welcome = controller<DSWelcomeController>("welcome");
        // Without the welcome window, launching made a document: two more.
        for (DSStatDocument *made : delegate->documentController()->documents())
            made->close();
        settle();
        // Hidden first, so that a visible welcome window further down can come only from closing
        // the last document.
        delegate->hideWelcomeWindow();
        // Closing the document that the launch made in the second round is itself a last window
        // closed and may have counted as a quit. The count starts again from here.
        quits = 0;
        DSStatDocument *first = newDocument();
        DSStatDocument *second = newDocument();
        settle();
        // The launch may have shown the window already, so the checks compare with this number and
        // not with zero.
        const int shown = delegate->welcomeShowCount();
        // One of two closed: nothing else happens.
        choose(first, "File", "Close");
        settle();
        EXPECT_EQ(delegate->welcomeShowCount(), shown);
        EXPECT_EQ(quits, 0);
        choose(second, "File", "Close");
        settle();
        EXPECT_TRUE(delegate->documentController()->documents().isEmpty());
        EXPECT_EQ(welcome->window()->isVisible(), welcome_wanted);
        // With the window wanted, closing the second document adds one showing and no quit; with
        // it off, no showing and one quit. Each round thus rules out both happening together.
        EXPECT_EQ(delegate->welcomeShowCount(), shown + (welcome_wanted ? 1 : 0));
        EXPECT_EQ(quits, welcome_wanted ? 0 : 1);
        if (welcome_wanted) {
            // Closing the welcome window then leaves no window: the end.
            welcome->window()->close();
            settle();
            EXPECT_EQ(quits, 1);
        }
        delegate.reset();
        makeDelegate();
    }
}

// The welcome window has the menus that need no document: the application
// menu, New and Open, and Help.
TEST_F(Windows, WelcomeWindowHasTheApplicationMenus)
{
    launch();
    auto *welcome = controller<DSWelcomeController>("welcome");
    QMenuBar *bar = welcome->window()->findChild<QMenuBar *>();
    ASSERT_TRUE(bar);
    // Does for the welcome window's menu bar what item() does for a document's. That helper needs
    // a document, and here none is open.
    auto find = [bar](const QString &menu_title, const QString &title) -> QAction * {
        for (QAction *top : bar->actions()) {
            if (!top->menu() || plain(top->text()) != menu_title)
                continue;
            emit top->menu()->aboutToShow();
            for (QAction *each : top->menu()->actions())
                if (each->text() == title)
                    return each;
        }
        return nullptr;
    };
    struct Case {
        const char *menu, *title;
    };
    // The items triggered below without a check for null are all in this list, so a missing one
    // ends the test here with its name.
    for (const Case &c : {Case{"Korvid", "Preferences..."}, Case{"Korvid", "Quit Korvid"}, Case{"File", "New"},
                          Case{"File", "Open..."}, Case{"Help", "Send Feedback..."}, Case{"Help", "Korvid Tutorial"},
                          Case{"Help", "Korvid User Manual"}}) {
        QAction *action = find(c.menu, c.title);
        ASSERT_TRUE(action) << c.menu << " > " << c.title;
        EXPECT_TRUE(action->isEnabled()) << c.title;
    }
    find("Korvid", "Preferences...")->trigger();
    EXPECT_TRUE(controller<DSPreferencesController>("preferences")->window()->isVisible());
    find("Help", "Send Feedback...")->trigger();
    EXPECT_TRUE(controller<DSFeedbackController>("feedback")->window()->isVisible());
    // Compared by difference, so the check does not depend on how many documents the launch left
    // open.
    const qsizetype documents = delegate->documentController()->documents().size();
    find("File", "New")->trigger();
    settle();
    EXPECT_EQ(delegate->documentController()->documents().size(), documents + 1);
}

// Preferences and Send Feedback close with Escape and with Ctrl+W.
TEST_F(Windows, PreferencesAndFeedbackCloseByTheKeyboard)
{
    launch();
    for (const char *name : {"preferences", "feedback"}) {
        // Two windows and two keys make four rounds. The window is shown again in each, since the
        // round before has closed it.
        for (const QKeySequence &key : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))}) {
            SCOPED_TRACE(std::string(name) + " " + key.toString().toStdString());
            QWidget *window = DSAppDelegate::windowOfController(delegate->controllerNamed(name));
            ASSERT_TRUE(window);
            window->show();
            window->activateWindow();
            // Shortcuts reach only the active window, and activation is a request that the window
            // system answers later. Without the wait the keys could be sent too early and be lost.
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            QTest::keySequence(window, key);
            settle();
            EXPECT_FALSE(window->isVisible());
        }
    }
}

TEST_F(Windows, PreferencesReachTheOpenDocument)
{
    launch();
    DSStatDocument *doc = newDocument();
    settle(doc);
    choose(doc, "Korvid", "Preferences...");
    auto *prefs = controller<DSPreferencesController>("preferences");
    ASSERT_TRUE(prefs && prefs->window());
    EXPECT_TRUE(prefs->window()->isVisible());

    // The music library importer leaves the open document's File menu.
    QAction *music = item(doc, "File", "Import Music Library...");
    ASSERT_TRUE(music);
    EXPECT_TRUE(music->isVisible());
    ASSERT_TRUE(prefs->show_itunes_importer_button->isChecked());
    click(prefs->show_itunes_importer_button);
    EXPECT_FALSE(DSUserDefaults::standardUserDefaults().boolForKey("show_itunes_importer"));
    // The item is looked up again after each click, because it is the menu's signal before opening
    // that brings its state up to date.
    EXPECT_FALSE(item(doc, "File", "Import Music Library...")->isVisible());
    click(prefs->show_itunes_importer_button);
    EXPECT_TRUE(item(doc, "File", "Import Music Library...")->isVisible());

    // Percentages with three decimals: the document's pie charts and
    // proportions write them so at once.
    DSStyle *style = doc->active_module()->controller()->style();
    ASSERT_TRUE(style);
    // The pointer is fetched once and used after each change below. So the test also demands that
    // a preference alters the formatter the document already holds; putting a new one in its place
    // would leave this one with the old digits.
    const DSNumberFormatterICU *proportions = style->numberFormatterForKey("PieChartProportionFormatter");
    ASSERT_TRUE(proportions);
    EXPECT_EQ(proportions->stringFromNumber(0.123456), "12.3%");
    chooseKind(prefs, 0);
    moveSlider(prefs->maximum_decimals_slider, 3);
    // 0.123456 is 12.3456 percent. With at most one decimal it was written "12.3%"; with three the
    // last digit rounds up to "12.346%".
    EXPECT_EQ(proportions->stringFromNumber(0.123456), "12.346%");
    moveSlider(prefs->minimum_decimals_slider, 2);
    // 0.5 needs no decimals at all, so the two zeros come from the minimum alone. The maximum of
    // three set before still stands.
    EXPECT_EQ(proportions->stringFromNumber(0.5), "50.00%");

    // Each change is posted, and the open document redraws on the next
    // turn of the event loop.
    int refreshes = 0;
    // Takes the tutorial's place at the document, since those hooks are told of each refresh. Only
    // that call is counted; the others do nothing, and shouldFadeView answers no so that the views
    // draw as usual.
    struct Counter : DSTutorialHooks {
        int *count;
        explicit Counter(int *c) : count(c) {}
        void willRefreshViewForTable(DSTable *, DSStatDocumentModule *) override { ++*count; }
        void didRefreshViewForTable(DSTable *, DSStatDocumentModule *) override {}
        void didActivateModule(DSStatDocumentModule *) override {}
        void didShowFilters() override {}
        void didHideFilters() override {}
        bool shouldFadeView(QWidget *) override { return false; }
        QWidget *window() override { return nullptr; }
        void setDocument(DSStatDocument *) override {}
    } counter(&refreshes);
    doc->setTutorial_controller(&counter);
    click(prefs->significance_scheme_matrix->button(2));
    // Still zero straight after the click: the change is only posted. A redraw from within the
    // click would fail here.
    EXPECT_EQ(refreshes, 0);
    settle(doc);
    // At least one, as one change may refresh the view more than once.
    EXPECT_GE(refreshes, 1);
    // The counter is a local variable, so the document must let go of it before the test returns;
    // TearDown still closes the document afterwards.
    doc->setTutorial_controller(nullptr);
}

TEST_F(Windows, PreferencesControlsFollowTheRules)
{
    launch();
    auto *prefs = controller<DSPreferencesController>("preferences");
    ASSERT_TRUE(prefs);
    delegate->showPreferences();
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();

    struct Tag {
        int tag;
        const char *kind;
    };
    // The tags are the data of the pop-up's items and select the dictionary key under which a kind
    // is stored. The checks below try both sides of the range: 13 is the last listed here, while
    // 14 and -1 give no name.
    const Tag tags[] = {{0, "percentages"},      {3, "p_values"},    {6, "test_statistics"}, {10, "predicted_values"},
                        {11, "log_likelihoods"}, {13, "covariances"}};
    for (const Tag &t : tags)
        EXPECT_EQ(DSPreferencesController::formatIdentifierForTag(t.tag), t.kind) << t.tag;
    EXPECT_EQ(DSPreferencesController::formatIdentifierForTag(14), std::nullopt);
    EXPECT_EQ(DSPreferencesController::formatIdentifierForTag(-1), std::nullopt);

    // The registered presets show: p-values keep exactly three decimals.
    chooseKind(prefs, 3);
    EXPECT_TRUE(prefs->minimum_decimals_button->isChecked());
    EXPECT_EQ(prefs->minimum_decimals_slider->value(), 3);
    EXPECT_EQ(prefs->maximum_decimals_slider->value(), 3);
    EXPECT_EQ(prefs->example_number_text_field->property("kept_characters").toInt(), 5);

    // Means: a minimum of 5 over a maximum of 3 raises the maximum and
    // turns the fixed minimum on.
    chooseKind(prefs, 1);
    // Means start with the box unticked, so that the tick seen after the next move comes from the
    // slider.
    EXPECT_FALSE(prefs->minimum_decimals_button->isChecked());
    moveSlider(prefs->minimum_decimals_slider, 5);
    // A copy of what is stored at this moment, which is why it is read again after the maximum has
    // been moved.
    DSPropertyList::Dictionary means = storedOptions("mean_values");
    EXPECT_EQ(means["minimum_decimal_digits"].integerValue(), 5);
    EXPECT_EQ(means["maximum_decimal_digits"].integerValue(), 5);
    EXPECT_TRUE(means["apply_minimum_decimal_digits"].boolValue());
    EXPECT_TRUE(prefs->minimum_decimals_button->isChecked());
    EXPECT_EQ(prefs->maximum_decimals_slider->value(), 5);
    // The maximum below the minimum lowers the minimum; the box stays.
    click(prefs->minimum_decimals_button);
    EXPECT_FALSE(storedOptions("mean_values")["apply_minimum_decimal_digits"].boolValue());
    // The minimum still stands at 5 from the step before, though its box is now off. A maximum of
    // 2 pulls it down to 2, so the stored minimum does not exceed the maximum even while it is not
    // applied.
    moveSlider(prefs->maximum_decimals_slider, 2);
    means = storedOptions("mean_values");
    EXPECT_EQ(means["maximum_decimal_digits"].integerValue(), 2);
    EXPECT_EQ(means["minimum_decimal_digits"].integerValue(), 2);
    EXPECT_FALSE(means["apply_minimum_decimal_digits"].boolValue());
    // Asks the delegate's own formatter as well, so the test shows that the change is in force and
    // not merely stored.
    EXPECT_EQ(delegate->formatterForKind("mean_values")->maximumFractionDigits(), 2);

    // A kind missing from a stored dictionary starts from the format preset.
    (void)defaults.setObject(DSPropertyList::Dictionary{{"percentages", DSAppDelegate::defaultPercentFormatOptions()}},
                       "number_format_options");
    // Only percentages are stored now. The first change to test statistics must therefore write a
    // complete set: 6 from the slider, and the minimum of 1 and the flag that is off from the
    // preset.
    chooseKind(prefs, 6);
    moveSlider(prefs->maximum_decimals_slider, 6);
    const DSPropertyList::Dictionary statistics = storedOptions("test_statistics");
    EXPECT_EQ(statistics.at("maximum_decimal_digits").integerValue(), 6);
    EXPECT_EQ(statistics.at("minimum_decimal_digits").integerValue(), 1);
    EXPECT_FALSE(statistics.at("apply_minimum_decimal_digits").boolValue());
    // Saving one kind must not disturb another: percentages keep the maximum of 1 that was stored
    // before.
    EXPECT_EQ(storedOptions("percentages")["maximum_decimal_digits"].integerValue(), 1);

    // Significance schemes and their thresholds.
    struct Scheme {
        int scheme;
        const char *shown[3];
    };
    const Scheme schemes[] = {{0, {"0.1", "0.05", "0.01"}},
                              {1, {"0.05", "0.02", "0.01"}},
                              {2, {"0.05", "0.01", "0.001"}},
                              {3, {"0.01", "0.001", "0.0001"}}};
    // One number serves as the button's id in the group and as the stored value, so the rows check
    // both along with the three texts.
    for (const Scheme &s : schemes) {
        click(prefs->significance_scheme_matrix->button(s.scheme));
        EXPECT_EQ(defaults.integerForKey("significance_scheme"), s.scheme);
        EXPECT_EQ(prefs->significance_threshold1_text_field->text(), s.shown[0]) << s.scheme;
        EXPECT_EQ(prefs->significance_threshold2_text_field->text(), s.shown[1]) << s.scheme;
        EXPECT_EQ(prefs->significance_threshold3_text_field->text(), s.shown[2]) << s.scheme;
    }
    (void)defaults.setInteger(7, "significance_scheme");
    // 7 is not one of the schemes. It was stored directly and not through a control, so the window
    // has to be refreshed by hand. It then shows zero and no chosen button, and does not fall back
    // to some other scheme.
    prefs->refreshView(nullptr);
    EXPECT_EQ(prefs->significance_threshold1_text_field->text(), "0");
    EXPECT_EQ(prefs->significance_scheme_matrix->checkedButton(), nullptr);

    // Dates: an order chosen, then detection off: the order stays, its
    // pop-up is disabled.
    const int dmy = prefs->detect_dates_format_button->findData(202);
    ASSERT_GE(dmy, 0);
    prefs->detect_dates_format_button->setCurrentIndex(dmy);
    emit prefs->detect_dates_format_button->activated(dmy);
    EXPECT_EQ(defaults.stringForKey("detect_dates_format"), "d.M.y");
    click(prefs->detect_dates_button);
    EXPECT_FALSE(defaults.boolForKey("detect_dates"));
    EXPECT_FALSE(prefs->detect_dates_format_button->isEnabled());
    // Turning detection off must not reset the order, so that turning it on again brings back the
    // user's choice.
    EXPECT_EQ(prefs->detect_dates_format_button->currentData().toInt(), 202);
    EXPECT_EQ(defaults.stringForKey("detect_dates_format"), "d.M.y");

    // The bottom line: one explanation at a time.
    EXPECT_FALSE(prefs->the_bottom_line_neutral_text_field->isHidden());
    EXPECT_TRUE(prefs->the_bottom_line_friendly_text_field->isHidden());
    // The neutral style is the one shown at first, so choosing button 0 has to swap both texts:
    // one appears and the other goes.
    click(prefs->the_bottom_line_style_matrix->button(0));
    EXPECT_EQ(defaults.integerForKey("the_bottom_line_style"), 0);
    EXPECT_FALSE(prefs->the_bottom_line_friendly_text_field->isHidden());
    EXPECT_TRUE(prefs->the_bottom_line_neutral_text_field->isHidden());

    // Launch and window options.
    click(prefs->open_documents_at_maximum_size_button);
    EXPECT_TRUE(defaults.boolForKey("maximize_new_windows"));
    click(prefs->show_welcome_on_launch_button);
    EXPECT_FALSE(defaults.boolForKey("always_open_splash"));
}

// ---- Help menu and feedback

TEST_F(Windows, HelpMenuOpensWhatItNames)
{
    launch();
    DSStatDocument *doc = newDocument();
    choose(doc, "Help", "Korvid User Manual");
    ASSERT_EQ(catcher.urls.size(), 1);
    ASSERT_TRUE(catcher.urls[0].isLocalFile());
    // Opens the file behind the URL, since a well-formed URL could still name a manual that was
    // not installed. A PDF begins with "%PDF-", and the size rules out an almost empty file.
    QFile manual(catcher.urls[0].toLocalFile());
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly)) << catcher.urls[0].toLocalFile().toStdString();
    EXPECT_TRUE(manual.read(5) == "%PDF-");
    EXPECT_GT(manual.size(), 4000);

    (void)DSUserDefaults::standardUserDefaults().setObject("https://example.org/help", "support_url");
    // The address was stored after the launch, so it must be read when the item is chosen. SetUp
    // does not clear "support_url", so the test removes it again at the end.
    choose(doc, "Help", "Korvid Support");
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[1], QUrl("https://example.org/help"));
    (void)DSUserDefaults::standardUserDefaults().removeObjectForKey("support_url");
}

TEST_F(Windows, FeedbackWindowOpensMailWithoutSendingAnything)
{
    launch();
    DSStatDocument *doc = newDocument();
    choose(doc, "Help", "Send Feedback...");
    auto *feedback = controller<DSFeedbackController>("feedback");
    ASSERT_TRUE(feedback && feedback->window());
    EXPECT_TRUE(feedback->window()->isVisible());
    const QString address = feedback->email_address_text_field->text();
    EXPECT_EQ(address.toStdString(), *DSUserDefaults::standardUserDefaults().stringForKey("feedback_address"));
    const QString subject = QStringLiteral("Korvid %1 Feedback").arg(QStringLiteral(KORVID_VERSION_FOR_TEST));
    // The instructions quote the subject in typographic quotation marks, and the same text must
    // turn up in both mail links below. If one of them is reworded, the user would be told a
    // subject that the mail does not carry.
    EXPECT_TRUE(feedback->instructions_text_field->text().contains(QStringLiteral("“%1”").arg(subject)));
    // Shown again: the same one window and texts.
    const QString instructions = feedback->instructions_text_field->text();
    choose(doc, "Help", "Send Feedback...");
    EXPECT_EQ(feedback->instructions_text_field->text(), instructions);
    // Counts the windows by object name over the whole application. A second window made by the
    // second Help choice would give 2.
    int windows = 0;
    for (QWidget *each : QApplication::topLevelWidgets())
        windows += each->objectName() == "feedback_window";
    EXPECT_EQ(windows, 1);

    auto button = [feedback](const QString &title) {
        for (QPushButton *each : feedback->window()->findChildren<QPushButton *>())
            if (each->text() == title)
                return each;
        // The cast gives both return statements the same type, which a lambda without a declared
        // return type needs. A null result is caught by click.
        return static_cast<QPushButton *>(nullptr);
    };
    click(button("Open Mail"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].scheme(), "mailto");
    EXPECT_EQ(catcher.urls[0].path(), address);
    // The space must be written as %20. In a mailto link a plus sign is not read as a space, and
    // mail programs would show it in the subject.
    EXPECT_TRUE(catcher.urls[0].toEncoded().contains("subject=Korvid%20"));
    EXPECT_EQ(QUrlQuery(catcher.urls[0]).queryItemValue("subject", QUrl::FullyDecoded), subject);

    click(button("Open Gmail"));
    ASSERT_EQ(catcher.urls.size(), 2);
    const QUrl web = catcher.urls[1];
    EXPECT_EQ(web.host(), "mail.google.com");
    EXPECT_EQ(web.path(), "/mail/");
    const QUrlQuery query(web);
    EXPECT_EQ(query.queryItemValue("view"), "cm");
    EXPECT_EQ(query.queryItemValue("fs"), "1");
    EXPECT_EQ(query.queryItemValue("to"), address);
    EXPECT_EQ(query.queryItemValue("su", QUrl::FullyDecoded), subject);

    // With no program for mail or the web the user is told, with the address.
    for (const char *scheme : {"mailto", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    for (const char *title : {"Open Mail", "Open Gmail"}) {
        // The list of failures may already have entries from earlier, so each click is measured by
        // one more entry than before.
        const qsizetype told = ds_desktop_open_failures().size();
        click(button(QString::fromLatin1(title)));
        ASSERT_EQ(ds_desktop_open_failures().size(), told + 1) << title;
        EXPECT_TRUE(ds_desktop_open_failures().last().contains(address)) << title;
    }
    // Still the two URLs from before: the catcher was no longer registered when the last two
    // clicks came.
    EXPECT_EQ(catcher.urls.size(), 2);
    const qsizetype told = ds_desktop_open_failures().size();
    choose(doc, "Help", "Korvid Support");
    ASSERT_EQ(ds_desktop_open_failures().size(), told + 1);
    EXPECT_TRUE(ds_desktop_open_failures().last().contains(
        QString::fromStdString(*DSUserDefaults::standardUserDefaults().stringForKey("support_url"))));

    // Puts another text on the clipboard first, so that an address left there earlier cannot pass
    // for this copy.
    QApplication::clipboard()->setText("something else");
    click(button("Copy Address"));
    const QMimeData *data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Plain text and nothing else, so pasting into a mail's address field brings no formatting or
    // link along.
    EXPECT_EQ(data->formats(), QStringList{"text/plain"});
    EXPECT_EQ(data->text(), address);
}

// ---- Tutorial

class Tutorial : public Windows {
protected:
    void SetUp() override
    {
        // The base comes first, since it makes the delegate that is launched here. There is no
        // TearDown of its own: the one in Windows closes the tutorial's document along with the
        // others.
        Windows::SetUp();
        launch();
        tutorial = controller<DSTutorialController>("tutorial");
        ASSERT_TRUE(tutorial);
        // Started from the welcome window's button.
        auto *welcome = controller<DSWelcomeController>("welcome");
        click(welcome->tutorial_button);
        // An ASSERT inside click would leave only click, so the document is checked here as well.
        // The tutorial's first step needs it open and settled.
        doc = delegate->tutorialDocument();
        ASSERT_TRUE(doc);
        settle(doc);
    }

    QString panelTitle() const { return tutorial->window()->windowTitle(); }

    void next()
    {
        ASSERT_FALSE(tutorial->next_button->isHidden()) << tutorial->current_step();
        click(tutorial->next_button);
        settle(doc);
    }

    // Presses Next until the step is reached or the button goes away because the step waits for an
    // action. In the second case the comparison fails and prints the step it stopped at.
    void nextUntil(int64_t step)
    {
        while (tutorial->current_step() < step && !tutorial->next_button->isHidden())
            next();
        ASSERT_EQ(tutorial->current_step(), step);
    }

    // Matches the beginning of the object name and not the visible text, and gives the first match
    // or null.
    QAction *toolbarItem(const QString &prefix) const
    {
        for (QAction *each : doc->currentToolbar()->actions())
            if (each->objectName().startsWith(prefix))
                return each;
        return nullptr;
    }

    // Searches the table now active in the document; gives null for an unknown name.
    DSColumn *column(const std::string &name) const
    {
        for (DSColumn *each : doc->active_table()->sortedColumns())
            if (each->name() == name)
                return each;
        return nullptr;
    }

    // What clicking a column in the Summary's column table does.
    void selectColumn(const std::string &name)
    {
        // Writes the choice into the table's working state without going through the list's
        // widget. The tutorial checks its conditions when the document refreshes, so without the
        // refresh the step would not move.
        doc->active_table()->workingState()->column_selection().resetWithColumn(column(name));
        doc->refreshView(nullptr);
        settle(doc);
    }

    // Gives the first loaded module of the class asked for, or null if there is none. The
    // controllers reached through it belong to the current document.
    template <class M> M *module() const
    {
        for (DSStatDocumentModule *each : doc->loadedModules())
            if (auto *found = dynamic_cast<M *>(each))
                return found;
        return nullptr;
    }

    // A pop-up's item chosen as its menu shows it when it opens.
    void pick(DSPivotPopUpButton *button, const QString &title)
    {
        // Sends the signal before reading the entries, so that the menu offers what fits the
        // column and the inputs chosen so far.
        emit button->popUpMenu()->aboutToShow();
        for (QAction *each : button->popUpMenu()->actions())
            if (each->text() == title) {
                ASSERT_TRUE(each->isEnabled()) << title.toStdString();
                each->trigger();
                settle(doc);
                return;
            }
        FAIL() << "no item " << title.toStdString();
    }

    // A click on the column's row in the Pivot view's column list.
    void clickPivotColumn(const QString &name)
    {
        // The name is read from the second column of the list's model. The click goes to the
        // viewport, because visualRect gives its coordinates there and item views take their mouse
        // events there.
        QTableView *list = module<DSPivotModule>()->pivot_controller()->column_search_table();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, 1).data().toString() != name)
                continue;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualRect(list->model()->index(row, 1)).center());
            settle(doc);
            return;
        }
        FAIL() << "no column " << name.toStdString();
    }

    // A click on a covariate's top-level row of the Summary's covariates table.
    void clickCovariate(const QString &name)
    {
        // Only top-level rows are searched; the rows beneath a covariate are passed over.
        QTreeView *list = module<DSSummaryModule>()->summary_controller()->covariate_controller->covariates_table;
        QAbstractItemModel *items = list->model();
        for (int row = 0; row < items->rowCount(); ++row) {
            // The name stands in the second column, beside the picture.
            const QModelIndex index = items->index(row, 1);
            if (index.data().toString() != name)
                continue;
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
            settle(doc);
            return;
        }
        FAIL() << "no covariate " << name.toStdString();
    }

    // Both pointers only refer: the tutorial belongs to the delegate and the document to its
    // controller. A test that starts the tutorial again must fetch the document anew, because the
    // helpers go on using this one.
    DSTutorialController *tutorial = nullptr;
    DSStatDocument *doc = nullptr;
};

TEST_F(Tutorial, SampleDocumentIsAReadOnlyTableOfFish)
{
    EXPECT_TRUE(doc->isReadOnly());
    EXPECT_FALSE(doc->isDocumentEdited());
    EXPECT_EQ(doc->displayName(), "Korvid Tutorial");
    EXPECT_TRUE(doc->document_window()->windowTitle().contains("Korvid Tutorial"));
    DSTable *table = doc->active_table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->numberOfRecords(), 150);
    QStringList names;
    for (DSColumn *each : table->sortedColumns())
        names << QString::fromStdString(each->name());
    EXPECT_EQ(names, (QStringList{"fisherman", "weight", "length", "species", "material"}));
    struct Label {
        const char *column;
        const char *key;
        const char *label;
    };
    // The columns hold numbers and the labels give them names, with the number as a text key. That
    // fisherman, species and material "1" are Ulm, Herring and Silver matters further on: the
    // prediction checked against R asks for the value 1 in all three.
    for (const Label &l : {Label{"fisherman", "1", "Ulm"}, Label{"species", "1", "Herring"},
                           Label{"material", "1", "Silver"}, Label{"fisherman", "0", "Tarrow"},
                           Label{"fisherman", "2", "Gessel"}}) {
        DSColumn *c = column(l.column);
        ASSERT_TRUE(c) << l.column;
        EXPECT_TRUE(c->treat_as_categories()) << l.column;
        const auto &labels = c->category_labels().dictionaryValue();
        ASSERT_TRUE(labels.count(l.key)) << l.column << " " << l.key;
        EXPECT_EQ(labels.at(l.key).stringValue(), l.label);
    }
    // Not a recent document, and saving it is refused.
    EXPECT_TRUE(delegate->documentController()->recentDocumentURLs().isEmpty());
    DSError error;
    // Even its own place and its own type are refused, so the sample cannot be overwritten by a
    // plain Save.
    EXPECT_FALSE(doc->saveToURL(doc->fileURL(), QString::fromLatin1(DSStatDocument::ReadOnlyDocumentType),
                                DSSaveOperation::Save, &error));
}

TEST_F(Tutorial, StepsFollowTheUsersActions)
{
    EXPECT_TRUE(tutorial->window()->isVisible());
    EXPECT_EQ(panelTitle(), "Korvid Tutorial, Step 1/43");
    EXPECT_TRUE(tutorial->text_field->text().startsWith("Welcome to Korvid!\nTogether"));
    EXPECT_EQ(tutorial->next_button->text(), "Begin");
    EXPECT_TRUE(tutorial->explore_button->isHidden());
    EXPECT_TRUE(doc->active_module() == doc->loadedModules().value(0));
    next();
    EXPECT_EQ(tutorial->current_step(), 2);
    next();
    // Step 3 waits for the filters pane.
    EXPECT_EQ(tutorial->current_step(), 3);
    EXPECT_TRUE(tutorial->next_button->isHidden());
    QAction *filters = toolbarItem("filters");
    ASSERT_TRUE(filters && filters->isEnabled());
    // The same toolbar item shows the pane now and hides it below, which takes the tutorial first
    // from 3 to 4 and then from 5 to 6.
    filters->trigger();
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 4);
    next();
    EXPECT_EQ(tutorial->current_step(), 5);
    filters->trigger();
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 6);
    next();
    EXPECT_EQ(panelTitle(), "Korvid Tutorial, Step 7/43");
    choose(doc, "View", "Pivot");
    EXPECT_EQ(tutorial->current_step(), 8);
    nextUntil(10);

    // The Summary: a column clicked at step 18 moves on.
    choose(doc, "View", "Summary");
    // From step 10 straight to 18: opening a view moves the tutorial to that view's section, and
    // the Pivot steps not yet done are left out.
    EXPECT_EQ(tutorial->current_step(), 18);
    EXPECT_TRUE(tutorial->next_button->isHidden());
    selectColumn("weight");
    EXPECT_EQ(tutorial->current_step(), 19);
    next();
    EXPECT_EQ(tutorial->current_step(), 20);
    // Back to the Raw Data: the tutorial goes back to its section.
    choose(doc, "View", "Raw Data");
    // Back to 3, where the work in Raw Data begins, and not to the greeting at step 1.
    EXPECT_EQ(tutorial->current_step(), 3);
}

TEST_F(Tutorial, SummaryStepsWaitForTheOutcomeAndItsCovariates)
{
    choose(doc, "View", "Summary");
    EXPECT_EQ(tutorial->current_step(), 18);
    // An open model-building lock skips to the model steps.
    selectColumn("weight");
    // Sets the lock in the working state directly; the refresh after it lets the tutorial notice.
    // The steps that explain the covariates are passed over, since the user is evidently past
    // them.
    doc->active_table()->workingState()->build_model_unlocked = true;
    doc->refreshView(nullptr);
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 29);
    EXPECT_EQ(tutorial->text_field->text(),
              "Good. Now suppose we want to explain \"length\" as a function of the other variables.");
    next();
    // Step 30 waits for "length" without a button ...
    EXPECT_EQ(tutorial->current_step(), 30);
    EXPECT_TRUE(tutorial->next_button->isHidden());
    EXPECT_EQ(tutorial->text_field->text(),
              "First, select the outcome variable (\"length\") in the column table on the left.");
    selectColumn("length");
    EXPECT_EQ(tutorial->current_step(), 31);
    // ... and at step 31 another column sends it back to 29.
    selectColumn("weight");
    EXPECT_EQ(tutorial->current_step(), 29);
    selectColumn("length");
    // With "length" already chosen, step 30 shows the short text with
    // "Next", and the document's next refresh moves on, as its condition
    // already holds.
    click(tutorial->next_button);
    // The button was clicked without the settle that next() adds. Settling would refresh the
    // document and move on to 31 before the short text could be read.
    EXPECT_EQ(tutorial->current_step(), 30);
    EXPECT_EQ(tutorial->text_field->text(),
              "You've already selected \"length\" in the column table on the left, so just press \"Next\".");
    EXPECT_FALSE(tutorial->next_button->isHidden());
    EXPECT_EQ(tutorial->next_button->text(), "Next");
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 31);
    DSTableWorkingState *state = doc->active_table()->workingState();
    for (const char *name : {"fisherman", "species"})
        state->addColumnToCovariateSet(column(name));
    doc->refreshView(nullptr);
    settle(doc);
    // Two of the three covariates are not enough. The step goes on only after "material" has
    // joined them below.
    EXPECT_EQ(tutorial->current_step(), 31);
    state->addColumnToCovariateSet(column("material"));
    doc->refreshView(nullptr);
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 32);
}

TEST_F(Tutorial, PivotStepsWaitForTheSumAndTheInputs)
{
    choose(doc, "View", "Pivot");
    EXPECT_EQ(tutorial->current_step(), 8);
    nextUntil(10);
    EXPECT_TRUE(tutorial->next_button->isHidden());
    DSPivotViewController *pivot = module<DSPivotModule>()->pivot_controller();
    ASSERT_TRUE(pivot);
    // Step 10 wants the sum of weight: Add stays off for another function.
    clickPivotColumn(QStringLiteral("weight"));
    pick(pivot->numeric_aggregate_function_button(), QStringLiteral("Mean"));
    EXPECT_FALSE(pivot->pivot_function_add_button()->isEnabled());
    pick(pivot->numeric_aggregate_function_button(), QStringLiteral("Sum"));
    ASSERT_TRUE(pivot->pivot_function_add_button()->isEnabled());
    click(pivot->pivot_function_add_button());
    settle(doc);
    // Only pressing Add moves the step on. Choosing "Sum" in the pop-up has merely made the button
    // available.
    EXPECT_EQ(tutorial->current_step(), 11);
    next();
    // Steps 12 and 13: Pivot column 1, then fisherman in its pop-up.
    EXPECT_EQ(tutorial->current_step(), 12);
    // value() gives null if the list is shorter than expected, where an index would be out of
    // range; the ASSERT then ends the test.
    DSPivotSelectViewController *first = pivot->pivot_select_controllers().value(0);
    ASSERT_TRUE(first);
    click(first->pivot_checkbox());
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 13);
    pick(first->pivot_button(), QStringLiteral("fisherman"));
    EXPECT_EQ(tutorial->current_step(), 14);
    next();
    // Step 15: a second input.
    EXPECT_EQ(tutorial->current_step(), 15);
    DSPivotSelectViewController *second = pivot->pivot_select_controllers().value(1);
    ASSERT_TRUE(second);
    click(second->pivot_checkbox());
    settle(doc);
    pick(second->pivot_button(), QStringLiteral("species"));
    EXPECT_EQ(tutorial->current_step(), 16);
    next();
    EXPECT_EQ(tutorial->current_step(), 17);
    choose(doc, "View", "Summary");
    EXPECT_EQ(tutorial->current_step(), 18);
}

TEST_F(Tutorial, ModelAndPredictStepsFollowTheBuiltModel)
{
    choose(doc, "View", "Summary");
    selectColumn("length");
    EXPECT_EQ(tutorial->current_step(), 19);
    nextUntil(23);
    // Step 23: a covariate chosen in the covariate table.
    DSTableWorkingState *state = doc->active_table()->workingState();
    // The covariate selection is separate from the column selection: "length" stays the chosen
    // column while "weight" becomes the covariate looked at.
    state->covariate_selection().resetWithColumn(column("weight"));
    doc->refreshView(nullptr);
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 24);
    nextUntil(28);
    // Step 28: the lock; "length" is already the outcome, so 30 goes on.
    DSSummaryViewController *summary = module<DSSummaryModule>()->summary_controller();
    ASSERT_TRUE(summary && summary->build_model_controls);
    // The step says where the lock is: bottom left, below the column table.
    QWidget *lock = summary->build_model_controls->build_model_lock_button;
    QWidget *window = doc->document_window();
    // Mapped into the window's coordinates, so that it can be compared with half the window's
    // width and height. This ties the wording of the step to the layout: moving the lock elsewhere
    // fails here.
    const QPoint centre = lock->mapTo(window, lock->rect().center());
    EXPECT_TRUE(tutorial->instructionForStep(28, false).contains("bottom-left"));
    EXPECT_LT(centre.x(), window->width() / 2);
    EXPECT_GT(centre.y(), window->height() / 2);
    click(summary->build_model_controls->build_model_lock_button);
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 29);
    next();
    settle(doc);
    // "length" is already the outcome, so step 30 is met at once. The refresh while settling
    // carries the tutorial over it, and 29 is followed by 31.
    EXPECT_EQ(tutorial->current_step(), 31);
    for (const char *name : {"fisherman", "species", "material"})
        state->addColumnToCovariateSet(column(name));
    doc->refreshView(nullptr);
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 32);
    // Step 32: Build Model opens the Model module.
    ASSERT_TRUE(summary->build_model_controls->build_model_button->isEnabled());
    click(summary->build_model_controls->build_model_button);
    settle(doc);
    EXPECT_EQ(tutorial->current_step(), 33);
    // The sample supports the model the tutorial asks for: it is fitted.
    auto *model = dynamic_cast<DSRegressionModel *>(doc->active_table()->active_model());
    // Null if no model is active or if it is of another kind, so this also covers a Build Model
    // click that built nothing.
    ASSERT_TRUE(model);
    ASSERT_TRUE(module<DSModelModule>() && module<DSModelModule>()->model_controller());
    // An empty message means the model was fitted. Compared as text and not with isEmpty, so that
    // a failure prints the reason.
    EXPECT_EQ(module<DSModelModule>()->model_controller()->fitErrorMessage(model).toStdString(), "");
    nextUntil(39);
    choose(doc, "View", "Predict");
    EXPECT_EQ(tutorial->current_step(), 40);
    next();
    // Step 41: a Herring caught by Ulm with a Silver net.
    EXPECT_EQ(tutorial->current_step(), 41);
    DSPredictViewController *predict = module<DSPredictModule>()->predict_controller();
    ASSERT_TRUE(predict);
    ASSERT_FALSE(predict->value_controls.empty());
    for (const auto &[variable, editor] : predict->value_controls) {
        auto *box = qobject_cast<QComboBox *>(editor);
        ASSERT_TRUE(box) << variable->name();
        // Each box offers the labels of one variable, so one of the three names is expected in it:
        // the species box takes "Herring" and finds neither of the others. If none is found, this
        // stays at -1 and the variable is named in the failure.
        int at = -1;
        for (const char *wanted : {"Ulm", "Herring", "Silver"})
            if (box->findText(QString::fromLatin1(wanted)) >= 0)
                at = box->findText(QString::fromLatin1(wanted));
        ASSERT_GE(at, 0) << variable->name();
        box->setCurrentIndex(at);
        emit box->activated(at);
        // Settled after each choice, so the tutorial sees the values arrive one by one, as from a
        // user.
        settle(doc);
    }
    EXPECT_EQ(tutorial->current_step(), 42);
    // The length of a Herring caught by Ulm with a Silver net, as R predicts
    // it from the same sample (resources/tutorial/fish.csv):
    //   f <- read.csv("fish.csv"); predict(lm(length ~ factor(fisherman) +
    //     factor(species) + factor(material), f),
    //     data.frame(fisherman = 1, species = 1, material = 1))   # 30.93370
    DSPrediction *prediction = model->active_prediction();
    ASSERT_TRUE(prediction && prediction->outcome_variable());
    // The fitted value is taken at the outcome's own coefficient offset and then turned into a
    // predicted value, the two steps needed to reach a length comparable with R's.
    const double fitted = prediction->fittedValueForCoefficientSet(prediction->outcome_variable()->coefficient_offset);
    // R's figure has five decimals. The tolerance accepts results between 30.93365 and 30.93375,
    // enough for rounding but not for a wrong label or a missing term.
    EXPECT_NEAR(prediction->predictedValueForFittedValue(fitted), 30.93370, 5e-5);
    next();
    EXPECT_EQ(tutorial->current_step(), 43);
}

// The whole tutorial in one walk, each step taken as its text asks, from
// the first to "Thanks for all the fish!". With KORVID_TUTORIAL_SHOTS set to
// a folder, six steps are pictured there, the panel drawn where it stands.
TEST_F(Tutorial, WalkedFromTheFirstStepToTheLast)
{
    const QString shots = qEnvironmentVariable("KORVID_TUTORIAL_SHOTS");
    // Does nothing when the variable is not set, so the calls stay in the test at no cost. The
    // number in each name is the step being shown.
    auto picture = [&](const char *name) {
        if (shots.isEmpty())
            return;
        QWidget *window = doc->document_window();
        // The smallest rectangle on the screen that holds both windows. With the document at (100,
        // 100) and the panel at (60, 150) its corner is (60, 100); the document is then drawn at
        // (40, 0) and the panel at (0, 50).
        const QRect frame = window->geometry().united(tutorial->window()->geometry());
        QPixmap whole(frame.size());
        // The two windows seldom fill the rectangle, and a new pixmap's contents are undefined, so
        // the rest is given a colour first.
        whole.fill(Qt::darkGray);
        QPainter painter(&whole);
        painter.drawPixmap(window->geometry().topLeft() - frame.topLeft(), window->grab());
        // Drawn after the document, so that the panel lies on top where the two overlap.
        painter.drawPixmap(tutorial->window()->geometry().topLeft() - frame.topLeft(), tutorial->window()->grab());
        // Ended before saving, since the pixmap should not be read while a painter is still at
        // work on it.
        painter.end();
        whole.save(QDir(shots).filePath(QStringLiteral("tutorial-%1.png").arg(QLatin1String(name))));
    };
    // Raw Data: the filters pane shown and hidden.
    picture("01-welcome");
    nextUntil(3);
    QAction *filters = toolbarItem("filters");
    ASSERT_TRUE(filters && filters->isEnabled());
    filters->trigger();
    settle(doc);
    ASSERT_EQ(tutorial->current_step(), 4);
    next();
    filters->trigger();
    settle(doc);
    ASSERT_EQ(tutorial->current_step(), 6);
    nextUntil(7);
    // Pivot: the sum of weight, by fisherman, then by species too.
    choose(doc, "View", "Pivot");
    ASSERT_EQ(tutorial->current_step(), 8);
    nextUntil(10);
    DSPivotViewController *pivot = module<DSPivotModule>()->pivot_controller();
    ASSERT_TRUE(pivot);
    clickPivotColumn(QStringLiteral("weight"));
    pick(pivot->numeric_aggregate_function_button(), QStringLiteral("Sum"));
    click(pivot->pivot_function_add_button());
    settle(doc);
    ASSERT_EQ(tutorial->current_step(), 11);
    next();
    DSPivotSelectViewController *first = pivot->pivot_select_controllers().value(0);
    ASSERT_TRUE(first);
    click(first->pivot_checkbox());
    settle(doc);
    pick(first->pivot_button(), QStringLiteral("fisherman"));
    ASSERT_EQ(tutorial->current_step(), 14);
    picture("14-pivot");
    next();
    DSPivotSelectViewController *second = pivot->pivot_select_controllers().value(1);
    ASSERT_TRUE(second);
    click(second->pivot_checkbox());
    settle(doc);
    pick(second->pivot_button(), QStringLiteral("species"));
    ASSERT_EQ(tutorial->current_step(), 16);
    nextUntil(17);
    // Summary: a column, its covariate, the lock, the outcome and the
    // three covariates, then Build Model.
    choose(doc, "View", "Summary");
    ASSERT_EQ(tutorial->current_step(), 18);
    selectColumn("weight");
    ASSERT_EQ(tutorial->current_step(), 19);
    // Steps 21 and 23 name the places of the column's second picture and of
    // the covariates table.
    nextUntil(21);
    picture("21-column-pictures");
    {
        DSCovariateViewController *covariates = module<DSSummaryModule>()->summary_controller()->covariate_controller;
        QWidget *window = doc->document_window();
        // The step's text tells the user where to look, so the real place is measured against the
        // words: the right third and the lower half of the window for "bottom right".
        const QPoint picture_centre = covariates->covariate_picture_view->mapTo(
            window, covariates->covariate_picture_view->rect().center());
        EXPECT_TRUE(tutorial->text_field->text().contains("bottom right"));
        EXPECT_GT(picture_centre.x(), window->width() * 2 / 3);
        EXPECT_GT(picture_centre.y(), window->height() / 2);
        // Before the covariate step the tutorial refuses a click in the
        // covariates table.
        clickCovariate(QStringLiteral("species"));
        // The click reached the table but was turned down: neither the step nor the covariate
        // selection has changed. The same click is accepted after step 23 is reached.
        EXPECT_EQ(tutorial->current_step(), 21);
        EXPECT_EQ(doc->active_table()->workingState()->covariate_selection().count(), 0u);
        nextUntil(23);
        const QPoint table_centre =
            covariates->covariates_table->mapTo(window, covariates->covariates_table->rect().center());
        EXPECT_TRUE(tutorial->text_field->text().contains("bottom middle"));
        // The middle third of the window's width stands for "middle", the lower half of its height
        // for "bottom".
        EXPECT_GT(table_centre.x(), window->width() / 3);
        EXPECT_LT(table_centre.x(), window->width() * 2 / 3);
        EXPECT_GT(table_centre.y(), window->height() / 2);
    }
    clickCovariate(QStringLiteral("species"));
    ASSERT_EQ(tutorial->current_step(), 24);
    picture("24-summary");
    DSTableWorkingState *state = doc->active_table()->workingState();
    nextUntil(28);
    DSSummaryViewController *summary = module<DSSummaryModule>()->summary_controller();
    ASSERT_TRUE(summary && summary->build_model_controls);
    click(summary->build_model_controls->build_model_lock_button);
    settle(doc);
    ASSERT_EQ(tutorial->current_step(), 29);
    next();
    // Here "weight" is still the chosen column, so unlike in the test before, step 30 really waits
    // until "length" is selected.
    ASSERT_EQ(tutorial->current_step(), 30);
    selectColumn("length");
    ASSERT_EQ(tutorial->current_step(), 31);
    for (const char *name : {"fisherman", "species", "material"})
        state->addColumnToCovariateSet(column(name));
    doc->refreshView(nullptr);
    settle(doc);
    ASSERT_EQ(tutorial->current_step(), 32);
    click(summary->build_model_controls->build_model_button);
    settle(doc);
    // Model: the tour of its four parts.
    ASSERT_EQ(tutorial->current_step(), 33);
    picture("33-model");
    nextUntil(39);
    // Predict: the Herring caught by Ulm with a Silver net.
    choose(doc, "View", "Predict");
    ASSERT_EQ(tutorial->current_step(), 40);
    next();
    ASSERT_EQ(tutorial->current_step(), 41);
    DSPredictViewController *predict = module<DSPredictModule>()->predict_controller();
    ASSERT_TRUE(predict && !predict->value_controls.empty());
    for (const auto &[variable, editor] : predict->value_controls) {
        auto *box = qobject_cast<QComboBox *>(editor);
        ASSERT_TRUE(box) << variable->name();
        for (const char *wanted : {"Ulm", "Herring", "Silver"}) {
            const int at = box->findText(QString::fromLatin1(wanted));
            // Most of the names do not belong to this box; a missing one is simply passed over. If
            // no name fitted a box, its variable would keep its value and the check for step 42
            // would show it.
            if (at < 0)
                continue;
            box->setCurrentIndex(at);
            emit box->activated(at);
            settle(doc);
        }
    }
    ASSERT_EQ(tutorial->current_step(), 42);
    picture("42-predict");
    next();
    // The end: keep exploring.
    ASSERT_EQ(tutorial->current_step(), 43);
    // Exploring on does not close the panel yet. It shows a farewell first, and the button that
    // was Next so far then closes it.
    click(tutorial->explore_button);
    EXPECT_EQ(panelTitle(), "Thanks for all the fish!");
    click(tutorial->next_button);
    EXPECT_FALSE(tutorial->window()->isVisible());
    EXPECT_TRUE(DSUserDefaults::standardUserDefaults().boolForKey("did_finish_tutorial"));
}

TEST_F(Tutorial, PicturesAreDimmedWhileAStepTalksOfAnother)
{
    // The summary picture is dimmed while the steps explain the bar chart
    // and the bottom line, and only then.
    DSStatPictureView picture(doc->document_window());
    struct Case {
        int64_t step;
        bool faded;
    };
    for (const Case &c : {Case{20, false}, Case{21, true}, Case{22, true}, Case{23, false}}) {
        // Jumps to the step without doing what the earlier ones ask for, which would need a column
        // and a covariate to be chosen.
        tutorial->skipAheadToStep(c.step);
        // Asked through the document's hooks and not through the tutorial directly, so it also
        // shows that the tutorial is registered with this document.
        EXPECT_EQ(doc->tutorial_controller()->shouldFadeView(&picture), c.faded) << c.step;
    }
    EXPECT_FALSE(tutorial->shouldFadeView(doc->document_window()));
}

TEST_F(Tutorial, LastStepsEndTheTutorialOrImportTheUsersData)
{
    // At the first step the tutorial refuses a choice of items; at the last one it lets the user
    // choose freely.
    EXPECT_FALSE(tutorial->shouldSelectItem(nullptr, nullptr));
    tutorial->skipAheadToStep(43);
    EXPECT_TRUE(tutorial->shouldSelectItem(nullptr, nullptr));
    // Stored as soon as the last step is reached, before any button is pressed, so closing the
    // panel there still counts as finished.
    EXPECT_TRUE(DSUserDefaults::standardUserDefaults().boolForKey("did_finish_tutorial"));
    EXPECT_TRUE(tutorial->next_button->isHidden());
    EXPECT_FALSE(tutorial->explore_button->isHidden());
    EXPECT_FALSE(tutorial->import_button->isHidden());
    click(tutorial->explore_button);
    EXPECT_EQ(panelTitle(), "Thanks for all the fish!");
    EXPECT_EQ(tutorial->next_button->text(), "Dismiss");
    click(tutorial->next_button);
    EXPECT_FALSE(tutorial->window()->isVisible());
    // The welcome window now offers the review link.
    auto *welcome = controller<DSWelcomeController>("welcome");
    welcome->refreshView(nullptr);
    EXPECT_TRUE(welcome->tutorial_message_view->isHidden());
    EXPECT_FALSE(welcome->rate_in_app_store_text_field->isHidden());

    // Started again from the Help menu: the earlier tutorial document is
    // closed first.
    QPointer<DSStatDocument> first = doc;
    QAction *again = item(doc, "Help", "Korvid Tutorial");
    ASSERT_TRUE(again && again->isEnabled());
    again->trigger();
    // Settled without a document, since the old one is closed by this very choice.
    settle();
    EXPECT_TRUE(first.isNull() || first->isClosed());
    doc = delegate->tutorialDocument();
    ASSERT_TRUE(doc);
    EXPECT_EQ(tutorial->current_step(), 1);
    EXPECT_EQ(delegate->documentController()->documents().size(), 1);

    // The import button: the panel asks for a file of a supported kind,
    // the file opens in its own document and the tutorial ends.
    tutorial->skipAheadToStep(43);
    QString title;
    // Takes the place of the file dialog and answers at once with a path. What it was asked is
    // kept or checked inside, because the call happens within the click.
    tutorial->openPanel = [&title](const QStringList &extensions, const QString &panel_title, QWidget *accessory) {
        title = panel_title;
        // Both spellings are asked for, since a file filter may tell capitals from small letters
        // and "DATA.CSV" should be selectable too.
        EXPECT_TRUE(extensions.contains("csv") && extensions.contains("CSV"));
        EXPECT_TRUE(accessory);
        return QStringLiteral(KORVID_TEST_FIXTURES "/csv/kinds.csv");
    };
    click(tutorial->import_button);
    settle();
    EXPECT_TRUE(title.startsWith("Import "));
    EXPECT_FALSE(tutorial->window()->isVisible());
    EXPECT_EQ(delegate->tutorialDocument(), nullptr);
    // One document is left: the imported one. The tutorial's sample was closed along the way, and
    // unlike the sample the new document can be edited.
    ASSERT_EQ(delegate->documentController()->documents().size(), 1);
    EXPECT_FALSE(delegate->documentController()->documents().first()->isReadOnly());
}

} // namespace

#include "test_windows.moc"
