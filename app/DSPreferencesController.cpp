#include "DSPreferencesController.h"

#include "DSAppDelegate.h"
#include "DSDocumentServices.h"
#include "DSNibRegistry.h"
#include "DSStatDocumentMenuDelegate.h"

#include "DSNotificationCenter.h"
#include "DSUserDefaults.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace {

// The kinds of the pop-up by tag, with their titles.
struct Kind {
    const char *key;
    const char *title;
};
const Kind kinds_by_tag[14] = {
    {"percentages", "Percentages"},
    {"mean_values", "Mean values"},
    {"standard_deviations", "Standard deviations"},
    {"p_values", "P-values"},
    {"r_squared", "R-squared"},
    {"correlations", "Correlations"},
    {"test_statistics", "Test statistics"},
    {"critical_values", "Critical values"},
    {"coefficients", "Coefficients"},
    {"standard_errors", "Standard errors"},
    {"predicted_values", "Predicted values"},
    {"log_likelihoods", "Log-likelihoods"},
    {"odds_ratios", "Odds ratios"},
    {"covariances", "Covariances"},
};

// Ten characters: two before the first decimal, then eight decimals, the
// most a kind may keep.
const char *const SampleNumber = "3.14159265";
constexpr int MaximumDecimals = 8;

const char *const FriendlyExplanation =
    "The bottom line is told in everyday words, for example: “Women in this table are taller than men.”";
const char *const NeutralExplanation =
    "The bottom line is told in the words of a report, for example: “Height differs significantly by sex.”";

std::optional<DSPropertyList::Dictionary> storedOptions(const std::string &kind)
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

const DSPropertyList *option(const std::optional<DSPropertyList::Dictionary> &options, const char *key)
{
    if (!options)
        return nullptr;
    auto found = options->find(key);
    return found == options->end() ? nullptr : &found->second;
}

using C = DSPreferencesController;

QCheckBox *checkBox(C *owner, const char *title, void (C::*action)(QObject *))
{
    auto *box = new QCheckBox(QString::fromUtf8(title));
    QObject::connect(box, &QCheckBox::clicked, owner, [owner, box, action] { (owner->*action)(box); });
    return box;
}

QLabel *thresholdField()
{
    auto *field = new QLabel;
    field->setMinimumWidth(56);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setFrameShape(QFrame::StyledPanel);
    return field;
}

bool Preferences_nib(QObject *owner_object, QObjectList &top_level_objects)
{
    auto *owner = qobject_cast<C *>(owner_object);
    if (!owner)
        return false;
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("preferences_window"));
    window->setWindowTitle(QStringLiteral("Preferences"));
    owner->window_ = window;
    auto *outer = new QVBoxLayout(window);

    // General.
    auto *general = new QGroupBox(QStringLiteral("General"));
    auto *general_layout = new QVBoxLayout(general);
    owner->show_welcome_on_launch_button =
        checkBox(owner, "Show the welcome window at launch", &C::toggleShowWelcomeOnLaunch);
    owner->show_itunes_importer_button =
        checkBox(owner, "Show the music library importer in the File menu", &C::toggleShowITunesImporterInFileMenu);
    owner->open_documents_at_maximum_size_button =
        checkBox(owner, "Open new document windows at full screen size", &C::toggleOpenDocumentsAtMaximumSize);
    for (QWidget *w : {static_cast<QWidget *>(owner->show_welcome_on_launch_button),
                       static_cast<QWidget *>(owner->show_itunes_importer_button),
                       static_cast<QWidget *>(owner->open_documents_at_maximum_size_button)})
        general_layout->addWidget(w);
    outer->addWidget(general);

    // Decimals of each kind of result.
    auto *numbers = new QGroupBox(QStringLiteral("Numbers"));
    auto *numbers_layout = new QFormLayout(numbers);
    owner->format_button = new QComboBox;
    owner->format_button->setObjectName(QStringLiteral("format_button"));
    for (int tag = 0; tag < 14; ++tag)
        owner->format_button->addItem(QString::fromLatin1(kinds_by_tag[tag].title), tag);
    QObject::connect(owner->format_button, &QComboBox::activated, owner, [owner] { owner->refreshView(nullptr); });
    numbers_layout->addRow(QStringLiteral("Show decimals of:"), owner->format_button);
    owner->minimum_decimals_button = checkBox(owner, "Always show at least", &C::toggleApplyMinimumDecimalDigits);
    auto slider = [owner](const char *name, void (C::*action)(int)) {
        auto *s = new QSlider(Qt::Horizontal);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(0, MaximumDecimals);
        s->setPageStep(1);
        s->setTickPosition(QSlider::TicksBelow);
        s->setTickInterval(1);
        QObject::connect(s, &QSlider::valueChanged, owner, [owner, action](int value) { (owner->*action)(value); });
        return s;
    };
    owner->minimum_decimals_slider = slider("minimum_decimals_slider", &C::setMinimumDecimalDigits);
    owner->maximum_decimals_slider = slider("maximum_decimals_slider", &C::setMaximumDecimalDigits);
    // Each slider with the number of decimals it stands at.
    auto with_value = [](QSlider *s) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *value = new QLabel(QString::number(s->value()));
        value->setMinimumWidth(16);
        QObject::connect(s, &QSlider::valueChanged, value, [value](int v) { value->setNum(v); });
        layout->addWidget(s, 1);
        layout->addWidget(value);
        return row;
    };
    numbers_layout->addRow(owner->minimum_decimals_button, with_value(owner->minimum_decimals_slider));
    numbers_layout->addRow(QStringLiteral("Show at most:"), with_value(owner->maximum_decimals_slider));
    owner->example_number_text_field = new QLabel(QString::fromLatin1(SampleNumber));
    owner->example_number_text_field->setObjectName(QStringLiteral("example_number_text_field"));
    owner->example_number_text_field->setTextFormat(Qt::RichText);
    numbers_layout->addRow(QStringLiteral("Example:"), owner->example_number_text_field);
    outer->addWidget(numbers);

    // Dates in imported text.
    auto *dates = new QGroupBox(QStringLiteral("Importing"));
    auto *dates_layout = new QHBoxLayout(dates);
    owner->detect_dates_button = checkBox(owner, "Detect dates in the order", &C::toggleDetectDates);
    owner->detect_dates_format_button = new QComboBox;
    owner->detect_dates_format_button->setObjectName(QStringLiteral("detect_dates_format_button"));
    QObject::connect(owner->detect_dates_format_button, &QComboBox::activated, owner, [owner](int index) {
        owner->selectDateLocale(owner->detect_dates_format_button->itemData(index).toInt());
    });
    dates_layout->addWidget(owner->detect_dates_button);
    dates_layout->addWidget(owner->detect_dates_format_button);
    dates_layout->addStretch();
    outer->addWidget(dates);

    // Significance thresholds that the Model module marks.
    auto *significance = new QGroupBox(QStringLiteral("Significance"));
    auto *significance_layout = new QHBoxLayout(significance);
    auto *schemes = new QVBoxLayout;
    owner->significance_scheme_matrix = new QButtonGroup(window);
    const char *const scheme_titles[4] = {"Social sciences", "Economics", "Life sciences", "Physical sciences"};
    for (int tag = 0; tag < 4; ++tag) {
        auto *cell = new QRadioButton(QString::fromLatin1(scheme_titles[tag]));
        owner->significance_scheme_matrix->addButton(cell, tag);
        schemes->addWidget(cell);
    }
    QObject::connect(owner->significance_scheme_matrix, &QButtonGroup::idClicked, owner,
                     [owner](int id) { owner->setSignificanceScheme(id); });
    significance_layout->addLayout(schemes);
    auto *thresholds = new QFormLayout;
    owner->significance_threshold1_text_field = thresholdField();
    owner->significance_threshold2_text_field = thresholdField();
    owner->significance_threshold3_text_field = thresholdField();
    thresholds->addRow(QStringLiteral("*"), owner->significance_threshold1_text_field);
    thresholds->addRow(QStringLiteral("**"), owner->significance_threshold2_text_field);
    thresholds->addRow(QStringLiteral("***"), owner->significance_threshold3_text_field);
    significance_layout->addLayout(thresholds);
    significance_layout->addStretch();
    outer->addWidget(significance);

    // The wording of the bottom line.
    auto *bottom = new QGroupBox(QStringLiteral("The bottom line"));
    auto *bottom_layout = new QVBoxLayout(bottom);
    auto *styles = new QHBoxLayout;
    owner->the_bottom_line_style_matrix = new QButtonGroup(window);
    const char *const style_titles[2] = {"Friendly", "Neutral"};
    for (int tag = 0; tag < 2; ++tag) {
        auto *cell = new QRadioButton(QString::fromLatin1(style_titles[tag]));
        owner->the_bottom_line_style_matrix->addButton(cell, tag);
        styles->addWidget(cell);
    }
    styles->addStretch();
    QObject::connect(owner->the_bottom_line_style_matrix, &QButtonGroup::idClicked, owner,
                     [owner](int id) { owner->setTheBottomLineStyle(id); });
    bottom_layout->addLayout(styles);
    owner->the_bottom_line_friendly_text_field = new QLabel(QString::fromUtf8(FriendlyExplanation));
    owner->the_bottom_line_neutral_text_field = new QLabel(QString::fromUtf8(NeutralExplanation));
    for (QLabel *label : {owner->the_bottom_line_friendly_text_field.data(), owner->the_bottom_line_neutral_text_field.data()}) {
        label->setWordWrap(true);
        bottom_layout->addWidget(label);
    }
    outer->addWidget(bottom);
    outer->addStretch();

    window->resize(480, 620);
    top_level_objects.append(window);
    return true;
}

} // namespace

void ds_install_preferences_window()
{
    ds_register_nib(QStringLiteral("Preferences"), Preferences_nib);
}

DSPreferencesController::DSPreferencesController(QObject *parent) : DSStatDocumentViewController(parent) {}

void DSPreferencesController::didLoadNib()
{
    DSStatDocumentViewController::didLoadNib();
    refreshView(nullptr);
}

std::optional<std::string> DSPreferencesController::formatIdentifierForTag(int tag)
{
    if (tag < 0 || tag >= 14)
        return std::nullopt;
    return kinds_by_tag[tag].key;
}

std::array<double, 3> DSPreferencesController::significanceThresholds(int64_t scheme)
{
    switch (scheme) {
    case 0: return {0.1, 0.05, 0.01};
    case 1: return {0.05, 0.02, 0.01};
    case 2: return {0.05, 0.01, 0.001};
    case 3: return {0.01, 0.001, 0.0001};
    default: return {0, 0, 0};
    }
}

std::optional<std::string> DSPreferencesController::selectedKind() const
{
    if (!format_button)
        return std::nullopt;
    return formatIdentifierForTag(format_button->currentData().toInt());
}

void DSPreferencesController::replaceFormatOption(const std::string &option, const std::string &kind,
                                                  const DSPropertyList &value)
{
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    DSPropertyList::Dictionary all = defaults.dictionaryForKey("number_format_options").value_or(DSPropertyList::Dictionary{});
    DSPropertyList::Dictionary options = DSAppDelegate::defaultFormatOptions();
    auto found = all.find(kind);
    if (found != all.end() && found->second.dictionary())
        options = *found->second.dictionary();
    options[option] = value;
    all[kind] = options;
    (void)defaults.setObject(all, "number_format_options");
}

void DSPreferencesController::configureNumberFormatters()
{
    if (DSAppDelegate *delegate = DSAppDelegate::sharedDelegate())
        delegate->configureNumberFormatters();
}

void DSPreferencesController::didChangeDefaults()
{
    DSNotificationCenter::defaultCenter().post(DSUserDefaultsDidChangeNotification, nullptr);
    refreshView(nullptr);
}

void DSPreferencesController::refreshView(QObject *)
{
    if (!window_ || refreshing)
        return;
    refreshing = true;
    DSUserDefaults &defaults = DSUserDefaults::standardUserDefaults();
    show_welcome_on_launch_button->setChecked(defaults.boolForKey("always_open_splash"));
    show_itunes_importer_button->setChecked(defaults.boolForKey("show_itunes_importer"));
    open_documents_at_maximum_size_button->setChecked(defaults.boolForKey("maximize_new_windows"));

    const std::optional<std::string> kind = selectedKind();
    const std::optional<DSPropertyList::Dictionary> options = kind ? storedOptions(*kind) : std::nullopt;
    const DSPropertyList *apply = option(options, "apply_minimum_decimal_digits");
    minimum_decimals_button->setChecked(apply && apply->boolValue());
    const DSPropertyList *minimum = option(options, "minimum_decimal_digits");
    const DSPropertyList *maximum = option(options, "maximum_decimal_digits");
    minimum_decimals_slider->setValue(minimum ? int(minimum->integerValue()) : 1);
    maximum_decimals_slider->setValue(maximum ? int(maximum->integerValue()) : 3);

    // The sample number: the decimals the kind keeps in the label colour,
    // the rest faded.
    const int kept = std::clamp(maximum_decimals_slider->value(), 0, MaximumDecimals) + 2;
    const QString sample = QString::fromLatin1(SampleNumber);
    const QColor text = window_->palette().color(QPalette::WindowText);
    QColor faded = text;
    faded.setAlphaF(0.26);
    example_number_text_field->setText(
        QStringLiteral("<span style=\"font-family:'DejaVu Sans'; font-size:20pt\">"
                       "<span style=\"color:%1\">%2</span><span style=\"color:%3\">%4</span></span>")
            .arg(text.name(QColor::HexArgb), sample.left(kept), faded.name(QColor::HexArgb), sample.mid(kept)));
    example_number_text_field->setProperty("kept_characters", kept);

    const int64_t scheme = defaults.integerForKey("significance_scheme");
    const std::array<double, 3> thresholds = significanceThresholds(scheme);
    QLabel *fields[3] = {significance_threshold1_text_field, significance_threshold2_text_field,
                         significance_threshold3_text_field};
    for (int i = 0; i < 3; ++i)
        fields[i]->setText(QString::number(thresholds[size_t(i)], 'g', 6));
    if (QAbstractButton *cell = significance_scheme_matrix->button(int(scheme))) {
        cell->setChecked(true);
    } else if (QAbstractButton *checked = significance_scheme_matrix->checkedButton()) {
        significance_scheme_matrix->setExclusive(false);
        checked->setChecked(false);
        significance_scheme_matrix->setExclusive(true);
    }

    DSAppDelegate *delegate = DSAppDelegate::sharedDelegate();
    const uint32_t code = delegate ? delegate->dateFormatCodeForImporting() : 0;
    detect_dates_button->setChecked(defaults.boolForKey("detect_dates"));
    detect_dates_format_button->setEnabled(defaults.boolForKey("detect_dates"));
    ds_fill_date_order_pop_up(detect_dates_format_button);
    const int index = detect_dates_format_button->findData(int(code));
    if (index >= 0)
        detect_dates_format_button->setCurrentIndex(index);

    const int64_t style = defaults.integerForKey("the_bottom_line_style");
    the_bottom_line_friendly_text_field->setVisible(style == 0);
    the_bottom_line_neutral_text_field->setVisible(style == 1);
    if (QAbstractButton *cell = the_bottom_line_style_matrix->button(int(style)))
        cell->setChecked(true);
    refreshing = false;
}

// ---- Actions

void DSPreferencesController::toggleShowWelcomeOnLaunch(QObject *)
{
    (void)DSUserDefaults::standardUserDefaults().setInteger(show_welcome_on_launch_button->isChecked() ? 1 : 0,
                                                      "always_open_splash");
    didChangeDefaults();
}

void DSPreferencesController::toggleShowITunesImporterInFileMenu(QObject *)
{
    (void)DSUserDefaults::standardUserDefaults().setInteger(show_itunes_importer_button->isChecked() ? 1 : 0,
                                                      "show_itunes_importer");
    if (DSAppDelegate *delegate = DSAppDelegate::sharedDelegate())
        delegate->refreshApplicationFeatures();
    didChangeDefaults();
}

void DSPreferencesController::toggleOpenDocumentsAtMaximumSize(QObject *)
{
    (void)DSUserDefaults::standardUserDefaults().setInteger(open_documents_at_maximum_size_button->isChecked() ? 1 : 0,
                                                      "maximize_new_windows");
    didChangeDefaults();
}

void DSPreferencesController::toggleApplyMinimumDecimalDigits(QObject *)
{
    const std::optional<std::string> kind = selectedKind();
    if (!kind)
        return;
    replaceFormatOption("apply_minimum_decimal_digits", *kind, minimum_decimals_button->isChecked());
    configureNumberFormatters();
    didChangeDefaults();
}

void DSPreferencesController::setMinimumDecimalDigits(int value)
{
    const std::optional<std::string> kind = selectedKind();
    if (refreshing || !kind)
        return;
    replaceFormatOption("minimum_decimal_digits", *kind, value);
    if (maximum_decimals_slider->value() < value)
        replaceFormatOption("maximum_decimal_digits", *kind, value);
    // Moving the minimum turns the fixed minimum on.
    replaceFormatOption("apply_minimum_decimal_digits", *kind, true);
    configureNumberFormatters();
    didChangeDefaults();
}

void DSPreferencesController::setMaximumDecimalDigits(int value)
{
    const std::optional<std::string> kind = selectedKind();
    if (refreshing || !kind)
        return;
    replaceFormatOption("maximum_decimal_digits", *kind, value);
    if (value < minimum_decimals_slider->value())
        replaceFormatOption("minimum_decimal_digits", *kind, value);
    configureNumberFormatters();
    didChangeDefaults();
}

void DSPreferencesController::setSignificanceScheme(int scheme)
{
    (void)DSUserDefaults::standardUserDefaults().setInteger(scheme, "significance_scheme");
    didChangeDefaults();
}

void DSPreferencesController::toggleDetectDates(QObject *)
{
    if (DSAppDelegate *delegate = DSAppDelegate::sharedDelegate())
        delegate->setDetectDates(detect_dates_button->isChecked());
    else
        (void)DSUserDefaults::standardUserDefaults().setBool(detect_dates_button->isChecked(), "detect_dates");
    didChangeDefaults();
}

void DSPreferencesController::selectDateLocale(int code)
{
    if (DSAppDelegate *delegate = DSAppDelegate::sharedDelegate())
        delegate->setDateFormatCodeForImporting(uint32_t(code));
    didChangeDefaults();
}

void DSPreferencesController::setTheBottomLineStyle(int style)
{
    (void)DSUserDefaults::standardUserDefaults().setInteger(style, "the_bottom_line_style");
    didChangeDefaults();
}
