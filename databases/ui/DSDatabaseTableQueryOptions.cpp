/*
 * Edits the options of one table query in a popover: the conditions its rows must meet, the sort
 * column and direction, and which end a row limit keeps. setTableQuery has to name the query and
 * its columns before each showing, since closing drops both. The checkboxes and the sort and limit
 * controls write to the query at once and then call refreshView. The condition rows work
 * differently: popoverWillShow builds them from the stored predicate, and they reach the query
 * only on closing, when saveConditions turns them back into a predicate. A row that cannot be read
 * keeps the popover open.
 */
#include "DSDatabaseTableQueryOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "DSColumnLink.h"
#include "DSComparisonPredicate.h"
#include "DSCompoundPredicate.h"
#include "DSDataImporterSQL.h"
#include "DSDatabaseQuery.h"
#include "DSExpression.h"
#include "DSPopover.h"
#include "DSPredicateValue.h"

namespace {

using Op = DSComparisonPredicate::OperatorType;

// Seconds from 2001-01-01 00:00 UTC, the reference of predicate dates.
constexpr qint64 kReferenceEpoch = 978307200;

// Accepts the text only if all of it is a number, so "12abc" and an empty field give nothing, as
// does a value too large for a double. from_chars ignores the locale: "1.5" is read on every
// system, "1,5" on none.
std::optional<double> parse_number(const QString &text)
{
    const std::string s = text.trimmed().toStdString();
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty())
        return std::nullopt;
    return value;
}

// Reads a condition's text as seconds from the reference date. date_text applies the same offset
// and the same local clock in reverse, so the two must change together.
std::optional<double> parse_date(const QString &text, int64_t type)
{
    const QString t = text.trimmed();
    QDateTime when;
    if (type == DSSourceColumnTimeOfDay) {
        const QTime time = QTime::fromString(t, QStringLiteral("HH:mm:ss"));
        const QTime short_time = QTime::fromString(t, QStringLiteral("HH:mm"));
        const QTime chosen = time.isValid() ? time : short_time;
        if (!chosen.isValid())
            return std::nullopt;
        // A time of day needs some day to become a number of seconds. It is put on 2001-01-01, and
        // date_text prints only the time part again.
        when = QDateTime(QDate(2001, 1, 1), chosen);
    } else {
        // A date without a time is taken as midnight. An impossible date such as 2023-02-30 makes
        // an invalid QDateTime and is refused.
        when = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!when.isValid())
            when = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        if (!when.isValid())
            return std::nullopt;
    }
    return double(when.toSecsSinceEpoch() - kReferenceEpoch);
}

// The column type picks the format, since the stored value is only a number of seconds and does
// not tell a date from a time of day.
QString date_text(double absolute, int64_t type)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(absolute) + kReferenceEpoch);
    if (type == DSSourceColumnTimeOfDay)
        return when.toString(QStringLiteral("HH:mm:ss"));
    if (type == DSSourceColumnDate)
        return when.toString(QStringLiteral("yyyy-MM-dd"));
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// to_chars writes the shortest text that reads back as the same double, such as "0.1" or "3", so a
// number passes through the editor and parse_number unchanged.
QString number_text(double value)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? QString::fromLatin1(buffer, int(end - buffer)) : QString();
}

} // namespace

// Lists the operators a column type offers, in pop-up order; a new row starts with the first. An
// empty list marks a type that cannot be used in a condition, and fillRow and addConditionRow
// leave such columns out.
std::vector<int> DSDatabaseTableQueryOptionsViewController::operatorsForType(int64_t type)
{
    switch (type) {
    case DSSourceColumnNumber:
    case DSSourceColumnDate:
    case DSSourceColumnDateTime:
        return {int(Op::EqualTo), int(Op::NotEqualTo), int(Op::GreaterThan), int(Op::GreaterThanOrEqualTo),
                int(Op::LessThan), int(Op::LessThanOrEqualTo)};
    case DSSourceColumnText:
        return {int(Op::EqualTo), int(Op::NotEqualTo), int(Op::BeginsWith), int(Op::Contains),
                int(Op::EndsWith), int(Op::Matches), int(Op::Like)};
    case DSSourceColumnTimeOfDay:
        // These two are enough for a span of the day: at least 09:00 and less than 17:00 takes two
        // rows matched with "all".
        return {int(Op::LessThan), int(Op::GreaterThanOrEqualTo)};
    case DSSourceColumnBoolean:
        return {int(Op::EqualTo)};
    case DSSourceColumnBit:
        // A bit is compared with the number 0 or 1, as its default condition is.
        return {int(Op::EqualTo), int(Op::NotEqualTo)};
    default:
        return {};
    }
}

QString DSDatabaseTableQueryOptionsViewController::operatorTitle(int code)
{
    switch (Op(code)) {
    case Op::EqualTo: return QStringLiteral("is");
    case Op::NotEqualTo: return QStringLiteral("is not");
    case Op::GreaterThan: return QStringLiteral("is greater than");
    case Op::GreaterThanOrEqualTo: return QStringLiteral("is greater than or equal to");
    case Op::LessThan: return QStringLiteral("is less than");
    case Op::LessThanOrEqualTo: return QStringLiteral("is less than or equal to");
    case Op::BeginsWith: return QStringLiteral("begins with");
    case Op::Contains: return QStringLiteral("contains");
    case Op::EndsWith: return QStringLiteral("ends with");
    case Op::Matches: return QStringLiteral("matches");
    case Op::Like: return QStringLiteral("is like");
    default: return QString();
    }
}

// Keeps plain pointers to the query and the columns without owning them, so both must live until
// popoverWillClose or teardown drops them.
void DSDatabaseTableQueryOptionsViewController::setTableQuery(DSDatabaseTableQuery *query,
                                                              std::vector<DSExternalColumnLink *> columns)
{
    table_query = query;
    column_links = std::move(columns);
}

// Builds the condition shown when the query has none to show. Only the first column is looked at:
// if its type has no case here the editor opens without rows, though Add Condition still works
// when another column can be used.
DSPredicateRef DSDatabaseTableQueryOptionsViewController::defaultPredicate() const
{
    if (column_links.empty())
        return nullptr;
    DSExternalColumnLink *first = column_links.front();
    // The column name goes in as a constant string on the left side. rebuildQueryPredicateEditor
    // looks for exactly that form when it makes rows, and editorPredicate writes it.
    const DSExpression left = DSExpression::expressionForConstantValue(first->source_column_name());
    DSPredicateValue right;
    Op op = Op::EqualTo;
    switch (first->source_column_type()) {
    case DSSourceColumnNumber: right = 0.0; op = Op::GreaterThan; break;
    case DSSourceColumnBoolean: right = true; break;
    case DSSourceColumnBit: right = 1; break;
    case DSSourceColumnText: right = std::string(); break;
    case DSSourceColumnDate:
    case DSSourceColumnDateTime:
    case DSSourceColumnTimeOfDay:
        right = DSPredicateValue::date(double(QDateTime::currentSecsSinceEpoch() - kReferenceEpoch));
        break;
    default: return nullptr;
    }
    return DSCompoundPredicate::andPredicateWithSubpredicates({DSComparisonPredicate::predicateWithLeftExpression(
        left, DSExpression::expressionForConstantValue(right), DSComparisonPredicate::Modifier::Direct, op)});
}

// Fills the column pop-up, then the operators and the placeholder that suit the chosen column. The
// operator goes back to the first of its list on each call, while the typed value stays. A
// column_index that is not offered gives the first column that is.
void DSDatabaseTableQueryOptionsViewController::fillRow(Row &row, int column_index)
{
    row.column->clear();
    int chosen = -1;
    for (size_t i = 0; i < column_links.size(); ++i) {
        if (operatorsForType(column_links[i]->source_column_type()).empty())
            continue;
        // Each item carries its index in column_links, because the position in the pop-up can
        // differ. With columns id, photo and name, where photo has no operators, name sits at
        // position 1 but carries 2.
        row.column->addItem(QString::fromStdString(column_links[i]->source_column_name()), int(i));
        if (int(i) == column_index)
            chosen = row.column->count() - 1;
    }
    row.column->setCurrentIndex(chosen >= 0 ? chosen : 0);
    const int link_index = row.column->currentData().toInt();
    const int64_t type =
        link_index >= 0 && link_index < int(column_links.size()) ? column_links[size_t(link_index)]->source_column_type() : 0;
    row.op->clear();
    for (int code : operatorsForType(type))
        row.op->addItem(operatorTitle(code), code);
    row.value->setPlaceholderText(type == DSSourceColumnDate       ? QStringLiteral("yyyy-mm-dd")
                                  : type == DSSourceColumnDateTime  ? QStringLiteral("yyyy-mm-dd hh:mm:ss")
                                  : type == DSSourceColumnTimeOfDay ? QStringLiteral("hh:mm:ss")
                                  : type == DSSourceColumnBoolean   ? QStringLiteral("true or false")
                                  : type == DSSourceColumnBit       ? QStringLiteral("0 or 1")
                                                                 : QString());
}

// Adds one row of controls at the end of the list, or nothing when no column has operators, since
// fillRow would then have nothing to offer.
void DSDatabaseTableQueryOptionsViewController::addConditionRow(int column_index)
{
    if (!conditions_rows_layout ||
        std::none_of(column_links.begin(), column_links.end(), [](const DSExternalColumnLink *c) {
            return !operatorsForType(c->source_column_type()).empty();
        }))
        return;
    Row row;
    row.view = new QWidget;
    auto *layout = new QHBoxLayout(row.view);
    layout->setContentsMargins(0, 0, 0, 0);
    row.column = new QComboBox(row.view);
    row.column->setObjectName(QStringLiteral("condition_column"));
    row.op = new QComboBox(row.view);
    row.op->setObjectName(QStringLiteral("condition_operator"));
    row.value = new QLineEdit(row.view);
    row.value->setObjectName(QStringLiteral("condition_value"));
    auto *remove = new QPushButton(QStringLiteral("−"), row.view);
    remove->setObjectName(QStringLiteral("remove_condition_button"));
    remove->setMaximumWidth(28);
    layout->addWidget(row.column);
    layout->addWidget(row.op);
    layout->addWidget(row.value, 1);
    layout->addWidget(remove);
    conditions_rows_layout->addWidget(row.view);
    fillRow(row, column_index);
    QPointer<QWidget> view = row.view;
    // The handlers find their row by its widget and not by a number, because removing a row shifts
    // the numbers of those after it.
    connect(row.column, qOverload<int>(&QComboBox::activated), this, [this, view] {
        for (Row &r : rows_)
            if (r.view == view) {
                // The index is read out before the call, as fillRow empties the pop-up that holds
                // it.
                const int index = r.column->currentData().toInt();
                fillRow(r, index);
            }
    });
    connect(remove, &QPushButton::clicked, this, [this, view] {
        // The search has to end after the removal, which changes the vector being walked.
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].view == view) {
                removeConditionRow(int(i));
                return;
            }
    });
    rows_.push_back(row);
}

void DSDatabaseTableQueryOptionsViewController::removeConditionRow(int index)
{
    if (index < 0 || index >= int(rows_.size()))
        return;
    // Deleting the row's widget deletes its pop-ups, field and button with it, so only the entry
    // in rows_ is left to erase.
    delete rows_[size_t(index)].view;
    rows_.erase(rows_.begin() + index);
}

// Throws away the present rows and makes new ones from the query's predicate. A predicate that is
// missing, or whose text does not parse, gives way to defaultPredicate.
void DSDatabaseTableQueryOptionsViewController::rebuildQueryPredicateEditor()
{
    while (!rows_.empty())
        removeConditionRow(0);
    DSPredicateRef predicate;
    if (table_query && !table_query->predicate().isNull()) {
        DSError error;
        predicate = DSPredicate::predicateWithFormat(table_query->predicate().stringValue(), &error);
    }
    if (!predicate)
        predicate = defaultPredicate();
    if (!predicate)
        return;
    std::vector<DSPredicateRef> members;
    bool any = false;
    // An Or compound sets the match pop-up to "any" and other compounds set it to "all". A bare
    // comparison counts as a list of one.
    if (const DSCompoundPredicate *compound = predicate->asCompound()) {
        any = compound->compoundPredicateType() == DSCompoundPredicate::Type::Or;
        members = compound->subpredicates();
    } else {
        members = {predicate};
    }
    if (conditions_match_button)
        conditions_match_button->setCurrentIndex(any ? 1 : 0);
    for (const DSPredicateRef &member : members) {
        // Only a comparison with a constant string on the left that names one of the columns can
        // be shown as a row; other members are passed over.
        const DSComparisonPredicate *c = member ? member->asComparison() : nullptr;
        if (!c)
            continue;
        const DSPredicateValue &left = c->leftExpression().constantValue();
        const DSPredicateValue &right = c->rightExpression().constantValue();
        if (!left.string())
            continue;
        int index = -1;
        for (size_t i = 0; i < column_links.size(); ++i)
            if (column_links[i]->source_column_name() == *left.string())
                index = int(i);
        if (index < 0)
            continue;
        addConditionRow(index);
        Row &row = rows_.back();
        // findData answers -1 for an operator that the column's list lacks, and max turns that
        // into 0, the first operator.
        row.op->setCurrentIndex(std::max(0, row.op->findData(int(c->predicateOperatorType()))));
        const int64_t type = column_links[size_t(index)]->source_column_type();
        // The text follows the kind of the stored value, and for dates the column type as well. A
        // value of another kind leaves the field empty, with the placeholder showing.
        switch (right.type()) {
        case DSPredicateValue::Type::Date: row.value->setText(date_text(right.doubleValue(), type)); break;
        case DSPredicateValue::Type::Number: row.value->setText(number_text(right.doubleValue())); break;
        case DSPredicateValue::Type::Bool:
            row.value->setText(right.boolValue() ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        case DSPredicateValue::Type::String: row.value->setText(QString::fromStdString(*right.string())); break;
        default: break;
        }
    }
}

// Builds a predicate from the rows without changing the query. Null has two meanings: with error
// set, a row could not be read; with error left empty, there are no rows. Callers have to check
// the error text to tell them apart. Both out parameters may be null.
DSPredicateRef DSDatabaseTableQueryOptionsViewController::editorPredicate(QString *error, int *bad_row) const
{
    std::vector<DSPredicateRef> members;
    for (size_t r = 0; r < rows_.size(); ++r) {
        const Row &row = rows_[r];
        // A row that cannot be read is named, never left out.
        auto refuse = [&](const QString &why) {
            // The message counts rows from 1 for the reader, while bad_row counts from 0 as an
            // index into rows_.
            if (error)
                *error = QStringLiteral("Condition %1: %2").arg(r + 1).arg(why);
            if (bad_row)
                *bad_row = int(r);
            return nullptr;
        };
        // A pop-up with nothing chosen has no data, and toInt would turn that into 0, the first
        // column; so the current index is checked first.
        const int index = row.column->currentIndex() < 0 ? -1 : row.column->currentData().toInt();
        if (index < 0 || index >= int(column_links.size()))
            return refuse(QStringLiteral("choose a column."));
        DSExternalColumnLink *column = column_links[size_t(index)];
        const int64_t type = column->source_column_type();
        const QString text = row.value->text();
        DSPredicateValue right;
        switch (type) {
        case DSSourceColumnNumber: {
            const std::optional<double> n = parse_number(text);
            if (!n)
                return refuse(QStringLiteral("“%1” is not a number.").arg(text));
            right = *n;
            break;
        }
        case DSSourceColumnBit: {
            const std::optional<double> n = parse_number(text);
            if (!n || (*n != 0 && *n != 1))
                return refuse(QStringLiteral("“%1” is not 0 or 1.").arg(text));
            // The check above leaves only 0 and 1, so the conversion loses nothing; "1.0" is
            // accepted and becomes 1.
            right = int(*n);
            break;
        }
        case DSSourceColumnBoolean: {
            // Spaces around the word and its case do not matter, so " TRUE " is read as true.
            const QString t = text.trimmed().toLower();
            if (t != QLatin1String("true") && t != QLatin1String("false"))
                return refuse(QStringLiteral("type true or false."));
            right = t == QLatin1String("true");
            break;
        }
        case DSSourceColumnDate:
        case DSSourceColumnDateTime:
        case DSSourceColumnTimeOfDay: {
            const std::optional<double> d = parse_date(text, type);
            if (!d)
                return refuse(QStringLiteral("“%1” is not a %2.")
                                  .arg(text, type == DSSourceColumnTimeOfDay ? QStringLiteral("time of day")
                                                                            : QStringLiteral("date")));
            right = DSPredicateValue::date(*d);
            break;
        }
        default:
            // Text is taken exactly as typed, with its spaces, and an empty field compares with
            // the empty string.
            right = text.toStdString();
            break;
        }
        members.push_back(DSComparisonPredicate::predicateWithLeftExpression(
            DSExpression::expressionForConstantValue(column->source_column_name()),
            DSExpression::expressionForConstantValue(right), DSComparisonPredicate::Modifier::Direct,
            Op(row.op->currentData().toInt())));
    }
    if (members.empty())
        return nullptr;
    const bool any = conditions_match_button && conditions_match_button->currentIndex() == 1;
    return any ? DSCompoundPredicate::orPredicateWithSubpredicates(members)
               : DSCompoundPredicate::andPredicateWithSubpredicates(members);
}

// Stores the rows in the query. Answers false when there is no query or a row cannot be read, and
// then the stored predicate stays as it was. With "abc" for a number in the second row, the field
// shows "Condition 2: “abc” is not a number." and row 1 of rows_ gets the focus.
bool DSDatabaseTableQueryOptionsViewController::saveConditions()
{
    if (!table_query)
        return false;
    QString error;
    int bad_row = -1;
    DSPredicateRef predicate = editorPredicate(&error, &bad_row);
    if (!predicate && !error.isEmpty()) {
        if (conditions_error_field) {
            conditions_error_field->setText(error);
            conditions_error_field->show();
        }
        if (bad_row >= 0 && rows_[size_t(bad_row)].value)
            rows_[size_t(bad_row)].value->setFocus();
        return false;
    }
    if (conditions_error_field)
        conditions_error_field->hide();
    // The predicate is stored as its format text, which rebuildQueryPredicateEditor parses at the
    // next showing. With no rows left a null value takes its place.
    table_query->setPredicate(predicate ? DSValue::predicate(predicate->predicateFormat()) : DSValue());
    return true;
}

// Hides an error left from an earlier showing, then loads the rows and the other controls from the
// query set by setTableQuery.
void DSDatabaseTableQueryOptionsViewController::popoverWillShow(DSPopover *)
{
    if (conditions_error_field)
        conditions_error_field->hide();
    rebuildQueryPredicateEditor();
    refreshView();
}

bool DSDatabaseTableQueryOptionsViewController::popoverShouldClose(DSPopover *)
{
    // Stays open, naming the row, while a condition cannot be read.
    return !table_query || saveConditions();
}

void DSDatabaseTableQueryOptionsViewController::popoverWillClose(DSPopover *popover)
{
    // Has to come before the query is dropped below. After popoverShouldClose has saved, this
    // writes the same rows again.
    saveConditions();
    DSStatDocumentPopoverViewController::popoverWillClose(popover);
    table_query = nullptr;
    column_links.clear();
}

// Drops the borrowed pointers without saving the condition rows.
void DSDatabaseTableQueryOptionsViewController::teardown()
{
    table_query = nullptr;
    column_links.clear();
    DSStatDocumentPopoverViewController::teardown();
}

void DSDatabaseTableQueryOptionsViewController::setApplyQueryConditions(bool on)
{
    if (table_query)
        table_query->setApply_predicate(on);
    refreshView();
}

void DSDatabaseTableQueryOptionsViewController::setApplySortColumn(bool on)
{
    if (table_query)
        table_query->setApply_sort(on);
    refreshView();
}

// The tag is the position in the direction pop-up: 0 descending, 1 ascending.
void DSDatabaseTableQueryOptionsViewController::setSortAscending(int tag)
{
    if (table_query)
        table_query->setSort_ascending(tag == 1);
    refreshView();
}

// The name is taken from the item text, so it must be read before refreshView empties the pop-up
// and fills it again.
void DSDatabaseTableQueryOptionsViewController::setSortByColumn(int index)
{
    if (!table_query || !sort_by_button)
        return;
    // The blank item stores no sort column.
    if (index <= 0)
        table_query->setValueForKey("sort_by_column_name", DSValue());
    else
        table_query->setSort_by_column_name(sort_by_button->itemText(index).toStdString());
    refreshView();
}

// Stores 1 to keep the last rows and 0 to keep the first. refreshView shows a query with no stored
// value as 0.
void DSDatabaseTableQueryOptionsViewController::setRowDisposition(int tag)
{
    if (table_query)
        table_query->setRow_disposition(DSValue::integer(tag == 1 ? 1 : 0));
    refreshView();
}

// Copies the query's state into the controls and leaves the condition rows alone, so text being
// typed there survives a click on another control.
void DSDatabaseTableQueryOptionsViewController::refreshView(QObject *)
{
    if (!content_view || !table_query || refreshing_)
        return;
    refreshing_ = true;
    const bool conditions = table_query->apply_predicate();
    conditions_checkbox->setChecked(conditions);
    conditions_predicate_editor->setEnabled(conditions);
    const bool sort = table_query->apply_sort();
    sort_by_checkbox->setChecked(sort);
    sort_ascending_matrix->setEnabled(sort);
    sort_by_button->setEnabled(sort);
    sort_by_button->clear();
    sort_by_button->addItem(QString());
    // The sort column may be unset, so its presence is checked before it is read.
    const std::string sort_name =
        table_query->hasValueForKey("sort_by_column_name") ? table_query->sort_by_column_name() : std::string();
    int64_t sort_type = 0;
    int selected = 0;
    // Every column can be sorted by, also one whose type has no operators. With columns id and
    // name, the blank is item 0, and a sort by name selects item 2. A stored name that matches no
    // column selects the blank, while the query keeps the name.
    for (DSExternalColumnLink *c : column_links) {
        sort_by_button->addItem(QString::fromStdString(c->source_column_name()));
        if (!sort_name.empty() && c->source_column_name() == sort_name) {
            selected = sort_by_button->count() - 1;
            sort_type = c->source_column_type();
        }
    }
    sort_by_button->setCurrentIndex(selected);
    // The direction's words follow the kind of the sort column.
    QString down = QStringLiteral("Descending"), up = QStringLiteral("Ascending");
    switch (sort_type) {
    case DSSourceColumnBoolean: down = QStringLiteral("True first"); up = QStringLiteral("False first"); break;
    case DSSourceColumnDate:
    case DSSourceColumnDateTime: down = QStringLiteral("Newest first"); up = QStringLiteral("Oldest first"); break;
    case DSSourceColumnNumber:
    case DSSourceColumnBit: down = QStringLiteral("Largest first"); up = QStringLiteral("Smallest first"); break;
    case DSSourceColumnTimeOfDay: down = QStringLiteral("Latest first"); up = QStringLiteral("Earliest first"); break;
    case DSSourceColumnText: down = QStringLiteral("Z to A"); up = QStringLiteral("A to Z"); break;
    default: break;
    }
    // Only the words change, never the positions: setSortAscending relies on item 0 being
    // descending and item 1 ascending.
    sort_ascending_matrix->setItemText(0, down);
    sort_ascending_matrix->setItemText(1, up);
    sort_ascending_matrix->setCurrentIndex(table_query->sort_ascending() ? 1 : 0);
    const DSValue disposition = table_query->row_disposition();
    row_disposition_matrix->setCurrentIndex(!disposition.isNull() && disposition.toInt64() == 1 ? 1 : 0);
    refreshing_ = false;
}

// Builds the popover's widgets, connects them and hands them to the controller. Answers false,
// before making anything, when the owner is of another class. The popover has no parent and is
// passed on through top_level_objects.
bool DSDatabaseTableQueryOptions_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSDatabaseTableQueryOptionsViewController *>(owner);
    if (!c)
        return false;
    auto *popover = new DSPopover;
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("table_query_options"));
    auto *layout = new QVBoxLayout(content);
    auto *conditions_row = new QHBoxLayout;
    auto *conditions = new QCheckBox(QStringLiteral("Import only rows that match"), content);
    conditions->setObjectName(QStringLiteral("conditions_checkbox"));
    auto *match = new QComboBox(content);
    match->setObjectName(QStringLiteral("conditions_match_button"));
    // The order matters: rebuildQueryPredicateEditor and editorPredicate take index 1 as "any".
    // The pop-up has no handler, as its choice is read when the conditions are saved.
    match->addItems({QStringLiteral("all"), QStringLiteral("any")});
    conditions_row->addWidget(conditions);
    conditions_row->addWidget(match);
    conditions_row->addWidget(new QLabel(QStringLiteral("of these conditions:"), content));
    conditions_row->addStretch(1);
    layout->addLayout(conditions_row);
    auto *editor = new QWidget(content);
    editor->setObjectName(QStringLiteral("conditions_predicate_editor"));
    auto *editor_layout = new QVBoxLayout(editor);
    editor_layout->setContentsMargins(16, 0, 0, 0);
    // The rows have a layout of their own, so that new ones are added at its end and stay above
    // the Add Condition button.
    auto *rows = new QVBoxLayout;
    editor_layout->addLayout(rows);
    auto *add = new QPushButton(QStringLiteral("Add Condition"), editor);
    add->setObjectName(QStringLiteral("add_condition_button"));
    editor_layout->addWidget(add, 0, Qt::AlignLeft);
    auto *error = new QLineEdit(editor);
    error->setObjectName(QStringLiteral("conditions_error_field"));
    error->setReadOnly(true);
    error->setFrame(false);
    error->setStyleSheet(QStringLiteral("color: #b00020; background: transparent;"));
    error->hide();
    editor_layout->addWidget(error);
    layout->addWidget(editor);

    auto *sort_row = new QHBoxLayout;
    auto *sort = new QCheckBox(QStringLiteral("Sort by"), content);
    sort->setObjectName(QStringLiteral("sort_by_checkbox"));
    auto *sort_column = new QComboBox(content);
    sort_column->setObjectName(QStringLiteral("sort_by_button"));
    sort_column->setMinimumWidth(140);
    auto *direction = new QComboBox(content);
    direction->setObjectName(QStringLiteral("sort_ascending_matrix"));
    direction->addItems({QStringLiteral("Descending"), QStringLiteral("Ascending")});
    sort_row->addWidget(sort);
    sort_row->addWidget(sort_column);
    sort_row->addWidget(direction);
    sort_row->addStretch(1);
    layout->addLayout(sort_row);
    auto *limit_row = new QHBoxLayout;
    limit_row->addWidget(new QLabel(QStringLiteral("A row limit keeps"), content));
    auto *disposition = new QComboBox(content);
    disposition->setObjectName(QStringLiteral("row_disposition_matrix"));
    // The positions are the values that setRowDisposition stores, so the last rows must stay at
    // index 1.
    disposition->addItems({QStringLiteral("the first rows"), QStringLiteral("the last rows")});
    limit_row->addWidget(disposition);
    limit_row->addStretch(1);
    layout->addLayout(limit_row);
    popover->setContentView(content);
    popover->resize(520, 260);

    // clicked and activated are sent only for the user's own actions. refreshView can therefore
    // set checkboxes and pop-ups without calling these setters, which would call it again.
    QObject::connect(conditions, &QCheckBox::clicked, c, [c](bool on) { c->setApplyQueryConditions(on); });
    // Index 0 may be a column without operators; fillRow then starts the row on the first column
    // that can be used.
    QObject::connect(add, &QPushButton::clicked, c, [c] { c->addConditionRow(0); });
    QObject::connect(sort, &QCheckBox::clicked, c, [c](bool on) { c->setApplySortColumn(on); });
    QObject::connect(sort_column, qOverload<int>(&QComboBox::activated), c, [c](int i) { c->setSortByColumn(i); });
    QObject::connect(direction, qOverload<int>(&QComboBox::activated), c, [c](int i) { c->setSortAscending(i); });
    QObject::connect(disposition, qOverload<int>(&QComboBox::activated), c, [c](int i) { c->setRowDisposition(i); });
    c->content_view = content;
    c->conditions_checkbox = conditions;
    c->conditions_match_button = match;
    c->conditions_predicate_editor = editor;
    c->conditions_rows_layout = rows;
    c->conditions_error_field = error;
    c->sort_by_checkbox = sort;
    c->sort_by_button = sort_column;
    c->sort_ascending_matrix = direction;
    c->row_disposition_matrix = disposition;
    c->setPopover(popover);
    top_level_objects << popover;
    return true;
}
