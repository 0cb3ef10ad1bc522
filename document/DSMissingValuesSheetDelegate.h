#pragma once

#include "DSStatDocumentSheetDelegate.h"

#include "DSPredicate.h"
#include "DSPredicateEditor.h"

#include <QList>

#include <optional>
#include <vector>

class DSColumn;
class QCheckBox;

// The sheet in which the user says which values of the chosen columns count
// as missing: an or-compound of comparisons of the record's value or its
// category label, stored on every column with a switch that applies it.
class DSMissingValuesSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;

    QList<DSColumn *> columns;
    // Values proposed as missing (the categories the user had chosen).
    std::optional<std::vector<DSPredicateValue>> default_values;
    bool columns_are_text = false, columns_are_date = false, columns_are_time_of_day = false;
    bool columns_are_numeric = false, columns_are_duration = false, columns_are_categories = false;
    bool enable_predicate = false;

    DSPredicateEditor *predicate_editor = nullptr;
    QCheckBox *apply_predicate_checkbox = nullptr;

    // Fills the sheet for the columns, as the document does before showing it.
    void setupForColumns(const QList<DSColumn *> &columns, const std::optional<std::vector<DSPredicateValue>> &values);

    void willShowSheet() override;
    bool willSaveSheet() override;
    void didEndSheet() override;
    void setPredicateEnabled(QObject *sender);

    // The editor's row templates for the columns, and the predicate the
    // editor starts with.
    std::vector<DSPredicateEditorRowTemplate> rowTemplates(const DSPredicateRef &start,
                                                           DSComparisonPredicate::OperatorType *proposed_operator,
                                                           DSPredicateValue *proposed_value) const;
    DSPredicateRef startingPredicate() const;
};

class DSStatDocument;

// Fills the document's missing-values sheet for the columns (with the
// values proposed as missing, when given) and shows it on the document
// window; false when the document has no such sheet or window.
bool ds_show_missing_values_sheet(DSStatDocument *document, const QList<DSColumn *> &columns,
                                  const std::optional<std::vector<DSPredicateValue>> &default_values);

// Registers the sheet's layout ("MissingValuesSheet") and its class.
void ds_install_missing_values_sheet();
