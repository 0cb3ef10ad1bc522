#pragma once

#include "DSDocumentServices.h"
#include "DSError.h"
#include "DSPropertyList.h"

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class DSDocumentController;
class DSNibController;
class DSNumberFormatterICU;
class DSSmallNumberFormatter;
class DSStatDocument;
class QWidget;
struct MLKContext_s;

// A shared formatter of one kind of result: a results formatter that
// writes values near its central value in scientific notation or as a bound
// when its kind asks for it.
struct DSResultFormatter {
    std::string kind;
    std::unique_ptr<DSSmallNumberFormatter> formatter;
};

// The application's one shared object: the user defaults' default values,
// the fourteen shared result formatters, the libmlkern context, the
// application-wide windows, the welcome rule and the import date order.
class DSAppDelegate : public QObject, public DSApplicationServices {
    Q_OBJECT
public:
    // Registers the defaults; runs once per process, before any instance.
    static void initialize();
    static DSAppDelegate *sharedDelegate();

    DSAppDelegate();
    ~DSAppDelegate() override;

    // ---- Number-format presets and digits
    static DSPropertyList::Dictionary defaultPercentFormatOptions();
    static DSPropertyList::Dictionary defaultFormatOptions();
    static DSPropertyList::Dictionary defaultFixedPlaceFormatOptions();
    static DSPropertyList::Dictionary defaultPredictedValuesFormatOptions();
    static int64_t minimumDigitsForOptions(const DSPropertyList::Dictionary *options,
                                           const DSPropertyList::Dictionary *defaults);
    static int64_t maximumDigitsForOptions(const DSPropertyList::Dictionary *options,
                                           const DSPropertyList::Dictionary *defaults);
    static int64_t minimumDigitsForOptionsNamed(const std::string &kind);
    static int64_t maximumDigitsForOptionsNamed(const std::string &kind);
    // The fourteen result kinds in the order of the delegate's fields.
    static const std::array<const char *, 14> &resultKinds();

    // ---- Date orders of importing
    static const std::map<uint32_t, std::string> &dateFormatStringsByCode();
    static std::map<std::string, uint32_t> dateFormatCodesByString();
    static std::optional<std::string> dateFormatStringForCode(uint32_t code);
    static uint32_t dateFormatCodeForString(const std::optional<std::string> &pattern);
    // Today's date in the code's pattern ("yyyy-MM-dd" for code 0), local time.
    static std::string exampleStringForDateFormatCode(uint32_t code);

    // ---- Small tables of names
    static std::optional<std::string> extensionForImageFormat(int format);
    static std::optional<std::string> nameForDataFormat(int format);
    static std::string titleForExporting(const std::string &noun, int format);

    // ---- Open and save panels; an empty result when cancelled
    static QStringList openFiles(bool allow_several, const QStringList &extensions, const QString &title,
                                 QWidget *accessory);
    static QString openFileWithExtensions(const QStringList &extensions, const QString &title, QWidget *accessory);
    static QStringList openFilesWithExtensions(const QStringList &extensions, const QString &title, QWidget *accessory);
    static QString saveFileWithExtension(const QString &extension, const QString &suggested_name, const QString &title,
                                         QWidget *accessory);

    // ---- Formatters
    // The style sheet's formatters by name come from here: "p_values_formatter"
    // is the shared result formatter of the kind "p_values".
    static void installStyleFormatters();
    DSNumberFormatterICU *formatterForKind(const std::string &kind) const;
    const DSResultFormatter *resultFormatterForKind(const std::string &kind) const;
    void configureNumberFormatters();
    static void configureFormatter(DSNumberFormatterICU *formatter, const DSPropertyList::Dictionary *options,
                                   const DSPropertyList::Dictionary *defaults);

    // ---- libmlkern
    MLKContext_s *mlkern_context() const { return mlkern_context_; }
    // Whether the kernels of general computations compiled at start-up.
    bool didLoadGeneralKernels() const { return general_kernels_loaded; }

    // ---- Launch, reopen, termination
    void applicationDidFinishLaunching();
    // Always false: no untitled document is made on reopen.
    bool applicationShouldHandleReopen(bool has_visible_windows);
    // A later launch of the program: its files open here; with none it is a
    // reopen, which shows the welcome window when no window shows, else
    // brings the active window to the front.
    void applicationDidLaunchAgain(const QStringList &paths);
    bool applicationShouldOpenUntitledFile() const { return false; }
    void applicationWillTerminate();
    // Quit: every edited document is asked about first; a cancel stops it.
    void terminate();
    // What ends the program; the main loop sets it, so a test that has no
    // loop running ends nothing.
    std::function<void()> quit_application = [] {};
    // Whether a window of ours shows, not counting panels and pop-ups.
    static bool hasVisibleWindows();
    double intervalSinceApplicationLaunch() const;
    int64_t action_count() const { return action_count_; }
    void incrementActionCount() override { ++action_count_; }

    // ---- Application-wide windows: made once at launch, shown and hidden
    using ControllerFactory = std::function<DSNibController *()>;
    // The controller of each window is supplied by its subsystem by name:
    // "preferences", "format", "tutorial", "estimation_command", "server",
    // "feedback", "open_url", "welcome".
    static void registerControllerFactory(const std::string &name, ControllerFactory factory);
    void initializeControllers();
    void teardownControllers();
    DSNibController *controllerNamed(const std::string &name) const;
    // The window a controller shows: its first top-level widget.
    static QWidget *windowOfController(DSNibController *controller);

    // The menu bar of a window that shows no document; the delegate with
    // the menus gives it one.
    virtual void installWindowMenu(QWidget *) {}

    void showWelcomeWindow() override;
    void hideWelcomeWindow() override;
    bool isWelcomeWindowKey() const override;
    int welcomeShowCount() const { return welcome_show_count; }
    void showEstimationCommand() override;
    void hideEstimationCommand() override;
    bool isEstimationCommandVisible() const override;
    void refreshEstimationCommandForDocument(DSStatDocument *document) override;
    // The column format panel (the "format" controller).
    void refreshColumnFormatForDocument(DSStatDocument *document) override;
    bool isColumnFormatWindowVisible() const override;
    void showColumnFormatWindow(DSStatDocument *document) override;
    void hideColumnFormatWindow() override;
    bool hasEstimationCommandWindow() const override { return controllerNamed("estimation_command") != nullptr; }
    bool hasPreferencesWindow() const override { return controllerNamed("preferences") != nullptr; }
    void showPreferences() override;

    // ---- Help and the tutorial
    // Opens the tutorial's read-only sample document with the tutorial
    // panel; false (with the error) when the document cannot be read.
    [[nodiscard]] bool beginTutorial(DSError *error = nullptr);
    DSStatDocument *tutorialDocument() const;
    // Where the tutorial panel goes for a document window's frame, on the
    // screen's available area.
    static QPoint tutorialPanelPosition(const QRect &window, const QSize &panel, const QRect &screen);
    // The user manual, a PDF beside the program (share/korvid/).
    static QString userManualPath();
    // Each opens through the desktop: the manual, the review page, the
    // support page (the user defaults "review_url" and "support_url").
    void openUserManualPDF();
    void openRatingURL();
    void openSupportURL();
    // Shows the feedback window.
    void openFeedbackURL();
    void refreshApplicationFeatures();
    bool hasITunesFeatures() const { return has_itunes_features; }
    void refreshMainMenuForModule(DSStatDocumentModule *module) override;
    QString quitMessage() const { return QStringLiteral("Quit Korvid"); }
    DSStatDocument *active_document() const;
    DSStatDocument *mainDocument() const override { return active_document(); }

    // ---- Import settings
    bool detectDates() const override;
    void setDetectDates(bool flag) override;
    uint32_t dateFormatCodeForImporting() const override;
    void setDateFormatCodeForImporting(uint32_t code) override;
    std::string exampleForDateFormatCode(uint32_t code) const override { return exampleStringForDateFormatCode(code); }
    std::string dateFormatStringForImporting() const override;

    QMenu *tables_menu() const override { return tables_menu_; }
    void setTables_menu(QMenu *menu) { tables_menu_ = menu; }

    DSDocumentController *documentController() const { return document_controller.get(); }

private:
    void makeFormatters();

    std::array<DSResultFormatter, 14> formatters;
    MLKContext_s *mlkern_context_ = nullptr;
    bool general_kernels_loaded = false;
    int64_t action_count_ = 0;
    bool has_itunes_features = false;
    double application_launch_time = 0;
    int welcome_show_count = 0;
    std::map<std::string, DSNibController *> controllers;
    QPointer<QMenu> tables_menu_;
    std::unique_ptr<DSDocumentController> document_controller;
    // With no document window left: the welcome window when the last
    // document has just closed and the user wants it, else quit once no
    // window shows.
    void noDocumentWindowRemains();
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool had_documents = false;
    bool last_document_closed = false;
    bool terminating = false;
};
