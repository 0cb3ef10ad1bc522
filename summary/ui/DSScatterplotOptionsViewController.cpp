/*
 * Runs a popover of three radio buttons that choose the active table's best-fit line mode. The nib
 * function builds the buttons with the mode values as their group ids, so a click passes its id
 * straight to setBestFitLineMode. That method stores it, processes pending changes, and refreshes
 * first the popover and then the document.
 */
#include "DSScatterplotOptionsViewController.h"

#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "DSPopover.h"
#include "DSStatDocument.h"
#include "DSTable.h"

namespace {

// The table's show_best_fit_line_mode values.
constexpr int kBestFitLineNever = 0, kBestFitLineAlways = 1, kBestFitLineWhenSignificant = 2;

} // namespace

DSScatterplotOptionsViewController::DSScatterplotOptionsViewController(QObject *parent)
    : DSStatDocumentPopoverViewController(parent)
{
}

void DSScatterplotOptionsViewController::refreshView(QObject *)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table || !show_best_fit_line_matrix_)
        return;
    // Works on a copy: a stored 7 checks "Never" here, but the table keeps 7 until the user clicks
    // a button.
    int64_t mode = table->show_best_fit_line_mode();
    // Values other than 1 and 2 draw no line.
    if (mode != kBestFitLineAlways && mode != kBestFitLineWhenSignificant)
        mode = kBestFitLineNever;
    // Checking one button unchecks the others, because a button group is exclusive by default. It
    // does not emit idClicked, so nothing is written back to the table.
    if (QAbstractButton *button = show_best_fit_line_matrix_->button(int(mode)))
        button->setChecked(true);
}

void DSScatterplotOptionsViewController::popoverWillShow(DSPopover *)
{
    refreshView(nullptr);
}

void DSScatterplotOptionsViewController::setBestFitLineMode(int tag)
{
    DSTable *table = document() ? document()->session().activeTable() : nullptr;
    if (!table)
        return;
    table->setShow_best_fit_line_mode(tag);
    document()->session().processPendingChanges();
    refreshView(nullptr);
    document()->refreshViewNoTable(this);
}

bool DSStatDocumentScatterplotOptions_nib(QObject *owner, QObjectList &top_level_objects)
{
    auto *c = qobject_cast<DSScatterplotOptionsViewController *>(owner);
    if (!c)
        return false;
    auto *popover = new DSPopover;
    popover->setObjectName(QStringLiteral("scatterplot_options_popover"));
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->addWidget(new QLabel(QStringLiteral("Best-fit line:")));
    // The group is a child of the content widget and dies with it. The controller's QPointer then
    // turns null, and refreshView returns early.
    auto *matrix = new QButtonGroup(content);
    matrix->setObjectName(QStringLiteral("show_best_fit_line_matrix"));
    const std::pair<const char *, int> cells[] = {
        {"Never", kBestFitLineNever},
        {"Always", kBestFitLineAlways},
        {"When the correlation is significant", kBestFitLineWhenSignificant},
    };
    for (const auto &[title, tag] : cells) {
        auto *radio = new QRadioButton(QString::fromUtf8(title));
        radio->setObjectName(QStringLiteral("best_fit_line_%1").arg(tag));
        // The explicit id is needed because ids assigned by Qt are negative and would match no
        // mode.
        matrix->addButton(radio, tag);
        layout->addWidget(radio);
    }
    popover->setContentView(content);
    c->setShow_best_fit_line_matrix(matrix);
    c->setPopover(popover);
    QObject::connect(matrix, &QButtonGroup::idClicked, c, [c](int tag) { c->setBestFitLineMode(tag); });
    top_level_objects << popover;
    return true;
}
