// New columns of the table from an outcome's last fit: its residuals and
// its predicted values, one per record, missing outside the fit's mask.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "DSColumnCategory.h"
#include "DSNumberFormatter.h"
#include "DSNumericDataColumn.h"
#include "DSOutcomeVariable.h"
#include "DSRegression.h"
#include "DSRegressionError.h"
#include "DSRegressionModel.h"
#include "DSTable.h"
#include "DSTimeDataColumn.h"
#include "ds_column_index.h"
#include "store/DSManagedObjectContext.h"

namespace {
// The columns made before one failed: deleted, so a failure adds none.
std::vector<DSColumn *> discard(std::vector<DSColumn *> &made)
{
    // A column that has no context is passed over. The empty list returned here is what callers
    // hand on as their failure result.
    for (DSColumn *c : made)
        if (DSManagedObjectContext *context = c->managedObjectContext())
            (void)context->deleteObject(c);
    return {};
}

// Number style 3 of the number formats: percent.
constexpr int64_t kPercentStyle = 3;

// A predicted value is shown as its outcome is: the outcome's number format
// onto the newest column.
void copy_number_format(DSColumn *outcome, std::vector<DSColumn *> &made)
{
    // Both ends must be number columns with a formatter; otherwise nothing is copied and the new
    // column keeps the format it was made with.
    auto *from = dynamic_cast<DSNumericColumn *>(outcome);
    auto *to = made.empty() ? nullptr : dynamic_cast<DSNumericDataColumn *>(made.back());
    DSManagedObject *source = from ? from->number_formatter() : nullptr;
    DSManagedObject *target = to ? to->number_formatter() : nullptr;
    // The attributes are copied into the target's own formatter, so a later change to one column's
    // format does not reach the other through a shared object.
    if (source && target)
        target->decodeAttributes(source->encodedManagedObject());
}

// A new column whose values were appended (ok) is saved; on failure it is
// deleted, so nothing half-made is left in the document.
template <class Column> Column *saved_or_deleted(Column *column, bool ok, int64_t count, DSError *error)
{
    // Only the failed append is reported here. A failed save is given the same error object to
    // fill, and it is not tried at all when the values were never appended.
    if (!ok)
        ds_set_error(error, DSRegressionError::OutOfMemory,
                     "Out of memory: a column of " + std::to_string(count) + " values could not be made.");
    if (!ok || !column->save(error)) {
        (void)column->managedObjectContext()->deleteObject(column);
        return nullptr;
    }
    return column;
}

// Falls back to the category's plain string when it has no long value; a null category gives an
// empty string, so a column name can still be built.
std::string long_value(const DSColumnCategory *category)
{
    return category ? category->longValue().value_or(category->stringValue()) : std::string();
}
} // namespace

// The column is inserted first and filled afterwards, so every way out passes through
// saved_or_deleted, which either saves it or removes it again. An allocation failure is caught
// here and turned into ok = false, since an exception would skip that removal.
DSNumericDataColumn *DSOutcomeVariable::insertNumericColumnFromBuffer(const double *values, int64_t count,
                                                                      const uint8_t *mask, int64_t length,
                                                                      DSError *error)
{
    auto *column = managedObjectContext()->insertNewObject<DSNumericDataColumn>("DSNumericDataColumn");
    column->setDefaultValues();
    column->makeDependencies();
    bool ok = true;
    try {
        std::vector<double> kept(size_t(std::max<int64_t>(count, 0)));
        // The column keeps one row per record, so records outside the mask become NaN instead of
        // being left out. A mask length of 0 makes every row missing.
        for (int64_t r = 0; r < count; r++)
            kept[size_t(r)] = length > 0 && ds_mask_bit(mask, length, r) ? values[r]
                                                                         : std::numeric_limits<double>::quiet_NaN();
        ok = column->appendValues(kept.data(), count);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    return saved_or_deleted(column, ok, count, error);
}

namespace {
// One time value per record, each the buffer's value in seconds cut to its
// unit (1 s of a day, or a day); missing outside the mask.
DSTimeDataColumn *insert_time_column(DSOutcomeVariable *outcome, bool timeOfDay, const double *values, int64_t count,
                                     const uint8_t *mask, int64_t length, DSError *error)
{
    DSManagedObjectContext *context = outcome->managedObjectContext();
    auto *column = context->insertNewObject<DSTimeDataColumn>("DSTimeDataColumn");
    column->setDefaultValues();
    // A time of day before its dependencies, so they are made for one.
    if (timeOfDay)
        column->setRelative_time_unit(1);
    column->makeDependencies();
    // Without a divisor from the fit, a time of day is taken to be in hours and a date in days.
    const double divisor = outcome->temp_time_divisor > 0 ? outcome->temp_time_divisor : (timeOfDay ? 3600.0 : 86400.0);
    const double unit = timeOfDay ? 1.0 : 86400.0;
    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    bool ok = true;
    try {
        std::vector<double> times(size_t(std::max<int64_t>(count, 0))), intervals(times.size());
        for (int64_t r = 0; r < count; r++) {
            // The value goes to seconds, is cut down to a whole unit and goes back to seconds. A
            // date of 2.75 days with divisor 86400 is cut to 2 and stored as 172800. The floor
            // also holds below zero: -0.25 days becomes -86400, the start of the day before.
            double t = length > 0 && ds_mask_bit(mask, length, r) ? std::floor(values[r] * divisor / unit) * unit : kNaN;
            // A prediction can fall outside the day, so 25 hours (90000 s) becomes 86399 and a
            // negative time becomes 0. The finite test comes first because clamping would turn an
            // infinite value into a real time instead of a missing one.
            if (timeOfDay && std::isfinite(t))
                t = std::clamp(t, 0.0, 86399.0);
            const bool known = std::isfinite(t);
            times[size_t(r)] = known ? t : kNaN;
            // The interval is the precision of the value, one second or one day; a missing time
            // gets 0.
            intervals[size_t(r)] = known ? unit : 0.0;
        }
        ok = column->appendTimeValues(times.data(), intervals.data(), count);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    return saved_or_deleted(column, ok, count, error);
}
} // namespace

DSTimeDataColumn *DSOutcomeVariable::insertTimeOfDayColumnFromBuffer(const double *values, int64_t count,
                                                                     const uint8_t *mask, int64_t length,
                                                                     DSError *error)
{
    return insert_time_column(this, true, values, count, mask, length, error);
}

DSTimeDataColumn *DSOutcomeVariable::insertDateColumnFromBuffer(const double *values, int64_t count,
                                                                const uint8_t *mask, int64_t length, DSError *error)
{
    return insert_time_column(this, false, values, count, mask, length, error);
}

std::vector<DSColumn *> DSOutcomeVariable::insertColumnsFromResidualsForMask(const uint8_t *rows, int64_t length,
                                                                           DSError *error)
{
    std::vector<DSColumn *> out;
    DSRegression *fit = temp_regression();
    // Having no fit, or one without residuals, is not a failure: the list is empty and error stays
    // untouched.
    if (!fit || fit->residuals_count <= 0)
        return out;
    const uint8_t *mask = nullptr;
    // The mask points into the outcome's own buffer, so no other mask call may come before the
    // last column is made.
    const int64_t mask_length = getModelMask(&mask, rows, length);
    const int64_t N = fit->residuals_count;
    const std::string model_name = modelName();
    bool failed = false;
    auto add = [&](int64_t block, const std::string &name) {
        // The residuals lie in blocks of N, one block per set. With N = 100, block 2 is values 200
        // to 299 and needs at least 300 values; a block the fit did not fill is skipped without
        // counting as a failure.
        if (int64_t(fit->residual_values.size()) < (block + 1) * N)
            return;
        if (failed)
            return;
        DSNumericDataColumn *c = insertNumericColumnFromBuffer(fit->residual_values.data() + block * N, N, mask,
                                                               mask_length, error);
        if (!c) {
            failed = true;
            return;
        }
        c->setName(name);
        out.push_back(c);
    };
    // Causes are tested first because their blocks also go by category, but the name must give the
    // cause column and not the outcome's own value.
    if (doCause()) {
        for (int64_t p = 0; p < category_count; p++)
            add(p, "residual " + this->name() + " [" + cause_column()->name() + " = " + long_value(categoryAtIndex(p)) +
                       "] (" + model_name + ")");
    } else if (hasMultipleCoefficientSets()) {
        for (int64_t p = 0; p < category_count; p++)
            add(p, "residual " + this->name() + " = " + long_value(categoryAtIndex(p)) + " (" + model_name + ")");
    } else if (is_binary_response()) {
        // A binary outcome has a single block, named after the category that is not the base.
        add(0, "residual " + this->name() + " = " + long_value(nonBaseCategory()) + " (" + model_name + ")");
    } else {
        add(0, "residual " + this->name() + " (" + model_name + ")");
    }
    return failed ? discard(out) : out;
}

std::vector<DSColumn *> DSOutcomeVariable::insertColumnsFromPredictedValuesForMask(const uint8_t *rows,
                                                                                   int64_t length, DSError *error)
{
    std::vector<DSColumn *> out;
    DSRegression *fit = temp_regression();
    if (!fit || fit->residuals_count <= 0)
        return out;
    const uint8_t *mask = nullptr;
    // This mask ignores whether the outcome itself is missing, so a record with all its inputs but
    // no observed outcome still gets a prediction.
    const int64_t mask_length = getPredictionMask(&mask, rows, length);
    const int64_t N = fit->residuals_count;
    const std::string model_name = modelName();
    bool failed = false;
    // Counts the blocks used so far and moves on only when a column was made, so it can differ
    // from the category's position. With two categories and the base at position 0, position 1
    // reads block 0.
    int64_t block = 0;
    auto add = [&](const std::string &name) {
        if (int64_t(fit->predicted_values.size()) < (block + 1) * N)
            return;
        if (failed)
            return;
        const double *values = fit->predicted_values.data() + block * N;
        // A time outcome predicts times of its kind; categories are chances.
        auto *time = treat_as_categories() ? nullptr : dynamic_cast<DSTimeColumn *>(column());
        DSColumn *c = !time ? static_cast<DSColumn *>(insertNumericColumnFromBuffer(values, N, mask, mask_length, error))
                      : time->isTimeOfDay() ? insertTimeOfDayColumnFromBuffer(values, N, mask, mask_length, error)
                                            : insertDateColumnFromBuffer(values, N, mask, mask_length, error);
        if (!c) {
            failed = true;
            return;
        }
        c->setName(name);
        out.push_back(c);
        block++;
    };
    if (treat_as_categories()) {
        for (int64_t p = 0; p < category_count; p++) {
            // With two categories the fit's one block is the chance of the other category, so the
            // base gets no column.
            if (category_count == 2 && isBaseCategoryEqualToCategoryIndex(p))
                continue;
            add("predicted chance " + this->name() + " = " + long_value(categoryAtIndex(p)) + " (" + model_name + ")");
            // A chance reads as a percentage with one decimal.
            if (!failed && !out.empty())
                if (auto *f = dynamic_cast<DSNumberFormatter *>(
                        dynamic_cast<DSNumericDataColumn *>(out.back())->number_formatter())) {
                    f->setNumber_style(kPercentStyle);
                    f->setMinimum_fractional_digits(1);
                    f->setMaximum_fractional_digits(1);
                    f->setApply_minimum_fractional_digits(true);
                }
        }
    } else if (doCause()) {
        for (int64_t p = 0; p < category_count; p++) {
            add("predicted " + this->name() + " [" + cause_column()->name() + " = " + long_value(categoryAtIndex(p)) +
                "] (" + model_name + ")");
            copy_number_format(column(), out);
        }
    } else {
        add("predicted " + this->name() + " (" + model_name + ")");
        copy_number_format(column(), out);
    }
    return failed ? discard(out) : out;
}
