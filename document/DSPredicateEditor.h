#pragma once

#include "DSComparisonPredicate.h"
#include "DSPredicate.h"
#include "DSPredicateValue.h"

#include <QWidget>

#include <string>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QVBoxLayout;

// One kind of row of a predicate editor: a constant on the left, the
// operators offered, and on the right a pop-up of values or a typed value.
struct DSPredicateEditorRowTemplate {
    // Number: typed in the user's locale. Duration: a number and a unit
    // pop-up (weeks to seconds), stored in seconds. Date: a date picker
    // (day and time of day, GMT). TimeOfDay: a picker of hours and minutes.
    enum class Typed { None, String, Number, Duration, Date, TimeOfDay };
    std::string left;
    std::vector<DSComparisonPredicate::OperatorType> operators;
    // The pop-up's values; empty for a typed value.
    std::vector<DSPredicateValue> values;
    Typed typed = Typed::None;
    // A range (between): two values of the same kind.
    bool range = false;
};

// An editor of a compound of comparisons, one row per comparison, each row
// made from one of its templates. Rows are added and removed by the user;
// the value is read back as a predicate.
class DSPredicateEditor : public QWidget {
    Q_OBJECT
public:
    explicit DSPredicateEditor(QWidget *parent = nullptr);

    // With a compound row the user chooses whether any (OR) or all (AND)
    // rows must hold; without one the value is always an OR.
    void setShowsCompoundRow(bool shows);
    bool showsCompoundRow() const { return compound_button_ != nullptr; }
    // True for AND.
    bool matchesAll() const;
    void setMatchesAll(bool all);

    // Duration units of the unit pop-up: the calendar-unit flags of weeks,
    // days, hours, minutes and seconds.
    static constexpr int kWeeks = 4096, kDays = 16, kHours = 32, kMinutes = 64, kSeconds = 128;
    // The largest of weeks, days, hours and minutes that divides a whole
    // positive number of seconds, and the value in it; else seconds.
    static double normalizedValueForSeconds(double seconds, int *unit_tag);
    static double secondsForNormalizedValue(double value, int unit_tag);

    void setRowTemplates(std::vector<DSPredicateEditorRowTemplate> templates);
    const std::vector<DSPredicateEditorRowTemplate> &rowTemplates() const { return templates_; }
    // One row for each comparison of the predicate (or the predicate itself)
    // that a template can show.
    void setObjectValue(const DSPredicateRef &predicate);
    // The or-compound of the rows' comparisons, then of those of the value
    // set that no template could show.
    DSPredicateRef objectValue() const;

    int numberOfRows() const { return int(rows_.size()); }
    // Adds a row of the first template.
    void addRow();
    void removeRowAtIndex(int index);
    void setEditable(bool editable);

    // The controls of a row: template, operator, the one or two values.
    struct Row {
        QWidget *widget = nullptr;
        QComboBox *template_button = nullptr;
        QComboBox *operator_button = nullptr;
        QComboBox *value_button = nullptr, *upper_value_button = nullptr;
        QLineEdit *value_field = nullptr, *upper_value_field = nullptr;
        QComboBox *units_button = nullptr, *upper_units_button = nullptr;
        // Dates and times of day are picked (GMT), not typed.
        QDateTimeEdit *date_picker = nullptr, *upper_date_picker = nullptr;
    };
    const Row &rowAtIndex(int index) const { return rows_[size_t(index)]; }

    static QString titleForValue(const DSPredicateValue &value, DSPredicateEditorRowTemplate::Typed typed);

private:
    Row &appendRow(int template_index);
    void rebuildRow(Row &row, int template_index);
    bool showComparison(const DSComparisonPredicate &comparison);
    DSPredicateRef comparisonForRow(const Row &row) const;

    std::vector<DSPredicateEditorRowTemplate> templates_;
    std::vector<Row> rows_;
    // Comparisons of the value that no template shows: kept as they are.
    std::vector<DSPredicateRef> unshown_;
    QVBoxLayout *rows_layout_ = nullptr;
    QComboBox *compound_button_ = nullptr;
    QWidget *compound_row_ = nullptr;
    bool editable_ = true;
};
