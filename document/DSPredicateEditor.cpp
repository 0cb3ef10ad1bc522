#include "DSPredicateEditor.h"

#include "DSCompoundPredicate.h"
#include "DSExpression.h"
#include "DSLocale.h"
#include "ds_time_scanners.h"

#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace {

using Op = DSComparisonPredicate::OperatorType;
using Typed = DSPredicateEditorRowTemplate::Typed;

// Seconds from 1970 to 2001, the start of absolute times.
constexpr double kReferenceDate = 978307200;

QString operatorTitle(Op op)
{
    switch (op) {
    case Op::EqualTo: return QStringLiteral("is");
    case Op::GreaterThan: return QStringLiteral("is greater than");
    case Op::GreaterThanOrEqualTo: return QStringLiteral("is at least");
    case Op::LessThan: return QStringLiteral("is less than");
    case Op::LessThanOrEqualTo: return QStringLiteral("is at most");
    case Op::BeginsWith: return QStringLiteral("begins with");
    case Op::Contains: return QStringLiteral("contains");
    case Op::EndsWith: return QStringLiteral("ends with");
    case Op::Between: return QStringLiteral("is between");
    default: return QString::fromLatin1(DSComparisonPredicate::operatorText(op));
    }
}

QLocale userLocale()
{
    QLocale locale(QString::fromStdString(DSLocale::currentLocaleIdentifier()));
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

// A number as the user reads it: the user's decimal separator, every digit
// needed to read the same double back.
QString numberTitle(double x)
{
    return userLocale().toString(x, 'g', QLocale::FloatingPointShortest);
}

// The number the program last wrote into a field, kept beside its text so
// that reading the field back gives that number whatever the locale does
// with the text.
const char *const kWrittenText = "ds_written_text";
const char *const kWrittenNumber = "ds_written_number";

void writeNumber(QLineEdit *field, double x)
{
    const QString text = numberTitle(x);
    field->setText(text);
    field->setProperty(kWrittenText, text);
    field->setProperty(kWrittenNumber, x);
}

// A typed number: the user's locale first (its decimal separator), then the
// plain form of C ("0.5" under a decimal-comma locale).
std::optional<double> readNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double local = userLocale().toDouble(trimmed, &ok);
    if (ok && !std::isnan(local))
        return local;
    const std::string s = trimmed.toStdString();
    double x = NAN;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (ec == std::errc() && end == s.data() + s.size())
        return x;
    return std::nullopt;
}

// A typed text as a value of the template's kind; null when it reads as none.
DSPredicateValue readTyped(const QString &text, Typed typed)
{
    const std::string s = text.trimmed().toStdString();
    double resolution = 0;
    switch (typed) {
    case Typed::String: return DSPredicateValue(text.toStdString());
    case Typed::Number:
    case Typed::Duration: {
        if (std::optional<double> x = readNumber(text))
            return DSPredicateValue(*x);
        if (typed == Typed::Duration) {
            const double d = ds_parse_duration(s.c_str());
            return std::isnan(d) ? DSPredicateValue() : DSPredicateValue(d);
        }
        return DSPredicateValue();
    }
    case Typed::Date: {
        const double t = ds_parse_iso_date_time(s.c_str(), &resolution);
        return std::isnan(t) ? DSPredicateValue() : DSPredicateValue::date(t);
    }
    case Typed::TimeOfDay: {
        const double t = ds_parse_time_of_day(s.c_str(), &resolution);
        return std::isnan(t) ? DSPredicateValue() : DSPredicateValue::date(t);
    }
    case Typed::None: break;
    }
    return DSPredicateValue();
}

// A field's value: the number the program wrote while its text is unchanged,
// else the text as typed.
DSPredicateValue readField(const QLineEdit *field, Typed typed)
{
    const QVariant written = field->property(kWrittenText);
    if (written.isValid() && written.toString() == field->text())
        return DSPredicateValue(field->property(kWrittenNumber).toDouble());
    return readTyped(field->text(), typed);
}

bool fitsTyped(const DSPredicateValue &value, Typed typed)
{
    switch (typed) {
    case Typed::String: return value.string() != nullptr;
    case Typed::Number:
    case Typed::Duration: return value.type() == DSPredicateValue::Type::Number;
    case Typed::Date:
    case Typed::TimeOfDay: return value.type() == DSPredicateValue::Type::Date;
    case Typed::None: break;
    }
    return false;
}

QComboBox *unitsButton()
{
    auto *button = new QComboBox;
    button->addItem(QStringLiteral("weeks"), DSPredicateEditor::kWeeks);
    button->addItem(QStringLiteral("days"), DSPredicateEditor::kDays);
    button->addItem(QStringLiteral("hours"), DSPredicateEditor::kHours);
    button->addItem(QStringLiteral("minutes"), DSPredicateEditor::kMinutes);
    button->addItem(QStringLiteral("seconds"), DSPredicateEditor::kSeconds);
    return button;
}

int indexOfValue(const DSPredicateEditorRowTemplate &t, const DSPredicateValue &value)
{
    for (size_t i = 0; i < t.values.size(); ++i)
        if (t.values[i] == value)
            return int(i);
    return -1;
}

// Absolute times (seconds since 2001 GMT) in a picker, and back. The value
// written is kept beside the picker, so that a value the picker cannot show
// exactly (seconds of a time of day, fractions of a second) reads back
// unchanged until the user picks another.
const char *const kWrittenTime = "ds_written_time";

QDateTimeEdit *newDatePicker(Typed typed)
{
    QDateTimeEdit *picker = typed == Typed::TimeOfDay ? new QTimeEdit : new QDateTimeEdit;
    picker->setTimeSpec(Qt::UTC);
    if (typed == Typed::TimeOfDay) {
        picker->setDisplayFormat(QStringLiteral("HH:mm"));
    } else {
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        picker->setCalendarPopup(true);
        picker->setDateTimeRange(QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC),
                                 QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC));
    }
    return picker;
}

QDateTime pickerTime(double absolute)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(absolute + kReferenceDate)) * 1000, Qt::UTC);
}

void writeTime(QDateTimeEdit *picker, double absolute)
{
    const QDateTime t = pickerTime(absolute);
    if (qobject_cast<QTimeEdit *>(picker))
        picker->setTime(t.time());
    else
        picker->setDateTime(t);
    picker->setProperty(kWrittenTime, absolute);
    picker->setProperty(kWrittenText, picker->text());
}

DSPredicateValue readTime(const QDateTimeEdit *picker)
{
    const QVariant written = picker->property(kWrittenTime);
    if (written.isValid() && picker->property(kWrittenText).toString() == picker->text())
        return DSPredicateValue::date(written.toDouble());
    if (qobject_cast<const QTimeEdit *>(picker))
        return DSPredicateValue::date(picker->time().msecsSinceStartOfDay() / 1000.0);
    return DSPredicateValue::date(double(picker->dateTime().toSecsSinceEpoch()) - kReferenceDate);
}

} // namespace

QString DSPredicateEditor::titleForValue(const DSPredicateValue &value, Typed typed)
{
    if (const std::string *s = value.string())
        return QString::fromStdString(*s);
    if (value.type() == DSPredicateValue::Type::Bool)
        return value.doubleValue() != 0 ? QStringLiteral("true") : QStringLiteral("false");
    if (value.type() == DSPredicateValue::Type::Date) {
        const QDateTime t =
            QDateTime::fromSecsSinceEpoch(qint64(std::llround(value.doubleValue() + kReferenceDate)), Qt::UTC);
        return typed == Typed::TimeOfDay ? t.toString(QStringLiteral("HH:mm:ss"))
                                         : t.toString(QStringLiteral("yyyy-MM-dd"));
    }
    if (value.isNumeric())
        return numberTitle(value.doubleValue());
    return QString();
}

double DSPredicateEditor::normalizedValueForSeconds(double seconds, int *unit_tag)
{
    *unit_tag = kSeconds;
    if (!(seconds > 0) || seconds != std::floor(seconds))
        return seconds;
    const std::pair<double, int> units[] = {{604800, kWeeks}, {86400, kDays}, {3600, kHours}, {60, kMinutes}};
    for (const auto &[length, tag] : units) {
        if (std::fmod(seconds, length) == 0) {
            *unit_tag = tag;
            return seconds / length;
        }
    }
    return seconds;
}

double DSPredicateEditor::secondsForNormalizedValue(double value, int unit_tag)
{
    switch (unit_tag) {
    case kWeeks: return value * 604800;
    case kDays: return value * 86400;
    case kHours: return value * 3600;
    case kMinutes: return value * 60;
    default: return value;
    }
}

void DSPredicateEditor::setShowsCompoundRow(bool shows)
{
    if (shows == showsCompoundRow())
        return;
    if (!shows) {
        delete compound_row_;
        compound_row_ = nullptr;
        compound_button_ = nullptr;
        return;
    }
    compound_row_ = new QWidget;
    auto *layout = new QHBoxLayout(compound_row_);
    layout->setContentsMargins(0, 0, 0, 0);
    compound_button_ = new QComboBox;
    compound_button_->setObjectName(QStringLiteral("compound_button"));
    compound_button_->addItem(QStringLiteral("Any"), int(DSCompoundPredicate::Type::Or));
    compound_button_->addItem(QStringLiteral("All"), int(DSCompoundPredicate::Type::And));
    layout->addWidget(compound_button_);
    layout->addWidget(new QLabel(QStringLiteral("of the following are true")));
    layout->addStretch();
    static_cast<QVBoxLayout *>(this->layout())->insertWidget(0, compound_row_);
}

bool DSPredicateEditor::matchesAll() const
{
    return compound_button_ && compound_button_->currentData().toInt() == int(DSCompoundPredicate::Type::And);
}

void DSPredicateEditor::setMatchesAll(bool all)
{
    if (compound_button_)
        compound_button_->setCurrentIndex(all ? 1 : 0);
}

DSPredicateEditor::DSPredicateEditor(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    rows_layout_ = new QVBoxLayout;
    layout->addLayout(rows_layout_);
    auto *add = new QPushButton(QStringLiteral("+"));
    add->setObjectName(QStringLiteral("add_row_button"));
    add->setMaximumWidth(32);
    connect(add, &QPushButton::clicked, this, [this] { addRow(); });
    layout->addWidget(add, 0, Qt::AlignLeft);
    layout->addStretch();
}

void DSPredicateEditor::setRowTemplates(std::vector<DSPredicateEditorRowTemplate> templates)
{
    while (!rows_.empty())
        removeRowAtIndex(0);
    templates_ = std::move(templates);
}

void DSPredicateEditor::setEditable(bool editable)
{
    editable_ = editable;
    setEnabled(editable);
}

DSPredicateEditor::Row &DSPredicateEditor::appendRow(int template_index)
{
    Row row;
    row.widget = new QWidget;
    auto *layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(0, 0, 0, 0);
    row.template_button = new QComboBox;
    for (const DSPredicateEditorRowTemplate &t : templates_) {
        QString title = QString::fromStdString(t.left);
        if (t.range)
            title += QStringLiteral(" (range)");
        row.template_button->addItem(title);
    }
    layout->addWidget(row.template_button);
    auto *remove = new QPushButton(QStringLiteral("\u2212"));
    remove->setMaximumWidth(32);
    rows_.push_back(row);
    QWidget *widget = row.widget;
    connect(remove, &QPushButton::clicked, this, [this, widget] {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].widget == widget)
                return removeRowAtIndex(int(i));
    });
    connect(row.template_button, QOverload<int>::of(&QComboBox::activated), this, [this, widget](int index) {
        for (Row &r : rows_)
            if (r.widget == widget)
                rebuildRow(r, index);
    });
    Row &added = rows_.back();
    rebuildRow(added, template_index);
    layout->addStretch();
    layout->addWidget(remove);
    rows_layout_->addWidget(row.widget);
    return added;
}

void DSPredicateEditor::rebuildRow(Row &row, int template_index)
{
    auto *layout = static_cast<QHBoxLayout *>(row.widget->layout());
    for (QWidget *old : {static_cast<QWidget *>(row.operator_button), static_cast<QWidget *>(row.value_button),
                         static_cast<QWidget *>(row.upper_value_button), static_cast<QWidget *>(row.value_field),
                         static_cast<QWidget *>(row.upper_value_field), static_cast<QWidget *>(row.units_button),
                         static_cast<QWidget *>(row.upper_units_button), static_cast<QWidget *>(row.date_picker),
                         static_cast<QWidget *>(row.upper_date_picker)})
        delete old;
    row.units_button = row.upper_units_button = nullptr;
    row.date_picker = row.upper_date_picker = nullptr;
    row.operator_button = nullptr;
    row.value_button = row.upper_value_button = nullptr;
    row.value_field = row.upper_value_field = nullptr;
    row.template_button->setCurrentIndex(template_index);
    if (template_index < 0 || size_t(template_index) >= templates_.size())
        return;
    const DSPredicateEditorRowTemplate &t = templates_[size_t(template_index)];
    row.operator_button = new QComboBox;
    for (Op op : t.operators)
        row.operator_button->addItem(operatorTitle(op), int(op));
    int at = 1;
    layout->insertWidget(at++, row.operator_button);
    const int values = t.range ? 2 : 1;
    for (int v = 0; v < values; ++v) {
        if (!t.values.empty()) {
            auto *pop_up = new QComboBox;
            for (const DSPredicateValue &value : t.values)
                pop_up->addItem(titleForValue(value, t.typed));
            (v == 0 ? row.value_button : row.upper_value_button) = pop_up;
            layout->insertWidget(at++, pop_up);
        } else if (t.typed == Typed::Date || t.typed == Typed::TimeOfDay) {
            QDateTimeEdit *picker = newDatePicker(t.typed);
            (v == 0 ? row.date_picker : row.upper_date_picker) = picker;
            layout->insertWidget(at++, picker);
        } else {
            auto *field = new QLineEdit;
            // Number fields are narrow; a range of durations, with its two
            // unit pop-ups, narrower still.
            const bool number = t.typed == Typed::Number || t.typed == Typed::Duration;
            field->setMinimumWidth(!number ? 100 : t.typed == Typed::Duration && t.range ? 40 : 60);
            (v == 0 ? row.value_field : row.upper_value_field) = field;
            layout->insertWidget(at++, field);
            if (t.typed == Typed::Duration) {
                QComboBox *units = unitsButton();
                (v == 0 ? row.units_button : row.upper_units_button) = units;
                layout->insertWidget(at++, units);
            }
        }
        if (t.range && v == 0)
            layout->insertWidget(at++, new QLabel(QStringLiteral("and")));
    }
}

void DSPredicateEditor::addRow()
{
    if (!templates_.empty() && editable_)
        appendRow(0);
}

void DSPredicateEditor::removeRowAtIndex(int index)
{
    if (index < 0 || size_t(index) >= rows_.size())
        return;
    delete rows_[size_t(index)].widget;
    rows_.erase(rows_.begin() + index);
}

bool DSPredicateEditor::showComparison(const DSComparisonPredicate &comparison)
{
    const DSExpression &left = comparison.leftExpression();
    const DSExpression &right = comparison.rightExpression();
    if (left.expressionType() != DSExpression::Type::ConstantValue ||
        right.expressionType() != DSExpression::Type::ConstantValue || !left.constantValue().string())
        return false;
    const std::string &name = *left.constantValue().string();
    const Op op = comparison.predicateOperatorType();
    const DSPredicateValue &value = right.constantValue();
    for (size_t i = 0; i < templates_.size(); ++i) {
        const DSPredicateEditorRowTemplate &t = templates_[i];
        if (t.left != name || std::find(t.operators.begin(), t.operators.end(), op) == t.operators.end())
            continue;
        std::vector<DSPredicateValue> parts{value};
        if (t.range) {
            const DSPredicateValue::Array *bounds = value.array();
            if (!bounds || bounds->size() != 2)
                continue;
            parts = *bounds;
        }
        bool fits = true;
        for (const DSPredicateValue &part : parts)
            fits = fits && (t.values.empty() ? fitsTyped(part, t.typed) : indexOfValue(t, part) >= 0);
        if (!fits)
            continue;
        Row &row = appendRow(int(i));
        row.operator_button->setCurrentIndex(row.operator_button->findData(int(op)));
        for (size_t v = 0; v < parts.size(); ++v) {
            if (QComboBox *pop_up = v == 0 ? row.value_button : row.upper_value_button)
                pop_up->setCurrentIndex(indexOfValue(t, parts[v]));
            if (QDateTimeEdit *picker = v == 0 ? row.date_picker : row.upper_date_picker)
                writeTime(picker, parts[v].doubleValue());
            QLineEdit *field = v == 0 ? row.value_field : row.upper_value_field;
            QComboBox *units = v == 0 ? row.units_button : row.upper_units_button;
            if (field && units) {
                int tag = kSeconds;
                const double shown = normalizedValueForSeconds(parts[v].doubleValue(), &tag);
                writeNumber(field, shown);
                units->setCurrentIndex(units->findData(tag));
            } else if (field && t.typed == Typed::Number && parts[v].isNumeric()) {
                writeNumber(field, parts[v].doubleValue());
            } else if (field) {
                field->setText(titleForValue(parts[v], t.typed));
            }
        }
        return true;
    }
    return false;
}

void DSPredicateEditor::setObjectValue(const DSPredicateRef &predicate)
{
    while (!rows_.empty())
        removeRowAtIndex(0);
    unshown_.clear();
    if (!predicate)
        return;
    if (const DSCompoundPredicate *compound = predicate->asCompound()) {
        setMatchesAll(compound->compoundPredicateType() == DSCompoundPredicate::Type::And);
        for (const DSPredicateRef &sub : compound->subpredicates())
            if (const DSComparisonPredicate *comparison = sub ? sub->asComparison() : nullptr)
                if (!showComparison(*comparison))
                    unshown_.push_back(sub);
    } else if (const DSComparisonPredicate *comparison = predicate->asComparison()) {
        if (!showComparison(*comparison))
            unshown_.push_back(predicate);
    }
}

DSPredicateRef DSPredicateEditor::comparisonForRow(const Row &row) const
{
    const int index = row.template_button->currentIndex();
    if (index < 0 || size_t(index) >= templates_.size() || !row.operator_button)
        return nullptr;
    const DSPredicateEditorRowTemplate &t = templates_[size_t(index)];
    auto valueOf = [&t](QComboBox *pop_up, QLineEdit *field, QComboBox *units, QDateTimeEdit *picker) {
        if (picker)
            return readTime(picker);
        if (pop_up) {
            const int i = pop_up->currentIndex();
            return i >= 0 && size_t(i) < t.values.size() ? t.values[size_t(i)] : DSPredicateValue();
        }
        DSPredicateValue typed = field ? readField(field, t.typed) : DSPredicateValue();
        if (units && typed.type() == DSPredicateValue::Type::Number)
            typed = DSPredicateValue(secondsForNormalizedValue(typed.doubleValue(), units->currentData().toInt()));
        return typed;
    };
    DSPredicateValue right = valueOf(row.value_button, row.value_field, row.units_button, row.date_picker);
    if (t.range)
        right = DSPredicateValue(DSPredicateValue::Array{
            right, valueOf(row.upper_value_button, row.upper_value_field, row.upper_units_button,
                           row.upper_date_picker)});
    const Op op = Op(row.operator_button->currentData().toInt());
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(t.left)),
        DSExpression::expressionForConstantValue(std::move(right)), DSComparisonPredicate::Modifier::Direct, op);
}

DSPredicateRef DSPredicateEditor::objectValue() const
{
    std::vector<DSPredicateRef> comparisons;
    for (const Row &row : rows_)
        if (DSPredicateRef comparison = comparisonForRow(row))
            comparisons.push_back(std::move(comparison));
    comparisons.insert(comparisons.end(), unshown_.begin(), unshown_.end());
    if (matchesAll())
        return DSCompoundPredicate::andPredicateWithSubpredicates(std::move(comparisons));
    return DSCompoundPredicate::orPredicateWithSubpredicates(std::move(comparisons));
}
