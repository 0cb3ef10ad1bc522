/*
 * Runs the application's life from one object: it registers the user defaults, owns the documents'
 * controller, the compute context and fourteen number formatters, and creates the window
 * controllers. The constructor registers the defaults first because the formatters are configured
 * from them. applicationDidFinishLaunching then builds the controllers from factories that must be
 * registered by that time; later calls find a controller by name and pass over a missing one. A
 * closed document and a closed controller window both lead, through a zero timer, to
 * noDocumentWindowRemains, which greets the user again or quits.
 */
#include "DSAppDelegate.h"

#include "DSDesktopOpen.h"
#include "DSWindowCloseKeys.h"
#include "DSEstimationCommandController.h"

#include "DSSmallNumberFormatter.h"

#include "DSColumnFormatController.h"
#include "DSFeedbackController.h"
#include "DSTutorialController.h"
#include "DSDataModel.h"
#include "DSDefaultStyleSheet.h"
#include "DSDocumentController.h"
#include "DSNibController.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSStatDocumentWindow.h"

#include "DSDateFormatterICU.h"
#include "DSLocale.h"
#include "DSNumberFormatterICU.h"
#include "DSTimeZone.h"
#include "DSUserDefaults.h"

#include "mlkern.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QDir>
#include <QUrl>
#include "DSTableWorkingState.h"
#include "DSTable.h"
#include <QScreen>
#include <QDateTime>
#include <QFileDialog>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <utility>


namespace {

// Set by the constructor and cleared by the destructor, so it is null before the first delegate
// exists and after the last one has gone.
DSAppDelegate *shared_delegate = nullptr;

// Seconds since 1 January 2001 00:00:00 GMT.
double absoluteTimeNow()
{
    // Qt counts milliseconds from 1970, and 978307200 is the number of seconds from then to the
    // start of 2001. A Qt time of 978307201500 ms gives 1.5.
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

// A static inside the function is built at the first call, so a factory can be registered from
// another file's static initializer, whatever order those run in.
std::map<std::string, DSAppDelegate::ControllerFactory> &controllerFactories()
{
    static std::map<std::string, DSAppDelegate::ControllerFactory> factories;
    return factories;
}

// The window controllers in the order of launch (and of teardown).
const char *const controller_order[] = {"preferences", "format",   "tutorial", "estimation_command",
                                        "server",      "feedback", "open_url", "welcome"};

// Names the four digit presets that presetOptions turns into dictionaries. Percent and its
// neighbours are plain enumerators, so the kinds table below can be a constant array.
enum Preset { Percent, Format, FixedPlace, PredictedValues };

// One row for each result kind. The row number is also the index into the delegate's formatters
// array, so makeFormatters and configureNumberFormatters must walk the rows in the same order.
struct KindInfo {
    // Serves as the key in the stored "number_format_options" dictionary and as the stem of a
    // style name such as "p_values_formatter". Changing it orphans settings that are already
    // stored.
    const char *key;
    // Goes into the registered defaults, and so applies while the user has stored no number
    // formats.
    Preset registered;
    // Applies when the dictionary in use lacks the kind or one of its entries. It differs from the
    // registered preset in two rows: predicted_values is registered with 2 fixed digits but falls
    // back to at most 3 and no minimum, while log_likelihoods falls back to 3 fixed digits.
    Preset fallback;
    bool percent;
    bool scientific;
    bool unrepresentable;
    // Makes 1 instead of 0 the formatter's central value. Odds ratios need it, since a ratio of 1
    // is the one that means no effect.
    bool central_one;
};

// Result kinds: the registered preset, the fallback preset for a stored
// dictionary that lacks the kind, and the formatter's settings.
const KindInfo kinds[14] = {
    {"percentages", Percent, Percent, true, false, false, false},
    {"mean_values", Format, Format, false, true, false, false},
    {"standard_deviations", Format, Format, false, true, false, false},
    {"p_values", FixedPlace, FixedPlace, false, false, true, false},
    {"r_squared", FixedPlace, FixedPlace, false, false, true, false},
    {"correlations", FixedPlace, FixedPlace, false, false, true, false},
    {"covariances", Format, Format, false, false, false, false},
    {"test_statistics", Format, Format, false, false, false, false},
    {"critical_values", Format, Format, false, false, false, false},
    {"coefficients", Format, Format, false, true, false, false},
    {"odds_ratios", Format, Format, false, true, false, true},
    {"predicted_values", PredictedValues, Format, false, true, false, false},
    {"standard_errors", Format, Format, false, true, false, false},
    {"log_likelihoods", Format, FixedPlace, false, false, false, false},
};

// Maps a preset to the public default dictionaries, so the numbers stand in one place. The last
// case shares its branch with default, which gives every path a return value.
DSPropertyList::Dictionary presetOptions(Preset preset)
{
    switch (preset) {
    case Percent:
        return DSAppDelegate::defaultPercentFormatOptions();
    case Format:
        return DSAppDelegate::defaultFormatOptions();
    case FixedPlace:
        return DSAppDelegate::defaultFixedPlaceFormatOptions();
    case PredictedValues:
    default:
        return DSAppDelegate::defaultPredictedValuesFormatOptions();
    }
}

// The maximum comes first in the argument list, the reverse of the usual order; swapping the two
// numbers would compile without a warning. The minimum has effect only when apply is true, as
// minimumDigitsForOptions reads it.
DSPropertyList::Dictionary options(int64_t maximum, int64_t minimum, bool apply)
{
    return {{"maximum_decimal_digits", maximum},
            {"minimum_decimal_digits", minimum},
            {"apply_minimum_decimal_digits", apply}};
}

std::string loopbackHostName()
{
    return "localhost";
}

} // namespace

// ---- Defaults

void DSAppDelegate::initialize()
{
    // A second delegate in the same process finds the flag set and registers nothing again.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Built from the registered presets, not the fallback ones, and with one entry for each row of
    // kinds, so a lookup in the registered dictionary finds every result kind.
    DSPropertyList::Dictionary number_formats;
    for (const KindInfo &kind : kinds)
        number_formats[kind.key] = presetOptions(kind.registered);
    DSPropertyList::Array servers{DSPropertyList(DSPropertyList::Dictionary{{"hostname", loopbackHostName()}})};
    // These values must be in place before the constructor configures the formatters and before
    // launch reads switches such as "always_open_splash". A key read elsewhere in this class
    // without an entry here, "detect_dates_format", is handled there as possibly absent.
    DSUserDefaults::standardUserDefaults().registerDefaults({
        {"NSApplicationCrashOnExceptions", true},
        {"always_open_splash", true},
        {"show_itunes_importer", true},
        {"maximize_new_windows", false},
        {"did_finish_tutorial", false},
        {"did_rate_in_app_store", false},
        {"action_count", 0},
        {"launch_count", 0},
        {"detect_dates", true},
        {"significance_scheme", 0},
        {"the_bottom_line_style", 1},
        {"number_format_options", number_formats},
        {"summary_table_column_mask", 7},
        {"covariate_table_column_mask", 1},
        {"outcome_table_column_mask", 5},
        {"explanatory_table_column_mask", 79},
        {"database_servers", servers},
        {"database_row_limit", 10000},
        {"database_apply_row_limit", true},
        {"recent_database_urls", DSPropertyList::Array{}},
        {"database_recent_queries", DSPropertyList::Dictionary{}},
        {"recent_document_urls", DSPropertyList::Array{}},
        // The addresses the Help menu, the welcome and the feedback windows
        // open; nothing is sent to them by the program itself.
        {"support_url", "https://quillfen.org/korvid/support"},
        {"review_url", "https://quillfen.org/korvid/review"},
        {"feedback_address", "feedback@quillfen.org"},
        {"webmail_compose_url", "https://mail.google.com/mail/"},
    });
}

DSAppDelegate *DSAppDelegate::sharedDelegate()
{
    return shared_delegate;
}

DSPropertyList::Dictionary DSAppDelegate::defaultPercentFormatOptions()
{
    return options(1, 0, false);
}

// The minimum of 1 is recorded but switched off, so minimumDigitsForOptions answers 0 for this
// preset. The 1 takes effect once the apply flag is turned on.
DSPropertyList::Dictionary DSAppDelegate::defaultFormatOptions()
{
    return options(3, 1, false);
}

// Minimum and maximum are equal and the minimum is applied, which fixes the number of decimals at
// 3.
DSPropertyList::Dictionary DSAppDelegate::defaultFixedPlaceFormatOptions()
{
    return options(3, 3, true);
}

DSPropertyList::Dictionary DSAppDelegate::defaultPredictedValuesFormatOptions()
{
    return options(2, 2, true);
}

// Hands out the keys of the kinds table in row order. The array is filled once, at the first call,
// and its pointers refer to string literals, so they stay valid for the whole run.
const std::array<const char *, 14> &DSAppDelegate::resultKinds()
{
    static const std::array<const char *, 14> keys = [] {
        std::array<const char *, 14> list{};
        for (size_t i = 0; i < 14; ++i)
            list[i] = kinds[i].key;
        return list;
    }();
    return keys;
}

// Works out the minimum from two layers. An apply flag of false in options ends the search with 0,
// whatever the defaults say. A true flag with a minimum returns that minimum. If the flag is
// missing, or is true without a minimum, the defaults decide, and they too count only when their
// own flag is true. With options {apply: false, minimum: 3} and defaults of 3 fixed digits the
// result is 0; with empty options it is 3. Either pointer may be null.
int64_t DSAppDelegate::minimumDigitsForOptions(const DSPropertyList::Dictionary *options,
                                               const DSPropertyList::Dictionary *defaults)
{
    if (options) {
        auto apply = options->find("apply_minimum_decimal_digits");
        if (apply != options->end()) {
            if (!apply->second.boolValue())
                return 0;
            auto minimum = options->find("minimum_decimal_digits");
            if (minimum != options->end())
                return minimum->second.integerValue();
        }
    }
    if (!defaults)
        return 0;
    auto apply = defaults->find("apply_minimum_decimal_digits");
    if (apply == defaults->end() || !apply->second.boolValue())
        return 0;
    auto minimum = defaults->find("minimum_decimal_digits");
    return minimum != defaults->end() ? minimum->second.integerValue() : 0;
}

// Unlike the minimum, the maximum has no switch: the value in options wins, then the one in
// defaults, and 0 remains when neither has it.
int64_t DSAppDelegate::maximumDigitsForOptions(const DSPropertyList::Dictionary *options,
                                               const DSPropertyList::Dictionary *defaults)
{
    if (options) {
        auto maximum = options->find("maximum_decimal_digits");
        if (maximum != options->end())
            return maximum->second.integerValue();
    }
    if (defaults) {
        auto maximum = defaults->find("maximum_decimal_digits");
        if (maximum != defaults->end())
            return maximum->second.integerValue();
    }
    return 0;
}

namespace {

// Gives nothing when no dictionary is stored or registered, when the kind is absent, or when its
// value is not a dictionary. The result is a copy, because the dictionary it is found in dies with
// this function.
std::optional<DSPropertyList::Dictionary> storedOptionsNamed(const std::string &kind)
{
    std::optional<DSPropertyList::Dictionary> all =
        DSUserDefaults::standardUserDefaults().dictionaryForKey("number_format_options");
    if (!all)
        return std::nullopt;
    auto found = all->find(kind);
    if (found == all->end() || !found->second.dictionary())
        return std::nullopt;
    return *found->second.dictionary();
}

} // namespace

// Passes no defaults, so a kind missing from the dictionary gives 0 here, while
// configureNumberFormatters would apply the kind's fallback preset to the same kind.
int64_t DSAppDelegate::minimumDigitsForOptionsNamed(const std::string &kind)
{
    std::optional<DSPropertyList::Dictionary> stored = storedOptionsNamed(kind);
    return minimumDigitsForOptions(stored ? &*stored : nullptr, nullptr);
}

int64_t DSAppDelegate::maximumDigitsForOptionsNamed(const std::string &kind)
{
    std::optional<DSPropertyList::Dictionary> stored = storedOptionsNamed(kind);
    return maximumDigitsForOptions(stored ? &*stored : nullptr, nullptr);
}

// ---- Date orders

const std::map<uint32_t, std::string> &DSAppDelegate::dateFormatStringsByCode()
{
    // The single source for both directions: dateFormatCodesByString inverts it. Patterns must
    // stay distinct, or the inverse would lose a code, and code 0 must stay, since it is the
    // answer for unknown patterns.
    static const std::map<uint32_t, std::string> table = {
        {0, "y-M-d"}, {1, "d-MMM-y"}, {100, "y/M/d"}, {101, "M/d/y"}, {102, "d/M/y"}, {202, "d.M.y"},
    };
    return table;
}

// Built anew and returned by value at each call, which is cheap for a table of six entries.
std::map<std::string, uint32_t> DSAppDelegate::dateFormatCodesByString()
{
    std::map<std::string, uint32_t> inverse;
    for (const auto &[code, pattern] : dateFormatStringsByCode())
        inverse[pattern] = code;
    return inverse;
}

std::optional<std::string> DSAppDelegate::dateFormatStringForCode(uint32_t code)
{
    auto found = dateFormatStringsByCode().find(code);
    if (found == dateFormatStringsByCode().end())
        return std::nullopt;
    return found->second;
}

// The match is by exact spelling: "d.M.y" gives 202, while "dd.MM.y" is not in the table and gives
// 0. A missing pattern gives 0 as well, so 0 can mean either "y-M-d" or no match.
uint32_t DSAppDelegate::dateFormatCodeForString(const std::optional<std::string> &pattern)
{
    if (!pattern)
        return 0;
    const std::map<std::string, uint32_t> codes = dateFormatCodesByString();
    auto found = codes.find(*pattern);
    return found == codes.end() ? 0 : found->second;
}

// Formats the present moment in the system's time zone, with the POSIX locale so that the month
// name in code 1 doesn't vary with the user's language.
std::string DSAppDelegate::exampleStringForDateFormatCode(uint32_t code)
{
    DSDateFormatterICU formatter(DSLocale::kPOSIXLocaleIdentifier, DSTimeZone::systemTimeZone());
    // Code 0 is shown padded, so 5 March 2024 reads 2024-03-05, where the table's own "y-M-d"
    // would give 2024-3-5. Code 101 reads 3/5/2024. A code outside the table uses the unpadded
    // pattern.
    formatter.setDateFormat(code == 0 ? std::string("yyyy-MM-dd") : dateFormatStringForCode(code).value_or("y-M-d"));
    return formatter.stringFromDate(absoluteTimeNow());
}

bool DSAppDelegate::detectDates() const
{
    return DSUserDefaults::standardUserDefaults().boolForKey("detect_dates");
}

void DSAppDelegate::setDetectDates(bool flag)
{
    (void)DSUserDefaults::standardUserDefaults().setBool(flag, "detect_dates");
}

// The pattern is stored, not the code, so the stored value must match the table's spelling to be
// recognised again.
uint32_t DSAppDelegate::dateFormatCodeForImporting() const
{
    // Until the user chooses an order there is no stored pattern, and the locale's own numeric
    // date order is used: a United States locale gives "M/d/y", thus code 101. A locale pattern
    // that the table does not spell the same way ends as 0.
    std::optional<std::string> pattern = DSUserDefaults::standardUserDefaults().stringForKey("detect_dates_format");
    if (!pattern)
        pattern = DSDateFormatterICU::dateFormatFromTemplate("yMd", DSLocale::currentLocaleIdentifier());
    return dateFormatCodeForString(pattern);
}

// A code outside the table is ignored and leaves the stored pattern as it was.
void DSAppDelegate::setDateFormatCodeForImporting(uint32_t code)
{
    if (std::optional<std::string> pattern = dateFormatStringForCode(code))
        (void)DSUserDefaults::standardUserDefaults().setObject(*pattern, "detect_dates_format");
}

std::string DSAppDelegate::dateFormatStringForImporting() const
{
    // The code always comes from the table or is 0, which the table holds, so the alternative
    // after value_or is a formality.
    return dateFormatStringForCode(dateFormatCodeForImporting()).value_or("y-M-d");
}

// ---- Small tables

std::optional<std::string> DSAppDelegate::extensionForImageFormat(int format)
{
    // The position in the array is the format number. A new entry needs the upper bound in the
    // test below raised with it.
    static const char *const names[] = {"jpeg", "pdf", "png", "tiff"};
    if (format < 0 || format > 3)
        return std::nullopt;
    return names[format];
}

std::optional<std::string> DSAppDelegate::nameForDataFormat(int format)
{
    // Indexed by format number in the same way: 0 is CSV, 1 Excel, 2 JSON.
    static const char *const names[] = {"CSV", "Excel", "JSON"};
    if (format < 0 || format > 2)
        return std::nullopt;
    return names[format];
}

// With noun "Table" and format 1 the title is "Export Table as Excel". An unknown format leaves
// the name empty after "as".
std::string DSAppDelegate::titleForExporting(const std::string &noun, int format)
{
    return "Export " + noun + " as " + nameForDataFormat(format).value_or("");
}

// ---- Panels

QStringList DSAppDelegate::openFiles(bool allow_several, const QStringList &extensions, const QString &title,
                                     QWidget *accessory)
{
    // The panel has no parent and lives on the stack, so it is destroyed on return together with
    // any child widget it still has.
    QFileDialog panel(nullptr, title);
    // A native dialog offers no Qt layout to add a widget to, so an accessory forces Qt's own
    // dialog. Without one the desktop's dialog may be used.
    panel.setOption(QFileDialog::DontUseNativeDialog, accessory != nullptr);
    panel.setFileMode(allow_several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    if (!extensions.isEmpty()) {
        // Extensions are given without a dot. With the title "Import" and the extensions csv and
        // txt the filter becomes "Import (*.csv *.txt)". With an empty list no filter is set.
        QStringList patterns;
        for (const QString &extension : extensions)
            patterns << QStringLiteral("*.%1").arg(extension);
        panel.setNameFilter(QStringLiteral("%1 (%2)").arg(title, patterns.join(QLatin1Char(' '))));
    }
    if (accessory) {
        // Adding the accessory to the layout makes it a child of the panel for as long as the
        // panel is up.
        if (QLayout *layout = panel.layout())
            layout->addWidget(accessory);
    }
    if (panel.exec() != QDialog::Accepted) {
        // Releases the accessory before the panel is destroyed, which would otherwise delete it as
        // a child. Both the cancelled and the accepted path need this; the accessory then belongs
        // to the caller again, who can read its controls.
        if (accessory)
            accessory->setParent(nullptr);
        return {};
    }
    if (accessory)
        accessory->setParent(nullptr);
    return panel.selectedFiles();
}

QString DSAppDelegate::openFileWithExtensions(const QStringList &extensions, const QString &title, QWidget *accessory)
{
    const QStringList files = openFiles(false, extensions, title, accessory);
    // A cancelled panel gives an empty list, which becomes a null string here.
    return files.isEmpty() ? QString() : files.first();
}

QStringList DSAppDelegate::openFilesWithExtensions(const QStringList &extensions, const QString &title,
                                                   QWidget *accessory)
{
    return openFiles(true, extensions, title, accessory);
}

QString DSAppDelegate::saveFileWithExtension(const QString &extension, const QString &suggested_name,
                                             const QString &title, QWidget *accessory)
{
    QFileDialog panel(nullptr, title);
    panel.setOption(QFileDialog::DontUseNativeDialog, accessory != nullptr);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setNameFilter(QStringLiteral("%1 (*.%2)").arg(title, extension));
    // Qt appends this suffix when the user types a name without one, so "results" becomes
    // "results.csv" for the extension csv.
    panel.setDefaultSuffix(extension);
    if (!suggested_name.isEmpty())
        panel.selectFile(suggested_name);
    if (accessory) {
        if (QLayout *layout = panel.layout())
            layout->addWidget(accessory);
    }
    // The outcome is kept in a variable so that the accessory can be detached once, ahead of both
    // returns.
    const bool accepted = panel.exec() == QDialog::Accepted;
    if (accessory)
        accessory->setParent(nullptr);
    if (!accepted || panel.selectedFiles().isEmpty())
        return QString();
    return panel.selectedFiles().first();
}

// ---- Creation

DSAppDelegate::DSAppDelegate()
{
    // Must come first: configureNumberFormatters at the end of this constructor reads the defaults
    // registered here.
    initialize();
    shared_delegate = this;
    DSApplicationServices::setShared(this);
    document_controller = std::make_unique<DSDocumentController>();
    // Closing the last document window leaves the welcome window, or ends
    // the program: with no window nothing is left to reach Quit from.
    connect(document_controller.get(), &DSDocumentController::documentsChanged, this, [this] {
        // had_documents makes only the change from some documents to none count. A change signal
        // that arrives before the first document was opened must not bring up the welcome window
        // or end the program.
        if (!document_controller->documents().isEmpty()) {
            had_documents = true;
            return;
        }
        if (!had_documents)
            return;
        had_documents = false;
        last_document_closed = true;
        // Put off until control returns to the event loop, so the closing can finish first.
        // noDocumentWindowRemains looks at the documents again, because one may have been opened
        // in the meantime.
        QTimer::singleShot(0, this, [this] { noDocumentWindowRemains(); });
    });

    // One context for the application: the CPU device in double precision.
    // Without a device the program keeps no context and fits no model.
    int status = 0;
    // May be null, and the code after it and the destructor both test for that.
    mlkern_context_ = mlk_context_init(CL_DEVICE_TYPE_CPU, 1, &status);
    if (mlkern_context_) {
        // The kernels of general computations (family 0x80) are compiled at
        // once; a failure is ignored, they are compiled again when needed.
        char directory[4096];
        // general_kernels_loaded becomes true only when the directory is found, the code compiles
        // and the load returns 0. The compiled code is released here whether or not loading
        // succeeded.
        if (mlk_code_directory(directory, sizeof directory) == 0) {
            int compile_status = 0;
            MLKCode_s *code = mlk_compile_code(mlkern_context_, directory, MLK_FAMILY_COMPUTE, &compile_status, 0, nullptr, nullptr);
            if (code) {
                general_kernels_loaded = mlk_load_code(mlkern_context_, code) == 0;
                mlk_release_code(code);
            }
        }
    }

    // The formatters must exist before they are configured, since configureFormatter passes
    // silently over a null pointer.
    makeFormatters();
    configureNumberFormatters();
}

DSAppDelegate::~DSAppDelegate()
{
    // The controllers go first, while the document controller still exists, then the document
    // controller, and the compute context last, so neither outlives what it may be using.
    teardownControllers();
    document_controller.reset();
    if (mlkern_context_)
        mlk_context_free(mlkern_context_);
    mlkern_context_ = nullptr;
    // Each global pointer is cleared only if it still names this object, so destroying an older
    // delegate does not cut off a newer one.
    if (DSApplicationServices::shared() == this)
        DSApplicationServices::setShared(nullptr);
    if (shared_delegate == this)
        shared_delegate = nullptr;
}

// Sets what depends on the kind alone: style, scientific notation, unrepresentable numbers and
// central value. The digits are left to configureNumberFormatters, which can run again without
// making new objects.
void DSAppDelegate::makeFormatters()
{
    for (size_t i = 0; i < 14; ++i) {
        const KindInfo &kind = kinds[i];
        DSResultFormatter &result = formatters[i];
        result.kind = kind.key;
        result.formatter = std::make_unique<DSSmallNumberFormatter>();
        result.formatter->setNumberStyle(kind.percent ? DSNumberFormatterICU::PercentStyle
                                                      : DSNumberFormatterICU::DecimalStyle);
        result.formatter->setUsesScientificFormatter(kind.scientific);
        result.formatter->setShowsUnrepresentableNumber(kind.unrepresentable);
        result.formatter->setCentralValue(kind.central_one ? 1.0 : 0.0);
    }
}

// The formatter stays owned by the delegate, and an unknown kind gives null.
DSNumberFormatterICU *DSAppDelegate::formatterForKind(const std::string &kind) const
{
    const DSResultFormatter *result = resultFormatterForKind(kind);
    return result ? result->formatter.get() : nullptr;
}

const DSResultFormatter *DSAppDelegate::resultFormatterForKind(const std::string &kind) const
{
    for (const DSResultFormatter &result : formatters) {
        if (result.kind == kind)
            return &result;
    }
    return nullptr;
}

// Applies options to a formatter, filling each missing entry from defaults. Stored options with a
// maximum of 4 and the apply flag off, over the fixed 3-digit preset, give a maximum of 4 and a
// minimum of 0.
void DSAppDelegate::configureFormatter(DSNumberFormatterICU *formatter, const DSPropertyList::Dictionary *options,
                                       const DSPropertyList::Dictionary *defaults)
{
    if (!formatter)
        return;
    // The maximum first: raising a minimum above the maximum would raise it.
    // A results formatter sets its scientific sub-formatter alike.
    const int maximum = int(maximumDigitsForOptions(options, defaults));
    const int minimum = int(minimumDigitsForOptions(options, defaults));
    // A results formatter is addressed through its own type, so that the setters of
    // DSSmallNumberFormatter are the ones called. Both branches keep the maximum before the
    // minimum.
    if (auto *small = dynamic_cast<DSSmallNumberFormatter *>(formatter)) {
        small->setMaximumFractionDigits(maximum);
        small->setMinimumFractionDigits(minimum);
        return;
    }
    formatter->setMaximumFractionDigits(maximum);
    formatter->setMinimumFractionDigits(minimum);
}

// Lets style sheets name a formatter by kind. The callback looks up the shared delegate at each
// call instead of capturing this, so it returns null once the delegate has gone.
void DSAppDelegate::installStyleFormatters()
{
    ds_set_style_formatter_source([](const std::string &name) -> const DSNumberFormatterICU * {
        static const std::string suffix = "_formatter";
        DSAppDelegate *delegate = sharedDelegate();
        // The name must be longer than the suffix, which rules out a bare "_formatter" and keeps
        // the subtraction from wrapping round. "p_values_formatter" has 18 characters, the suffix
        // 10, so the first 8, "p_values", are looked up.
        if (!delegate || name.size() <= suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return nullptr;
        return delegate->formatterForKind(name.substr(0, name.size() - suffix.size()));
    });
}

void DSAppDelegate::configureNumberFormatters()
{
    // A stored dictionary replaces the registered one as a whole: a kind it
    // lacks takes its fallback preset.
    std::optional<DSPropertyList::Dictionary> stored =
        DSUserDefaults::standardUserDefaults().dictionaryForKey("number_format_options");
    // Options stay null when the kind is absent or its value is no dictionary; the fallback preset
    // then supplies both numbers. The pointer refers into stored, which outlives the loop.
    for (size_t i = 0; i < 14; ++i) {
        const DSPropertyList::Dictionary *options = nullptr;
        if (stored) {
            auto found = stored->find(kinds[i].key);
            if (found != stored->end())
                options = found->second.dictionary();
        }
        const DSPropertyList::Dictionary fallback = presetOptions(kinds[i].fallback);
        configureFormatter(formatters[i].formatter.get(), options, &fallback);
    }
}

// ---- Launch

void DSAppDelegate::registerControllerFactory(const std::string &name, ControllerFactory factory)
{
    // A second registration under the same name replaces the first, but it doesn't affect a
    // controller already created. A name that controller_order lacks is accepted here and yet
    // never created.
    controllerFactories()[name] = std::move(factory);
}

// Creates the controllers in the fixed order. Names already present are skipped, so a repeated
// call adds only what is new; a name with no factory, or whose factory returns null, is left out,
// and controllerNamed gives null for it.
void DSAppDelegate::initializeControllers()
{
    for (const char *name : controller_order) {
        if (controllers.count(name))
            continue;
        auto found = controllerFactories().find(name);
        if (found == controllerFactories().end() || !found->second)
            continue;
        DSNibController *controller = found->second();
        if (!controller)
            continue;
        // The delegate becomes the parent before the controller wakes up. The controller enters
        // the map after awakeFromNib, so controllerNamed can't find it from within that call,
        // though it finds those earlier in the order.
        controller->setParent(this);
        controller->awakeFromNib();
        controllers[name] = controller;
    }
    installWindowMenu(windowOfController(controllerNamed("welcome")));
    // A window of ours closed by the user may have been the last one.
    for (const auto &[name, controller] : controllers)
        if (QWidget *window = windowOfController(controller))
            window->installEventFilter(this);
    // Windows without a document close by Escape and the Close key, as the
    // desktop's own windows do.
    for (const char *name : {"preferences", "feedback"})
        ds_close_by_standard_keys(windowOfController(controllerNamed(name)));
    // The tutorial panel takes the keyboard only when a control in it needs
    // it, and may float over a full-screen document window.
    if (QWidget *tutorial = windowOfController(controllerNamed("tutorial"))) {
        // Changing a window flag hides a widget that is already shown, so this is set here at
        // launch and not when beginTutorial shows the panel. As a Tool window the panel also
        // doesn't count in hasVisibleWindows.
        tutorial->setWindowFlag(Qt::Tool, true);
        tutorial->setAttribute(Qt::WA_ShowWithoutActivating, true);
    }
}

// Takes the controllers down in launch order. Each one is still in the map while its teardown
// runs, as are those after it, while the earlier ones are already gone. A second call finds
// nothing left to do.
void DSAppDelegate::teardownControllers()
{
    for (const char *name : controller_order) {
        auto found = controllers.find(name);
        if (found == controllers.end())
            continue;
        found->second->teardown();
        delete found->second;
        controllers.erase(found);
    }
}

DSNibController *DSAppDelegate::controllerNamed(const std::string &name) const
{
    auto found = controllers.find(name);
    return found == controllers.end() ? nullptr : found->second;
}

// The window is the first widget among the controller's top-level objects, so their order matters
// if there are several. Null is accepted, which lets callers pass the result of controllerNamed
// without a test.
QWidget *DSAppDelegate::windowOfController(DSNibController *controller)
{
    if (!controller)
        return nullptr;
    for (QObject *object : controller->topLevelObjects()) {
        if (auto *widget = qobject_cast<QWidget *>(object))
            return widget;
    }
    return nullptr;
}

// Features and controllers come first, because the greeting and the refreshes below depend on
// them.
void DSAppDelegate::applicationDidFinishLaunching()
{
    refreshApplicationFeatures();
    initializeControllers();
    // Files may have been opened before launch finished; then neither the welcome window nor an
    // untitled document is added.
    const bool document_open = document_controller && !document_controller->documents().isEmpty();
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    (void)defaults.setInteger(defaults.integerForKey("launch_count") + 1, "launch_count");
    // With nothing to open the user is greeted by the welcome window; a build
    // without one opens a new untitled document, so a window always shows.
    if (!document_open) {
        // With the splash switched off, an untitled document opens even when a welcome controller
        // exists.
        if (controllerNamed("welcome") && defaults.boolForKey("always_open_splash")) {
            showWelcomeWindow();
        } else if (document_controller) {
            DSError error;
            if (!document_controller->openUntitledDocumentAndDisplay(true, &error))
                DSDocumentController::presentError(error);
        }
    }
    for (const char *name : {"format", "preferences", "welcome"}) {
        // The cast gives null for a missing controller and for one of another class, and both are
        // passed over.
        if (auto *controller = qobject_cast<DSStatDocumentViewController *>(controllerNamed(name)))
            controller->refreshView(nullptr);
    }
    refreshColumnFormatForDocument(nullptr);
    // Taken at the end, so intervalSinceApplicationLaunch counts from the finished launch and not
    // from the start of the process.
    application_launch_time = absoluteTimeNow();
    // Loaded here and written back by applicationWillTerminate; between the two, the member holds
    // the current count.
    action_count_ = defaults.integerForKey("action_count");
}

// Answers false in either case, whether or not it has shown the welcome window.
bool DSAppDelegate::applicationShouldHandleReopen(bool has_visible_windows)
{
    if (!has_visible_windows && DSUserDefaults::standardUserDefaults().boolForKey("always_open_splash"))
        showWelcomeWindow();
    return false;
}

void DSAppDelegate::terminate()
{
    // Set before the review, since that closes documents and so schedules noDocumentWindowRemains,
    // which must neither greet the user nor quit a second time. If the review is refused, the flag
    // is taken back and the program goes on as before.
    terminating = true;
    if (document_controller && !document_controller->reviewUnsavedDocumentsAndClose()) {
        terminating = false;
        return;
    }
    quit_application();
}

// Counts ordinary windows, dialogs and sheets. Tool windows, such as the tutorial panel, and
// popups do not count, so a panel left alone on the screen doesn't keep the program running.
bool DSAppDelegate::hasVisibleWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet))
            return true;
    }
    return false;
}

bool DSAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees the event before the window handles it, when the window is still visible.
    // The timer delays the check until the window has closed or refused to. The event itself is
    // passed on and not swallowed.
    if (event->type() == QEvent::Close)
        QTimer::singleShot(0, this, [this] { noDocumentWindowRemains(); });
    return QObject::eventFilter(watched, event);
}

// The one place that decides what follows when documents or windows run out. It does nothing while
// the program is ending or a document is open.
void DSAppDelegate::noDocumentWindowRemains()
{
    if (terminating || !document_controller || !document_controller->documents().isEmpty())
        return;
    // Reads and clears the flag in one step, so one closed document brings up the welcome window
    // once. When the user then closes that window, the flag is false, no window is visible, and
    // the program quits. Were the flag kept, the welcome window would come back each time.
    const bool document_closed = std::exchange(last_document_closed, false);
    if (document_closed && controllerNamed("welcome") &&
        DSUserDefaults::standardUserDefaults().boolForKey("always_open_splash")) {
        showWelcomeWindow();
        return;
    }
    if (!hasVisibleWindows())
        quit_application();
}

// Handles a second start of the program in the running one. Given paths are opened and nothing
// else happens; without paths, a window is brought to the front.
void DSAppDelegate::applicationDidLaunchAgain(const QStringList &paths)
{
    if (!paths.isEmpty()) {
        if (document_controller)
            document_controller->openFiles(paths);
        return;
    }
    // Measured before the reopen step, which may itself show the welcome window and so change the
    // answer.
    const bool visible = hasVisibleWindows();
    (void)applicationShouldHandleReopen(visible);
    if (!visible)
        return;
    // Null when another application has the focus, which is likely at a second start; the main
    // document's window is then raised instead.
    QWidget *window = QApplication::activeWindow();
    if (!window)
        if (DSStatDocument *document = mainDocument())
            window = document->document_window();
    if (window) {
        window->raise();
        window->activateWindow();
    }
}

// Sets the flag as terminate does, for an ending that did not come through it, and stores the
// action count kept in memory.
void DSAppDelegate::applicationWillTerminate()
{
    terminating = true;
    (void)DSUserDefaults::standardUserDefaults().setInteger(action_count_, "action_count");
}

double DSAppDelegate::intervalSinceApplicationLaunch() const
{
    return absoluteTimeNow() - application_launch_time;
}

// Keeps a copy of the setting, so a change to the stored value shows in has_itunes_features after
// the next call.
void DSAppDelegate::refreshApplicationFeatures()
{
    has_itunes_features = DSUserDefaults::standardUserDefaults().boolForKey("show_itunes_importer");
}

// ---- Windows

void DSAppDelegate::showWelcomeWindow()
{
    // Counts requests, including those made when there is no welcome controller and nothing
    // appears.
    ++welcome_show_count;
    if (QWidget *window = windowOfController(controllerNamed("welcome"))) {
        window->show();
        window->raise();
        window->activateWindow();
    }
}

void DSAppDelegate::hideWelcomeWindow()
{
    if (QWidget *window = windowOfController(controllerNamed("welcome")))
        window->hide();
}

bool DSAppDelegate::isWelcomeWindowKey() const
{
    QWidget *window = windowOfController(controllerNamed("welcome"));
    return window && window->isActiveWindow();
}

// A null document stands for the main document here, whereas refreshColumnFormatForDocument hands
// null on unchanged.
void DSAppDelegate::refreshEstimationCommandForDocument(DSStatDocument *document)
{
    if (auto *panel = qobject_cast<DSEstimationCommandController *>(controllerNamed("estimation_command")))
        panel->refreshViewForDocument(document ? document : mainDocument());
}

// Refreshes before showing, so the panel doesn't appear with the contents of an earlier document.
// It is raised but not activated, unlike the welcome and preferences windows.
void DSAppDelegate::showEstimationCommand()
{
    refreshEstimationCommandForDocument(nullptr);
    if (QWidget *window = windowOfController(controllerNamed("estimation_command"))) {
        window->show();
        window->raise();
    }
}

void DSAppDelegate::hideEstimationCommand()
{
    if (QWidget *window = windowOfController(controllerNamed("estimation_command")))
        window->hide();
}

void DSAppDelegate::refreshColumnFormatForDocument(DSStatDocument *document)
{
    if (auto *panel = qobject_cast<DSColumnFormatController *>(controllerNamed("format")))
        panel->refreshViewForDocument(document);
}

bool DSAppDelegate::isColumnFormatWindowVisible() const
{
    QWidget *window = windowOfController(controllerNamed("format"));
    return window && window->isVisible();
}

void DSAppDelegate::showColumnFormatWindow(DSStatDocument *)
{
    QWidget *window = windowOfController(controllerNamed("format"));
    if (!window)
        return;
    // First shown at the top right of the screen, clear of the records.
    if (!window->property("placed").toBool()) {
        // The "placed" property on the window itself remembers that this was done, so later calls
        // leave it where the user moved it. It is set even when there is no screen to measure.
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            // On an available area of 1920 by 1040 at the origin, right() is 1919, so a window 300
            // wide goes to x = 1599 and y = 60.
            window->move(area.right() - window->width() - 20, area.top() + 60);
        }
        window->setProperty("placed", true);
    }
    window->show();
    window->raise();
}

void DSAppDelegate::hideColumnFormatWindow()
{
    if (QWidget *window = windowOfController(controllerNamed("format")))
        window->hide();
}

bool DSAppDelegate::isEstimationCommandVisible() const
{
    QWidget *window = windowOfController(controllerNamed("estimation_command"));
    return window && window->isVisible();
}

void DSAppDelegate::showPreferences()
{
    // Shows what is stored now: the welcome window and the import
    // accessory write some of the same defaults.
    if (auto *preferences = qobject_cast<DSStatDocumentViewController *>(controllerNamed("preferences")))
        preferences->refreshView(nullptr);
    if (QWidget *window = windowOfController(controllerNamed("preferences"))) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    refreshEstimationCommandForDocument(nullptr);
    refreshColumnFormatForDocument(nullptr);
    refreshMainMenuForModule(nullptr);
}

void DSAppDelegate::refreshMainMenuForModule(DSStatDocumentModule *) {}

// Null when the active window is of another kind, such as preferences, or when no window of the
// application is active.
DSStatDocument *DSAppDelegate::active_document() const
{
    auto *window = qobject_cast<DSStatDocumentWindow *>(QApplication::activeWindow());
    return window ? window->document() : nullptr;
}

// ---- Help and the tutorial

DSStatDocument *DSAppDelegate::tutorialDocument() const
{
    auto *tutorial = qobject_cast<DSTutorialController *>(controllerNamed("tutorial"));
    return tutorial ? tutorial->document() : nullptr;
}

// Starts the tutorial over with a fresh sample document. Returns false when the tutorial or
// document controller is missing, or when the sample can't be opened.
bool DSAppDelegate::beginTutorial(DSError *error)
{
    auto *tutorial = qobject_cast<DSTutorialController *>(controllerNamed("tutorial"));
    if (!tutorial || !document_controller) {
        ds_set_error(error, 1, "The tutorial is not part of this build.");
        return false;
    }
    // The reset precedes the loading, so a failure to open the sample leaves the tutorial reset
    // and not at its old step.
    tutorial->reset();
    // The sample read as a read-only document; the package's name,
    // "Korvid Tutorial", is the name the window shows.
    DSStatDocument *document = document_controller->makeDocumentWithContentsOfURL(
        DSTutorialController::sampleDocumentPath(), QString::fromLatin1(DSStatDocument::ReadOnlyDocumentType), error);
    if (!document)
        return false;
    tutorial->setDocument(document);
    // The Raw Data module shows first.
    if (DSTable *table = document->session().activeTable()) {
        if (DSTableWorkingState *state = table->workingState()) {
            state->setShowTable(true);
            state->setShowRecords(true);
        }
    }
    // The document's window is shown before its frame is measured below, since the panel is placed
    // from that frame.
    document->showWindows();
    document->refreshView(nullptr);
    if (QWidget *panel = tutorial->window()) {
        if (QWidget *window = document->document_window()) {
            const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
            const QRect area = screen ? screen->availableGeometry() : QRect();
            panel->move(tutorialPanelPosition(window->frameGeometry(), panel->frameGeometry().size(), area));
        }
        panel->show();
        panel->raise();
    }
    // Comes last, when the tutorial has its document and both windows are in place.
    tutorial->refreshView(nullptr);
    return true;
}

QPoint DSAppDelegate::tutorialPanelPosition(const QRect &window, const QSize &panel, const QRect &screen)
{
    // Beside the document window, so that the panel covers none of the
    // controls its steps describe: right of it, else left of it.
    const int gap = 12;
    // 96 pixels below the window's top, but never above the top of the screen.
    const int top = std::max(screen.top(), window.top() + 96);
    // For a window spanning x 100 to 1099, a panel 300 wide and a screen ending at 1919, 1099 + 12
    // + 300 = 1411 fits, so the panel goes to x = 1111. A window filling the screen fails this
    // test and the next one, and gets the panel inside its corner.
    if (window.right() + gap + panel.width() <= screen.right())
        return {window.right() + gap, top};
    if (window.left() - gap - panel.width() >= screen.left())
        return {window.left() - gap - panel.width(), top};
    // No room beside it: over the window's bottom left corner, the tables
    // list, which no step after the first few speaks of.
    return {window.left() + gap, std::max(window.top(), window.bottom() - panel.height() - gap)};
}

// Found relative to the executable: a program in /usr/bin gives
// /usr/share/korvid/korvid-user-manual.pdf. The path is worked out as text, without a look at
// whether the file exists.
QString DSAppDelegate::userManualPath()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/korvid/korvid-user-manual.pdf"));
}

void DSAppDelegate::openUserManualPDF()
{
    const QString path = userManualPath();
    ds_open_with_desktop(QUrl::fromLocalFile(path), QStringLiteral("the user manual"), path);
}

void DSAppDelegate::openRatingURL()
{
    // The address comes from the defaults, so a stored value can take the place of the registered
    // one. Without a string under the key nothing is opened.
    if (std::optional<std::string> url = DSUserDefaults::standardUserDefaults().stringForKey("review_url")) {
        const QString address = QString::fromStdString(*url);
        ds_open_with_desktop(QUrl(address), QStringLiteral("the review page"), address);
    }
}

void DSAppDelegate::openSupportURL()
{
    if (std::optional<std::string> url = DSUserDefaults::standardUserDefaults().stringForKey("support_url")) {
        const QString address = QString::fromStdString(*url);
        ds_open_with_desktop(QUrl(address), QStringLiteral("the support page"), address);
    }
}

// Opens the program's own feedback window, not an address, and does nothing when there is no
// feedback controller.
void DSAppDelegate::openFeedbackURL()
{
    if (auto *feedback = qobject_cast<DSFeedbackController *>(controllerNamed("feedback")))
        feedback->showFeedbackWindow(nullptr);
}
