// The small pictures of columns in the column lists: a proportion bar of
// categories, histogram bars, a count timeline, a filled survival curve or
// the number of distinct texts. Each generator draws into its own bitmap of
// 128 x 34 pixels, shown at 64 x 17 points; the result is a copy.
#pragma once

#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

#include "DSColumnImageGenerator.h"
#include "DSStatPicturePainter.h"

class DSCachedImage;
class DSColumnCategory;
class DSColumnSummary;

class DSPictureImageGenerator : public DSColumnImageGenerator {
public:
    static constexpr int kWidth = 128, kHeight = 34;

    DSPictureImageGenerator();
    bool generateImageForColumn(DSColumn *column, DSStyle *style, const uint8_t *include, uint64_t include_length,
                                const uint8_t *zoom, uint64_t zoom_length) override;
    // The thumbnail, or none when the generator draws nothing for the column.
    virtual std::shared_ptr<DSCachedImage> imageForColumn(DSColumn *column, DSStyle *style,
                                                          const DSPictureMasks &masks);

protected:
    // Clears the bitmap to transparent with the white band (0, 1, 128, 32)
    // and hands out a painter in pixels with y upward.
    void beginImage(QPainter &painter);
    std::shared_ptr<DSCachedImage> finishImage();
    // The plot rectangle inside the band.
    static QRectF plotRect() { return QRectF(2, 2.5, 124, 29); }
    virtual void drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks, QPainter &painter) = 0;

    QImage preview_image;
};

class DSCategoryColumnImageGenerator : public DSPictureImageGenerator {
public:
    bool willGenerateImageForColumn(DSColumn *column) override;
    // The proportion bar of a summary, with a focus category drawn dark.
    std::shared_ptr<DSCachedImage> imageForSummary(const DSColumnSummary &summary, const DSColumnCategory *focus,
                                                   DSStyle *style);
    // The bar of the column's summary with no focus.
    std::shared_ptr<DSCachedImage> imageForColumn(DSColumn *column, DSStyle *style,
                                                  const DSPictureMasks &masks) override;

protected:
    void drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks, QPainter &painter) override;
};

class DSNumericColumnImageGenerator : public DSPictureImageGenerator {
public:
    bool willGenerateImageForColumn(DSColumn *column) override;

protected:
    void drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks, QPainter &painter) override;
};

class DSTimeColumnImageGenerator : public DSPictureImageGenerator {
public:
    bool willGenerateImageForColumn(DSColumn *column) override;

protected:
    void drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks, QPainter &painter) override;
};

class DSSurvivalColumnImageGenerator : public DSPictureImageGenerator {
public:
    bool willGenerateImageForColumn(DSColumn *column) override;

protected:
    void drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks, QPainter &painter) override;
};

class DSTextColumnImageGenerator : public DSPictureImageGenerator {
public:
    bool willGenerateImageForColumn(DSColumn *column) override;

protected:
    void drawThumbnail(DSColumn *column, DSStyle *style, const DSPictureMasks &masks, QPainter &painter) override;
};

// The thumbnail of a category row of the statistics table: the summary's
// bar with the category drawn dark, kept on the category until it is
// reset; none for the missing category.
std::shared_ptr<DSCachedImage> ds_category_thumbnail(const DSColumnSummary &summary, DSColumnCategory &category,
                                                     DSStyle *style);

// The five generators in the order the document asks them.
std::vector<std::shared_ptr<DSColumnImageGenerator>> ds_make_column_image_generators();
// The column's thumbnail (temp_image), or the last one while a new one is
// made; none when it has neither.
std::shared_ptr<DSCachedImage> ds_column_thumbnail(DSColumn *column);
bool ds_column_has_thumbnail(DSColumn *column);
void ds_clear_column_thumbnail(DSColumn *column);
