#pragma once

#include "DSStatDocumentSheetDelegate.h"

#include "DSPredicateEditor.h"

#include <vector>

class DSColumn;
class DSIndicatorLocalColumn;

// The sheet that makes or edits an indicator column from conditions: a
// predicate editor with one row per condition, any or all of them holding.
class DSIndicatorVariableSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;

    DSIndicatorLocalColumn *indicator_column = nullptr;
    DSColumn *input_column = nullptr;
    DSPredicateEditor *predicate_editor = nullptr;
    bool column_is_new = false;

    // The editor's templates for the columns: durations, other numbers,
    // texts, times of day, dates, indicators; the left side is each
    // column's long name (or name).
    static std::vector<DSPredicateEditorRowTemplate> rowTemplateArrayForColumns(const std::vector<DSColumn *> &columns,
                                                                                bool long_name);

    void willShowSheet() override;
    bool willSaveSheet() override;
    void didSaveSheet() override;
    void didEndSheet() override;

private:
    DSColumn *saved_ = nullptr;
    bool saved_is_new_ = false;
};

void ds_install_indicator_sheet();
