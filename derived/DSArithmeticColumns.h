// The arithmetic computed columns: division, difference, sum, product,
// scaling, power, logarithm, rounding, standardization and leading digit.
// Each computes its range element-wise from its inputs into the column's
// value buffer; names follow the inputs' current names.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "DSComputedColumn.h"

// dividend (input 0) / divisor (input 1); a divisor of 0 (either sign)
// makes the record missing.
class DSComputeDivisionColumn : public DSComputedColumn {
public:
    std::string suggestedName() const override;
    bool needsDeletion() const override;
    DSColumn *dividend() const { return inputColumnAtIndex(0); }
    void setDividend(DSColumn *column) { replaceInputColumnAtIndex(0, column); }
    DSColumn *divisor() const { return inputColumnAtIndex(1); }
    void setDivisor(DSColumn *column) { replaceInputColumnAtIndex(1, column); }
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getMissingMask;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// minuend (input 0) - subtrahend (input 1).
class DSComputeDifferenceColumn : public DSComputedColumn {
public:
    std::string suggestedName() const override;
    DSColumn *minuend() const { return inputColumnAtIndex(0); }
    void setMinuend(DSColumn *column) { replaceInputColumnAtIndex(0, column); }
    DSColumn *subtrahend() const { return inputColumnAtIndex(1); }
    void setSubtrahend(DSColumn *column) { replaceInputColumnAtIndex(1, column); }
    bool needsDeletion() const override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// The sum of every numeric and indicator input (an indicator adds 1 or 0).
class DSComputeSumColumn : public DSComputedColumn {
public:
    std::string suggestedName() const override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// The product of every numeric and indicator input, taken in input order.
class DSComputeProductColumn : public DSComputedColumn {
public:
    std::string suggestedName() const override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// input × scalar, or input / scalar when invert is set.
class DSComputeScaledColumn : public DSComputedColumn {
public:
    double scalar() const { return doubleForKey("scalar"); }
    void setScalar(double s) { setDoubleForKey("scalar", s); }
    bool invert() const { return boolForKey("invert"); }
    void setInvert(bool f) { setBoolForKey("invert", f); }
    std::string suggestedName() const override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getMissingMask;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// input raised to a fixed exponent; a negative value to a fractional
// exponent is missing.
class DSComputePowerColumn : public DSComputedColumn {
public:
    double exponent() const { return doubleForKey("exponent"); }
    void setExponent(double e) { setDoubleForKey("exponent", e); }
    std::string suggestedName() const override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getMissingMask;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// The logarithm in a base (0: natural), of 1 + input when increment is set;
// a non-positive argument is missing.
class DSComputeLogarithmColumn : public DSComputedColumn {
public:
    double base() const { return doubleForKey("base"); }
    void setBase(double b) { setDoubleForKey("base", b); }
    bool increment() const { return boolForKey("increment"); }
    void setIncrement(bool f) { setBoolForKey("increment", f); }
    std::string suggestedName() const override;
    int64_t getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getMissingMask;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// input rounded: method -2 toward zero, -1 floor, 1 ceiling, otherwise to
// the nearest integer (halves to even).
class DSComputeRoundedColumn : public DSComputedColumn {
public:
    int64_t method() const { return int64ForKey("method"); }
    void setMethod(int64_t m) { setInt64ForKey("method", m); }
    std::string suggestedName() const override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// (input - mean) / standard deviation, both of the input's present records
// with frequency weights, the deviation in its population form.
class DSComputeStandardizedColumn : public DSComputedColumn {
public:
    std::string suggestedName() const override;
    void purgeIndex() override;
    void awakeFromFetch() override;
    void awakeFromInsert() override;
    void setupInputStats();
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
    double inputMean() const { return _input_mean; }
    double inputStddev() const { return _input_stddev; }

private:
    double _input_mean = std::nan("");
    double _input_stddev = std::nan("");
};

// The first significant decimal digit of the input; NaN for 0.
class DSComputeLeadingDigitsColumn : public DSComputedColumn {
public:
    int64_t digit_count() const { return int64ForKey("digit_count"); }
    void setDigit_count(int64_t n) { setInt64ForKey("digit_count", n); }
    std::string suggestedName() const override;
    int64_t getValues(const double **values, int64_t offset, int64_t limit) override;
    using DSComputedColumn::getValues;
};

// The shortest decimal text of a number ("1.5", "-2").
std::string ds_number_text(double value);
// A number in the locale's decimal style, with its grouping.
std::string ds_decimal_style_text(double value);
