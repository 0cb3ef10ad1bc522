#include "DSDefaultStyleSheet.h"

#include "DSStyle.h"

#include "DSNumberFormatterICU.h"
#include "DSSmallNumberFormatter.h"

#include <QGuiApplication>
#include <QFontDatabase>

#include <initializer_list>
#include <map>
#include <mutex>

namespace {

DSStyleFormatterSource formatter_source = nullptr;

using Keys = std::initializer_list<const char *>;

// Components run from 0 to 1, alpha last. The casts are there because fromRgbF takes floats in Qt
// 6, while the sheet writes its numbers as doubles.
QColor rgb(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

// A colour of the generic gray space (gamma 2.2) in the RGB space of the
// painters: the same gamma, so the white level carries over.
QColor gray(double w, double a)
{
    return QColor::fromRgbF(float(w), float(w), float(w), float(a));
}

} // namespace

// Matches the names exactly. A name without a branch of its own is no error: it gets upright
// DejaVu Sans of normal weight.
QFont DSTextStyle::font() const
{
    // The PostScript names of the sheet map to the installed faces.
    QFont f;
    if (font_name == QLatin1String("TimesNewRomanPS-ItalicMT")) {
        f = QFont(QStringLiteral("Liberation Serif"));
        f.setItalic(true);
    } else if (font_name == QLatin1String("LucidaGrande-Bold")) {
        f = QFont(QStringLiteral("DejaVu Sans"));
        f.setBold(true);
    } else if (font_name == QLatin1String("Menlo-Bold")) {
        f = QFont(QStringLiteral("DejaVu Sans Mono"));
        f.setBold(true);
    } else if (font_name == QLatin1String("Chalkduster")) {
        f = QFont(QStringLiteral("Comic Neue"));
        f.setStyleHint(QFont::Cursive);
        // setFamilies replaces the family given to the constructor, so Comic Neue has to be
        // repeated at the head; the other two are tried in order when it is not installed.
        f.setFamilies({QStringLiteral("Comic Neue"), QStringLiteral("URW Chancery L"), QStringLiteral("DejaVu Sans")});
    } else {
        f = QFont(QStringLiteral("DejaVu Sans"));
    }
    // Qt refuses a point size of zero or less, so such a size becomes 12.
    f.setPointSizeF(size > 0 ? size : 12);
    return f;
}

void ds_set_style_formatter_source(DSStyleFormatterSource source)
{
    formatter_source = source;
}

const DSNumberFormatterICU *ds_style_formatter(const std::string &name)
{
    if (formatter_source) {
        if (const DSNumberFormatterICU *formatter = formatter_source(name))
            return formatter;
    }
    // Shared stand-ins: one object per name for the life of the program.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<DSNumberFormatterICU>> standins;
    // Held over both the look-up and the making, so two threads asking for a new name at once get
    // the same object. The source above is called without this lock.
    std::lock_guard<std::mutex> lock(mutex);
    // The first request for a name inserts an empty pointer, which the block below fills through
    // this reference. Later insertions do not move the formatter itself, so pointers already
    // handed out stay valid.
    std::unique_ptr<DSNumberFormatterICU> &formatter = standins[name];
    if (!formatter) {
        // p-values, r² and correlations below the last digit read as a bound
        // ("<0.001"), as the application's own formatters of these kinds do,
        // never as 0.
        const bool bounded =
            name == "p_values_formatter" || name == "r_squared_formatter" || name == "correlations_formatter";
        // Keeps the derived type at hand after ownership has moved to the base pointer, so the
        // digit limit below is set through DSSmallNumberFormatter. It stays null for the plain
        // kind.
        DSSmallNumberFormatter *small = nullptr;
        if (bounded) {
            auto made = std::make_unique<DSSmallNumberFormatter>();
            small = made.get();
            // With the three digits set below, a p-value of 0.0004 would round to 0; with this on
            // it reads as "<0.001".
            small->setShowsUnrepresentableNumber(true);
            formatter = std::move(made);
        } else {
            formatter = std::make_unique<DSNumberFormatterICU>();
        }
        formatter->setNumberStyle(name == "percentages_formatter" ? 3 : 1);
        formatter->setUsesGroupingSeparator(name == "decimal_formatter");
        // Three digits would turn a residual of 0.000123 into 0; six keep it whole.
        const int digits = name == "small_decimal_formatter" ? 6 : 3;
        if (small)
            small->setMaximumFractionDigits(digits);
        else
            formatter->setMaximumFractionDigits(digits);
    }
    return formatter.get();
}

// pointSizeF answers -1 for a font whose size was set in pixels; 13 then stands in, the base of
// the ratios used by the two smaller sizes.
double ds_system_font_size()
{
    const double size = QGuiApplication::font().pointSizeF();
    return size > 0 ? size : 13;
}

// Scaled rather than fixed, so the step follows the application font: 13 gives 11, and 10 gives
// about 8.46.
double ds_small_system_font_size()
{
    // The small and mini control sizes step down from the regular size as
    // the platform's controls do (13, 11 and 9 points there).
    return ds_system_font_size() * 11.0 / 13.0;
}

// The same scaling one step further down: 13 gives 9, and 10 gives about 6.92.
double ds_mini_system_font_size()
{
    return ds_system_font_size() * 9.0 / 13.0;
}

std::shared_ptr<DSStyle> ds_make_default_style_sheet()
{
    auto style = std::make_shared<DSStyle>();
    const QColor black = Qt::black;
    const QString italic = QStringLiteral("TimesNewRomanPS-ItalicMT");
    // DSTextStyle::font has no branch for this name; it ends in the final else, plain DejaVu Sans.
    // Adding a branch there would change each style below that uses it.
    const QString regular = QStringLiteral("LucidaGrande-Regular");
    const QString bold = QStringLiteral("LucidaGrande-Bold");
    const QString chalk = QStringLiteral("Chalkduster");

    auto text = [&](Keys keys, const QString &font, double size, const QColor &color) {
        for (const char *key : keys)
            style->setTextStyle(DSTextStyle{font, size, color}, key);
    };
    // The dash list is copied into the style of each key. Moving it instead would leave the second
    // and later keys of a group with an empty list.
    auto line = [&](Keys keys, const QColor &color, double width, std::vector<double> dash) {
        for (const char *key : keys)
            style->setLineStyle(DSLineStyle{color, width, dash}, key);
    };
    auto color = [&](Keys keys, const QColor &c) {
        for (const char *key : keys)
            style->setColor(c, key);
    };
    // The name is resolved once per group, so the keys of a group are given the same formatter
    // object.
    auto formatter = [&](Keys keys, const char *name) {
        const DSNumberFormatterICU *f = ds_style_formatter(name);
        for (const char *key : keys)
            style->setNumberFormatter(f, key);
    };
    auto number = [&](Keys keys, double value) {
        for (const char *key : keys)
            style->setDoubleValue(value, key);
    };

    // ---- Text styles
    text({"DSStylePartitionTitleTextStyle"}, italic, 12, black);
    text({"StatisticalTestLineLabelTextStyle", "SummaryTitleTextStyle", "TTestMeanTextStyle",
          "HypothesisTitleTextStyle", "HypothesisLegendLHSTextStyle", "HypothesisLegendRHSTextStyle",
          "ResidualPictureTitleTextStyle", "ROCCurveAUCTextStyle", "ProportionBarsLegendTextStyle",
          "PredictionValueCurveTitleTextStyle", "BarChartValueTextStyle", "BarChartLabelTextStyle",
          "TimeBarChartValueTextStyle", "CovariateCellTitleTextStyle", "PieChartLabelTextStyle",
          "SurvivorshipTitleTextStyle", "SurvivorshipLegendTextStyle"},
         italic, 14, black);
    text({"ProportionBarsLegendLightTextStyle", "PieChartLabelLightTextStyle"}, italic, 14, rgb(0.7, 0.7, 0.7, 1));
    text({"ValueCountTextStyle", "ModelErrorTextStyle"}, regular, 18, black);
    text({"PieChartTitleTextStyle", "BottomLineFontTextStyle"}, regular, 16, black);
    text({"PredictionOutputTitleTextStyle"}, regular, 14, black);
    text({"HistogramCountTextStyle", "HistogramValueTextStyle", "TimelineCountTextStyle", "TimelineValueTextStyle",
          "TimelineAverageTextStyle", "TTestCITextStyle", "ScatterplotYLabelTextStyle"},
         regular, 10, black);
    // This group and the next follow the application font, unlike the fixed sizes above: at 13
    // points they come out as 13 and 11.
    text({"CovariateTitleTextStyle", "HypothesisAxisLabelTextStyle", "ResidualAxisTextStyle",
          "PredictionEquationTextStyle"},
         regular, ds_system_font_size(), black);
    text({"ResidualTickLabelTextStyle", "ROCCurveNumberTextStyle", "PredictionInputValueTextStyle",
          "SurvivorshipLevelTextStyle", "SurvivorshipTimeTextStyle", "CovariateAxisLabelTextStyle",
          "ScatterplotAxisLabelTextStyle"},
         regular, ds_small_system_font_size(), black);
    // Mini size, 9 points at a base of 13, in an opaque mid grey; the percentages on the next line
    // share the size but are black.
    text({"BoxPlotLabelTextStyle"}, regular, ds_mini_system_font_size(), rgb(0.6, 0.6, 0.6, 1));
    text({"ProportionBarsPercentageTextStyle"}, regular, ds_mini_system_font_size(), black);
    text({"ModelEquationTextStyle"}, chalk, 18, black);
    text({"ModelEquationWarningTextStyle"}, chalk, 18, rgb(1, 0.2, 0.2, 1));
    text({"PredictionOutputValueTextStyle"}, bold, 36, black);
    text({"PredictionOutputIntervalTextStyle"}, bold, 30, black);
    text({"PredictionOutputFormulaTextStyle"}, bold, 24, black);

    // ---- Line styles
    line({"HistogramAxisLine", "HistogramLeadLine", "TTestAxisLine", "PointsAxisLine", "BarCharAxisLine",
          "ScatterplotAxisLine", "PieChartStroke", "ProportionBarsLegendStrokeColor", "ProportionBarsStrokeWidth",
          "TimelineAxisLine", "TimelineLeadLine"},
         black, 0.5, {});
    line({"HypothesisAxisLine", "SurvivorshipAxisLine", "SurvivorshipStrokeLine", "PredictionValueCurveAxisLine"},
         black, 1, {});
    line({"PredictionValueCurveLine"}, black, 1.5, {});
    line({"DSStylePartitionLineStyle", "TTestCILine", "ResponseProportionsSliceLine"}, black, 1, {4, 2});
    line({"HypothesisZeroLine"}, black, 1, {1, 1});
    line({"SurvivorshipExtendLine", "TimelineRateLine"}, black, 1, {2, 2});
    line({"ROCCurveNoDiscriminationLine"}, black, 1, {6, 4});
    line({"StatisticalTestObservedValueLine"}, black, 2, {6, 2});
    line({"HypothesisCoefficientLine"}, black, 1.5, {4, 4});
    line({"HypothesisLegendCoefficientLine"}, black, 1.5, {4, 3});
    // Black at 0.4 alpha rather than a solid grey, so whatever is painted beneath shows through.
    line({"QQPlotLine", "ScatterplotBestFitLine", "SurvivorshipConstantHazardLine"}, rgb(0, 0, 0, 0.4), 1, {4, 4});
    line({"StatisticalTestCriticalValueLine"}, rgb(0, 0, 0, 0.4), 2, {2, 2});
    line({"ROCCurveGridOutline", "ROCCurveLegendLine"}, rgb(0, 0, 0, 0.4), 1, {});
    // Stored as a line style in spite of its name, so it has to be looked up as a line and not as
    // a colour.
    line({"ResidualAxisColor"}, rgb(0, 0, 0, 0.2), 1, {});
    line({"ROCCurveGridLine"}, rgb(0, 0, 0, 0.1), 1, {});
    // From here the greys are opaque and cover what lies beneath, unlike the translucent blacks
    // above.
    line({"HypothesisStandardErrorLine"}, rgb(0.4, 0.4, 0.4, 1), 1, {2, 2});
    line({"SurvivorshipGridLine"}, rgb(0.8, 0.8, 0.8, 1), 1, {});
    line({"PredictionBarChartAxisLine"}, rgb(0.5, 0.5, 0.5, 1), 0.5, {});
    line({"PredictionEquationOutline"}, rgb(0.7, 0.7, 0.7, 1), 1, {});

    // ---- Colours
    color({"ColumnSummandHighlightColor"}, rgb(0.905452, 0.721741, 1, 1));
    color({"ColumnRecodeHighlightColor"}, rgb(0.985507, 1, 0.638342, 1));
    color({"ColumnMinuendHighlightColor", "ColumnDividendHighlightColor"}, rgb(0.561493, 1, 0.712390, 1));
    color({"ColumnDivisorHighlightColor"}, rgb(0.561493, 0.942446, 1, 1));
    color({"ColumnSubtrahendHighlightColor"}, rgb(1, 0.561493, 0.561493, 1));
    color({"ColumnJoinConditionHighlightColor"}, rgb(0.687776, 0.888175, 0.928431, 1));
    // The same grey as the next line at a fifth of its opacity; change the two together to keep
    // them matched.
    color({"BarChartMissingColor", "PredictionValueCurveIntervalColor"}, rgb(0.6, 0.6, 0.6, 0.2));
    color({"BarChartUncertainColor", "BarChartMissingFontColor"}, rgb(0.6, 0.6, 0.6, 1));
    // White level 0 is black, so this equals the QQPlotFillColor two lines below, though written
    // through the other helper.
    color({"ScatterplotFillColor"}, gray(0, 0.4));
    color({"ResidualFillColor"}, gray(0, 0.2));
    color({"QQPlotFillColor"}, rgb(0, 0, 0, 0.4));
    color({"PointsColor", "PartitionHistogramFillColor"}, rgb(0.4, 0.4, 0.4, 0.4));
    color({"BoxPlotLeftColor"}, rgb(1, 0.962168, 0.598039, 1));
    color({"BoxPlotRightColor"}, rgb(0.706805, 0.598039, 1, 1));
    color({"TTestCIColor"}, rgb(0.202770, 0.369331, 0.600092, 1));
    color({"TTestCIOuterColor"}, rgb(0.5662, 0.7064, 0.85686, 1));
    color({"HypothesisFillColor"}, rgb(0.75, 0.9, 1, 1));
    color({"HypothesisOuterFillColor"}, rgb(0.4, 0.7, 0.9, 1));
    color({"HypothesisNonSelectedCategoryColor"}, rgb(0.9, 0.9, 0.9, 1));
    color({"HistogramFillColor", "BarChartFillColor"}, rgb(0.452941, 0.0897, 0.106727, 1));
    // The key string itself ends in "Key" here and on the next line; a look-up without that ending
    // would ask for another entry.
    color({"TimelineFillColorKey"}, rgb(0.743122, 0.39104, 0.141669, 1));
    color({"TimelineUncertainColorKey"}, rgb(1, 0.808355, 0.618183, 1));
    color({"SurvivorshipFillColor"}, rgb(0.557532, 0.551029, 0.660555, 1));
    // SurvivorshipFillColor again at 0.3 alpha; the three colour components must be kept in step
    // by hand.
    color({"SurvivorshipUncertainFillColor"}, rgb(0.557532, 0.551029, 0.660555, 0.3));
    color({"ROCCurveFillColor"}, rgb(0.813726, 1, 0.784099, 1));
    color({"ResponseProportionsKnobColor"}, black);

    // ---- Number formatters
    formatter({"PivotTableCountFormatter", "ValueCountFormatter", "HistogramCountFormatter",
               "BarChartValueCountFormatter", "TimeBarChartCountFormatter", "TimelineCountFormatter"},
              "decimal_formatter");
    // This exact name selects the six-digit limit in ds_style_formatter.
    formatter({"ResidualYValueFormatter", "ResidualXValueFormatter"}, "small_decimal_formatter");
    formatter({"PivotTableProportionFormatter", "SummaryProportionFormatter", "PieChartProportionFormatter",
               "BarChartValueProportionFormatter", "ProportionBarsPercentageFormatter", "ResidualPercentageFormatter",
               "PredictionChanceFormatter"},
              "percentages_formatter");
    formatter({"PivotTableMeanFormatter", "SummaryMeanFormatter", "TTestCIFormatter", "TTestMeanFormatter",
               "TTestPlusMinusFormatter", "TimeBarChartRateFormatter", "TimelineRateFormatter"},
              "mean_values_formatter");
    formatter({"PivotTableVarianceFormatter", "SummaryStandardDeviationFormatter"}, "standard_deviations_formatter");
    formatter({"SummaryStandardErrorFormatter", "ModelStandardErrorFormatter"}, "standard_errors_formatter");
    formatter({"CovariateCovarianceFormatter"}, "covariances_formatter");
    formatter({"CovariateCorrelationFormatter"}, "correlations_formatter");
    formatter({"CovariateRSquaredFormatter", "ModelRSquaredFormatter"}, "r_squared_formatter");
    formatter({"CovariatePValueFormatter", "BottomLinePValueFormatter", "ModelPValueFormatter"}, "p_values_formatter");
    formatter({"BottomLineTestStatisticFormatter", "ModelFStatisticFormatter", "ModelZScoreFormatter"},
              "test_statistics_formatter");
    formatter({"BottomLineCriticalValueFormatter"}, "critical_values_formatter");
    formatter({"ModelLogLikelihoodFormatter"}, "log_likelihoods_formatter");
    formatter({"ModelCoefficientFormatter"}, "coefficients_formatter");
    formatter({"ModelOddsRatioFormatter"}, "odds_ratios_formatter");
    formatter({"PredictionFittedFormatter", "PredictionDefaultFormatter"}, "predicted_values_formatter");

    // ---- Numbers, integers and strings
    number({"ScatterplotDefaultRadius", "PointsDefaultRadius"}, 4);
    number({"ResidualCircleRadius", "PredictionValueCurveCircleRadius"}, 5);
    number({"ScatterplotYLabelMinimumGap"}, 30);
    number({"BoxPlotWhiskerHeight"}, 10);
    number({"BoxPlotBoxHeight"}, 16);
    number({"HypothesisAxisMajorTickHeight", "ResidualAxisMajorTickHeight"}, 6);
    // Minor ticks are half the height of the major ones, 3 against 6; the knob radius merely
    // shares the number.
    number({"HypothesisAxisMinorTickHeight", "ResidualAxisMinorTickHeight", "ResponseProportionsKnobRadius"}, 3);
    style->setIntegerValue(2, "SurvivorshipGridLineCount");
    style->setIntegerValue(2, "SurvivorshipGridLabelCount");
    style->setStringValue("MMMd", "TimelinePreferredDateTemplateString");
    return style;
}
