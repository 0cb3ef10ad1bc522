#pragma once

#include "DSStatDocumentSheetDelegate.h"

#include <QPointer>
#include <string>

class DSExternalTableLink;
class QLabel;

// Asks before a reload replaces edited linked columns; going on reloads.
class DSRefreshWarningSheetDelegate : public DSStatDocumentSheetDelegate {
    Q_OBJECT
public:
    using DSStatDocumentSheetDelegate::DSStatDocumentSheetDelegate;

    bool isMakingChanges() const override { return false; }
    int64_t num_columns_with_edits() const { return num_columns_with_edits_; }
    void setNum_columns_with_edits(int64_t count) { num_columns_with_edits_ = count; }
    // "If you proceed, the edits in one column will be replaced ..."
    static QString explanationForCount(int64_t count);

    void willShowSheet() override;
    void didSaveSheet() override;

    QPointer<QLabel> explanation_text_field;

private:
    int64_t num_columns_with_edits_ = 0;
};

bool DSRefreshWarningSheet_nib(QObject *owner, QObjectList &top_level_objects);
