/*
 * Serves the rows of the column list by translating a row number, through the controller's
 * filtered index list, into a column of the active table. Asking for the row count also fetches
 * the mask pointers that later thumbnail requests pass on. When a thumbnail finishes late the path
 * runs backwards, from column to row, and only that row is announced as changed.
 */
#include "DSPivotSearchTableDelegate.h"

#include "DSPivotViewController.h"

#include "DSCachedImage.h"
#include "DSColumnThumbnails.h"
#include "DSStatDocument.h"

#include "DSColumn.h"
#include "DSTable.h"

#include <QAbstractItemModel>
#include <QPointer>

#include <algorithm>

DSPivotViewController *DSPivotSearchTableDelegate::pivot_controller() const
{
    return qobject_cast<DSPivotViewController *>(owner());
}

// A row is a position in the filtered list, not a column index: with filtered indices {2, 5, 9},
// row 1 is column 5. A row outside the list gives null, which the callers turn into an empty or
// false answer.
DSColumn *DSPivotSearchTableDelegate::columnAtRow(int64_t row) const
{
    DSPivotViewController *controller = pivot_controller();
    DSTable *table = active_table();
    if (!controller || !table)
        return nullptr;
    const std::vector<int64_t> &indices = controller->filtered_column_indices();
    if (row < 0 || row >= int64_t(indices.size()))
        return nullptr;
    return table->columnAtIndex(indices[size_t(row)]);
}

int64_t DSPivotSearchTableDelegate::numberOfRowsInTableView()
{
    DSPivotViewController *controller = pivot_controller();
    DSStatDocument *document = controller ? controller->document() : nullptr;
    if (!document)
        return 0;
    // Both pointers are kept for imageForRow, which does not fetch them itself, so the row count
    // has to be asked for before the images.
    temp_include_mask_len_ = document->session().mask(&temp_include_mask_);
    temp_zoom_mask_len_ = document->session().zoomMask(&temp_zoom_mask_);
    return int64_t(controller->filtered_column_indices().size());
}

QVariant DSPivotSearchTableDelegate::valueForRow(int64_t row, const QString &identifier)
{
    DSColumn *column = columnAtRow(row);
    if (!column || identifier != QLatin1String("column"))
        return {};
    const QString name = QString::fromStdString(column->name());
    const std::string title = column->title();
    // The two-argument arg() fills both places in one pass, so a name that itself contains "%2" is
    // left intact.
    return title.empty() ? name : QStringLiteral("%1 (%2)").arg(name, QString::fromStdString(title));
}

bool DSPivotSearchTableDelegate::shouldBoldfaceRow(int64_t row, const QString &)
{
    DSColumn *column = columnAtRow(row);
    return column && column->isFrequencyWeight();
}

bool DSPivotSearchTableDelegate::shouldItalicizeRow(int64_t row, const QString &)
{
    DSColumn *column = columnAtRow(row);
    return column && !column->join_conditions().empty();
}

QImage DSPivotSearchTableDelegate::imageForRow(int64_t row)
{
    DSColumn *column = columnAtRow(row);
    DSPivotViewController *controller = pivot_controller();
    DSStatDocument *document = controller ? controller->document() : nullptr;
    if (!column || !document)
        return {};
    // A deferred image may arrive after this delegate is gone; the QPointer then reads null and
    // the callback does nothing.
    QPointer<DSPivotSearchTableDelegate> self(this);
    document->refreshImageForColumn(column, controller->previewStyle(), temp_include_mask_, temp_include_mask_len_,
                                    temp_zoom_mask_, temp_zoom_mask_len_, [self, column] {
                                        if (self)
                                            self->reloadTableForColumn(column);
                                    });
    const std::shared_ptr<DSCachedImage> image = ds_column_thumbnail(column);
    if (!image)
        return {};
    const QSizeF size = image->size();
    // Scaling to an empty size would give a null image, so the picture is returned unscaled
    // instead.
    if (size.isEmpty())
        return image->image();
    return image->image().scaled(size.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void DSPivotSearchTableDelegate::reloadTableForColumn(DSColumn *column)
{
    DSPivotViewController *controller = pivot_controller();
    QTableView *view = table();
    if (!controller || !view || !view->model())
        return;
    const std::vector<int64_t> &indices = controller->filtered_column_indices();
    // The reverse of columnAtRow: with {2, 5, 9}, column 5 is found at row 1. A column that the
    // search no longer matches has no row to redraw.
    const auto found = std::find(indices.begin(), indices.end(), column->index());
    if (found == indices.end())
        return;
    const int row = int(found - indices.begin());
    QAbstractItemModel *model = view->model();
    // The model's own row count is checked too, since the filtered list may have grown since the
    // model was last loaded.
    if (row < model->rowCount() && model->columnCount() > 0)
        emit model->dataChanged(model->index(row, 0), model->index(row, model->columnCount() - 1));
}
