// Which sheet opens on which derived column, and the submenus that open
// sheets of other families.
#include "DSDerivedSheets.h"
#include "DSIndicatorVariableSheetDelegate.h"
#include "DSJoinStackSheets.h"
#include "DSRecodeConcatenateSheets.h"
#include "DSCompositionSheets.h"
#include "DSTimeColumnSheets.h"

#include "DSIndicatorLocalColumn.h"

#include "DSStatDocument.h"
#include "DSStatDocumentWindow.h"

#include "DSColumn.h"

namespace {

template <class T> T *sheetOf(DSStatDocument *document, const char *key)
{
    // A null document, no delegate under the key or a delegate of another class all give null, so
    // callers have a single check to make.
    return document ? qobject_cast<T *>(document->sheetDelegate(QString::fromLatin1(key))) : nullptr;
}

} // namespace

bool ds_show_indicator_sheet(DSStatDocument *document, DSColumn *indicator, DSColumn *input)
{
    auto *sheet = sheetOf<DSIndicatorVariableSheetDelegate>(document, "indicator_variable_sheet_delegate");
    if (!sheet)
        return false;
    // A null indicator stays null through the cast, which leaves the sheet set up for a new one.
    sheet->indicator_column = dynamic_cast<DSIndicatorLocalColumn *>(indicator);
    // Both fields are written on every opening, so a sheet that was shown before keeps no column
    // from that time. The input is dropped when an indicator is given.
    sheet->input_column = indicator ? nullptr : input;
    sheet->showSheet(document->document_window());
    return true;
}

// The kinds are tested in turn and the first match decides. The opener's own result is passed on,
// so false can also mean that the matching sheet could not be opened.
bool ds_show_edit_sheet_for_column(DSStatDocument *document, DSColumn *column)
{
    if (!document || !column)
        return false;
    if (column->isKindOfEntity("DSIndicatorLocalColumn"))
        return ds_show_indicator_sheet(document, column, nullptr);
    for (const char *kind : {"DSNumericJoinedColumn", "DSTextJoinedColumn", "DSTimeJoinedColumn",
                             "DSIndicatorJoinedColumn"})
        if (column->isKindOfEntity(kind))
            return ds_show_join_sheet_for_column(document, column);
    if (column->isKindOfEntity("DSNumericRecodeColumn"))
        return ds_show_recode_sheet(document, column, nullptr);
    if (column->isKindOfEntity("DSTimeCompositionColumn"))
        return ds_show_composition_sheet(document, column);
    if (column->isKindOfEntity("DSTextConcatenationColumn")) {
        // Only the sheet is opened here; the column is not handed over to it.
        DSStatDocumentSheetDelegate *sheet =
            document->sheetDelegate(QStringLiteral("concatenate_columns_sheet_delegate"));
        if (!sheet)
            return false;
        sheet->showSheet(document->document_window());
        return true;
    }
    if (column->isKindOfEntity("DSComputeTimeDifferenceColumn"))
        return ds_show_time_difference_sheet(document, column, nullptr, nullptr);
    if (column->isKindOfEntity("DSTimeElapsedColumn")) {
        auto *sheet =
            sheetOf<DSComputeTimeElapsedColumnSheetDelegate>(document, "compute_time_elapsed_column_sheet_delegate");
        if (!sheet)
            return false;
        // The columns go in before showSheet, so that the sheet has them when it opens. Clearing
        // input_column drops one left from an earlier use.
        sheet->timestamp_column = column;
        sheet->input_column = nullptr;
        sheet->showSheet(document->document_window());
        return true;
    }
    return false;
}

bool ds_show_time_difference_sheet(DSStatDocument *document, DSColumn *column, DSColumn *start, DSColumn *end)
{
    auto *sheet = sheetOf<DSComputeTimeDifferenceColumnSheetDelegate>(
        document, "compute_time_difference_column_sheet_delegate");
    if (!sheet)
        return false;
    sheet->time_difference_column = column;
    // An existing column rules out start and end, which count only for a new difference.
    sheet->start_time_column = column ? nullptr : start;
    sheet->end_time_column = column ? nullptr : end;
    sheet->showSheet(document->document_window());
    return true;
}

