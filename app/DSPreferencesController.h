#pragma once

#include "DSStatDocumentViewController.h"

#include "DSPropertyList.h"

#include <QPointer>

#include <array>
#include <optional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QWidget;

// The Preferences window: every control writes its user default at once
// (there is no OK or Cancel) and tells open documents, which redraw.
class DSPreferencesController : public DSStatDocumentViewController {
    Q_OBJECT
public:
    explicit DSPreferencesController(QObject *parent = nullptr);

    QString nibName() const override { return QStringLiteral("Preferences"); }
    void didLoadNib() override;

    // Sets every control from the user defaults.
    void refreshView(QObject *sender) override;

    // Tag of the kind pop-up (0-13) to the kind's key in
    // number_format_options; none for any other tag.
    static std::optional<std::string> formatIdentifierForTag(int tag);
    // The three thresholds shown for a significance scheme; zeros for a
    // value outside 0-3.
    static std::array<double, 3> significanceThresholds(int64_t scheme);
    // Stores one option of one kind; a kind missing from the stored
    // dictionary starts from the "format" preset.
    static void replaceFormatOption(const std::string &option, const std::string &kind, const DSPropertyList &value);
    void configureNumberFormatters();

    // ---- Actions
    void toggleShowWelcomeOnLaunch(QObject *sender);
    void toggleShowITunesImporterInFileMenu(QObject *sender);
    void toggleOpenDocumentsAtMaximumSize(QObject *sender);
    void toggleApplyMinimumDecimalDigits(QObject *sender);
    void setMinimumDecimalDigits(int value);
    void setMaximumDecimalDigits(int value);
    void setSignificanceScheme(int scheme);
    void toggleDetectDates(QObject *sender);
    void selectDateLocale(int code);
    void setTheBottomLineStyle(int style);

    QWidget *window() const { return window_; }
    // The kind the three number controls edit.
    std::optional<std::string> selectedKind() const;

    // ---- Outlets
    QPointer<QWidget> window_;
    QPointer<QCheckBox> show_welcome_on_launch_button;
    QPointer<QCheckBox> show_itunes_importer_button;
    QPointer<QCheckBox> open_documents_at_maximum_size_button;
    QPointer<QComboBox> format_button;
    QPointer<QCheckBox> minimum_decimals_button;
    QPointer<QSlider> minimum_decimals_slider;
    QPointer<QSlider> maximum_decimals_slider;
    QPointer<QLabel> example_number_text_field;
    QPointer<QCheckBox> detect_dates_button;
    QPointer<QComboBox> detect_dates_format_button;
    QPointer<QButtonGroup> significance_scheme_matrix;
    QPointer<QLabel> significance_threshold1_text_field;
    QPointer<QLabel> significance_threshold2_text_field;
    QPointer<QLabel> significance_threshold3_text_field;
    QPointer<QLabel> the_bottom_line_friendly_text_field;
    QPointer<QLabel> the_bottom_line_neutral_text_field;
    QPointer<QButtonGroup> the_bottom_line_style_matrix;

private:
    // Every change ends here: open documents hear of it and the controls
    // show the stored values.
    void didChangeDefaults();
    bool refreshing = false;
};

// Registers the layout "Preferences".
void ds_install_preferences_window();
