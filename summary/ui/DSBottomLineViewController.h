// The bottom-line panel of the Summary: the short conclusion for the
// selection, an information line with the test's short name and p-value,
// and a popover of diagnostics (the test, its statistic, p-value, critical
// value at the table's level, the sentence, the multiple-test adjustment and
// the picture of the null distribution). Critical values are computed on a
// serial queue and dropped when the shown test has changed.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include "DSBottomLinePanel.h"
#include "DSPopover.h"
#include "DSStatDocumentViewController.h"

class DSOperationQueue;
class DSStatisticalTestView;
class DSSummaryViewController;

class DSBottomLineViewController : public DSStatDocumentViewController, public DSPopoverDelegate {
    Q_OBJECT
public:
    explicit DSBottomLineViewController(QObject *parent = nullptr);
    ~DSBottomLineViewController() override;

    QString nibName() const override { return QStringLiteral("DSStatDocumentBottomLine"); }
    void didLoadNib() override;
    void teardown() override;

    void refreshView(QObject *sender) override;
    void showDiagnostics(QObject *sender);
    void toggleApplyMultipleTestsAdjustment(bool on);
    void setMultipleTestsCount(int count);
    // Opens the help on multiple comparisons and their adjustment.
    void openMultipleComparisonsHelp();
    void refreshPopover();
    void clearAndRefreshPopover();
    // Draws the visualisation for the result shown now, at once: the picture
    // follows the result on its own only while Details is open.
    void refreshVisualizationNow();
    // The answer of the queue, on the main thread.
    using CriticalValues = DSBottomLineCriticalValues;
    void refreshPopoverWithCriticalValue(const CriticalValues &values);

    DSBottomLinePanel &panel() { return panel_; }
    std::shared_ptr<const DSStatisticalTest> result() const { return result_; }
    const DSBottomLineOutcome &outcome() const { return outcome_; }

    void popoverWillShow(DSPopover *popover) override;
    void popoverWillClose(DSPopover *popover) override;

    DSSummaryViewController *summary_controller = nullptr;
    QPointer<QWidget> the_bottom_line_view;
    QPointer<QLabel> the_bottom_line_friendly_text, the_bottom_line_neutral_text, the_bottom_line_info;
    QPointer<QToolButton> the_bottom_line_info_button;
    QPointer<DSPopover> diagnostics_popover;
    QPointer<QLabel> p_value_field, critical_value_label, critical_value_field, test_name_field,
        statistic_value_field, is_significant_label, is_significant_field, conclusion_text;
    QPointer<QCheckBox> multiple_tests_adjust_p_checkbox;
    QPointer<QSpinBox> multiple_tests_count_field;
    QPointer<DSStatisticalTestView> visualization_view;
    std::unique_ptr<DSOperationQueue> critical_value_operation_queue;

private:
    friend bool DSStatDocumentBottomLine_nib(QObject *owner, QObjectList &top_level_objects);
    void updateWithResult(const DSBottomLineOutcome &outcome);

    DSBottomLinePanel panel_;
    DSBottomLineOutcome outcome_;
    std::shared_ptr<const DSStatisticalTest> result_;
    // Shared with the queued operations so that a late answer after
    // teardown finds no controller.
    std::shared_ptr<QPointer<DSBottomLineViewController>> self_;
};

bool DSStatDocumentBottomLine_nib(QObject *owner, QObjectList &top_level_objects);
