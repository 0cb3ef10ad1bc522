/*
 * Shows the one-line verdict of the active table's statistical test, and a diagnostics popover
 * with its statistic, P-value, critical value, conclusion and picture. The nib function builds the
 * widgets and connects them; from then on refreshView is the centre: it asks the panel for an
 * outcome over the row mask, and updateWithResult puts that into the labels. Edits of the
 * multiple-test controls are stored in the table first and then go through refreshView again.
 * Critical values are computed on an operation queue and come back through the main queue, where
 * they are shown only if the controller is alive and still holds the same result.
 */
#include "DSBottomLineViewController.h"

#include "DSDesktopOpen.h"
#include "DSHelpButton.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPalette>
#include <QVBoxLayout>

#include <cmath>

#include "DSDocumentServices.h"
#include "DSNibRegistry.h"
#include "DSOperationQueue.h"
#include "DSPictureText.h"
#include "DSSmallNumberFormatter.h"
#include "DSStatDocument.h"
#include "DSStatisticalTest.h"
#include "DSStatisticalTestView.h"
#include "DSStyle.h"
#include "DSSummaryViewController.h"
#include "DSTable.h"
#include "DSTableWorkingState.h"
#include "DSUserDefaults.h"
#include "ds_main_queue.h"

namespace {

// The key picks one of the style's number formatters; without a style a null formatter is passed
// on.
QString number_text(DSStyle *style, const char *key, double value)
{
    return ds_picture_string_from_number(style ? style->numberFormatterForKey(key) : nullptr, value);
}

// Needed for text put into the rich-text conclusion, where a raw < or & would be read as markup.
QString html_escape(const std::string &text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

// The palette is read on each call, so a refresh picks up the application's current colours. A
// result that is not significant gets the dimmer placeholder colour.
QColor label_color(bool significant)
{
    const QPalette palette = QApplication::palette();
    return significant ? palette.color(QPalette::WindowText) : palette.color(QPalette::PlaceholderText);
}

} // namespace

// self_ is a shared cell holding a weak pointer to the controller. Queued blocks copy the cell,
// not the controller, so the cell outlives it and tells them whether it is still there.
DSBottomLineViewController::DSBottomLineViewController(QObject *parent)
    : DSStatDocumentViewController(parent),
      self_(std::make_shared<QPointer<DSBottomLineViewController>>(this))
{
}

// The cell is emptied first, so a block already waiting in the main queue finds null and does
// nothing. Then the running operations are waited for. After teardown the queue is gone and the
// second step is skipped.
DSBottomLineViewController::~DSBottomLineViewController()
{
    *self_ = nullptr;
    if (critical_value_operation_queue) {
        critical_value_operation_queue->cancelAllOperations();
        critical_value_operation_queue->waitUntilAllOperationsAreFinished();
    }
}

// Builds the view and the popover for a controller of this class and fills its outlets. Another
// owner gets false before any widget is made. The view and the popover are created without a
// parent and handed to the caller in top_level_objects; their other widgets belong to them through
// the layouts.
bool DSStatDocumentBottomLine_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSBottomLineViewController *>(owner);
    if (!c)
        return false;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("the_bottom_line_view"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *friendly = new QLabel;
    auto *neutral = new QLabel;
    // Both labels later receive the same text, and a user default decides which one is visible.
    // The font grows by 1.35, so 10 points become 13.5.
    for (QLabel *label : {friendly, neutral}) {
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 1.35);
        font.setBold(true);
        label->setFont(font);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    friendly->setObjectName(QStringLiteral("the_bottom_line_friendly_text"));
    neutral->setObjectName(QStringLiteral("the_bottom_line_neutral_text"));
    auto *line = new QHBoxLayout;
    auto *info = new QLabel;
    info->setObjectName(QStringLiteral("the_bottom_line_info"));
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("the_bottom_line_info_button"));
    button->setText(QStringLiteral("Details\u2026"));
    button->setToolTip(QStringLiteral("Show the test's diagnostics"));
    // The pressed state stands for an open popover; popoverWillClose releases it however the
    // popover was closed.
    button->setCheckable(true);
    line->addWidget(info);
    line->addWidget(button);
    line->addStretch(1);
    layout->addLayout(line);

    auto *popover = new DSPopover;
    popover->setObjectName(QStringLiteral("diagnostics_popover"));
    popover->setDelegate(c);
    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    // Adds a row of title and value. The title label is returned because two of them are rewritten
    // later: the critical value's with the current level, the significance one with the
    // statistic's name and direction.
    auto field = [&](const QString &title, int row, QLabel **value_out) {
        auto *label = new QLabel(title);
        auto *value = new QLabel;
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(label, row, 0);
        grid->addWidget(value, row, 1);
        *value_out = value;
        return label;
    };
    QLabel *test_name = nullptr, *statistic = nullptr, *p_value = nullptr, *critical = nullptr,
           *significant = nullptr;
    field(QStringLiteral("Test:"), 0, &test_name);
    field(QStringLiteral("Statistic:"), 1, &statistic);
    field(QStringLiteral("P-value:"), 2, &p_value);
    QLabel *critical_label = field(QStringLiteral("Critical value @ 5%:"), 3, &critical);
    QLabel *significant_label = field(QStringLiteral("Significant?"), 4, &significant);
    auto *conclusion = new QLabel;
    conclusion->setWordWrap(true);
    // updateWithResult sets HTML with italic runs here, so plain text must be escaped before it
    // goes in.
    conclusion->setTextFormat(Qt::RichText);
    conclusion->setMinimumWidth(320);
    grid->addWidget(conclusion, 5, 0, 1, 2);
    auto *adjust = new QCheckBox(QStringLiteral("Adjust for multiple tests:"));
    auto *count = new QSpinBox;
    count->setRange(1, 1000000);
    // Without this, typing 120 would report 1, 12 and 120, and each would be stored in the table
    // and recompute the test. Now the value is reported once the entry is finished.
    count->setKeyboardTracking(false);
    grid->addWidget(adjust, 6, 0);
    auto *count_row = new QHBoxLayout;
    count_row->addWidget(count, 1);
    QToolButton *help = ds_help_button(QStringLiteral("multiple_comparisons_help_button"));
    count_row->addWidget(help);
    grid->addLayout(count_row, 6, 1);
    auto *picture = new DSStatisticalTestView;
    picture->setObjectName(QStringLiteral("visualization_view"));
    picture->setMinimumSize(360, 180);
    grid->addWidget(picture, 7, 0, 1, 2);
    popover->setContentView(content);

    // The outlets must be filled before didLoadNib runs, which uses the text labels without
    // checking them.
    c->the_bottom_line_view = view;
    c->the_bottom_line_friendly_text = friendly;
    c->the_bottom_line_neutral_text = neutral;
    c->the_bottom_line_info = info;
    c->the_bottom_line_info_button = button;
    c->diagnostics_popover = popover;
    c->test_name_field = test_name;
    c->statistic_value_field = statistic;
    c->p_value_field = p_value;
    c->critical_value_label = critical_label;
    c->critical_value_field = critical;
    c->is_significant_label = significant_label;
    c->is_significant_field = significant;
    c->conclusion_text = conclusion;
    c->multiple_tests_adjust_p_checkbox = adjust;
    c->multiple_tests_count_field = count;
    c->visualization_view = picture;
    picture->setOwner(c);
    // The button is bound to clicked, not toggled: the setChecked(false) in popoverWillClose emits
    // no click and so cannot open the popover again. Passing c as the context ends these
    // connections when the controller is destroyed, so the lambdas never run on a dead one.
    QObject::connect(button, &QToolButton::clicked, c, [c, button] { c->showDiagnostics(button); });
    QObject::connect(adjust, &QCheckBox::toggled, c, [c](bool on) { c->toggleApplyMultipleTestsAdjustment(on); });
    QObject::connect(count, &QSpinBox::valueChanged, c, [c](int n) { c->setMultipleTestsCount(n); });
    QObject::connect(help, &QToolButton::clicked, c, [c] { c->openMultipleComparisonsHelp(); });
    top_level_objects << view << popover;
    return true;
}

void DSBottomLineViewController::openMultipleComparisonsHelp()
{
    ds_open_help_anchor("Korvid_summary_multiple_comparisons", diagnostics_popover ? diagnostics_popover->window() : nullptr);
}

void DSBottomLineViewController::didLoadNib()
{
    the_bottom_line_info->clear();
    the_bottom_line_friendly_text->clear();
    the_bottom_line_neutral_text->clear();
    critical_value_operation_queue = std::make_unique<DSOperationQueue>();
    // One operation at a time, so requests made by quick successive refreshes do not compute side
    // by side.
    critical_value_operation_queue->setMaxConcurrentOperationCount(1);
    // The summary controller is looked up at each call, so it may be set later or be absent. The
    // pointers are passed straight through, without a copy here.
    panel_.qqPlotQuantiles = [this](const double *values, const int64_t *weights, int64_t count) {
        if (summary_controller)
            summary_controller->setQQPlotQuantiles(values, weights, count);
    };
    // The base class comes last, so that the queue and the hook exist for whatever it sets off.
    DSStatDocumentViewController::didLoadNib();
}

// Follows the destructor's order, then drops the queue as well. With the queue null,
// refreshPopover starts no more work.
void DSBottomLineViewController::teardown()
{
    *self_ = nullptr;
    if (critical_value_operation_queue) {
        critical_value_operation_queue->cancelAllOperations();
        critical_value_operation_queue->waitUntilAllOperationsAreFinished();
        critical_value_operation_queue.reset();
    }
    result_.reset();
    DSStatDocumentViewController::teardown();
}

// Recomputes the outcome for the active table and brings the line, the controls and an open
// popover up to date. Without a table or before the view exists it changes nothing.
void DSBottomLineViewController::refreshView(QObject *)
{
    DSStatDocument *doc = document();
    DSTable *table = doc ? doc->session().activeTable() : nullptr;
    if (!table || !the_bottom_line_view)
        return;
    const uint8_t *mask = nullptr;
    const uint64_t length = getMask(&mask);
    outcome_ = panel_.refresh(table, mask, int64_t(length));
    // A hidden outcome also takes the test away from the picture and closes the popover, so no
    // diagnostics stay open for a line that is not shown.
    if (outcome_.hidden) {
        result_.reset();
        if (visualization_view)
            visualization_view->setTest(nullptr);
        the_bottom_line_view->hide();
        if (diagnostics_popover && diagnostics_popover->isShown())
            diagnostics_popover->closePopover();
        return;
    }
    the_bottom_line_view->show();
    updateWithResult(outcome_);
    const bool adjust = table->multiple_tests_adjust_p();
    {
        // Setting the controls from the table must not look like an edit: their signals would
        // write to the table and call refreshView from within itself. A stored count below 1 is
        // shown as 1.
        const QSignalBlocker block_box(multiple_tests_adjust_p_checkbox);
        const QSignalBlocker block_count(multiple_tests_count_field);
        multiple_tests_adjust_p_checkbox->setChecked(adjust);
        multiple_tests_count_field->setValue(int(std::max<int64_t>(1, table->multiple_tests_count())));
    }
    // Must follow updateWithResult, which enables the count whenever there is a result; this
    // narrows it to the case where the adjustment is on too.
    multiple_tests_count_field->setEnabled(adjust && result_);
    if (DSApplicationServices *app = DSApplicationServices::shared())
        app->refreshEstimationCommandForDocument(doc);
    // Unlike opening the popover, this does not blank the critical value first; the present one
    // stays until the queued one arrives.
    if (diagnostics_popover && diagnostics_popover->isShown())
        refreshPopover();
}

// Takes over the outcome's result and fills the labels from it. A result whose adjusted P-value is
// NaN is dropped, so after this call a non-null result_ has a P-value that can be shown.
void DSBottomLineViewController::updateWithResult(const DSBottomLineOutcome &outcome)
{
    result_ = outcome.result;
    const int64_t m = outcome.test_count;
    const double p = result_ ? result_->PValueAdjustedForTestCount(m) : NAN;
    DSStyle *s = style();
    if (!result_ || std::isnan(p)) {
        result_.reset();
        p_value_field->clear();
        statistic_value_field->clear();
        conclusion_text->clear();
        the_bottom_line_info->clear();
        the_bottom_line_info_button->hide();
        multiple_tests_adjust_p_checkbox->setEnabled(false);
        multiple_tests_count_field->setEnabled(false);
    } else {
        test_name_field->setText(QString::fromStdString(result_->name().value_or(std::string())));
        const char *statistic_key =
            DSBottomLinePanel::isCorrelation(result_.get()) ? "CovariateCorrelationFormatter"
                                                            : "BottomLineTestStatisticFormatter";
        statistic_value_field->setText(
            QStringLiteral("%1 = %2")
                .arg(QString::fromStdString(result_->statisticName().value_or(std::string())),
                     number_text(s, statistic_key, result_->rawStatisticValue())));
        // C is the critical value. A statistic with the short name F whose P-value is descending
        // gives "Significant? [ F > C ]"; otherwise the sign is <.
        is_significant_label->setText(
            QStringLiteral("Significant? [ %1 %2 C ]")
                .arg(QString::fromStdString(result_->shortStatisticName().value_or(std::string())),
                     result_->isPValueDescending() ? QStringLiteral(">") : QStringLiteral("<")));
        const QString p_text = number_text(s, "BottomLinePValueFormatter", ds_p_value_to_show(p));
        p_value_field->setText(p_text);
        // The star marks a P-value adjusted for several tests: with m = 1 the label reads p, with
        // m = 3 it reads p*.
        the_bottom_line_info->setText(QStringLiteral("(%1, %2 = %3)")
                                          .arg(QString::fromStdString(result_->shortName().value_or(std::string())),
                                               m == 1 ? QStringLiteral("p") : QStringLiteral("p*"), p_text));
        QPalette palette = the_bottom_line_info->palette();
        palette.setColor(QPalette::WindowText, label_color(result_->isSignificantAtLevel(outcome.level, m)));
        the_bottom_line_info->setPalette(palette);
        QString html;
        for (const DSSentenceRun &run : outcome.sentence)
            html += run.italic ? QStringLiteral("<i>%1</i>").arg(html_escape(run.text)) : html_escape(run.text);
        conclusion_text->setText(html);
        the_bottom_line_info_button->show();
        multiple_tests_adjust_p_checkbox->setEnabled(true);
        multiple_tests_count_field->setEnabled(true);
    }
    // The short text is set with or without a result, so the line can also say why there is none.
    // Style 0 shows the friendly label and 1 the neutral one; another value shows neither.
    const QString short_text = QString::fromStdString(outcome.short_text);
    the_bottom_line_friendly_text->setText(short_text);
    the_bottom_line_neutral_text->setText(short_text);
    const int64_t bottom_line_style = DSUserDefaults::standardUserDefaults().integerForKey("the_bottom_line_style");
    the_bottom_line_friendly_text->setVisible(bottom_line_style == 0);
    the_bottom_line_neutral_text->setVisible(bottom_line_style == 1);
}

// Acts as a toggle: a click while the popover is open closes it. When the sender is not a widget,
// the popover is anchored to the whole line.
void DSBottomLineViewController::showDiagnostics(QObject *sender)
{
    if (!diagnostics_popover)
        return;
    if (diagnostics_popover->isShown()) {
        diagnostics_popover->closePopover();
        return;
    }
    auto *anchor = qobject_cast<QWidget *>(sender);
    diagnostics_popover->showRelativeToRect(QRect(), anchor ? anchor : the_bottom_line_view.data(), DSMinYEdge);
    // A popup closes whenever another window takes the focus, as the
    // Estimation Command window does when it follows the result: beside it,
    // Details stands as a window of its own until the user closes it.
    if (DSApplicationServices *app = DSApplicationServices::shared(); app && app->isEstimationCommandVisible())
        diagnostics_popover->detach();
}

// The popover calls this as its delegate, so the figures are renewed at each opening.
void DSBottomLineViewController::popoverWillShow(DSPopover *)
{
    clearAndRefreshPopover();
}

void DSBottomLineViewController::popoverWillClose(DSPopover *)
{
    if (the_bottom_line_info_button)
        the_bottom_line_info_button->setChecked(false);
}

// The table holds the setting; the refresh then reads it back and recomputes the outcome with it.
void DSBottomLineViewController::toggleApplyMultipleTestsAdjustment(bool on)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    table->setMultiple_tests_adjust_p(on);
    refreshView(nullptr);
}

void DSBottomLineViewController::setMultipleTestsCount(int count)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    table->setMultiple_tests_count(count < 2 ? 1 : count);
    refreshView(nullptr);
}

// Updates the level in the title and queues the computation of the critical value. The title
// changes even when there is no usable result to compute from.
void DSBottomLineViewController::refreshPopover()
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table || !table->workingState())
        return;
    // A confidence level of 0.95 gives a level of 0.05, shown as 5%.
    const double level = 1 - table->confidence_level();
    const int64_t m = table->workingState()->multipleTestsCount();
    critical_value_label->setText(QStringLiteral("Critical value @ %1%:").arg(std::lround(level * 100)));
    if (!result_ || std::isnan(result_->PValueAdjustedForTestCount(m)) || !critical_value_operation_queue)
        return;
    // The operation works on its own copies of the result, level and count and touches no member
    // of the controller. The cell is read only in the block on the main queue, the thread that
    // also empties it.
    std::shared_ptr<const DSStatisticalTest> r = result_;
    std::shared_ptr<QPointer<DSBottomLineViewController>> self = self_;
    critical_value_operation_queue->addOperationWithBlock([r, level, m, self] {
        CriticalValues values = DSBottomLinePanel::criticalValues(r, level, m);
        ds_main_queue_async([values, self] {
            if (DSBottomLineViewController *c = *self)
                c->refreshPopoverWithCriticalValue(values);
        });
    });
}

// Shows the computed values in the fields and the picture, whether they come from the queue or
// from refreshVisualizationNow.
void DSBottomLineViewController::refreshPopoverWithCriticalValue(const CriticalValues &values)
{
    // The result may have been replaced while the values were computed; values for an earlier one
    // are ignored. The comparison is by object, not by content.
    if (values.result != result_)
        return;
    if (std::isnan(values.critical)) {
        critical_value_field->clear();
        is_significant_field->clear();
    } else {
        critical_value_field->setText(
            QStringLiteral("C = %1").arg(number_text(style(), "BottomLineCriticalValueFormatter", values.critical)));
        is_significant_field->setText(values.significant ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    visualization_view->setCritical_value_lo(values.lo);
    visualization_view->setCritical_value_hi(values.hi);
    visualization_view->setCritical_value(values.critical);
    visualization_view->setPdf_at_maximum(values.pdf_at_maximum);
    visualization_view->setTest(values.result);
    visualization_view->update();
}

// Computes the critical values in the calling thread instead of the queue, so the picture is
// current when this returns. Without a usable result it only passes on the test as it stands.
void DSBottomLineViewController::refreshVisualizationNow()
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!visualization_view || !table || !table->workingState())
        return;
    const double level = 1 - table->confidence_level();
    const int64_t m = table->workingState()->multipleTestsCount();
    if (!result_ || std::isnan(result_->PValueAdjustedForTestCount(m))) {
        visualization_view->setTest(result_);
        visualization_view->update();
        return;
    }
    refreshPopoverWithCriticalValue(DSBottomLinePanel::criticalValues(result_, level, m));
}

// Blanks what was left from the last opening, so an old critical value is not seen beside a new
// result. The test and its curve's maximum are set at once, while the critical values follow when
// the queued operation has finished.
void DSBottomLineViewController::clearAndRefreshPopover()
{
    visualization_view->setCritical_value_lo(NAN);
    visualization_view->setCritical_value_hi(NAN);
    visualization_view->setCritical_value(NAN);
    critical_value_field->clear();
    is_significant_field->clear();
    refreshPopover();
    visualization_view->setTest(result_);
    if (result_) {
        const int64_t m = outcome_.test_count;
        visualization_view->setPdf_at_maximum(result_->pdfAtMaximumAdjustedForTestCount(m));
    }
    visualization_view->update();
}
