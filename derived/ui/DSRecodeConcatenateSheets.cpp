/*
 * Builds and runs two modal sheets, one that recodes a column's values to number codes and one
 * that joins columns into text, plus the submenu that leads to the second. The builder functions
 * create the widgets and hang them on a delegate, which is then driven through show, save and end
 * steps. The recode sheet writes every cell edit straight to its recode column and redraws the
 * table from it, so the column is the state and the table a view of it. The concatenate sheet
 * holds only a separator and works on the document's chosen columns. The install function at the
 * end makes both available by name.
 */
#include "DSRecodeConcatenateSheets.h"

#include "DSColumnCommands.h"
#include "DSColumnMenuDelegate.h"
#include "DSDerivedSheets.h"
#include "DSNumericRecodeColumn.h"
#include "DSTextCombinationColumns.h"

#include "DSNibRegistry.h"
#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"

#include "DSColumn.h"
#include "DSLocale.h"
#include "DSTable.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace re = ds_recode_editing;

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }

// The recode table: Tab and Return carry editing on as the sheet wants it.
// A cell's edit refreshes the sheet on the next turn of the event loop, so
// the next cell is edited after that refresh (a new code's label becomes
// editable only then).
class DSRecodeTableView : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

    // Selects the row alone and edits the cell with its text selected.
    void editRow(int row, int column)
    {
        // The editable flag is read when the call runs, not when it was queued, so a label cell
        // whose row still has no code is quietly skipped.
        QTableWidgetItem *cell = item(row, column);
        if (!cell || !(cell->flags() & Qt::ItemIsEditable))
            return;
        selectRow(row);
        setCurrentItem(cell);
        editItem(cell);
        if (auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
            field->selectAll();
    }

protected:
    // Turns the delegate's closing hint into a Tab, Return or other movement and lets re::nextEdit
    // choose what follows. Qt's delegate commits the text before it closes the editor, so setValue
    // has already queued its refresh by the time the next edit is queued here, and the two run in
    // that order.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        // Read before the base class closes the editor, because closing with a hint can move the
        // current cell.
        const QModelIndex edited = currentIndex();
        const re::Movement movement = hint == QAbstractItemDelegate::EditNextItem    ? re::Movement::Tab
                                      : hint == QAbstractItemDelegate::SubmitModelCache ? re::Movement::Return
                                                                                        : re::Movement::Other;
        const re::NextEdit next = edited.isValid() ? re::nextEdit(edited.row(), edited.column(), movement, rowCount())
                                                   : re::NextEdit{};
        if (next.kind == re::NextEdit::Default)
            return QTableWidget::closeEditor(editor, hint);
        // NoHint keeps Qt from moving to a cell of its own choice. Both remaining outcomes need
        // this: stopping here, or editing the cell that nextEdit named.
        QTableWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (next.kind == re::NextEdit::Cell)
            QMetaObject::invokeMethod(
                this, [this, next] { editRow(next.row, next.column); }, Qt::QueuedConnection);
    }
};

// Builds the recode sheet for its delegate and returns false for an owner of another class, before
// anything is created. The widgets are stored in the delegate's fields because refreshView and
// setValue reach them there.
bool RecodeVariableSheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSRecodeVariableSheetDelegate *>(owner);
    if (!c)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("RecodeVariableSheet"));
    sheet->setWindowTitle(QStringLiteral("Recode Column"));
    auto *layout = new QVBoxLayout(sheet);
    c->table = new DSRecodeTableView(0, 4);
    c->table->setHorizontalHeaderLabels(
        {QStringLiteral("Value"), QStringLiteral("Label"), QStringLiteral("New Value"), QStringLiteral("New Label")});
    c->table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    c->table->verticalHeader()->hide();
    c->table->setMinimumSize(460, 240);
    layout->addWidget(c->table);
    auto *row = new QHBoxLayout;
    c->smart_recode_button = new QPushButton(QStringLiteral("Smart Recode"));
    c->clear_button = new QPushButton(QStringLiteral("Clear"));
    row->addWidget(c->smart_recode_button);
    row->addWidget(c->clear_button);
    row->addStretch();
    QDialogButtonBox *buttons = ds_sheet_buttons(c, QStringLiteral("Save"));
    // Kept so that refreshView can disable saving while no row has a code.
    c->save_button = buttons->button(QDialogButtonBox::Ok);
    row->addWidget(buttons);
    layout->addLayout(row);
    QObject::connect(c->smart_recode_button, &QPushButton::clicked, c, [c] { c->smartRecode(); });
    QObject::connect(c->clear_button, &QPushButton::clicked, c, [c] { c->clearValues(); });
    // itemChanged fires for changes made by code as well as by the user, so setValue relies on
    // filling_ to tell them apart.
    QObject::connect(c->table, &QTableWidget::itemChanged, c,
                     [c](QTableWidgetItem *item) { c->setValue(item->row(), item->column(), item->text()); });
    c->setSheet(sheet);
    top << sheet;
    return true;
}

bool ConcatenateColumnsSheet_nib(QObject *owner, QObjectList &top)
{
    auto *c = qobject_cast<DSConcatenateColumnsSheetDelegate *>(owner);
    if (!c)
        return false;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("ConcatenateColumnsSheet"));
    sheet->setWindowTitle(QStringLiteral("Concatenate Columns"));
    auto *layout = new QVBoxLayout(sheet);
    auto *form = new QFormLayout;
    c->text_field = new QLineEdit;
    form->addRow(QStringLiteral("Separator:"), c->text_field);
    layout->addLayout(form);
    layout->addWidget(ds_sheet_buttons(c, QStringLiteral("Create")));
    c->setSheet(sheet);
    top << sheet;
    return true;
}

QList<DSColumn *> chosen(DSStatDocument *doc) { return doc ? doc->clickedOrSelectedColumns() : QList<DSColumn *>(); }

// Decides between editing and creating: gives the column only when exactly one is chosen and it is
// a concatenation. Two chosen concatenations give null, and so count as input for a new column.
DSTextConcatenationColumn *theOneConcatenation(DSStatDocument *doc)
{
    const QList<DSColumn *> list = chosen(doc);
    return list.size() == 1 ? dynamic_cast<DSTextConcatenationColumn *>(list.first()) : nullptr;
}

} // namespace

// ---- Recode sheet

void DSRecodeVariableSheetDelegate::willShowSheet()
{
    saved_ = nullptr;
    // Must be settled before the next step fills recode_column, or a new column would pass for an
    // existing one and never be inserted on save.
    column_is_new_ = recode_column == nullptr;
    if (column_is_new_)
        recode_column = re::newRecode(input_column);
    // The rows are taken once per showing. Table row r stands for index_[r] until the sheet ends,
    // which is what lets setValue find its value by row number.
    index_ = recode_column ? re::rows(recode_column) : std::vector<re::Row>();
    sheet()->setWindowTitle(recode_column ? QStringLiteral("Recode %1").arg(qs(recode_column->input()
                                                                                  ? recode_column->input()->name()
                                                                                  : recode_column->name()))
                                          : QStringLiteral("Recode Column"));
    refreshView(nullptr);
}

// Redraws the whole table from the recode column, reusing cells that exist, then sets the buttons
// to match. It leaves index_ alone, so it can run after any edit without shifting rows.
void DSRecodeVariableSheetDelegate::refreshView(QObject *)
{
    if (!table)
        return;
    // Setting text, colour or flags emits itemChanged. Without this guard each cell written here
    // would come back through setValue as an edit and queue another refresh, without end.
    filling_ = true;
    const QLocale locale(qs(DSLocale::currentLocaleIdentifier()));
    table->setRowCount(int(index_.size()));
    const QColor placeholder = table->palette().color(QPalette::Disabled, QPalette::Text);
    for (int r = 0; r < int(index_.size()); ++r) {
        const re::Row &row = index_[size_t(r)];
        const std::optional<int64_t> code = recode_column ? re::code(recode_column, row) : std::nullopt;
        auto cell = [&](int column, const QString &text, bool editable) {
            QTableWidgetItem *item = table->item(r, column);
            if (!item) {
                item = new QTableWidgetItem;
                table->setItem(r, column, item);
            }
            item->setText(text);
            // Cells are reused between showings, so the colour is reset first; otherwise a cell
            // once greyed for a missing value would stay grey for an ordinary one.
            item->setForeground(table->palette().color(QPalette::Text));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (editable)
                flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            return item;
        };
        QTableWidgetItem *value = cell(kInputValue, row.missing ? QStringLiteral("Missing") : qs(row.shown), false);
        if (row.missing)
            value->setForeground(placeholder);
        cell(kInputLabel, qs(re::inputLabel(recode_column, row)), true);
        // Codes are shown in the current locale's form, so 1200 reads 1,200 in US English. A row
        // without a code shows an empty cell, and its new label cannot be edited.
        cell(kOutputValue, code ? locale.toString(qlonglong(*code)) : QString(), true);
        cell(kOutputLabel, qs(re::outputLabel(recode_column, row)), code.has_value());
    }
    filling_ = false;
    if (save_button)
        save_button->setEnabled(re::hasCodes(recode_column));
    if (smart_recode_button)
        smart_recode_button->setEnabled(!index_.empty());
}

// Writes one typed cell to the recode column at once, not at save time. Edits made while the table
// is being filled, or for rows outside index_, are ignored.
void DSRecodeVariableSheetDelegate::setValue(int row, int column, const QString &text)
{
    if (filling_ || !recode_column || row < 0 || row >= int(index_.size()))
        return;
    const re::Row &value = index_[size_t(row)];
    switch (column) {
    case kInputLabel:
        re::setInputLabel(recode_column, value, text.toStdString());
        break;
    case kOutputValue: {
        double code = 0;
        // Text that does not read as a number in the locale, an empty cell included, passes no
        // code instead of zero.
        re::setCode(recode_column, value, ds_read_locale_number(text, &code) ? std::optional<double>(code)
                                                                             : std::nullopt);
        break;
    }
    case kOutputLabel:
        re::setOutputLabel(recode_column, value, text.toStdString());
        break;
    default:
        return;
    }
    // A label or code typed changes the other rows of the same code too.
    QMetaObject::invokeMethod(this, [this] { refreshView(nullptr); }, Qt::QueuedConnection);
}

void DSRecodeVariableSheetDelegate::smartRecode()
{
    if (!recode_column || index_.empty())
        return;
    re::smartRecode(recode_column, index_);
    refreshView(nullptr);
}

void DSRecodeVariableSheetDelegate::clearValues()
{
    if (!recode_column)
        return;
    re::clear(recode_column);
    refreshView(nullptr);
}

// Repeats the check behind the save button, so a recode without codes is refused however the save
// was started. Only a new column is inserted; an existing one already holds its edits.
bool DSRecodeVariableSheetDelegate::willSaveSheet()
{
    if (table)
        table->clearSelection();
    if (!recode_column || !re::hasCodes(recode_column))
        return false;
    if (column_is_new_)
        re::insert(recode_column);
    // Held apart from recode_column, which didEndSheet clears, so that didSaveSheet has its own
    // reference to select and expand.
    saved_ = recode_column;
    return true;
}

void DSRecodeVariableSheetDelegate::didSaveSheet()
{
    DSStatDocument *doc = document();
    ds_select_saved_column(doc, saved_, column_is_new_);
    if (doc && saved_)
        doc->expandColumn(saved_);
    saved_ = nullptr;
}

void DSRecodeVariableSheetDelegate::didEndSheet()
{
    // Emptying index_ also disarms a refresh still queued from the last edit: it then finds no
    // rows to draw.
    index_.clear();
    if (table)
        table->setRowCount(0);
    recode_column = nullptr;
    input_column = nullptr;
    DSStatDocumentSheetDelegate::didEndSheet();
}

// Opens the sheet on an existing recode, or on an input column to start a new one. A recode
// argument of another column type counts as none, and the call then falls back to input; it
// returns false when that is null too.
bool ds_show_recode_sheet(DSStatDocument *document, DSColumn *recode, DSColumn *input)
{
    auto *sheet = document ? qobject_cast<DSRecodeVariableSheetDelegate *>(
                                 document->sheetDelegate(QStringLiteral("recode_variable_sheet_delegate")))
                           : nullptr;
    auto *edited = dynamic_cast<DSNumericRecodeColumn *>(recode);
    if (!sheet || (!edited && !input))
        return false;
    // Both fields are set before showing because willShowSheet reads them. Clearing input_column
    // for an edit drops any value left from elsewhere.
    sheet->recode_column = edited;
    sheet->input_column = edited ? nullptr : input;
    sheet->showSheet(document->document_window());
    return true;
}

// ---- Concatenate sheet and submenu

void DSConcatenateColumnsSheetDelegate::willShowSheet()
{
    saved_.clear();
    DSTextConcatenationColumn *edited = theOneConcatenation(document());
    text_field->setText(edited ? qs(edited->separator()) : QString());
    sheet()->setWindowTitle(edited ? QStringLiteral("Edit Concatenated Column")
                                   : QStringLiteral("Concatenate Columns"));
    text_field->selectAll();
    text_field->setFocus();
}

// Looks at the chosen columns again instead of remembering what willShowSheet found, so the choice
// at the moment of saving decides. One concatenation gets the new separator; anything else makes a
// new column from the whole choice.
bool DSConcatenateColumnsSheetDelegate::willSaveSheet()
{
    DSStatDocument *doc = document();
    const std::string separator = text_field->text().toStdString();
    DSTextConcatenationColumn *edited = theOneConcatenation(doc);
    saved_is_new_ = !edited;
    if (edited) {
        saved_ = ds_column_commands::setSeparator(edited, separator);
    } else {
        const QList<DSColumn *> list = chosen(doc);
        saved_ = ds_column_commands::concatenate({list.begin(), list.end()}, separator);
    }
    return true;
}

// New and edited columns are selected by different routes, which is why willSaveSheet records
// saved_is_new_.
void DSConcatenateColumnsSheetDelegate::didSaveSheet()
{
    if (DSStatDocument *doc = document()) {
        const QList<DSColumn *> saved(saved_.begin(), saved_.end());
        if (saved_is_new_)
            doc->selectNewColumns(saved);
        else
            doc->session().selectExistingColumns(saved_);
        doc->refreshView(nullptr);
    }
    saved_.clear();
}

// A tag that stands for a separator creates the column directly, even when a single concatenation
// is chosen. A tag without one opens the sheet, where that same choice means editing.
void DSColumnConcatenateMenuDelegate::createConcatenationColumn(QAction *sender)
{
    DSStatDocument *doc = document();
    std::string separator;
    if (!ds_column_commands::separatorForConcatenateTag(ds_menu_item_tag(sender), &separator)) {
        if (DSStatDocumentSheetDelegate *sheet =
                doc ? doc->sheetDelegate(QStringLiteral("concatenate_columns_sheet_delegate")) : nullptr)
            sheet->showSheet(doc->document_window());
        return;
    }
    const QList<DSColumn *> list = chosen(doc);
    const std::vector<DSColumn *> columns(list.begin(), list.end());
    // The columns and separator are captured by value, so the command does not depend on this
    // function's locals or on a later change of selection.
    ds_perform_column_command(doc, "New Concatenated Column",
                              [columns, separator] { return ds_column_commands::concatenate(columns, separator); });
}

void ds_add_concatenate_menu(QMenu *menu, QWidget *window)
{
    auto *sub = new QMenu(QStringLiteral("Concatenate"), menu);
    sub->setObjectName(QStringLiteral("concatenate_menu"));
    // Delegate and actions are children of the submenu, so the pointers captured in the handlers
    // below live and die with it.
    auto *delegate = new DSColumnConcatenateMenuDelegate(sub);
    delegate->setWindow(window);
    delegate->attachToMenu(sub);
    const std::pair<const char *, int64_t> items[] = {{"With Spaces", 32},  {"With Commas", 30},
                                                      {"With Hyphens", 45}, {"With Slashes", 47},
                                                      {"Without Separator", 0}, {"Other Separator\u2026", -1}};
    for (const auto &[title, tag] : items) {
        QAction *item = sub->addAction(QString::fromUtf8(title));
        item->setObjectName(QStringLiteral("createConcatenationColumn:"));
        ds_set_menu_item_tag(item, tag);
        QObject::connect(item, &QAction::triggered, delegate,
                         [delegate, item] { delegate->createConcatenationColumn(item); });
    }
    QAction *entry = menu->addMenu(sub);
    entry->setObjectName(QStringLiteral("concatenate_menu"));
}

// Registers each sheet's builder and a factory for its delegate. The factory creates a delegate
// without widgets; the builder fills those in when given it as owner.
void ds_install_recode_concatenate_sheets()
{
    ds_register_nib(QStringLiteral("RecodeVariableSheet"), RecodeVariableSheet_nib);
    ds_register_nib(QStringLiteral("ConcatenateColumnsSheet"), ConcatenateColumnsSheet_nib);
    DSStatDocument::registerSheetClass(QStringLiteral("DSRecodeVariableSheetDelegate"),
                                       [] { return new DSRecodeVariableSheetDelegate; });
    DSStatDocument::registerSheetClass(QStringLiteral("DSConcatenateColumnsSheetDelegate"),
                                       [] { return new DSConcatenateColumnsSheetDelegate; });
}
