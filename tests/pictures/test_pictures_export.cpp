// The picture views' export: bitmap and page sizes, real readers (Qt's
// image readers and poppler's pdfinfo), transparency, the clipboard, the
// PDF information entries; the column thumbnails and their purges.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include "DSCachedImage.h"
#include "DSColumnCaches.h"
#include "DSColumnStatistics.h"
#include "DSColumnThumbnails.h"
#include "DSDataTable.h"
#include "DSNumericDataColumn.h"
#include "DSStatDocument.h"
#include "DSStatDocumentViewController.h"
#include "DSStatPictureView.h"
#include "DSTextDataColumn.h"
#include "DSUserDefaults.h"
#include "pictures_fixture.h"

namespace {

// Pairs an image format name with the member function of DSStatDocumentSubview that returns bytes
// in that format. Keeping the function as a const member pointer lets one loop run the same checks
// on all three encoders.
struct Reader {
    const char *format;
    QByteArray (DSStatDocumentSubview::*data)() const;
};

// Reads encoded bytes back through Qt's own reader. Naming the format asks for that format's
// decoder, and bytes it can't read give a null image, so a caller has to test isNull() before
// looking at pixels.
QImage decode(const QByteArray &data, const char *format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return reader.read();
}

// pdfinfo's "Key: value" lines.
std::map<std::string, std::string> pdfinfo(const QString &path, bool meta = false)
{
    // Stays empty when KORVID_PDFINFO is undefined. Looking up an absent key with [] then yields
    // an empty string, which is why the PDF test skips itself in that build.
    std::map<std::string, std::string> out;
#ifdef KORVID_PDFINFO
    QProcess process;
    QStringList arguments;
    if (meta)
        arguments << QStringLiteral("-meta");
    arguments << path;
    process.start(QStringLiteral(KORVID_PDFINFO), arguments);
    // Waits at most 20 seconds. A tool that does not start leaves no output, so the callers'
    // comparisons fail on empty strings instead of hanging.
    process.waitForFinished(20000);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    // The whole text is kept under "_all" for failure messages, and because the XML that -meta
    // prints is searched as a whole and not by key.
    out["_all"] = text.toStdString();
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Splits at the first colon, so a value that holds colons itself, such as a time of day,
        // stays in one piece. Lines without a colon, or with one at the very start, are dropped.
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0)
            out[line.left(colon).toStdString()] = line.mid(colon + 1).trimmed().toStdString();
    }
#else
    (void)path;
    (void)meta;
#endif
    return out;
}

// Each test gets a new table, controller, view and folder, while the world behind them is shared.
// The test bodies rely on x being the selected column of a five-row table.
class PictureExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = world.newTable(5, "Export");
        x = world.numeric(table, {1, 2, 2, 3, 7}, "x");
        world.select(x);
        controller.setDocument(world.document);
        view.setOwner(&controller);
        // The fractions are deliberate. Bitmaps must drop them and PDF pages must keep them, so a
        // whole-number size could not tell the two rules apart.
        view.setPictureSize(QSizeF(100.6, 50.2));
    }

    PicturesWorld &world = PicturesWorld::shared();
    DSDataTable *table = nullptr;
    DSNumericDataColumn *x = nullptr;
    // Declared before the view, so it is destroyed after the view that was given its address as
    // owner.
    DSStatDocumentViewController controller;
    DSStatPictureView view;
    // Removes the folder with the files written into it when the test object is destroyed.
    QTemporaryDir folder;
};

} // namespace

TEST_F(PictureExport, BitmapsAreTwiceTheWholePoints)
{
    const Reader readers[] = {{"png", &DSStatDocumentSubview::PNGData},
                              {"tiff", &DSStatDocumentSubview::TIFFData},
                              {"jpeg", &DSStatDocumentSubview::JPEGData}};
    for (const Reader &r : readers) {
        SCOPED_TRACE(r.format);
        const QImage image = decode((view.*r.data)(), r.format);
        ASSERT_FALSE(image.isNull());
        // The order of the two steps shows in the width: 100.6 cut to 100 and doubled is 200,
        // while doubling first would give 201.
        EXPECT_EQ(image.size(), QSize(200, 100)) << "100.6 x 50.2 points lose their fractions, then double";
        EXPECT_EQ(QColor(image.pixel(0, 0)).alpha(), 255) << "data are opaque";
    }
    struct File {
        DSImageFormat format;
        const char *name, *reader;
    } files[] = {{DSImageFormat::PNG, "p.png", "png"},
                 {DSImageFormat::TIFF, "p.tiff", "tiff"},
                 {DSImageFormat::JPEG, "p.jpeg", "jpeg"}};
    for (const File &f : files) {
        const QString path = folder.filePath(QString::fromLatin1(f.name));
        ASSERT_TRUE(view.exportPicture(f.format, path)) << f.name;
        QImageReader reader(path);
        // No format is passed to this reader, unlike in decode(), so Qt has to work out the format
        // by itself.
        EXPECT_EQ(reader.format(), QByteArray(f.reader)) << "the file is what its name says";
        EXPECT_EQ(reader.size(), QSize(200, 100)) << f.name;
    }
}

TEST_F(PictureExport, OnlyPNGFilesAreTransparent)
{
    const QString clear = folder.filePath(QStringLiteral("clear.png"));
    const QString opaque = folder.filePath(QStringLiteral("opaque.png"));
    // The second argument asks for transparency. The same corner pixel then has alpha 0 in one
    // file and is solid white in the other.
    ASSERT_TRUE(view.writePNGToURL(clear, true));
    ASSERT_TRUE(view.writePNGToURL(opaque, false));
    EXPECT_EQ(QImage(clear).pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(QImage(opaque).pixelColor(0, 0), QColor(Qt::white));
}

TEST_F(PictureExport, PDFPagesHaveTheViewsSizeAndItsEntries)
{
#ifndef KORVID_PDFINFO
    GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
#endif
    (void)DSUserDefaults::standardUserDefaults().removeObjectForKey(kPictureAuthorDefaultsKey);
    // The spaces and the suffix matter: the title expected below is the file name without ".pdf".
    const QString path = folder.filePath(QStringLiteral("Ozone by month.pdf"));
    ASSERT_TRUE(view.writePDFToURL(path));
    std::map<std::string, std::string> info = pdfinfo(path);
    EXPECT_EQ(info["Page size"], "100.6 x 50.2 pts") << info["_all"];
    EXPECT_EQ(info["Creator"], "Korvid");
    EXPECT_EQ(info["Title"], "Ozone by month") << "a file's title is its name, whatever the view suggests";
    // Uses count() because info["Author"] would insert an empty entry and could not tell absent
    // from empty.
    EXPECT_EQ(info.count("Author"), 0u);
    // In the metadata dc:creator names the author, unlike the "Creator" entry above, which names
    // the program.
    EXPECT_EQ(pdfinfo(path, true)["_all"].find("dc:creator"), std::string::npos) << "no author unless asked";

    // Data carry the suggested name; the author only when the default is set.
    ASSERT_TRUE(DSUserDefaults::standardUserDefaults().setObject(DSPropertyList("Ada Example"),
                                                                 kPictureAuthorDefaultsKey));
    // PDFData() is given no path, so the title has to come from the view's suggested name. The
    // name data.pdf, chosen afterwards, must not show up in it.
    const QString data_path = folder.filePath(QStringLiteral("data.pdf"));
    QFile file(data_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(view.PDFData());
    // Closing flushes the bytes to disk before pdfinfo, a separate process, opens the file.
    file.close();
    info = pdfinfo(data_path);
    EXPECT_EQ(info["Title"], "x summary");
    EXPECT_EQ(info["Page size"], "100.6 x 50.2 pts");
    EXPECT_NE(pdfinfo(data_path, true)["_all"].find("Ada Example"), std::string::npos);
    (void)DSUserDefaults::standardUserDefaults().removeObjectForKey(kPictureAuthorDefaultsKey);
}

TEST_F(PictureExport, ClipboardStopsAtTheFirstRefusedType)
{
    QClipboard *clipboard = QApplication::clipboard();
    // The filter is set through the class and not on one view, so the test clears it before it
    // starts and again at the end.
    DSStatDocumentSubview::setClipboardFilter(nullptr);
    EXPECT_TRUE(view.copyToClipboard(clipboard));
    const QMimeData *all = clipboard->mimeData();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->hasFormat(QStringLiteral("application/pdf")));
    EXPECT_TRUE(all->hasFormat(QStringLiteral("image/tiff")));
    EXPECT_TRUE(all->hasFormat(QStringLiteral("image/png")));
    // The filter returns true for a type that may be copied. Here it refuses PDF alone, yet TIFF
    // and PNG must be missing too, because the copy ends at the refusal instead of going on to the
    // next type.
    DSStatDocumentSubview::setClipboardFilter([](const QString &mime) { return mime != "application/pdf"; });
    EXPECT_FALSE(view.copyToClipboard(clipboard));
    // Fetched again because the clipboard owns the data and the earlier pointer need not outlive
    // the second copy. It may also be null, hence the guards below.
    const QMimeData *none = clipboard->mimeData();
    EXPECT_FALSE(none && none->hasFormat(QStringLiteral("image/tiff")));
    EXPECT_FALSE(none && none->hasFormat(QStringLiteral("image/png")));
    DSStatDocumentSubview::setClipboardFilter(nullptr);
}

TEST_F(PictureExport, AViewWithoutPaintersDrawsItsBackground)
{
    DSStatDocumentSubview plain;
    plain.setOwner(&controller);
    plain.setPictureSize(QSizeF(20, 10));
    EXPECT_TRUE(plain.painters().empty());
    const QImage image = plain.bitmap(false);
    EXPECT_EQ(image.size(), QSize(40, 20));
    // Pixel (20, 10) is the middle of the 40 x 20 bitmap, so the background has to fill the area
    // and not just its edge.
    EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::white));
    EXPECT_EQ(view.painters().size(), 5u);
    EXPECT_EQ(view.suggestedFileName(), QStringLiteral("x summary"));
}

TEST_F(PictureExport, ThumbnailsAre128By34PixelsOnAWhiteBand)
{
    auto *letters = world.text(table, {"a", "a", "a", "a", "a"}, "letters");
    auto *grouped = world.numeric(table, {1, 1, 2, 2, 2}, "grouped");
    grouped->setTreat_as_categories(true);
    const std::vector<std::shared_ptr<DSColumnImageGenerator>> generators = ds_make_column_image_generators();
    ASSERT_EQ(generators.size(), 5u);
    // The first generator that takes the column draws it.
    struct Case {
        DSColumn *column;
        size_t generator;
    } cases[] = {{x, 1}, {letters, 4}, {grouped, 0}};
    for (const Case &c : cases) {
        // The number of generators stands for "none found yet", and the loop ends as soon as first
        // holds a real index. For x that is 1, so generator 0 must have declined it.
        size_t first = generators.size();
        for (size_t i = 0; i < generators.size() && first == generators.size(); ++i)
            if (generators[i]->willGenerateImageForColumn(c.column))
                first = i;
        EXPECT_EQ(first, c.generator) << c.column->name();
        auto *generator = dynamic_cast<DSPictureImageGenerator *>(generators[first].get());
        std::shared_ptr<DSCachedImage> image = generator->imageForColumn(c.column, controller.style(), {});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->image().size(), QSize(128, 34));
        // The size in points is half the pixel size: 128 x 34 pixels at two per point are 64 x 17.
        EXPECT_EQ(image->size(), QSizeF(64, 17));
        // Transparent above and below the band (rows 0 and 33), white in it.
        EXPECT_EQ(image->image().pixelColor(1, 0).alpha(), 0);
        EXPECT_EQ(image->image().pixelColor(1, 33).alpha(), 0);
        EXPECT_EQ(image->image().pixelColor(0, 16).alpha(), 255);
    }
}

TEST_F(PictureExport, DocumentThumbnailsStayUntilTheirLabelsChange)
{
    // "elm" occurs in this column and not in the other, so purging by that label must separate the
    // two.
    auto *kind = world.text(table, {"oak", "elm", "oak", "ash", "elm"}, "kind");
    kind->setTreat_as_categories(true);
    auto *other = world.text(table, {"p", "q", "p", "q", "p"}, "other");
    other->setTreat_as_categories(true);
    int called = 0;
    for (DSColumn *column : {static_cast<DSColumn *>(kind), static_cast<DSColumn *>(other)})
        world.document->refreshImageForColumn(column, controller.style(), nullptr, 0, nullptr, 0, [&] { ++called; });
    DSColumnCaches *kinds = DSColumnStatistics::caches(kind);
    DSColumnCaches *others = DSColumnStatistics::caches(other);
    ASSERT_TRUE(kinds->temp_image);
    ASSERT_TRUE(kinds->temp_summary) << "the category thumbnail caches the summary";
    // Holding a reference keeps the first picture alive, so a later equal pointer proves it is the
    // same picture and not a new one at a reused address.
    const std::shared_ptr<DSCachedImage> first = kinds->temp_image;
    world.document->refreshImageForColumn(kind, controller.style(), nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(kinds->temp_image, first) << "an existing picture is not redrawn";

    // The purge empties temp_image but leaves the old picture in last_image, and
    // ds_column_thumbnail() still returns that one.
    world.document->session().purgeImagesForColumnsDisplayingLabel("elm");
    EXPECT_FALSE(kinds->temp_image);
    EXPECT_EQ(kinds->last_image, first) << "the view shows the last picture while a new one is made";
    EXPECT_TRUE(others->temp_image) << "a column without the label keeps its picture";
    EXPECT_EQ(ds_column_thumbnail(kind), first);
}
