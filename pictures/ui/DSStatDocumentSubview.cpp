/*
 * Turns one drawing hook, drawRect(), into screen painting, PDF pages, bitmaps, picture files and
 * clipboard data. Each route sets up a painter whose y axis points upward and then calls the hook;
 * the PDF route draws with a fresh copy of the view, while bitmaps draw with the view itself.
 * Encoded pictures travel as byte arrays, and an empty array means that the picture could not be
 * made. File writes end in write_whole_file(), which turns an empty array into an error, and the
 * clipboard code stops at one. Painters are created on first use and kept by the view, so a copy
 * builds its own set.
 */
#include "DSStatDocumentSubview.h"

#include <QApplication>
#include <QFileDialog>
#include <QMenu>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <charconv>
#include <cmath>

#include "DSDocumentError.h"
#include "DSStatDocument.h"
#include "DSStatDocumentPopoverViewController.h"
#include "DSStatDocumentViewController.h"
#include "DSTutorialHooks.h"
#include "DSUserDefaults.h"

const char *const kPictureAuthorDefaultsKey = "picture_author";

namespace {

// One filter for the whole process, not one per view. While it is empty, copyToClipboard() offers
// every type without asking.
std::function<bool(const QString &)> clipboard_filter;

// Writes the bytes through a temporary file renamed over the path only once
// all were written, so a failed write leaves no half-written file.
bool write_whole_file(const QString &path, const QByteArray &data, DSError *error)
{
    QSaveFile file(path);
    QString reason;
    // Checked first, so a picture that failed to render never gets as far as opening a file. An
    // empty reason further down stands for success.
    if (data.isEmpty())
        reason = QStringLiteral("the picture could not be drawn");
    else if (!file.open(QIODevice::WriteOnly))
        reason = file.errorString();
    else if (file.write(data) != data.size() || !file.commit())
        reason = file.errorString();
    if (reason.isEmpty())
        return true;
    // Still open only when write() came up short; a failed commit() has already closed the file.
    // The reason was read earlier because cancelling replaces the file's error text with its own.
    if (file.isOpen())
        file.cancelWriting();
    // The write...ToURL() methods pass null here and report only true or false.
    if (error)
        *error = ds_make_error(DSDocumentError::ExportFailed,
                               QStringLiteral("The picture could not be saved as \u201c%1\u201d: %2.")
                                   .arg(QFileInfo(path).fileName(), reason)
                                   .toStdString());
    return false;
}

// Dimmed drawing of a view the tutorial fades.
constexpr double kFadedOpacity = 0.2;

// Bitmaps are drawn at twice the size of the view, for double-density
// screens and print.
constexpr int kBitmapScale = 2;

// Qt's HTML escaping produces entities that XML predefines as well. Single quotes stay as they
// are, so the result fits element text, where author_metadata() puts it, but not an attribute in
// single quotes.
QString xml_escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// The document's metadata packet with the author as its creator; the PDF
// writer keeps its own producer, creator and title entries.
QByteArray author_metadata(const QString &author, const QString &title)
{
    // Both texts go in through a single arg() call, so a title that happens to contain "%2" stays
    // literal instead of being replaced by the author.
    const QString xmp =
        QStringLiteral("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                       "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                       "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                       "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                       "xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
                       "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%1</rdf:li></rdf:Alt></dc:title>"
                       "<dc:creator><rdf:Seq><rdf:li>%2</rdf:li></rdf:Seq></dc:creator>"
                       "<xmp:CreatorTool>Korvid</xmp:CreatorTool>"
                       "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
            .arg(xml_escaped(title), xml_escaped(author));
    return xmp.toUtf8();
}

// Qt's PDF writer rounds the page to whole points and writes each side with
// six decimals; the true sides are written over them in place. Never longer
// than the rounded text, so padding with blanks keeps every offset of the
// file's cross-reference table.
void write_true_media_box(QByteArray &pdf, QSizeF size)
{
    const QByteArray key("/MediaBox [0 0 ");
    // Only the first box is looked for, which is enough because pdfData() draws a single page. If
    // the key is not found, the file keeps the rounded size.
    const qsizetype start = pdf.indexOf(key);
    if (start < 0)
        return;
    const qsizetype from = start + key.size();
    const qsizetype end = pdf.indexOf(']', from);
    if (end < 0)
        return;
    char text[64];
    // std::to_chars() ignores the locale, so the decimal separator is a point, as PDF requires.
    char *p = std::to_chars(text, text + 30, size.width(), std::chars_format::fixed, 6).ptr;
    *p++ = ' ';
    p = std::to_chars(p, text + 62, size.height(), std::chars_format::fixed, 6).ptr;
    const qsizetype length = p - text;
    // A longer text would shift every later byte and break the offsets in the cross-reference
    // table, so the rounded box is kept instead.
    if (length > end - from)
        return;
    QByteArray replacement(text, length);
    // A height of 99.6 gives "99.600000", nine characters, where the rounded "100.000000" takes
    // ten; one blank fills the gap and the file's length stays the same.
    replacement.append(QByteArray(end - from - length, ' '));
    pdf.replace(from, end - from, replacement);
}

// An unset default and an empty one both give no author, and pdfData() then leaves the metadata to
// Qt.
std::optional<QString> picture_author()
{
    const std::optional<std::string> author =
        DSUserDefaults::standardUserDefaults().stringForKey(kPictureAuthorDefaultsKey);
    if (!author || author->empty())
        return std::nullopt;
    return QString::fromStdString(*author);
}

} // namespace

// The numbers must stay in step with the values of DSImageFormat. 2 and 4 share an extension
// because a transparent picture is still a PNG file.
std::optional<QString> ds_extension_for_image_format(int format)
{
    switch (format) {
    case 0: return QStringLiteral("jpeg");
    case 1: return QStringLiteral("pdf");
    case 2: return QStringLiteral("png");
    case 3: return QStringLiteral("tiff");
    case 4: return QStringLiteral("png");
    default: return std::nullopt;
    }
}

// Only the part after the last dot counts, so "plot.v2.PDF" is a PDF. TransparentPNG is never
// returned, since an extension cannot tell it from an opaque PNG; chooseFileAndSave() goes by the
// chosen filter instead.
std::optional<DSImageFormat> ds_image_format_for_path(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return DSImageFormat::PDF;
    if (suffix == QLatin1String("png"))
        return DSImageFormat::PNG;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return DSImageFormat::TIFF;
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return DSImageFormat::JPEG;
    return std::nullopt;
}

DSStatDocumentSubview::DSStatDocumentSubview(QWidget *parent) : DSView(parent) {}

bool DSStatDocumentSubview::savePictureToPath(const QString &path, DSError *error) const
{
    const std::optional<DSImageFormat> format = ds_image_format_for_path(path);
    if (!format) {
        if (error)
            *error = ds_make_error(DSDocumentError::ExportFailed,
                                   QStringLiteral("\u201c%1\u201d does not name a picture format (PDF, PNG, TIFF or JPEG).")
                                       .arg(QFileInfo(path).fileName())
                                       .toStdString());
        return false;
    }
    return exportPicture(*format, path, error);
}

void DSStatDocumentSubview::chooseFileAndSave(QWidget *parent)
{
    const std::optional<QString> name = suggestedFileName();
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        parent, QStringLiteral("Save Picture"), name ? *name + QStringLiteral(".pdf") : QString(),
        QStringLiteral("PDF (*.pdf);;PNG (*.png);;%1;;TIFF (*.tiff);;JPEG (*.jpeg)").arg(kTransparentPNGFilter), &filter);
    // The panel returns an empty path when the user cancels, which is not an error.
    if (path.isEmpty())
        return;
    // The transparent PNG choice is recognised by its filter text alone. For the other filters the
    // extension of the path decides the format, not the filter.
    DSError error;
    const bool written = filter == kTransparentPNGFilter ? exportPicture(DSImageFormat::TransparentPNG, path, &error)
                                                         : savePictureToPath(path, &error);
    if (written)
        return;
    // Without a document the message goes to a modal box, or only to the log when the environment
    // variable is set, so that an unattended run does not wait for a click.
    if (DSStatDocument *doc = document())
        doc->presentError(error);
    else if (!qEnvironmentVariableIsSet("KORVID_NO_ALERTS"))
        QMessageBox::warning(parent, QStringLiteral("Korvid"), QString::fromStdString(error.message));
    else
        qWarning("%s", error.message.c_str());
}

DSStatDocumentSubview::~DSStatDocumentSubview() = default;

const std::vector<std::unique_ptr<DSPicturePainterBase>> &DSStatDocumentSubview::painters() const
{
    // Made on first use: the subclass's list is known only once the object
    // is complete.
    if (!painters_added_) {
        // A flag, not an empty list, marks the work as done, so a class without painters is not
        // asked again. It is set before the loop, so a nested call returns the list so far instead
        // of recursing.
        painters_added_ = true;
        for (const PainterFactory &make : painterClasses())
            painters_.push_back(make());
    }
    return painters_;
}

DSStatDocument *DSStatDocumentSubview::document() const
{
    return owner_ ? owner_->document() : nullptr;
}

DSTable *DSStatDocumentSubview::active_table() const
{
    DSStatDocument *doc = document();
    return doc ? doc->session().activeTable() : nullptr;
}

DSStyle *DSStatDocumentSubview::style() const
{
    return owner_ ? owner_->style() : nullptr;
}

// A subclass that draws has to override this: with the base class as the copy, drawRect() does
// nothing and the PDF page stays blank.
std::unique_ptr<DSStatDocumentSubview> DSStatDocumentSubview::makeFreshView() const
{
    return std::make_unique<DSStatDocumentSubview>();
}

void DSStatDocumentSubview::drawRect(const QRectF &, DSStyle *, bool, QPainter *) {}

QSizeF DSStatDocumentSubview::pictureSize() const
{
    return picture_size_ ? *picture_size_ : QSizeF(size());
}

// The same flip as in paintEvent(), so a click lands on what was drawn there. In a picture 200
// high, widget y 30 becomes 170.
QPointF DSStatDocumentSubview::pictureLocation(QPointF p) const
{
    return QPointF(p.x(), pictureSize().height() - p.y());
}

void DSStatDocumentSubview::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QSizeF size = pictureSize();
    const QRectF bounds(QPointF(0, 0), size);
    // Filled before the flip, while the painter still works in widget coordinates; the clip below
    // is set at this stage for the same reason. The background is therefore never faded.
    painter.fillRect(rect(), backgroundColor());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(event->rect());
    // The one flip: from here on y grows upward, in points.
    painter.translate(0, size.height());
    painter.scale(1, -1);
    const QRect dirty = event->rect();
    // The dirty area in flipped coordinates, where y names the lower edge. With a height of 200, a
    // dirty strip at y 10 and 30 high starts at 200 - 10 - 30 = 160.
    const QRectF rect(dirty.x(), size.height() - dirty.y() - dirty.height(), dirty.width(), dirty.height());
    DSStatDocument *doc = document();
    DSTutorialHooks *tutorial = doc ? doc->tutorial_controller() : nullptr;
    if (!tutorial || !tutorial->shouldFadeView(this)) {
        drawRect(rect.intersected(bounds), style(), true, &painter);
        return;
    }
    // A faded view is drawn whole into a transparent layer that is then laid
    // on at the faded opacity, so overlapping marks fade as one.
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels, with the ratio set on the image, so drawing keeps widget units and
    // stays sharp on dense screens.
    QImage layer((QSizeF(width(), height()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the layer is used as a source below.
        QPainter inner(&layer);
        inner.setRenderHint(QPainter::Antialiasing, true);
        inner.setClipRect(dirty);
        inner.translate(0, size.height());
        inner.scale(1, -1);
        drawRect(rect.intersected(bounds), style(), true, &inner);
    }
    // The layer's content is already flipped, so drawing it through the painter's own flip would
    // turn it upside down.
    painter.resetTransform();
    painter.setOpacity(kFadedOpacity);
    painter.drawImage(QPointF(0, 0), layer);
}

void DSStatDocumentSubview::mouseReleaseEvent(QMouseEvent *event)
{
    // A click in a picture also closes an open filter popover. An override in a subclass has to
    // call this version to keep that.
    if (DSStatDocument *doc = document())
        if (DSStatDocumentPopoverViewController *filters = doc->filter_set_controller())
            filters->closePopover();
    DSView::mouseReleaseEvent(event);
}

void DSStatDocumentSubview::drawPDFPage(QPainter *painter, const QRectF &rect, bool transparency) const
{
    // A throw-away copy draws the page, so exporting never touches the view
    // on screen.
    std::unique_ptr<DSStatDocumentSubview> copy = makeFreshView();
    // Pins the picture size, so a later resize of the copy cannot change what pictureSize()
    // returns for it. The attributes follow before calculateMinimumFrame(), which needs them to
    // fill the caches of the copy's own, still new painters.
    copy->setPictureSize(pictureSize());
    copy->resize(size());
    copy->transferAttributesFromView(*this);
    copy->calculateMinimumFrame(style());
    if (!transparency)
        painter->fillRect(rect, Qt::white);
    copy->drawRect(rect, style(), false, painter);
}

QByteArray DSStatDocumentSubview::pdfData(const QString &title) const
{
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return QByteArray();
    const QSizeF size = pictureSize();
    QPdfWriter writer(&buffer);
    // At 72 dots per inch one painter unit is one point, so drawRect() coordinates need no
    // scaling.
    writer.setResolution(72);
    // Qt keeps page sizes in points as whole numbers; millimetres keep the
    // fraction of a view's size.
    writer.setPageSize(QPageSize(size * (25.4 / 72), QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setCreator(QStringLiteral("Korvid"));
    // A null title means that no name was suggested, and the entry is then left out.
    if (!title.isNull())
        writer.setTitle(title);
    if (const std::optional<QString> author = picture_author())
        writer.setDocumentXmpMetadata(author_metadata(*author, title));
    QPainter painter;
    if (!painter.begin(&writer))
        return QByteArray();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(0, size.height());
    painter.scale(1, -1);
    drawPDFPage(&painter, QRectF(QPointF(0, 0), size), false);
    // Ending the painter makes Qt finish the file. The page box can be patched only after that,
    // when the bytes are complete.
    painter.end();
    buffer.close();
    write_true_media_box(data, size);
    return data;
}

QByteArray DSStatDocumentSubview::PDFData() const
{
    const std::optional<QString> name = suggestedFileName();
    return pdfData(name ? *name : QString());
}

bool DSStatDocumentSubview::writePDFToURL(const QString &path) const
{
    return write_whole_file(path, pdfData(QFileInfo(path).completeBaseName()), nullptr);
}

QImage DSStatDocumentSubview::bitmap(bool transparency) const
{
    const QSizeF size = pictureSize();
    // Fractions are dropped before doubling: 300.7 by 200.2 points gives 600 by 400 pixels. The
    // flip below uses the same whole height, so the picture's lower edge meets the bottom of the
    // image.
    const int w = int(std::trunc(size.width())), h = int(std::trunc(size.height()));
    QImage image(kBitmapScale * std::max(w, 0), kBitmapScale * std::max(h, 0), QImage::Format_ARGB32_Premultiplied);
    // A side shorter than one point gives a null image, which imageData() passes on as empty data.
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.scale(kBitmapScale, kBitmapScale);
    painter.translate(0, h);
    painter.scale(1, -1);
    const QRectF bounds(0, 0, w, h);
    if (!transparency)
        painter.fillRect(bounds, Qt::white);
    // drawRect() is not const, and unlike the PDF route this runs on the view itself, so members
    // it changes stay changed. calculateMinimumFrame() is not called here either, so painters rely
    // on caches filled earlier.
    const_cast<DSStatDocumentSubview *>(this)->drawRect(bounds, style(), false, &painter);
    return image;
}

QByteArray DSStatDocumentSubview::imageData(const char *format, bool transparency) const
{
    const QImage image = bitmap(transparency);
    if (image.isNull())
        return QByteArray();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // JPEG cannot hold alpha: the picture is opaque white behind anyway.
    if (!writer.write(qstrcmp(format, "jpeg") == 0 ? image.convertToFormat(QImage::Format_RGB32) : image))
        return QByteArray();
    return data;
}

QByteArray DSStatDocumentSubview::PNGData() const
{
    return imageData("png", false);
}

QByteArray DSStatDocumentSubview::TIFFData() const
{
    return imageData("tiff", false);
}

QByteArray DSStatDocumentSubview::JPEGData() const
{
    return imageData("jpeg", false);
}

bool DSStatDocumentSubview::writePNGToURL(const QString &path, bool transparency) const
{
    return write_whole_file(path, imageData("png", transparency), nullptr);
}

bool DSStatDocumentSubview::writeTIFFToURL(const QString &path) const
{
    return write_whole_file(path, TIFFData(), nullptr);
}

bool DSStatDocumentSubview::writeJPEGToURL(const QString &path) const
{
    return write_whole_file(path, JPEGData(), nullptr);
}

bool DSStatDocumentSubview::exportPicture(DSImageFormat format, const QString &path, DSError *error) const
{
    // Stays empty for a value outside the enumeration, which write_whole_file() then reports as a
    // failure. The picture is fully encoded before the file is touched.
    QByteArray data;
    switch (format) {
    case DSImageFormat::JPEG: data = JPEGData(); break;
    case DSImageFormat::PDF: data = pdfData(QFileInfo(path).completeBaseName()); break;
    case DSImageFormat::PNG: data = PNGData(); break;
    case DSImageFormat::TransparentPNG: data = imageData("png", true); break;
    case DSImageFormat::TIFF: data = TIFFData(); break;
    }
    return write_whole_file(path, data, error);
}

void DSStatDocumentSubview::setClipboardFilter(std::function<bool(const QString &)> filter)
{
    clipboard_filter = std::move(filter);
}

bool DSStatDocumentSubview::copyToClipboard(QClipboard *clipboard) const
{
    if (!clipboard)
        return false;
    // Functions rather than data, so a type is rendered only when its turn comes and nothing is
    // drawn after a refusal.
    const std::pair<QString, std::function<QByteArray()>> kinds[] = {
        {QStringLiteral("application/pdf"), [this] { return PDFData(); }},
        {QStringLiteral("image/tiff"), [this] { return TIFFData(); }},
        {QStringLiteral("image/png"), [this] { return PNGData(); }},
    };
    auto *mime = new QMimeData;
    bool all = true;
    for (const auto &[type, make] : kinds) {
        const QByteArray data = make();
        // If TIFF is refused, the PDF data already set still reaches the clipboard, PNG is never
        // rendered and the result is false.
        if (data.isEmpty() || (clipboard_filter && !clipboard_filter(type))) {
            all = false;
            break;
        }
        mime->setData(type, data);
    }
    // The clipboard takes ownership of the data object. This runs after a refusal too, so the
    // previous contents are replaced in either case.
    clipboard->setMimeData(mime);
    return all;
}

QMenu *DSStatDocumentSubview::newExportMenu(const QString &objectName, std::function<bool()> drawn)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(objectName);
    QAction *copy = menu->addAction(QStringLiteral("Copy Picture"), this,
                                    [this] { (void)copyToClipboard(QApplication::clipboard()); });
    QAction *save = menu->addAction(QStringLiteral("Save Picture..."), this, [this] { chooseFileAndSave(window()); });
    // Asked each time the menu opens, so the actions follow the current state of the picture.
    // drawn must hold a callable function, since it is called without a check.
    connect(menu, &QMenu::aboutToShow, this, [copy, save, drawn = std::move(drawn)] {
        const bool on = drawn();
        copy->setEnabled(on);
        save->setEnabled(on);
    });
    return menu;
}
