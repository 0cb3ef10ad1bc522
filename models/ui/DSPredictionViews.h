// The rows of the Predict view: the fitted equation drawn down the page (one
// row per explanatory variable, the constant last), the view behind the
// rows that scrolls them and marks the active one, the view that holds the
// value controls in the same rows, the coefficient picture of each row, and
// the predicted survival curve of a Cox model.
//
// Rows are 40 points high and counted from the top: row k spans
// y = 40k .. 40(k + 1) from the view's top edge. Row k belongs to the k-th
// variable of ds_prediction_row_variables(model).
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cmath>
#include <optional>
#include <vector>

#include "DSStatDocumentSubview.h"

class DSColumnCategory;
class DSExplanatoryColumnVariable;
class DSExplanatoryInteractionVariable;
class DSExplanatoryVariable;
class DSOutcomeVariable;
class DSPredictViewController;
class DSPrediction;
class DSPredictionAssumption;
class DSRegressionEstimate;
class DSRegressionModel;
class QMenu;

constexpr double kDSPredictionRowHeight = 40;

// The variables that take a row: the included ones, in order, without
// those absorbed as fixed effects.
std::vector<DSExplanatoryVariable *> ds_prediction_row_variables(DSRegressionModel *model);

// One row of the equation as drawn.
struct DSPredictionEquationRow {
    QString joiner;      // the operator between terms; empty on the first row
    QString coefficient; // coefficient or odds ratio, or the empty-coefficient text
    QString op;          // the operator inside the term; empty without a value
    QString value;       // the assumed value; empty when there is none
    QString note;        // the higher-order terms; empty when none
    double number = std::nan(""); // the coefficient (or odds ratio) shown
    DSExplanatoryVariable *variable = nullptr; // null on the constant's row
};

namespace ds_prediction_equation {

// The coefficient set of the prediction's outcome; -1 when the chosen
// outcome category has none.
int64_t coefficientSet(DSPrediction *prediction);
std::optional<QString> valueStringForColumnVariable(DSExplanatoryColumnVariable *variable,
                                                    DSPredictionAssumption *assumption);
// None unless the interaction has exactly two inputs.
std::optional<QString> valueStringForInteractionVariable(DSExplanatoryInteractionVariable *variable,
                                                         DSPrediction *prediction);
DSRegressionEstimate *estimateForColumnVariable(DSExplanatoryColumnVariable *variable,
                                                DSPredictionAssumption *assumption);
DSRegressionEstimate *estimateForInteractionVariable(DSExplanatoryInteractionVariable *variable,
                                                     DSPrediction *prediction);
DSRegressionEstimate *estimateForVariable(DSExplanatoryVariable *variable, DSPrediction *prediction);
double coefficientForColumnVariable(DSExplanatoryColumnVariable *variable, DSPredictionAssumption *assumption,
                                    int64_t set);
double coefficientForInteractionVariable(DSExplanatoryInteractionVariable *variable, DSPrediction *prediction,
                                         int64_t set);
// The rows drawn for the prediction: one per row variable, then the
// constant's when the model has one.
std::vector<DSPredictionEquationRow> rows(DSPrediction *prediction, DSStyle *style);

} // namespace ds_prediction_equation

// The equation. A click or drag chooses the active variable by its row;
// the arrow keys move the choice and step the assumed value, the space bar
// sets a number to its mean.
class DSPredictionEquationView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSPredictionEquationView(QWidget *parent = nullptr);
    QColor backgroundColor() const override { return Qt::transparent; }
    DSPredictViewController *predict_controller() const;
    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;
    // The active variable from a point of the view (widget coordinates).
    void updateActiveAssumption(QPointF point);
    // Handles a key as the equation does; false for a key it leaves alone.
    bool handleKey(int key);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// The coefficient picture of each row: the distribution of the estimate the
// row's assumption selects, with its p-value shading.
class DSPredictionCoefficientHypothesisView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSPredictionCoefficientHypothesisView(QWidget *parent = nullptr);
    QColor backgroundColor() const override { return Qt::transparent; }
    QPointer<DSPredictionEquationView> equation_view;
    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;
    // Rows drawn with a distribution by the last drawing, in row order.
    const std::vector<bool> &temp_drawn_rows() const { return drawn_; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::vector<bool> drawn_;
};

// Holds the value controls in the rows; a click between them goes to the
// equation.
class DSPredictionValueControlsView : public QWidget {
    Q_OBJECT
public:
    explicit DSPredictionValueControlsView(QWidget *parent = nullptr) : QWidget(parent) {}
    QPointer<DSPredictionEquationView> equation_view;
    // Row of each control, in the order of the controller's controls.
    std::vector<std::pair<QWidget *, int>> placed;
    void layoutControls();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
};

// Lies behind the rows: as high as its rows need (at least its clip area),
// with a pale band under the active variable's row; lays its three
// columns (equation, controls, pictures) out side by side.
class DSScrollablePredictionView : public QWidget {
    Q_OBJECT
public:
    explicit DSScrollablePredictionView(QWidget *parent = nullptr);
    QColor highlightColor = QColor::fromRgbF(1, 1, 0.7, 1);
    double min_height() const { return min_height_; }
    void setMin_height(double height);
    DSPredictViewController *predict_controller = nullptr;
    QPointer<DSPredictionEquationView> equation_view;
    QPointer<DSPredictionValueControlsView> controls_view;
    QPointer<DSPredictionCoefficientHypothesisView> hypothesis_view;
    // The highlighted row, or -1.
    int highlightedRow() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double min_height_ = kDSPredictionRowHeight;
};

// The predicted survival curve of the prediction of a Cox model; empty for
// any other family. Its context menu copies or saves the picture.
class DSPredictionCoefficientDistributionView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSPredictionCoefficientDistributionView(QWidget *parent = nullptr);
    // Copy Picture and Save Picture..., enabled while there is a curve.
    QMenu *export_menu = nullptr;
    DSPrediction *prediction() const;
    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;
    std::optional<QString> suggestedFileName() const override;
    std::unique_ptr<DSStatDocumentSubview> makeFreshView() const override;

    // The curve of the prediction: (time, survival) points starting at
    // (t0, 1), with its time range; empty when there is nothing to draw.
    struct Curve {
        std::vector<QPointF> points;
        double t0 = 0, t1 = 0;
        QColor fill;
    };
    static std::optional<Curve> curveForPrediction(DSPrediction *prediction, DSStyle *style);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};

// One share of the value view's stripe of category bars; painted only when
// it has a hue, otherwise a gap of its width.
struct DSPredictionBar {
    double value = 0;
    std::optional<double> hue;
};

// The prediction in words: a title naming what is predicted under which
// condition, the predicted value (or its formula, or its interval), and for
// an outcome of categories a stripe of bars, one per category, whose click
// chooses the category predicted. The controller sets the three values on
// every refresh; the view formats and draws them.
class DSPredictionValueView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSPredictionValueView(QWidget *parent = nullptr);
    DSPrediction *prediction() const;

    double predicted_value = std::nan("");
    std::optional<std::pair<double, double>> prediction_interval;
    std::optional<QString> value_explanation;
    // Where the bars were last drawn (null when none) and the transform of
    // cumulative chance to x there.
    QRectF temp_stripe;
    QTransform temp_transform;
    // What the last drawing wrote: the title, the main text and the key of
    // its text style.
    QString temp_title, temp_text;
    std::string temp_text_style;

    static QString titleForPrediction(DSPrediction *prediction, const QString &conditions);
    static std::optional<QString> textForPredictionValue(double value, DSPrediction *prediction, DSStyle *style);
    // "first – last".
    static std::optional<QString> textForPredictionInterval(const std::pair<double, double> &range,
                                                            DSPrediction *prediction, DSStyle *style);
    // The predicted chance of the category and its range at the
    // prediction's confidence.
    static double doubleValueForPrediction(DSPrediction *prediction, const DSColumnCategory *category);
    static std::optional<std::pair<double, double>> rangeForPrediction(DSPrediction *prediction,
                                                                       const DSColumnCategory *category);
    // One bar per category, or three (gap, lower bound, gap) with ranges;
    // a category's bars add up to its chance.
    static std::vector<DSPredictionBar> valueBarsForPrediction(DSPrediction *prediction);
    static std::vector<DSPredictionBar> rangeBarsForPrediction(DSPrediction *prediction);
    // Paints the bars across the stripe, the focus-th painted one dark;
    // answers the transform of cumulative value to x.
    static QTransform drawBars(const std::vector<DSPredictionBar> &bars, int64_t focus, const QRectF &stripe,
                               QPainter *context);

    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;
    // A click at a point of the picture (points, y upward).
    void clickAtPoint(QPointF point);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
