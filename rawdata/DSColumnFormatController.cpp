/*
 * Builds the Column Format panel in code and keeps it in step with the document's selection.
 * ColumnFormat_nib makes the widgets and connects the controls to actions; a format action writes
 * its setting into the selected formatters and calls didChangeFormats, which refreshes the
 * document and then the panel. refreshViewForDocument picks the area to show and fills the
 * controls, counting how many formatters agree so that a mixed selection shows as a partial check.
 * While it fills them, refreshing_ keeps the slider and limit-field actions from writing back.
 */
#include "DSColumnFormatController.h"

#include "DSColumnFormatBackgroundView.h"
#include "DSFormattingTabView.h"

#include "DSAggregation.h"

#include "DSHuePickerView.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentModule.h"
#include "DSView.h"

#include "DSAbsoluteTimeFormatter.h"
#include "DSDateFormatter.h"
#include "DSDurationFormatter.h"
#include "DSNumberFormatter.h"
#include "DSNumberFormatterICU.h"
#include "DSTextFormatter.h"
#include "DSTimeOfDayFormatter.h"

#include "DSColumn.h"
#include "DSColumnCategory.h"
#include "DSColumnSummary.h"
#include "DSNumericColumn.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSTextColumn.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The fraction digits the panel shows at most.
constexpr int64_t kMaximumShownDigits = 8;
// Calendar-unit bits of duration_allowed_units.
constexpr int64_t kWeeks = 4096, kDays = 16, kHours = 32, kMinutes = 64, kSeconds = 128;
// 1 day, 2 hours, 3 minutes and 4 seconds: the duration of the style examples.
constexpr double kExampleDuration = 93784;
// 15:14:15 on the first day of absolute time.
constexpr double kExampleTimeOfDay = 15 * 3600 + 14 * 60 + 15;

const QString kTitle = QStringLiteral("Column Format");

QString qs(const std::string &s) { return QString::fromStdString(s); }

// The refresh methods compare this count with the size of the selection to tell all, some and none
// apart.
template <class List, class Pred> int64_t count(const List &list, Pred pred)
{
    return std::count_if(list.begin(), list.end(), pred);
}

// Rich text takes opaque colours: a translucent one is blended with the
// window's background.
QString colored(const QString &text, const QColor &color)
{
    // Each channel is mixed by alpha: black at alpha 0.5 over a white window gives 0.5, a mid
    // grey. The background is read at each call, so a text has to be set again to follow a changed
    // palette.
    const QColor back = QApplication::palette().color(QPalette::Window);
    const double a = color.alphaF();
    const QColor opaque = QColor::fromRgbF(float(color.redF() * a + back.redF() * (1 - a)),
                                           float(color.greenF() * a + back.greenF() * (1 - a)),
                                           float(color.blueF() * a + back.blueF() * (1 - a)));
    // name() writes #rrggbb without the alpha, so the blend has to come first. Escaping keeps <
    // and & in the text from being read as markup.
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(opaque.name(), text.toHtmlEscaped());
}

void setTextColor(QLabel *label, const QColor &color)
{
    // Starting from the label's own palette changes the text colour and keeps its other roles.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QString numberText(const DSNumberFormatterICU &formatter, double value)
{
    // A value the formatter cannot write gives an empty text.
    return qs(formatter.stringFromNumber(value).value_or(std::string()));
}

} // namespace

// ---- Mixed-state button

DSMixedStateButton::DSMixedStateButton(const QString &title, QWidget *parent) : QCheckBox(title, parent)
{
    // Allows the partial state, which setStateForCount uses for a mixed selection; a click never
    // leads to it, as nextCheckState skips it.
    setTristate(true);
}

void DSMixedStateButton::setStateForCount(int64_t n, int64_t count)
{
    // With 3 formats, a count of 3 gives Checked, 1 or 2 PartiallyChecked and 0 Unchecked. The
    // test count > 0 keeps an empty selection, 0 of 0, from showing as checked.
    setCheckState(n == count && count > 0 ? Qt::Checked : n > 0 ? Qt::PartiallyChecked : Qt::Unchecked);
}

void DSMixedStateButton::nextCheckState()
{
    // A click on a partial box turns the setting on for the whole selection, and a second click
    // turns it off. Qt calls this before it emits clicked, so the action already sees the new
    // state.
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// ---- Layout

namespace {

DSMixedStateButton *button(DSColumnFormatController *owner, const QString &title, int64_t tag,
                           void (DSColumnFormatController::*action)(QObject *))
{
    auto *b = new DSMixedStateButton(title);
    // The tag is the number that a shared action writes, so several buttons can use one action and
    // differ only here.
    b->setProperty("tag", qlonglong(tag));
    // clicked comes with a click and not with setCheckState, so a refresh can fill the boxes
    // without running their actions.
    QObject::connect(b, &QAbstractButton::clicked, owner, [owner, b, action] { (owner->*action)(b); });
    return b;
}

QSlider *slider(DSColumnFormatController *owner, void (DSColumnFormatController::*action)(QObject *))
{
    auto *s = new QSlider(Qt::Horizontal);
    s->setRange(0, int(kMaximumShownDigits));
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(1);
    s->setPageStep(1);
    // valueChanged also fires when code sets the value, so an action connected here has to return
    // early while refreshing_ is set.
    QObject::connect(s, &QSlider::valueChanged, owner, [owner, s, action] { (owner->*action)(s); });
    return s;
}

QLineEdit *limitField(DSColumnFormatController *owner, void (DSColumnFormatController::*action)(QObject *))
{
    auto *field = new QLineEdit;
    field->setValidator(new QIntValidator(0, 1000000, field));
    field->setMaximumWidth(60);
    // editingFinished comes on Return or when the field loses focus, and with this validator only
    // for a number from 0 to 1000000. A field left empty therefore changes no limit.
    QObject::connect(field, &QLineEdit::editingFinished, owner, [owner, field, action] { (owner->*action)(field); });
    return field;
}

QWidget *row(std::initializer_list<QWidget *> widgets)
{
    auto *w = new QWidget;
    auto *layout = new QHBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    // Once w is shown as part of the panel, the children belong to it through the layout; the
    // stretch added after them keeps them together at the start of the row.
    for (QWidget *child : widgets)
        layout->addWidget(child);
    layout->addStretch();
    return w;
}

bool ColumnFormat_nib(QObject *owner_object, QObjectList &top_level_objects)
{
    // An owner of another class gets false before any widget is made.
    auto *owner = qobject_cast<DSColumnFormatController *>(owner_object);
    if (!owner)
        return false;
    using C = DSColumnFormatController;
    auto *window = new DSColumnFormatBackgroundView;
    // Showing it or clicking its buttons leaves the document window active;
    // the panel takes the keys only while a text field is edited.
    window->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle(kTitle);
    window->setObjectName(QStringLiteral("ColumnFormat"));
    // didLoadNib and refreshViewForDocument test window_ to learn whether the panel exists, before
    // they touch the views set below.
    owner->window_ = window;
    auto *outer = new QVBoxLayout(window);

    // Format area: the text tab and the number-and-date tab.
    owner->format_view = new QWidget;
    auto *format_layout = new QVBoxLayout(owner->format_view);
    format_layout->setContentsMargins(0, 0, 0, 0);
    owner->format_tab_view = new DSFormattingTabView;
    format_layout->addWidget(owner->format_tab_view);

    owner->text_options_view = new QWidget;
    {
        auto *text = new QVBoxLayout(owner->text_options_view);
        owner->apply_case_transformation_checkbox =
            button(owner, QStringLiteral("Change case:"), 0, &C::toggleApplyCaseTransformation);
        // The tags 0, 1 and -1 of these three buttons are the case_transformation values that
        // setCaseTransformation writes and the refresh compares with.
        owner->case_transformation_capitalize_button =
            button(owner, QStringLiteral("Capitalize Words"), 0, &C::setCaseTransformation);
        owner->case_transformation_uppercase_button =
            button(owner, QStringLiteral("UPPER CASE"), 1, &C::setCaseTransformation);
        owner->case_transformation_lowercase_button =
            button(owner, QStringLiteral("lower case"), -1, &C::setCaseTransformation);
        text->addWidget(owner->apply_case_transformation_checkbox);
        text->addWidget(row({owner->case_transformation_capitalize_button, owner->case_transformation_uppercase_button,
                             owner->case_transformation_lowercase_button}));
        owner->apply_word_limit_checkbox = button(owner, QStringLiteral("Limit words to"), 0, &C::toggleApplyWordLimit);
        owner->word_limit_text_field = limitField(owner, &C::setWordLimit);
        text->addWidget(row({owner->apply_word_limit_checkbox, owner->word_limit_text_field}));
        owner->apply_character_limit_checkbox =
            button(owner, QStringLiteral("Limit characters to"), 0, &C::toggleApplyCharacterLimit);
        owner->character_limit_text_field = limitField(owner, &C::setCharacterLimit);
        text->addWidget(row({owner->apply_character_limit_checkbox, owner->character_limit_text_field}));
        owner->add_ellipses_checkbox =
            button(owner, QStringLiteral("End shortened text with \u2026"), 0, &C::toggleAddEllipses);
        text->addWidget(owner->add_ellipses_checkbox);
        text->addStretch();
    }
    owner->format_tab_view->addTab(owner->text_options_view, QStringLiteral("Text"));

    owner->number_and_date_options_view = new QWidget;
    auto *options_layout = new QVBoxLayout(owner->number_and_date_options_view);
    options_layout->setContentsMargins(0, 0, 0, 0);
    owner->format_tab_view->addTab(owner->number_and_date_options_view, QStringLiteral("Numbers and Dates"));

    // Number options.
    owner->number_options_view = new QWidget;
    {
        auto *numbers = new QVBoxLayout(owner->number_options_view);
        owner->number_style_label = new QLabel(QStringLiteral("Show as:"));
        owner->number_type_button = new QComboBox;
        // The number is the style written into the formatter. Items are looked up by it and not by
        // position: Duration is at index 4 but carries 500.
        const std::pair<const char *, int> items[] = {{"Decimal", 1},    {"Currency", 2}, {"Percent", 3},
                                                      {"Scientific", 4}, {"Duration", 500}, {"Byte Count", 600}};
        for (const auto &[title, tag] : items)
            owner->number_type_button->addItem(QString::fromLatin1(title), tag);
        // activated fires when the user picks an item and not on setCurrentIndex, so the refresh
        // can set the box without changing a format.
        QObject::connect(owner->number_type_button, QOverload<int>::of(&QComboBox::activated), owner,
                         [owner] { owner->setNumberStyle(owner->number_type_button); });
        owner->number_type_example_field = new QLabel;
        numbers->addWidget(row({owner->number_style_label, owner->number_type_button, owner->number_type_example_field}));

        owner->number_decimal_options_view = new QWidget;
        auto *decimals = new QGridLayout(owner->number_decimal_options_view);
        decimals->setContentsMargins(0, 0, 0, 0);
        owner->show_decimal_digits_checkbox =
            button(owner, QStringLiteral("Show decimal digits"), 0, &C::toggleShowDecimalValues);
        owner->example_number_label = new QLabel(QStringLiteral("1.23456789"));
        // The digits in use and those beyond them get different colours within one label, which
        // needs rich text.
        owner->example_number_label->setTextFormat(Qt::RichText);
        owner->apply_minimum_decimals_checkbox =
            button(owner, QStringLiteral("At least"), 0, &C::toggleApplyMinimumDecimalValues);
        owner->minimum_decimals_slider = slider(owner, &C::setMinimumDecimalValues);
        owner->maximum_decimals_label = new QLabel(QStringLiteral("At most"));
        owner->maximum_decimals_slider = slider(owner, &C::setMaximumDecimalValues);
        decimals->addWidget(owner->show_decimal_digits_checkbox, 0, 0);
        decimals->addWidget(owner->example_number_label, 0, 1);
        decimals->addWidget(owner->apply_minimum_decimals_checkbox, 1, 0);
        decimals->addWidget(owner->minimum_decimals_slider, 1, 1);
        decimals->addWidget(owner->maximum_decimals_label, 2, 0);
        decimals->addWidget(owner->maximum_decimals_slider, 2, 1);

        owner->duration_options_view = new QWidget;
        auto *durations = new QVBoxLayout(owner->duration_options_view);
        durations->setContentsMargins(0, 0, 0, 0);
        // The three style buttons get their titles from refreshExampleDurationControls, which
        // writes one example duration in each style. Their tags 0, 1 and 2 are the style numbers.
        owner->duration_units_style_positional_button = button(owner, QString(), 0, &C::setDurationUnitsStyle);
        owner->duration_units_style_abbreviated_button = button(owner, QString(), 1, &C::setDurationUnitsStyle);
        owner->duration_units_style_short_button = button(owner, QString(), 2, &C::setDurationUnitsStyle);
        durations->addWidget(owner->duration_units_style_positional_button);
        durations->addWidget(owner->duration_units_style_abbreviated_button);
        durations->addWidget(owner->duration_units_style_short_button);
        owner->duration_allow_weeks_checkbox = button(owner, QStringLiteral("Weeks"), kWeeks, &C::setDurationAllowedUnits);
        owner->duration_allow_days_checkbox = button(owner, QStringLiteral("Days"), kDays, &C::setDurationAllowedUnits);
        owner->duration_allow_hours_checkbox = button(owner, QStringLiteral("Hours"), kHours, &C::setDurationAllowedUnits);
        owner->duration_allow_minutes_checkbox =
            button(owner, QStringLiteral("Minutes"), kMinutes, &C::setDurationAllowedUnits);
        owner->duration_allow_seconds_checkbox =
            button(owner, QStringLiteral("Seconds"), kSeconds, &C::setDurationAllowedUnits);
        // The tag 0 is no unit bit; setDurationAllowedUnits takes it to mean the fraction digits
        // instead of a unit.
        owner->duration_allow_fractional_seconds_checkbox =
            button(owner, QStringLiteral("Fractions"), 0, &C::setDurationAllowedUnits);
        durations->addWidget(row({owner->duration_allow_weeks_checkbox, owner->duration_allow_days_checkbox,
                                  owner->duration_allow_hours_checkbox}));
        durations->addWidget(row({owner->duration_allow_minutes_checkbox, owner->duration_allow_seconds_checkbox,
                                  owner->duration_allow_fractional_seconds_checkbox}));
        // Both views stay in the layout, and the refresh shows one of them: durations when every
        // selected format is a duration, decimals otherwise.
        numbers->addWidget(owner->number_decimal_options_view);
        numbers->addWidget(owner->duration_options_view);

        owner->number_thousands_options_view = new QWidget;
        owner->show_thousands_separator_checkbox =
            button(owner, QStringLiteral("Group thousands"), 0, &C::toggleShowThousandsSeparator);
        owner->thousands_separator_example_field = new QLabel;
        auto *thousands = new QHBoxLayout(owner->number_thousands_options_view);
        thousands->setContentsMargins(0, 0, 0, 0);
        thousands->addWidget(owner->show_thousands_separator_checkbox);
        thousands->addWidget(owner->thousands_separator_example_field);
        thousands->addStretch();

        owner->number_kilobyte_options_view = new QWidget;
        owner->kilobyte_definition_label = new QLabel(QStringLiteral("A kilobyte is"));
        // The tags 2 and 3 are the byte_count_style values counted by the refresh. The two buttons
        // are mixed-state boxes without a button group, so it is the refresh after a click that
        // unchecks the other one.
        owner->kilobyte_decimal_radio_button = button(owner, QStringLiteral("1000 bytes"), 2, &C::setByteCountStyle);
        owner->kilobyte_binary_radio_button = button(owner, QStringLiteral("1024 bytes"), 3, &C::setByteCountStyle);
        auto *kilobytes = new QHBoxLayout(owner->number_kilobyte_options_view);
        kilobytes->setContentsMargins(0, 0, 0, 0);
        kilobytes->addWidget(owner->kilobyte_definition_label);
        kilobytes->addWidget(owner->kilobyte_decimal_radio_button);
        kilobytes->addWidget(owner->kilobyte_binary_radio_button);
        kilobytes->addStretch();
        numbers->addWidget(owner->number_thousands_options_view);
        numbers->addWidget(owner->number_kilobyte_options_view);
        numbers->addStretch();
    }
    options_layout->addWidget(owner->number_options_view);

    // Date and time-of-day options.
    owner->datetime_options_view = new QWidget;
    {
        auto *datetime = new QVBoxLayout(owner->datetime_options_view);
        owner->date_options_view = new QGroupBox(QStringLiteral("Dates"));
        auto *dates = new QVBoxLayout(owner->date_options_view);
        // The tags are the date_style values written on a click. The four style buttons have no
        // titles yet: refreshExampleDateControlsWithZeroPadding gives each of them today's date in
        // its own style.
        owner->date_long_style_button = button(owner, QString(), 3, &C::setDateStyle);
        owner->date_medium_style_button = button(owner, QString(), 2, &C::setDateStyle);
        owner->date_default_style_button = button(owner, QString(), 100, &C::setDateStyle);
        owner->date_short_style_button = button(owner, QString(), 1, &C::setDateStyle);
        owner->date_zero_pad_button = button(owner, QStringLiteral("Pad months and days with zeros"), 0,
                                             &C::toggleZeroPadDate);
        for (QWidget *w : {static_cast<QWidget *>(owner->date_long_style_button), static_cast<QWidget *>(owner->date_medium_style_button),
                           static_cast<QWidget *>(owner->date_default_style_button), static_cast<QWidget *>(owner->date_short_style_button),
                           static_cast<QWidget *>(owner->date_zero_pad_button)})
            dates->addWidget(w);
        owner->time_of_day_options_view = new QGroupBox(QStringLiteral("Times of day"));
        auto *times = new QHBoxLayout(owner->time_of_day_options_view);
        owner->time_of_day_show_seconds_button =
            button(owner, QStringLiteral("Show seconds"), 0, &C::toggleShowSeconds);
        owner->time_of_day_example_label = new QLabel;
        times->addWidget(owner->time_of_day_show_seconds_button);
        times->addWidget(owner->time_of_day_example_label);
        times->addStretch();
        datetime->addWidget(owner->date_options_view);
        datetime->addWidget(owner->time_of_day_options_view);
        datetime->addStretch();
    }
    options_layout->addWidget(owner->datetime_options_view);

    // Message, colour-picker and add-label areas take the format area's place.
    owner->select_column_message_view = new QWidget;
    owner->select_column_message_field = new QLabel;
    owner->select_column_message_field->setWordWrap(true);
    owner->select_column_message_field->setAlignment(Qt::AlignCenter);
    (new QVBoxLayout(owner->select_column_message_view))->addWidget(owner->select_column_message_field);

    owner->color_picker_view = new QWidget;
    {
        auto *colors = new QHBoxLayout(owner->color_picker_view);
        auto *picker = new DSHuePickerView(owner);
        picker->setFixedSize(182, 182);
        owner->hue_picker_view = picker;
        owner->hue_swatch_view = new DSHueSwatchView(owner);
        owner->hue_swatch_view->setFixedSize(60, 182);
        colors->addWidget(owner->hue_picker_view);
        colors->addWidget(owner->hue_swatch_view);
    }
    owner->add_label_view = new QWidget;
    {
        auto *labels = new QVBoxLayout(owner->add_label_view);
        owner->add_label_text_field = new QLineEdit;
        auto *add = new QPushButton(QStringLiteral("Add Label"));
        auto *add_all = new QPushButton(QStringLiteral("Label All Values"));
        QObject::connect(add, &QPushButton::clicked, owner, [owner, add] { owner->addLabel(add); });
        QObject::connect(add_all, &QPushButton::clicked, owner, [owner, add_all] { owner->addAllLabels(add_all); });
        labels->addWidget(new QLabel(QStringLiteral("Label:")));
        labels->addWidget(owner->add_label_text_field);
        labels->addWidget(row({add, add_all}));
        labels->addStretch();
    }
    // The four areas share this place, and refreshViewForDocument shows at most one of them.
    // Adding them here makes them descendants of the window, which the findChildren calls below
    // need in order to find the fields.
    for (QWidget *area : {owner->format_view, owner->select_column_message_view, owner->color_picker_view,
                          owner->add_label_view})
        outer->addWidget(area);
    // takeKeysFor watches just the fields it is given, so a text field or spin box added to the
    // panel has to exist before this point.
    QList<QWidget *> fields;
    for (QLineEdit *field : window->findChildren<QLineEdit *>())
        fields.append(field);
    for (QAbstractSpinBox *field : window->findChildren<QAbstractSpinBox *>())
        fields.append(field);
    window->takeKeysFor(fields);
    window->resize(360, 380);
    // The window has no parent widget; the areas hang below it, so it is the one object to report.
    top_level_objects.append(window);
    return true;
}

} // namespace

void ds_install_column_format_panel()
{
    ds_register_nib(QStringLiteral("ColumnFormat"), ColumnFormat_nib);
}

// ---- Controller

DSColumnFormatController::DSColumnFormatController(QObject *parent) : DSNibController(parent) {}

void DSColumnFormatController::didLoadNib()
{
    DSNibController::didLoadNib();
    // Without a window the builder has not set the view pointers used below.
    if (!window_)
        return;
    // Until the first refresh the panel shows the format area with the decimal controls.
    select_column_message_view->hide();
    color_picker_view->hide();
    add_label_view->hide();
    duration_options_view->hide();
    number_kilobyte_options_view->hide();
    // Buttons made without a title get their texts here. A panel opened with nothing selected
    // would otherwise show blank buttons, as the disabling methods set no titles.
    refreshExampleDateControlsWithZeroPadding(false);
    refreshExampleDurationControls();
}

int64_t DSColumnFormatController::tagOf(const QObject *control)
{
    // A combo box answers with the number of its current item, a button with its tag property. A
    // null control or one without the property gives 0, which is also a real tag for some buttons.
    if (auto *combo = qobject_cast<const QComboBox *>(control))
        return combo->currentData().toLongLong();
    return control ? control->property("tag").toLongLong() : 0;
}

QList<DSNumberFormatter *> DSColumnFormatController::selectedNumberFormatters() const
{
    // The module is asked at each call and the list is not kept, so an action works on the
    // selection as it is at the click. Without a document or an active module the list is empty
    // and the action's loop does nothing. The next three methods work the same way.
    DSStatDocumentModule *module = document_ ? document_->active_module() : nullptr;
    return module ? module->selectedNumberFormatters() : QList<DSNumberFormatter *>();
}

QList<DSTextFormatter *> DSColumnFormatController::selectedTextFormatters() const
{
    DSStatDocumentModule *module = document_ ? document_->active_module() : nullptr;
    return module ? module->selectedTextFormatters() : QList<DSTextFormatter *>();
}

QList<DSTimeOfDayFormatter *> DSColumnFormatController::selectedTimeOfDayFormatters() const
{
    DSStatDocumentModule *module = document_ ? document_->active_module() : nullptr;
    return module ? module->selectedTimeOfDayFormatters() : QList<DSTimeOfDayFormatter *>();
}

QList<DSDateFormatter *> DSColumnFormatController::selectedDateFormatters() const
{
    DSStatDocumentModule *module = document_ ? document_->active_module() : nullptr;
    return module ? module->selectedDateFormatters() : QList<DSDateFormatter *>();
}

void DSColumnFormatController::refreshViewForDocument(DSStatDocument *document)
{
    // Set before the window check, so the document is known even while the panel is not loaded.
    document_ = document;
    if (!window_)
        return;
    enum Area { Format, Message, ColorPicker, AddLabel, None };
    // Format with use_selection false is the fallback: the formatter lists stay empty, and each
    // refresh method then disables its controls.
    Area area = Format;
    QString title = kTitle, message, suggested_label;
    bool use_selection = false;

    DSTable *table = document ? document->session().activeTable() : nullptr;
    DSStatDocumentModule *module = document ? document->active_module() : nullptr;
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    // Each pointer above is fetched only if the one it comes from exists, so a document without an
    // active table ends here as well.
    if (!table || !module || !module->hasFormattingOptions() || !state) {
        // Rule 1: nothing to format.
    } else if (state->showSummary() && state->active_column_category()) {
        std::shared_ptr<DSColumnCategory> category = state->active_column_category();
        DSColumn *column = state->active_column();
        const QString value = qs(category->longValue().value_or(category->stringValue()));
        // A labelled category or one of a text column gets the colour picker; a numeric one
        // without a label is offered a label first. Once addLabel has set one, the category comes
        // through this branch.
        if (category->label && !category->label->empty()) {
            title = QStringLiteral("%1 Color").arg(qs(*category->label));
            area = ColorPicker;
        } else if (dynamic_cast<DSTextColumn *>(column)) {
            title = QStringLiteral("%1 Color").arg(value);
            area = ColorPicker;
        } else if (dynamic_cast<DSNumericColumn *>(column)) {
            title = QStringLiteral("%1 Color").arg(value);
            area = AddLabel;
            // Proposes the number in words as the label, such as three for 3; the user can edit it
            // before adding it.
            DSNumberFormatterICU words;
            words.setNumberStyle(DSNumberFormatterICU::SpellOutStyle);
            suggested_label = numberText(words, category->value().toDouble(NAN));
        } else {
            // Other columns get no area at all, and the method returns before it reaches the
            // formatters.
            area = None;
        }
        use_selection = true;
    } else if (state->showPivot()) {
        // One function titles the panel with its name; several are edited
        // under the panel's own title.
        const QList<DSAggregation *> functions = module->selectedAggregations();
        if (functions.size() == 1)
            title = QStringLiteral("%1 Format").arg(qs(functions.first()->name()));
        if (functions.isEmpty())
            area = Message, message = QStringLiteral("Select a function to format its values.");
        use_selection = true;
    } else {
        // One selected column gives the title its name; several keep the panel's own title. With
        // none, the records view shows the hint, and any other view keeps the format area with its
        // controls disabled.
        const QList<DSColumn *> columns = module->selectedColumns();
        if (columns.size() == 1)
            title = QStringLiteral("%1 Format").arg(qs(columns.first()->name()));
        if (!columns.isEmpty())
            use_selection = true;
        else if (state->showRecords())
            area = Message, message = QStringLiteral("Command-click the header of a column to format it.");
    }

    window_->setWindowTitle(title);
    format_view->setVisible(area == Format);
    select_column_message_view->setVisible(area == Message);
    color_picker_view->setVisible(area == ColorPicker);
    add_label_view->setVisible(area == AddLabel);
    if (area == Message)
        select_column_message_field->setText(message);
    // The two colour views only need a repaint. The formatter controls are hidden here, so they
    // are left as they are, and so is last_kind_tab_.
    if (area == ColorPicker) {
        hue_picker_view->update();
        hue_swatch_view->update();
        return;
    }
    if (area == AddLabel) {
        add_label_text_field->setText(suggested_label);
        return;
    }
    if (area != Format)
        return;

    const QList<DSNumberFormatter *> numbers = use_selection ? selectedNumberFormatters() : QList<DSNumberFormatter *>();
    const QList<DSTextFormatter *> texts = use_selection ? selectedTextFormatters() : QList<DSTextFormatter *>();
    const QList<DSTimeOfDayFormatter *> times =
        use_selection ? selectedTimeOfDayFormatters() : QList<DSTimeOfDayFormatter *>();
    const QList<DSDateFormatter *> dates = use_selection ? selectedDateFormatters() : QList<DSDateFormatter *>();

    // Until the reset below, moving a slider in code would run its action and write the shown
    // number, which may stand for a mixed selection, into each format. A return added between the
    // two lines would leave the sliders and limit fields without effect.
    refreshing_ = true;
    // An earlier selection of durations may have swapped these two views, and the path for an
    // empty list does not swap them back.
    number_decimal_options_view->show();
    duration_options_view->hide();
    // Dates and times of day take the place of the number options on the tab they share. When
    // numbers are selected along with them, the number controls are filled but hidden.
    const bool show_dates = !times.isEmpty() || !dates.isEmpty();
    datetime_options_view->setVisible(show_dates);
    number_options_view->setVisible(!show_dates);
    refreshControlsForNumberFormatters(numbers);
    refreshControlsForTextFormatters(texts);
    refreshControlsForTimeOfDayFormatters(times);
    refreshControlsForDateFormatters(dates);
    chooseTab(!texts.isEmpty(), !numbers.isEmpty() || show_dates);
    refreshing_ = false;
}

void DSColumnFormatController::chooseTab(bool has_text, bool has_numbers_or_dates)
{
    // A selection of another kind brings its own tab forward; while the kind
    // stays, the tab the user chose stays.
    QWidget *tab = has_numbers_or_dates ? number_and_date_options_view : has_text ? text_options_view : nullptr;
    // Numbers and dates win over text when both are selected. Setting the tab only on a change of
    // kind matters because each changed format leads to a refresh, which would otherwise pull the
    // user away from the tab in use.
    if (tab && tab != last_kind_tab_)
        format_tab_view->setCurrentWidget(tab);
    // Without a formatter tab is null and the memory is cleared, so the next selection brings its
    // tab forward even if it is of the same kind as the one before.
    last_kind_tab_ = tab;
}

void DSColumnFormatController::didChangeFormats(QObject *sender)
{
    // Actions call this once, after their loop over the formats, so a large selection costs one
    // refresh and not one for each format.
    if (!document_)
        return;
    document_->refreshView(sender);
    // The document's refresh normally refreshes the panel through the
    // application; a panel refreshed by hand follows as well.
    refreshViewForDocument(document_);
}

// ---- Number controls

void DSColumnFormatController::refreshControlsForNumberFormatters(const QList<DSNumberFormatter *> &formats)
{
    // From here on n is at least 1, so a count equal to n really means that all formats agree.
    if (formats.isEmpty()) {
        disableAllNumberFormatControls();
        return;
    }
    const int64_t n = formats.size();
    auto styled = [&formats](int64_t style) {
        return count(formats, [style](DSNumberFormatter *f) { return f->number_style() == style; });
    };
    const int64_t grouping = count(formats, [](DSNumberFormatter *f) { return f->show_grouping_separator(); });
    const int64_t fraction = count(formats, [](DSNumberFormatter *f) { return f->show_fractional_digits(); });
    const int64_t applied = count(formats, [](DSNumberFormatter *f) { return f->apply_minimum_fractional_digits(); });
    const int64_t durations = styled(DSNumberFormatter::kDurationStyle);
    const int64_t byte_counts = styled(DSNumberFormatter::kByteCountStyle);
    // The searches start at opposite ends, 8 for the minimum and 1 for the maximum. Formats with 2
    // to 3 and with 0 to 12 digits give minf 0 and maxf 8, as 12 is cut to what the panel can
    // show. A maximum of 0 comes out as 1.
    int64_t minf = kMaximumShownDigits, maxf = 1;
    for (DSNumberFormatter *f : formats) {
        minf = std::min(minf, f->minimum_fractional_digits());
        maxf = std::max(maxf, std::min(f->maximum_fractional_digits(), kMaximumShownDigits));
    }
    minf = std::max<int64_t>(minf, 0);

    // Everything is enabled first and the lines below switch off what does not apply; in the other
    // order their work would be undone.
    DSView::enableViewAndSubviews(number_options_view);
    // A mix of durations and other styles counts as not durations and gets the decimal controls.
    number_decimal_options_view->setVisible(durations != n);
    duration_options_view->setVisible(durations == n);
    setTextColor(number_style_label, DSView::labelColor());
    number_type_button->setEnabled(true);
    // Durations have controls of their own, so the decimal digits, the separator and the examples
    // further down are skipped.
    if (durations == n) {
        number_type_button->setCurrentIndex(number_type_button->findData(int(DSNumberFormatter::kDurationStyle)));
        refreshDurationControlsForNumberFormatters(formats);
        return;
    }

    show_decimal_digits_checkbox->setEnabled(true);
    show_decimal_digits_checkbox->setStateForCount(fraction, n);
    // A mixed selection leaves the box partially checked, which counts as not showing: the sliders
    // and the minimum box stay disabled until a click makes the formats agree.
    const bool shows = show_decimal_digits_checkbox->checkState() == Qt::Checked;
    apply_minimum_decimals_checkbox->setEnabled(shows);
    apply_minimum_decimals_checkbox->setStateForCount(applied, n);
    const bool minimum_on = apply_minimum_decimals_checkbox->checkState() == Qt::Checked;
    minimum_decimals_slider->setEnabled(shows);
    // With digits and minimum both on, the slider shows minf. Otherwise it shows minf only where
    // that does not exceed maxf, and 1 if it does: with the minimum off, minf 5 and maxf 3 put it
    // at 1.
    minimum_decimals_slider->setValue(int(shows && minimum_on ? minf : minf <= maxf ? minf : 1));

    const QString example = QStringLiteral("1.23456789");
    // The 2 covers the leading 1 and the point of the example: maxf 3 makes the first 5
    // characters, 1.234, bright, and maxf 8 all 10 of them.
    const int bright = shows ? int(maxf + 2) : 0;
    example_number_label->setStyleSheet(QStringLiteral("font-family: 'DejaVu Sans'; font-size: 20pt;"));
    example_number_label->setText(colored(example.left(bright), DSView::labelColor()) +
                                  colored(example.mid(bright), DSView::tertiaryLabelColor()));
    example_number_label->setProperty("bright_characters", bright);
    setTextColor(maximum_decimals_label, shows ? DSView::labelColor() : DSView::tertiaryLabelColor());
    maximum_decimals_slider->setEnabled(shows);
    // While digits are off, a maxf below minf, such as 2 against 5, is shown as 3.
    maximum_decimals_slider->setValue(int(shows ? maxf : maxf >= minf ? maxf : 3));

    // The two views exclude each other: a selection of byte counts alone gets the kilobyte choice,
    // any other the thousands box.
    number_thousands_options_view->setVisible(byte_counts != n);
    number_kilobyte_options_view->setVisible(byte_counts == n);
    setTextColor(kilobyte_definition_label, DSView::labelColor());
    kilobyte_binary_radio_button->setEnabled(true);
    kilobyte_decimal_radio_button->setEnabled(true);
    kilobyte_binary_radio_button->setStateForCount(
        count(formats, [](DSNumberFormatter *f) { return f->byte_count_style() == 3; }), n);
    kilobyte_decimal_radio_button->setStateForCount(
        count(formats, [](DSNumberFormatter *f) { return f->byte_count_style() == 2; }), n);
    show_thousands_separator_checkbox->setEnabled(true);
    show_thousands_separator_checkbox->setStateForCount(grouping, n);

    DSNumberFormatterICU formatter;
    // The example has a fraction as soon as one format shows digits, but the minimum is used only
    // when all formats apply theirs. If none shows digits, both limits are 0 and the example is
    // rounded to none.
    if (fraction > 0) {
        if (applied == n)
            formatter.setMinimumFractionDigits(int(minf));
        formatter.setMaximumFractionDigits(int(maxf));
    } else {
        formatter.setMinimumFractionDigits(0);
        formatter.setMaximumFractionDigits(0);
    }
    // style shapes the example text, item picks the entry in the box. They differ for byte counts,
    // whose example stays in decimal style while the box shows Byte Count. A mixed selection
    // matches no test and stays at 1, Decimal, for both.
    int style = 1, item = 1;
    if (styled(2) == n)
        style = item = 2;
    else if (styled(3) == n)
        style = item = 3;
    else if (styled(4) == n)
        style = item = 4;
    else if (byte_counts == n)
        item = int(DSNumberFormatter::kByteCountStyle);
    formatter.setNumberStyle(style);
    number_type_button->setCurrentIndex(number_type_button->findData(item));
    setTextColor(number_type_example_field, DSView::labelColor());
    number_type_example_field->setText(numberText(formatter, 1.23));

    DSNumberFormatterICU thousands;
    thousands.setNumberStyle(DSNumberFormatterICU::DecimalStyle);
    // The example gets its separator only when all formats group; a mixed selection shows 1000
    // without one beside a partial check.
    thousands.setUsesGroupingSeparator(grouping == n);
    setTextColor(thousands_separator_example_field, DSView::labelColor());
    thousands_separator_example_field->setText(numberText(thousands, 1000));
}

void DSColumnFormatController::refreshDurationControlsForNumberFormatters(const QList<DSNumberFormatter *> &formats)
{
    DSView::enableViewAndSubviews(duration_options_view);
    const int64_t n = formats.size();
    auto styled = [&formats](int64_t style) {
        return count(formats, [style](DSNumberFormatter *f) { return f->duration_units_style() == style; });
    };
    // A format counts for a unit when that bit is set in its mask: 48 is 16 + 32, so it counts for
    // Days and Hours.
    auto with_unit = [&formats](int64_t bit) {
        return count(formats, [bit](DSNumberFormatter *f) { return (f->duration_allowed_units() & bit) != 0; });
    };
    duration_units_style_short_button->setStateForCount(styled(2), n);
    duration_units_style_abbreviated_button->setStateForCount(styled(1), n);
    duration_units_style_positional_button->setStateForCount(styled(0), n);
    duration_allow_weeks_checkbox->setStateForCount(with_unit(kWeeks), n);
    duration_allow_days_checkbox->setStateForCount(with_unit(kDays), n);
    duration_allow_hours_checkbox->setStateForCount(with_unit(kHours), n);
    duration_allow_minutes_checkbox->setStateForCount(with_unit(kMinutes), n);
    duration_allow_seconds_checkbox->setStateForCount(with_unit(kSeconds), n);
    // This box and Show decimal digits stand for the same setting, show_fractional_digits, so a
    // change made in one view also shows in the other after a change of style.
    duration_allow_fractional_seconds_checkbox->setStateForCount(
        count(formats, [](DSNumberFormatter *f) { return f->show_fractional_digits(); }), n);
    // Fractions are fractions of a second, so the box is usable only when every format shows
    // seconds; a partial check disables it too. The line reads the state of the seconds box and
    // has to come after it is set.
    duration_allow_fractional_seconds_checkbox->setEnabled(duration_allow_seconds_checkbox->checkState() ==
                                                           Qt::Checked);
}

void DSColumnFormatController::disableAllNumberFormatControls()
{
    // Disabling alone would leave the last selection's settings visible in grey, so the style, the
    // boxes and the example are also put back to neutral values. The sliders keep their positions.
    DSView::disableViewAndSubviews(number_options_view);
    number_type_button->setCurrentIndex(number_type_button->findData(1));
    show_decimal_digits_checkbox->setCheckState(Qt::Unchecked);
    apply_minimum_decimals_checkbox->setCheckState(Qt::Unchecked);
    const QString example = QStringLiteral("1.23456789");
    example_number_label->setText(colored(example, DSView::tertiaryLabelColor()));
    example_number_label->setProperty("bright_characters", 0);
    show_thousands_separator_checkbox->setCheckState(Qt::Unchecked);
    number_kilobyte_options_view->hide();
}

void DSColumnFormatController::refreshExampleDurationControls()
{
    DSDurationFormatter formatter;
    // The index in this array is the units style, 0 to 2, and has to match the tags the buttons
    // were made with. Otherwise a button would show one style and set another.
    DSMixedStateButton *buttons[] = {duration_units_style_positional_button, duration_units_style_abbreviated_button,
                                     duration_units_style_short_button};
    for (int style = 0; style < 3; ++style) {
        formatter.setUnitsStyle(style);
        buttons[style]->setText(qs(formatter.stringFromNumber(kExampleDuration).value_or(std::string())));
    }
}

void DSColumnFormatController::setNumberStyle(QObject *sender)
{
    // Picking Duration gives 500 here. The refresh that follows then finds all formats in that
    // style and swaps in the duration controls.
    const int64_t style = tagOf(sender);
    for (DSNumberFormatter *f : selectedNumberFormatters())
        f->setNumber_style(style);
    didChangeFormats(sender);
}

namespace {

bool isOn(QObject *sender)
{
    auto *b = qobject_cast<QAbstractButton *>(sender);
    auto *c = qobject_cast<QCheckBox *>(sender);
    // A mixed-state button is a check box, and any state but Unchecked counts as on. Other buttons
    // answer with isChecked(), and a sender that is no button counts as off.
    return c ? c->checkState() != Qt::Unchecked : b && b->isChecked();
}

int64_t integerValue(QObject *sender)
{
    if (auto *s = qobject_cast<QSlider *>(sender))
        return s->value();
    // toLongLong gives 0 for text that is not a number; a sender of another class gives 0 as well.
    if (auto *field = qobject_cast<QLineEdit *>(sender))
        return field->text().toLongLong();
    return 0;
}

} // namespace

void DSColumnFormatController::toggleShowDecimalValues(QObject *sender)
{
    for (DSNumberFormatter *f : selectedNumberFormatters())
        f->setShow_fractional_digits(isOn(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::toggleApplyMinimumDecimalValues(QObject *sender)
{
    // Only the flag is written here; the number of digits has its own action, which also turns
    // this flag on.
    for (DSNumberFormatter *f : selectedNumberFormatters())
        f->setApply_minimum_fractional_digits(isOn(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::setMinimumDecimalValues(QObject *sender)
{
    // The refresh moves this slider too. Without the check, merely showing a mixed selection would
    // write its lowest minimum into all its formats.
    if (refreshing_)
        return;
    const int64_t v = integerValue(sender);
    for (DSNumberFormatter *f : selectedNumberFormatters()) {
        f->setMinimum_fractional_digits(v);
        // Keeps the minimum from exceeding the maximum by raising the latter: a minimum of 5 on a
        // format with at most 3 digits makes both 5. The maximum slider adjusts the other way.
        if (v > f->maximum_fractional_digits())
            f->setMaximum_fractional_digits(v);
        // Moving the slider switches the minimum on as well, so the user need not check the At
        // least box first.
        if (!f->apply_minimum_fractional_digits())
            f->setApply_minimum_fractional_digits(true);
    }
    didChangeFormats(sender);
}

void DSColumnFormatController::setMaximumDecimalValues(QObject *sender)
{
    // This check also protects a maximum above 8: the refresh shows it as 8, and the stored number
    // stays until the user moves the slider.
    if (refreshing_)
        return;
    const int64_t v = integerValue(sender);
    for (DSNumberFormatter *f : selectedNumberFormatters()) {
        f->setMaximum_fractional_digits(v);
        // The limit just set wins: a maximum of 1 on a format with at least 4 digits brings its
        // minimum down to 1.
        if (v < f->minimum_fractional_digits())
            f->setMinimum_fractional_digits(v);
    }
    didChangeFormats(sender);
}

void DSColumnFormatController::toggleShowThousandsSeparator(QObject *sender)
{
    for (DSNumberFormatter *f : selectedNumberFormatters())
        f->setShow_grouping_separator(isOn(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::setByteCountStyle(QObject *sender)
{
    // The style comes from the tag and the check state is ignored. A click on the button already
    // chosen unchecks it for a moment, but writes the same style, and the refresh checks it again.
    // The other choices made by tag, for case, duration and date styles, work the same way.
    for (DSNumberFormatter *f : selectedNumberFormatters())
        f->setByte_count_style(tagOf(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::setDurationUnitsStyle(QObject *sender)
{
    for (DSNumberFormatter *f : selectedNumberFormatters())
        f->setDuration_units_style(tagOf(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::setDurationAllowedUnits(QObject *sender)
{
    // Only this unit's bit changes, so formats with different units keep the rest of theirs. From
    // 224, which is hours, minutes and seconds, switching minutes off gives 224 & ~64 = 160, hours
    // and seconds.
    const int64_t bit = tagOf(sender);
    const bool on = isOn(sender);
    for (DSNumberFormatter *f : selectedNumberFormatters()) {
        if (bit == 0)
            f->setShow_fractional_digits(on);
        else
            f->setDuration_allowed_units(on ? f->duration_allowed_units() | bit : f->duration_allowed_units() & ~bit);
    }
    didChangeFormats(sender);
}

// ---- Text controls

void DSColumnFormatController::refreshControlsForTextFormatters(const QList<DSTextFormatter *> &formats)
{
    if (formats.isEmpty()) {
        disableAllTextFormatControls();
        return;
    }
    DSView::enableViewAndSubviews(text_options_view);
    const int64_t n = formats.size();
    auto cased = [&formats](int64_t t) {
        return count(formats, [t](DSTextFormatter *f) { return f->case_transformation() == t; });
    };
    // The fields show the largest limit in the selection: 10 and 25 show as 25. Finishing an edit
    // there gives all selected formats the number in the field.
    int64_t words = 0, characters = 0;
    for (DSTextFormatter *f : formats) {
        words = std::max(words, f->word_limit());
        characters = std::max(characters, f->character_limit());
    }
    apply_case_transformation_checkbox->setEnabled(true);
    apply_case_transformation_checkbox->setStateForCount(
        count(formats, [](DSTextFormatter *f) { return f->apply_case_transformation(); }), n);
    // The three case buttons can be used only when every format changes case, yet they show their
    // counts even while disabled.
    const bool case_on = apply_case_transformation_checkbox->checkState() == Qt::Checked;
    for (DSMixedStateButton *b : {case_transformation_capitalize_button, case_transformation_lowercase_button,
                                  case_transformation_uppercase_button}) {
        b->setEnabled(case_on);
        // Comparing with the button's own tag checks for the very number a click on it would
        // write.
        b->setStateForCount(cased(tagOf(b)), n);
    }
    const int64_t word_limited = count(formats, [](DSTextFormatter *f) { return f->apply_word_limit(); });
    apply_word_limit_checkbox->setEnabled(true);
    apply_word_limit_checkbox->setStateForCount(word_limited, n);
    // With a mixed selection the field stays disabled, so the box has to be clicked first, which
    // turns the limit on for all, before a number can be entered.
    word_limit_text_field->setEnabled(word_limited == n);
    word_limit_text_field->setText(QString::number(words));
    const int64_t character_limited = count(formats, [](DSTextFormatter *f) { return f->apply_character_limit(); });
    apply_character_limit_checkbox->setEnabled(true);
    apply_character_limit_checkbox->setStateForCount(character_limited, n);
    character_limit_text_field->setEnabled(character_limited == n);
    character_limit_text_field->setText(QString::number(characters));
    // This reads the states of both fields and so has to follow the lines that set them. One
    // usable limit is enough, as either can shorten a text.
    add_ellipses_checkbox->setEnabled(word_limit_text_field->isEnabled() || character_limit_text_field->isEnabled());
    add_ellipses_checkbox->setStateForCount(count(formats, [](DSTextFormatter *f) { return f->add_ellipses(); }), n);
}

void DSColumnFormatController::disableAllTextFormatControls()
{
    // The boxes are cleared so that the last selection does not show through. Capitalize Words is
    // marked instead of cleared, as the button for transformation 0; the limit fields keep their
    // numbers.
    DSView::disableViewAndSubviews(text_options_view);
    for (DSMixedStateButton *b : {apply_case_transformation_checkbox, apply_word_limit_checkbox,
                                  apply_character_limit_checkbox, add_ellipses_checkbox,
                                  case_transformation_lowercase_button, case_transformation_uppercase_button})
        b->setCheckState(Qt::Unchecked);
    case_transformation_capitalize_button->setCheckState(Qt::Checked);
}

void DSColumnFormatController::toggleApplyCaseTransformation(QObject *sender)
{
    for (DSTextFormatter *f : selectedTextFormatters())
        f->setApply_case_transformation(isOn(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::setCaseTransformation(QObject *sender)
{
    for (DSTextFormatter *f : selectedTextFormatters())
        f->setCase_transformation(tagOf(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::toggleApplyWordLimit(QObject *sender)
{
    // When this turns the limit on for all formats, the refresh enables the number field beside
    // the box.
    for (DSTextFormatter *f : selectedTextFormatters())
        f->setApply_word_limit(isOn(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::setWordLimit(QObject *sender)
{
    // A refresh that disables the field while it is being edited takes its focus, and the field
    // then sends editingFinished. Such a call must not write a limit. The character limit has the
    // same check.
    if (refreshing_)
        return;
    for (DSTextFormatter *f : selectedTextFormatters())
        f->setWord_limit(integerValue(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::toggleApplyCharacterLimit(QObject *sender)
{
    for (DSTextFormatter *f : selectedTextFormatters())
        f->setApply_character_limit(isOn(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::setCharacterLimit(QObject *sender)
{
    if (refreshing_)
        return;
    for (DSTextFormatter *f : selectedTextFormatters())
        f->setCharacter_limit(integerValue(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::toggleAddEllipses(QObject *sender)
{
    for (DSTextFormatter *f : selectedTextFormatters())
        f->setAdd_ellipses(isOn(sender));
    didChangeFormats(sender);
}

// ---- Date and time-of-day controls

void DSColumnFormatController::refreshControlsForTimeOfDayFormatters(const QList<DSTimeOfDayFormatter *> &formats)
{
    if (formats.isEmpty()) {
        disableAllTimeOfDayFormatControls();
        return;
    }
    DSView::enableViewAndSubviews(time_of_day_options_view);
    const int64_t n = formats.size();
    const int64_t seconds = count(formats, [](DSTimeOfDayFormatter *f) { return f->show_seconds(); });
    DSAbsoluteTimeFormatter formatter;
    setTextColor(time_of_day_example_label, QColor(0, 0, 0, 128));
    // Seconds appear in the example only when all formats show them. For a mixed selection,
    // 15:14:15 is written without its seconds and the box gets a partial check.
    time_of_day_example_label->setText(
        qs(formatter.formattedStringForTemplate(kExampleTimeOfDay, seconds == n ? "jmmss" : "jmm")));
    time_of_day_show_seconds_button->setStateForCount(seconds, n);
}

void DSColumnFormatController::disableAllTimeOfDayFormatControls()
{
    // The group stays in place when only dates are selected, disabled rather than hidden, with the
    // last example in it.
    DSView::disableViewAndSubviews(time_of_day_options_view);
}

void DSColumnFormatController::refreshControlsForDateFormatters(const QList<DSDateFormatter *> &formats)
{
    if (formats.isEmpty()) {
        disableAllDateFormatControls();
        return;
    }
    DSView::enableViewAndSubviews(date_options_view);
    const int64_t n = formats.size();
    auto styled = [&formats](int64_t style) {
        return count(formats, [style](DSDateFormatter *f) { return f->date_style() == style; });
    };
    const int64_t long_style = styled(3), medium = styled(2), short_style = styled(1);
    // Every style but 1, 2 and 3 counts as the default, not just the 100 its button writes: with
    // styles 3, 1, 100 and 0, other is 2.
    const int64_t other = n - long_style - medium - short_style;
    date_long_style_button->setStateForCount(long_style, n);
    date_medium_style_button->setStateForCount(medium, n);
    date_short_style_button->setStateForCount(short_style, n);
    date_default_style_button->setStateForCount(other, n);
    // Padding affects only the styles that write the month in digits, short and default, so the
    // box is disabled when all formats are long or medium.
    date_zero_pad_button->setEnabled(short_style + other > 0);
    date_zero_pad_button->setStateForCount(count(formats, [](DSDateFormatter *f) { return f->zero_pad_date(); }), n);
    // The titles can show one padding only; a mixed selection shows them unpadded. This has to
    // follow the line that sets the box.
    refreshExampleDateControlsWithZeroPadding(date_zero_pad_button->checkState() == Qt::Checked);
}

void DSColumnFormatController::disableAllDateFormatControls()
{
    DSView::disableViewAndSubviews(date_options_view);
}

void DSColumnFormatController::refreshExampleDateControlsWithZeroPadding(bool padded)
{
    // Today in the user's time zone, as a time in the GMT frame of
    // absolute times (seconds since 1 January 2001).
    const QDateTime now = QDateTime::currentDateTime();
    constexpr double reference = 978307200; // 1 January 2001 in seconds since 1970
    // Adding the offset from UTC makes the GMT frame read like the local clock. At 00:30 on 1
    // January 2001 in a zone 2 hours ahead, 978301800 + 7200 - 978307200 gives 1800, which is
    // 00:30 there; without the offset the titles would show 31 December.
    const double today = double(now.toSecsSinceEpoch()) + now.offsetFromUtc() - reference;
    DSAbsoluteTimeFormatter formatter;
    // MMMM and MMM ask for the month's name, long or short, M and MM for its number without or
    // with a leading zero, and yy for a two-digit year. The first two templates have nothing to
    // pad.
    const std::pair<DSMixedStateButton *, const char *> buttons[] = {
        {date_long_style_button, "yMMMMd"},
        {date_medium_style_button, "yMMMd"},
        {date_default_style_button, padded ? "yMMdd" : "yMd"},
        {date_short_style_button, padded ? "yyMMdd" : "yyMd"},
    };
    for (const auto &[b, skeleton] : buttons)
        b->setText(qs(formatter.formattedStringForTemplate(today, skeleton)));
}

void DSColumnFormatController::setDateStyle(QObject *sender)
{
    for (DSDateFormatter *f : selectedDateFormatters())
        f->setDate_style(tagOf(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::toggleZeroPadDate(QObject *sender)
{
    // The flag also goes to long and medium formats in the selection, though it changes nothing in
    // their example titles.
    for (DSDateFormatter *f : selectedDateFormatters())
        f->setZero_pad_date(isOn(sender));
    didChangeFormats(sender);
}

void DSColumnFormatController::toggleShowSeconds(QObject *sender)
{
    for (DSTimeOfDayFormatter *f : selectedTimeOfDayFormatters())
        f->setShow_seconds(isOn(sender));
    didChangeFormats(sender);
}

// ---- Category labels

void DSColumnFormatController::addLabel(QObject *sender)
{
    DSTable *table = document_ ? document_->session().activeTable() : nullptr;
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    DSColumn *column = state ? state->active_column() : nullptr;
    std::shared_ptr<DSColumnCategory> category = state ? state->active_column_category() : nullptr;
    if (!column || !category)
        return;
    // Trimming makes a text of spaces alone count as empty, that is, as no label.
    const std::string label = add_label_text_field->text().trimmed().toStdString();
    // The label goes to two places: to the column, under the category's string value, and to the
    // category object, whose label refreshViewForDocument reads when it chooses between this area
    // and the colour picker.
    column->setCategoryLabel(label, category->stringValue());
    category->label = label.empty() ? std::nullopt : std::optional<std::string>(label);
    didChangeFormats(sender);
}

void DSColumnFormatController::addAllLabels(QObject *sender)
{
    DSTable *table = document_ ? document_->session().activeTable() : nullptr;
    DSTableWorkingState *state = table ? table->workingState() : nullptr;
    // Only numbers can be spelled out, so a text column gives null here, as does a missing table
    // or active column. The summary is then null too, and the method returns without changing or
    // refreshing anything.
    auto *column = dynamic_cast<DSNumericColumn *>(state ? state->active_column() : nullptr);
    std::shared_ptr<DSColumnSummary> summary = column ? column->caches().temp_summary : nullptr;
    if (!summary)
        return;
    DSNumberFormatterICU words;
    words.setNumberStyle(DSNumberFormatterICU::SpellOutStyle);
    for (const std::shared_ptr<DSColumnCategory> &category : summary->categories) {
        const double value = category->value().toDouble(NAN);
        if ((category->label && !category->label->empty()) || std::isnan(value))
            continue;
        const std::string label = words.stringFromNumber(value).value_or(std::string());
        // As in addLabel, the column and the category object are both given the label, so that
        // neither is left behind the other.
        column->setCategoryLabel(label, category->stringValue());
        category->label = label;
    }
    didChangeFormats(sender);
}
