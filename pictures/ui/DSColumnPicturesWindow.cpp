/*
 * Pairs a list of the active table's columns with a picture of the chosen one. Choosing a row
 * writes that column into the table's own column selection and asks the picture view to update, so
 * the selection travels through the table and not directly between the widgets. Thumbnails may
 * arrive later: each request carries a callback that runs the update for that row again. The rows
 * hold bare column pointers, so reloadColumns has to run when the table's columns change.
 */
#include "DSColumnPicturesWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>

#include "DSCachedImage.h"
#include "DSColumn.h"
#include "DSColumnSelection.h"
#include "DSColumnThumbnails.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSStatPictureView.h"
#include "DSTable.h"
#include "DSTableState.h"

namespace {

// The item data under this role is the row's DSColumn as a void pointer, and the readers must cast
// it back to exactly that type.
constexpr int kColumnRole = Qt::UserRole + 1;

} // namespace

DSColumnPicturesWindow::DSColumnPicturesWindow(DSStatDocument *document, QWidget *parent)
    : QMainWindow(parent), document_(document), controller_(new DSStatDocumentViewController(this)),
      picture_(new DSStatPictureView), columns_(new QListWidget)
{
    setWindowTitle(QStringLiteral("Column Pictures"));
    // The controller gets its document before the picture view gets the controller.
    controller_->setDocument(document);
    picture_->setOwner(controller_);
    picture_->setMinimumSize(400, 300);
    columns_->setIconSize(QSize(DSPictureImageGenerator::kWidth / 2, DSPictureImageGenerator::kHeight / 2));
    auto *splitter = new QSplitter;
    // The list and the picture were made without a parent; the splitter takes ownership here, and
    // the window takes the splitter.
    splitter->addWidget(columns_);
    splitter->addWidget(picture_);
    // Index 1 is the picture, which gets the extra room when the window grows.
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    QMenu *menu = menuBar()->addMenu(QStringLiteral("Picture"));
    copy_action_ = menu->addAction(QStringLiteral("Copy Picture"), this, &DSColumnPicturesWindow::copyPicture);
    copy_action_->setShortcut(QKeySequence::Copy);
    save_action_ = menu->addAction(QStringLiteral("Save Picture..."), this, &DSColumnPicturesWindow::chooseFileAndSave);
    save_action_->setShortcut(QKeySequence::Save);
    // Connected after both actions exist, since selectionChanged enables and disables them; the
    // first reloadColumns below needs them too.
    connect(columns_, &QListWidget::currentRowChanged, this, [this] { selectionChanged(); });
    reloadColumns();
}

DSColumnPicturesWindow::~DSColumnPicturesWindow() = default;

void DSColumnPicturesWindow::reloadColumns()
{
    columns_->clear();
    DSTable *table = document_ ? document_->session().activeTable() : nullptr;
    if (table)
        for (DSColumn *column : table->sortedColumns()) {
            auto *item = new QListWidgetItem(QString::fromStdString(column->name()));
            item->setData(kColumnRole, QVariant::fromValue(static_cast<void *>(column)));
            columns_->addItem(item);
            updateThumbnail(columns_->count() - 1);
        }
    // Called directly because filling a list that was empty need not change the current row, and
    // then no signal would set the actions and the picture.
    selectionChanged();
}

void DSColumnPicturesWindow::updateThumbnail(int row)
{
    // A row past the end gives a null item and ends the call, which covers a late callback after
    // the list has shrunk.
    QListWidgetItem *item = columns_->item(row);
    auto *column = item ? static_cast<DSColumn *>(item->data(kColumnRole).value<void *>()) : nullptr;
    if (!column)
        return;
    const uint8_t *include = nullptr, *zoom = nullptr;
    const uint64_t include_length = document_->session().mask(&include);
    const uint64_t zoom_length = document_->session().zoomMask(&zoom);
    // The callback may run after the window is gone; the guarded pointer is then null and nothing
    // is touched.
    QPointer<DSColumnPicturesWindow> self(this);
    // The callback keeps the row and not the column. The column is read from the item afresh, so
    // after a rebuild the icon still belongs to whatever column the row now holds.
    document_->refreshImageForColumn(column, controller_->previewStyle(), include, include_length, zoom, zoom_length,
                                     [self, row] {
                                         if (self)
                                             self->updateThumbnail(row);
                                     });
    // Shows an image that is already there without waiting for the callback; otherwise the icon
    // stays as it was.
    if (std::shared_ptr<DSCachedImage> image = ds_column_thumbnail(column))
        item->setIcon(QIcon(QPixmap::fromImage(image->image())));
}

void DSColumnPicturesWindow::selectionChanged()
{
    DSTable *table = document_ ? document_->session().activeTable() : nullptr;
    QListWidgetItem *item = columns_->currentItem();
    auto *column = item ? static_cast<DSColumn *>(item->data(kColumnRole).value<void *>()) : nullptr;
    if (table) {
        DSColumnSelection *selection = ds_table_state::column_selection(table);
        // Emptied even when no row is current, so the table's selection mirrors the list and holds
        // at most one column.
        selection->removeAllColumns();
        if (column)
            selection->addColumn(column);
    }
    copy_action_->setEnabled(column != nullptr);
    save_action_->setEnabled(column != nullptr);
    picture_->update();
}

bool DSColumnPicturesWindow::savePictureToPath(const QString &path)
{
    return picture_->savePictureToPath(path);
}

void DSColumnPicturesWindow::chooseFileAndSave()
{
    picture_->chooseFileAndSave(this);
}

void DSColumnPicturesWindow::copyPicture()
{
    picture_->copyToClipboard(QApplication::clipboard());
}
