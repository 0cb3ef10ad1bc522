// The popover of the covariate scatterplot's options, opened from the
// covariate pane's partition button while the scatterplot shows: whether the
// best-fit line is drawn never, always, or only when the correlation is
// significant (the table's show_best_fit_line_mode, tags 0, 1 and 2).
#pragma once

#include <QButtonGroup>
#include <QPointer>

#include "DSStatDocumentPopoverViewController.h"

class DSScatterplotOptionsViewController : public DSStatDocumentPopoverViewController {
    Q_OBJECT
public:
    explicit DSScatterplotOptionsViewController(QObject *parent = nullptr);
    QString nibName() const override { return QStringLiteral("DSStatDocumentScatterplotOptions"); }
    void refreshView(QObject *sender) override;
    void popoverWillShow(DSPopover *popover) override;
    // Stores the chosen button's tag as the table's mode and redraws.
    void setBestFitLineMode(int tag);

    QButtonGroup *show_best_fit_line_matrix() const { return show_best_fit_line_matrix_; }
    void setShow_best_fit_line_matrix(QButtonGroup *matrix) { show_best_fit_line_matrix_ = matrix; }

private:
    QPointer<QButtonGroup> show_best_fit_line_matrix_;
};

bool DSStatDocumentScatterplotOptions_nib(QObject *owner, QObjectList &top_level_objects);
