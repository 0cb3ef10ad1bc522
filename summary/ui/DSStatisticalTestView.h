// The picture of the bottom-line popover: the density of the shown test's
// statistic under the null hypothesis, the part beyond the observed value
// shaded, with lines and labels at the observed statistic and the critical
// value of the table's level. It exports and copies like every picture.
#pragma once

#include <cmath>
#include <memory>

#include "DSStatDocumentSubview.h"

class DSStatisticalTest;
class QPainterPath;

class DSStatisticalTestView : public DSStatDocumentSubview {
    Q_OBJECT
public:
    explicit DSStatisticalTestView(QWidget *parent = nullptr);

    std::shared_ptr<const DSStatisticalTest> test() const { return test_; }
    void setTest(std::shared_ptr<const DSStatisticalTest> test) { test_ = std::move(test); }
    double critical_value() const { return critical_value_; }
    void setCritical_value(double v) { critical_value_ = v; }
    double critical_value_lo() const { return critical_value_lo_; }
    void setCritical_value_lo(double v) { critical_value_lo_ = v; }
    double critical_value_hi() const { return critical_value_hi_; }
    void setCritical_value_hi(double v) { critical_value_hi_ = v; }
    double pdf_at_maximum() const { return pdf_at_maximum_; }
    void setPdf_at_maximum(double v) { pdf_at_maximum_ = v; }

    void transferAttributesFromView(const DSStatDocumentSubview &view) override;
    std::unique_ptr<DSStatDocumentSubview> makeFreshView() const override;
    std::optional<QString> suggestedFileName() const override;
    void drawRect(const QRectF &rect, DSStyle *style, bool screen, QPainter *context) override;

    // The closed path under the density from a to b: 400 samples over 401
    // steps, NaN densities skipped.
    static QPainterPath testDistributionPath(const DSStatisticalTest &test, int64_t multipleTestCount, double a,
                                             double b);
    // The horizontal range the picture draws (what drawRect computes).
    struct Range {
        double min = 0, max = 1, top = 1;
    };
    Range range() const;

    // The labels drawn last, for tests: the statistic's and the critical
    // value's text and where each starts.
    QString last_statistic_label, last_critical_label;

private:
    std::shared_ptr<const DSStatisticalTest> test_;
    double critical_value_ = NAN, critical_value_lo_ = NAN, critical_value_hi_ = NAN;
    double pdf_at_maximum_ = NAN;
};
