// The covariate picture of the Summary: the selected columns against the
// chosen covariates, or a picture of the selection as a whole, by the first
// of its painters that accepts them, under a title and a second title line.
// While the table's Build Model padlock is open it shows the equation of
// the model the Build Model button would make; a click on a covariate's
// name there makes it the only covariate.
#pragma once

#include <QSizeF>
#include <QTransform>

#include "DSStatDocumentSubview.h"
#include "DSStatPicturePainter.h"

class DSColumn;
class DSColumnSelection;
class DSCovariatePicturePainter;

// What the view tells its owner (the Summary's covariate pane).
class DSCovariatePictureViewOwner {
public:
    virtual ~DSCovariatePictureViewOwner() = default;
    // After a click changed the selection of categories or covariates.
    virtual void refreshAfterPictureClick(QObject *sender) = 0;
    // A double click on a category.
    virtual void showHideFormattingOptions(QObject *sender) = 0;
    // The covariate a click in the equation chose.
    virtual void scrollToCovariate(DSColumn *covariate) = 0;
};

class DSCovariatePictureView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSCovariatePictureView(QWidget *parent = nullptr);

    std::vector<PainterFactory> painterClasses() const override;
    std::unique_ptr<DSStatDocumentSubview> makeFreshView() const override;
    void transferAttributesFromView(const DSStatDocumentSubview &view) override;
    std::optional<QString> suggestedFileName() const override;
    void calculateMinimumFrame(DSStyle *style) override;
    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;

    void setPictureOwner(DSCovariatePictureViewOwner *owner) { picture_owner_ = owner; }
    // Hands sorted values to the Q-Q painter (weights may be null).
    void setQQPlotQuantiles(const double *values, const int64_t *weights, int64_t count);
    DSCovariatePicturePainter *painterForColumns(const DSColumnSelection &columns,
                                                 const DSColumnSelection &covariates) const;
    // The painter that draws the current selections; none without a table.
    DSCovariatePicturePainter *currentPainter() const;
    // The data behind the current picture.
    std::optional<DSPictureTable> infoForCurrentPicture() const;
    // The first and second title lines as drawn; empty when absent.
    QString temp_title, temp_secondary_title;

    static QRectF usableBounds(const QRectF &rect) { return QRectF(rect.x(), rect.y() + 10, rect.width(), rect.height() - 50); }
    static QRectF viewBounds(const QRectF &rect) { return QRectF(rect.x(), rect.y() - 10, rect.width(), rect.height() + 50); }

    QSizeF min_size{100, 30};
    QTransform temp_equation_transform{0, 0, 0, 0, 0, 0};

    // A click at a point in picture coordinates with its click count.
    void clickAtPoint(QPointF point, int clickCount);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void drawEquation(const std::vector<DSColumn *> &outcomes, const std::vector<DSColumn *> &covariates,
                      DSStyle *style, const QRectF &bounds, QPainter *context);
    DSCovariatePictureViewOwner *picture_owner_ = nullptr;
};
