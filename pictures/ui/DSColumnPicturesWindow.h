// A window that shows the column pictures of a document's active table
// until the Summary module shows them: the columns with their thumbnails on
// the left, the picture of the selected column on the right, and the
// Picture menu's copy and save commands.
#pragma once

#include <QMainWindow>

class DSStatDocument;
class DSStatDocumentViewController;
class DSStatPictureView;
class QListWidget;
class QAction;

class DSColumnPicturesWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit DSColumnPicturesWindow(DSStatDocument *document, QWidget *parent = nullptr);
    ~DSColumnPicturesWindow() override;

    DSStatPictureView *pictureView() const { return picture_; }
    QListWidget *columnList() const { return columns_; }
    // Rebuilds the column list from the active table.
    void reloadColumns();
    // Saves the picture to a file whose extension names the format.
    bool savePictureToPath(const QString &path);

private:
    void selectionChanged();
    void chooseFileAndSave();
    void copyPicture();
    void updateThumbnail(int row);

    DSStatDocument *document_;
    DSStatDocumentViewController *controller_;
    DSStatPictureView *picture_;
    QListWidget *columns_;
    QAction *copy_action_;
    QAction *save_action_;
};
