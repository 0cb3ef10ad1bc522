#pragma once

#include <QPointer>
#include <QString>
#include <vector>

#include "DSPredicate.h"
#include "DSStatDocumentPopoverViewController.h"

class DSDatabaseTableQuery;
class DSExternalColumnLink;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;
class QWidget;

// The popover of a database table's query: conditions on its source
// columns, a sort column with its direction, and which rows a row limit
// keeps. The boxes, sort and disposition are written at once; the
// conditions when the popover closes.
class DSDatabaseTableQueryOptionsViewController : public DSStatDocumentPopoverViewController {
    Q_OBJECT
public:
    using DSStatDocumentPopoverViewController::DSStatDocumentPopoverViewController;
    QString nibName() const override { return QStringLiteral("DatabaseTableQueryOptions"); }

    // One comparison row of the conditions editor.
    struct Row {
        QPointer<QWidget> view;
        QPointer<QComboBox> column;
        QPointer<QComboBox> op;
        QPointer<QLineEdit> value;
    };
    // The operators offered for a column kind (the stored operator codes),
    // none for kinds that take no condition (0 unsupported, 3 bit).
    static std::vector<int> operatorsForType(int64_t type);
    static QString operatorTitle(int code);

    DSDatabaseTableQuery *table_query = nullptr;
    std::vector<DSExternalColumnLink *> column_links;
    void setTableQuery(DSDatabaseTableQuery *query, std::vector<DSExternalColumnLink *> columns);

    DSPredicateRef defaultPredicate() const;
    void rebuildQueryPredicateEditor();
    // The editor's conditions; null when a row cannot be read (its message,
    // naming the row, in *error, its position in *bad_row).
    DSPredicateRef editorPredicate(QString *error, int *bad_row = nullptr) const;
    void addConditionRow(int column_index = 0);
    void removeConditionRow(int index);
    const std::vector<Row> &conditionRows() const { return rows_; }

    void popoverWillShow(DSPopover *popover) override;
    bool popoverShouldClose(DSPopover *popover) override;
    void popoverWillClose(DSPopover *popover) override;
    void refreshView(QObject *sender = nullptr) override;
    void teardown() override;

    // Actions.
    void setApplyQueryConditions(bool on);
    void setApplySortColumn(bool on);
    void setSortAscending(int tag);
    void setSortByColumn(int index);
    void setRowDisposition(int tag);
    // Writes the editor's conditions into the query.
    bool saveConditions();

    QPointer<QWidget> content_view;
    QPointer<QCheckBox> conditions_checkbox;
    QPointer<QComboBox> conditions_match_button; // All / Any
    QPointer<QWidget> conditions_predicate_editor;
    QPointer<QVBoxLayout> conditions_rows_layout;
    QPointer<QCheckBox> sort_by_checkbox;
    QPointer<QComboBox> sort_by_button;
    QPointer<QComboBox> sort_ascending_matrix; // tag 0 descending, 1 ascending; titles by kind
    QPointer<QComboBox> row_disposition_matrix; // tag 0 first rows, 1 last rows
    QPointer<QLineEdit> conditions_error_field;

private:
    void fillRow(Row &row, int column_index);
    std::vector<Row> rows_;
    bool refreshing_ = false;
};

bool DSDatabaseTableQueryOptions_nib(QObject *owner, QObjectList &top_level_objects);
