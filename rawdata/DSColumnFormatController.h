#pragma once

#include "DSNibController.h"
#include "DSStatDocument.h"

#include <QCheckBox>
#include <QList>
#include <QPointer>

class DSDateFormatter;
class DSNumberFormatter;
class DSTextFormatter;
class DSTimeOfDayFormatter;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QWidget;

// A check box whose mixed state stands for a selection that differs; a
// click on it turns it on (off when it was on), never mixed again.
class DSMixedStateButton : public QCheckBox {
    Q_OBJECT
public:
    explicit DSMixedStateButton(const QString &title, QWidget *parent = nullptr);
    // On when n equals count, mixed when 0 < n < count, else off.
    void setStateForCount(int64_t n, int64_t count);

protected:
    void nextCheckState() override;
};

// The floating panel that edits the display formats of what the active
// module of the active document has selected: number, duration and
// byte-count formats, text formats, date and time-of-day formats, all the
// selected ones at once; and one selected category's colour or label. It
// keeps no values: each refresh reads the formats again, and each control
// writes straight into them and asks the document to refresh.
class DSColumnFormatController : public DSNibController {
    Q_OBJECT
public:
    explicit DSColumnFormatController(QObject *parent = nullptr);

    QString nibName() const override { return QStringLiteral("ColumnFormat"); }
    void didLoadNib() override;

    // The document last refreshed with: the document whose window is main.
    DSStatDocument *document() const { return document_; }
    void refreshViewForDocument(DSStatDocument *document);
    QWidget *window() const { return window_; }

    // ---- The formats of the current selection
    QList<DSNumberFormatter *> selectedNumberFormatters() const;
    QList<DSTextFormatter *> selectedTextFormatters() const;
    QList<DSTimeOfDayFormatter *> selectedTimeOfDayFormatters() const;
    QList<DSDateFormatter *> selectedDateFormatters() const;

    // ---- Refresh steps
    void refreshControlsForNumberFormatters(const QList<DSNumberFormatter *> &formats);
    void refreshDurationControlsForNumberFormatters(const QList<DSNumberFormatter *> &formats);
    void disableAllNumberFormatControls();
    void refreshControlsForTextFormatters(const QList<DSTextFormatter *> &formats);
    void disableAllTextFormatControls();
    void refreshControlsForTimeOfDayFormatters(const QList<DSTimeOfDayFormatter *> &formats);
    void disableAllTimeOfDayFormatControls();
    void refreshControlsForDateFormatters(const QList<DSDateFormatter *> &formats);
    void disableAllDateFormatControls();
    void refreshExampleDurationControls();
    void refreshExampleDateControlsWithZeroPadding(bool padded);

    // ---- Actions of the controls; each takes its sender
    void setNumberStyle(QObject *sender);
    void toggleShowDecimalValues(QObject *sender);
    void toggleApplyMinimumDecimalValues(QObject *sender);
    void setMinimumDecimalValues(QObject *sender);
    void setMaximumDecimalValues(QObject *sender);
    void toggleShowThousandsSeparator(QObject *sender);
    void setByteCountStyle(QObject *sender);
    void setDurationUnitsStyle(QObject *sender);
    void setDurationAllowedUnits(QObject *sender);
    void toggleApplyCaseTransformation(QObject *sender);
    void setCaseTransformation(QObject *sender);
    void toggleApplyWordLimit(QObject *sender);
    void setWordLimit(QObject *sender);
    void toggleApplyCharacterLimit(QObject *sender);
    void setCharacterLimit(QObject *sender);
    void toggleAddEllipses(QObject *sender);
    void setDateStyle(QObject *sender);
    void toggleZeroPadDate(QObject *sender);
    void toggleShowSeconds(QObject *sender);
    void addLabel(QObject *sender);
    void addAllLabels(QObject *sender);

    // The tag a control carries (its "tag" property), 0 without one.
    static int64_t tagOf(const QObject *control);

    // ---- Outlets, owned by the panel window
    QPointer<QWidget> window_;
    QWidget *format_view = nullptr;
    QTabWidget *format_tab_view = nullptr;
    QWidget *number_and_date_options_view = nullptr;
    QWidget *text_options_view = nullptr;

    QWidget *number_options_view = nullptr;
    QComboBox *number_type_button = nullptr;
    QLabel *number_style_label = nullptr;
    QLabel *number_type_example_field = nullptr;
    QWidget *number_decimal_options_view = nullptr;
    QWidget *number_thousands_options_view = nullptr;
    QWidget *duration_options_view = nullptr;
    QWidget *number_kilobyte_options_view = nullptr;
    DSMixedStateButton *show_decimal_digits_checkbox = nullptr;
    DSMixedStateButton *apply_minimum_decimals_checkbox = nullptr;
    QSlider *minimum_decimals_slider = nullptr;
    QSlider *maximum_decimals_slider = nullptr;
    QLabel *example_number_label = nullptr;
    QLabel *maximum_decimals_label = nullptr;
    DSMixedStateButton *show_thousands_separator_checkbox = nullptr;
    QLabel *thousands_separator_example_field = nullptr;
    DSMixedStateButton *kilobyte_decimal_radio_button = nullptr;
    DSMixedStateButton *kilobyte_binary_radio_button = nullptr;
    QLabel *kilobyte_definition_label = nullptr;
    DSMixedStateButton *duration_units_style_positional_button = nullptr;
    DSMixedStateButton *duration_units_style_abbreviated_button = nullptr;
    DSMixedStateButton *duration_units_style_short_button = nullptr;
    DSMixedStateButton *duration_allow_weeks_checkbox = nullptr;
    DSMixedStateButton *duration_allow_days_checkbox = nullptr;
    DSMixedStateButton *duration_allow_hours_checkbox = nullptr;
    DSMixedStateButton *duration_allow_minutes_checkbox = nullptr;
    DSMixedStateButton *duration_allow_seconds_checkbox = nullptr;
    DSMixedStateButton *duration_allow_fractional_seconds_checkbox = nullptr;

    DSMixedStateButton *apply_case_transformation_checkbox = nullptr;
    DSMixedStateButton *case_transformation_capitalize_button = nullptr;
    DSMixedStateButton *case_transformation_uppercase_button = nullptr;
    DSMixedStateButton *case_transformation_lowercase_button = nullptr;
    DSMixedStateButton *apply_word_limit_checkbox = nullptr;
    QLineEdit *word_limit_text_field = nullptr;
    DSMixedStateButton *apply_character_limit_checkbox = nullptr;
    QLineEdit *character_limit_text_field = nullptr;
    DSMixedStateButton *add_ellipses_checkbox = nullptr;

    QWidget *datetime_options_view = nullptr;
    QWidget *date_options_view = nullptr;
    QWidget *time_of_day_options_view = nullptr;
    DSMixedStateButton *date_long_style_button = nullptr;
    DSMixedStateButton *date_medium_style_button = nullptr;
    DSMixedStateButton *date_short_style_button = nullptr;
    DSMixedStateButton *date_default_style_button = nullptr;
    DSMixedStateButton *date_zero_pad_button = nullptr;
    DSMixedStateButton *time_of_day_show_seconds_button = nullptr;
    QLabel *time_of_day_example_label = nullptr;

    QWidget *select_column_message_view = nullptr;
    QLabel *select_column_message_field = nullptr;
    QWidget *color_picker_view = nullptr;
    QWidget *hue_picker_view = nullptr;
    QWidget *hue_swatch_view = nullptr;
    QWidget *add_label_view = nullptr;
    QLineEdit *add_label_text_field = nullptr;

private:
    // Asks the document to refresh; its refresh ends by refreshing the panel.
    void didChangeFormats(QObject *sender);
    // The tab that shows formats of the selection, when the one showing has none.
    void chooseTab(bool has_text, bool has_numbers_or_dates);

    QPointer<DSStatDocument> document_;
    QWidget *last_kind_tab_ = nullptr;
    bool refreshing_ = false;
};

// Registers the panel's layout ("ColumnFormat").
void ds_install_column_format_panel();
