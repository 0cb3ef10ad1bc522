// The base of every picture view of a document window: its painters, one
// drawing entry point that takes a style, a screen flag and a painter (so
// the same code draws on screen, into PDF and into bitmaps), export as PDF,
// PNG, TIFF and JPEG data and files, and copying to the clipboard.
//
// Drawing is in view points with y growing upward: drawRect() receives a
// painter already flipped, whose origin is the view's lower left corner.
//
// Embedding (for the Summary, Model and Predict modules):
//   auto *view = new DSStatPictureView(parent);   // or another subclass
//   view->setOwner(controller);                   // style, masks, document
//   view->calculateMinimumFrame(controller->style());
//   ... view->update() after the data changes; exportPicture/copyToClipboard
//   from the module's menu commands.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DSError.h"
#include "DSPicturePainterBase.h"
#include "DSView.h"

class DSStatDocument;
class DSStatDocumentViewController;
class DSStyle;
class DSTable;
class QClipboard;
class QMenu;
class QPainter;


// The image formats of the save commands, by the numbers the save panel
// uses: 0 JPEG, 1 PDF, 2 PNG, 3 TIFF.
// TransparentPNG: a PNG file with nothing behind the picture, the one
// export that is not opaque.
enum class DSImageFormat : int { JPEG = 0, PDF = 1, PNG = 2, TIFF = 3, TransparentPNG = 4 };
// "jpeg", "pdf", "png", "tiff"; none for another number.
std::optional<QString> ds_extension_for_image_format(int format);
// The format a file name's extension names (pdf, png, tif or tiff, jpg or
// jpeg, in any case); none for another.
std::optional<DSImageFormat> ds_image_format_for_path(const QString &path);

class DSStatDocumentSubview : public DSView {
    Q_OBJECT
public:
    using PainterFactory = std::function<std::unique_ptr<DSPicturePainterBase>()>;

    explicit DSStatDocumentSubview(QWidget *parent = nullptr);
    ~DSStatDocumentSubview() override;

    // The painter kinds of the view class, in the order they are asked;
    // none in the base.
    virtual std::vector<PainterFactory> painterClasses() const { return {}; }
    const std::vector<std::unique_ptr<DSPicturePainterBase>> &painters() const;

    DSStatDocumentViewController *owner() const { return owner_; }
    void setOwner(DSStatDocumentViewController *owner) { owner_ = owner; }
    DSStatDocument *document() const;
    DSTable *active_table() const;
    DSStyle *style() const;

    // The base name of a saved picture, without extension; none here.
    virtual std::optional<QString> suggestedFileName() const { return std::nullopt; }
    virtual QColor backgroundColor() const { return Qt::white; }

    // Computes the smallest size at which the picture can be drawn for the
    // current data; painters fill their caches. Nothing in the base.
    virtual void calculateMinimumFrame(DSStyle *style) { (void)style; }
    // Copies into a fresh copy of the view what it needs to draw the same
    // picture; the base copies the owner.
    virtual void transferAttributesFromView(const DSStatDocumentSubview &view) { owner_ = view.owner_; }
    // A fresh view of the same class, for the PDF page.
    virtual std::unique_ptr<DSStatDocumentSubview> makeFreshView() const;

    // The one drawing hook: everything a picture shows is drawn here, with
    // the given painter and style only. Nothing in the base.
    virtual void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context);

    // ---- Export. Bitmaps have twice the view's size in pixels (its width
    // and height in points with the fraction dropped, doubled); PDF pages
    // the view's size in points. Only PNG files may be transparent.
    QByteArray PDFData() const;
    bool writePDFToURL(const QString &path) const;
    QByteArray PNGData() const;
    bool writePNGToURL(const QString &path, bool transparency) const;
    QByteArray TIFFData() const;
    bool writeTIFFToURL(const QString &path) const;
    QByteArray JPEGData() const;
    bool writeJPEGToURL(const QString &path) const;
    // The picture as a bitmap of twice the view's whole size.
    QImage bitmap(bool transparency) const;
    // Sets PDF, TIFF and PNG data, in that order, stopping at the first the
    // clipboard refuses; true when all three were set.
    bool copyToClipboard(QClipboard *clipboard) const;
    // Writes the picture in the format to the file, whole or not at all: a
    // file that can't be written is left as it was and the error says why.
    bool exportPicture(DSImageFormat format, const QString &path, DSError *error = nullptr) const;
    // Writes the picture in the format the file's extension names; false
    // for an extension of no picture format.
    bool savePictureToPath(const QString &path, DSError *error = nullptr) const;
    // Asks for a file in the save panel (the suggested name as a PDF) and
    // writes the picture there; the panel's transparent PNG choice writes a
    // PNG file with nothing behind the picture. A failed write is presented
    // to the user.
    void chooseFileAndSave(QWidget *parent);
    static inline const QString kTransparentPNGFilter = QStringLiteral("PNG with transparent background (*.png)");
    // A context menu of the view, owned by it: Copy Picture and Save
    // Picture..., enabled while drawn() answers true.
    QMenu *newExportMenu(const QString &objectName, std::function<bool()> drawn);

    // The size the export draws at; the widget's size unless set (tests
    // and exports of a view that is not shown).
    QSizeF pictureSize() const;
    void setPictureSize(QSizeF size) { picture_size_ = size; }

    // A stand-in clipboard for tests: answers whether it takes the data of a
    // MIME type. Null: the real clipboard takes everything.
    static void setClipboardFilter(std::function<bool(const QString &mime)> filter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // A point of the widget in picture coordinates (y upward).
    QPointF pictureLocation(QPointF widgetPoint) const;

private:
    QByteArray pdfData(const QString &title) const;
    QByteArray imageData(const char *format, bool transparency) const;
    void drawPDFPage(QPainter *painter, const QRectF &rect, bool transparency) const;

    mutable std::vector<std::unique_ptr<DSPicturePainterBase>> painters_;
    mutable bool painters_added_ = false;
    DSStatDocumentViewController *owner_ = nullptr;
    std::optional<QSizeF> picture_size_;
};

// The user default that names the author written into exported PDF files;
// unset by default, so no personal name leaves the computer unasked.
extern const char *const kPictureAuthorDefaultsKey;
