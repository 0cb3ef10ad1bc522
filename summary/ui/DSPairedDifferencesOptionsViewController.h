// The popover of paired differences, opened from the covariate pane when
// several numeric columns are selected: whether the table shows their
// differences, and which column the others are taken relative to (the
// first, the last or, with more than two columns, each previous one).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>

#include <vector>

#include "DSStatDocumentPopoverViewController.h"

class DSColumn;

class DSPairedDifferencesOptionsViewController : public DSStatDocumentPopoverViewController {
    Q_OBJECT
public:
    explicit DSPairedDifferencesOptionsViewController(QObject *parent = nullptr);
    QString nibName() const override { return QStringLiteral("DSStatDocumentPairedDifferencesOptions"); }
    void refreshView(QObject *sender) override;
    void popoverWillShow(DSPopover *popover) override;
    // Items: the first column's name (tag 0), the last's (tag 1) and, with
    // more than two columns, a separator and "Previous" (tag 2).
    void rebuildButtonWithColumns(const std::vector<DSColumn *> &columns);
    void setRelativeTo(int tag);
    void setShowPairedDifferences(bool on);

    QPointer<QCheckBox> show_paired_differences_button;
    QPointer<QLabel> relative_to_label;
    QPointer<QComboBox> relative_to_button;

private:
    friend bool DSStatDocumentPairedDifferencesOptions_nib(QObject *owner, QObjectList &top_level_objects);
};

bool DSStatDocumentPairedDifferencesOptions_nib(QObject *owner, QObjectList &top_level_objects);
