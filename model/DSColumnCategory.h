// One category of a column with its count, proportions, label, hue and
// colours, and the per-category results that the summary and the models
// write. Categories are values made by the column kinds and summaries; they
// are never stored.
#pragma once

#include <cstdint>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "store/DSValue.h"

class DSColumn;
class DSCachedImage;

// A colour as generic RGB components from 0 to 1.
struct DSCategoryColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

class DSColumnCategory {
public:
    DSColumnCategory() = default;
    virtual ~DSColumnCategory();
    DSColumnCategory(const DSColumnCategory &) = default;
    DSColumnCategory &operator=(const DSColumnCategory &) = default;

    int64_t index = 0;
    int64_t nonempty_index = 0;
    int64_t count = 0;
    bool is_missing = false;
    double proportion = 0;
    double proportion_of_nonmissing = 0;
    double proportion_lower_ci = std::numeric_limits<double>::quiet_NaN();
    double proportion_upper_ci = std::numeric_limits<double>::quiet_NaN();
    double temp_p_value = std::numeric_limits<double>::quiet_NaN();
    double temp_coefficient = std::numeric_limits<double>::quiet_NaN();
    double temp_std_error = std::numeric_limits<double>::quiet_NaN();
    double temp_log_likelihood = std::numeric_limits<double>::quiet_NaN();
    // A picture of the category cached by the pictures.
    std::shared_ptr<DSCachedImage> temp_image;
    // The column the category belongs to; not owned.
    DSColumn *column = nullptr;
    // The label, usually from the column's category labels; none when unset.
    std::optional<std::string> label;

    // The kind's value; null when it has none.
    virtual DSValue value() const { return {}; }
    // What stands for an absent value.
    virtual DSValue defaultValue() const { return {}; }
    DSValue nonNullValue() const;
    // The text shown for the category.
    virtual std::optional<std::string> longValue() const { return std::string(); }
    // The plain value as text.
    virtual std::string stringValue() const { return std::string(); }
    // longValue through the column's text formatter.
    virtual std::string formattedValue() const;
    // Hue in [0, 1); NaN for none.
    virtual double hue() const;

    // Colours of the hue, made on first use and kept.
    const DSCategoryColor &color() const;
    const DSCategoryColor &lightColor() const;
    const DSCategoryColor &darkColor() const;
    void purgeImageAndColors();

    // A text through the column's text format (case, then limits); as it
    // is when the column has none.
    static std::string formatText(const DSColumn *column, const std::string &text);

    // The colour stored for a label in the column's table, or NaN.
    static double tableHueForLabel(const DSColumn *column, const std::string &label);

private:
    mutable std::optional<DSCategoryColor> color_, light_color_, dark_color_;
};

