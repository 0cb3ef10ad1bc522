/*
 * Builds one document in the model of a given older version and saves it as that version's store
 * inside a package. The model comes from the version's own builder, a context inserts objects into
 * it, and Builder's helpers fill and link them. Objects are made in dependency order: tables, then
 * columns, then the conditions, filters, pivots, partitions, regression model and links that point
 * at them. Branches on the version pick the entity and key names it uses. Nothing reaches the disk
 * until the last few lines.
 */
#include "migration_fixture_writer.h"

#include "DSDocumentStore.h"
#include "DSOlderDataModels.h"
#include "ds_compress.h"

#include "store/DSManagedObjectContext.h"
#include "store/DSManagedObjectModel.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

namespace {

using Object = DSManagedObject;

// Deflates a block of raw memory into a data value; length counts bytes, not elements. If
// compression fails, the value holds empty data and no error is raised.
DSValue packed(const void *bytes, size_t length)
{
    std::optional<DSData> stream = zlibDeflate(std::span(static_cast<const uint8_t *>(bytes), length));
    return DSValue::data(stream ? std::move(*stream) : DSData());
}

// The numbers of every numeric data column: 1.5, missing, -2.
DSValue numbers(int version)
{
    // Versions 1 and 2 store 4-byte floats and later ones 8-byte doubles, so three rows make 12 or
    // 24 bytes before packing. NaN stands for the missing number.
    if (version <= 2) {
        const float values[] = {1.5f, std::nanf(""), -2.0f};
        return packed(values, sizeof values);
    }
    const double values[] = {1.5, std::nan(""), -2.0};
    return packed(values, sizeof values);
}

// Thin helpers over the context that let one sequence of calls serve every version: null objects
// pass through harmlessly, and links that a version does not declare are skipped.
struct Builder {
    DSManagedObjectContext &context;
    int version;

    bool has(const char *entity) const { return context.model()->entityNamed(entity) != nullptr; }
    Object *make(const std::string &entity, std::initializer_list<std::pair<const char *, DSValue>> values = {})
    {
        Object *o = context.insertNewObject(entity);
        if (!o)
            return nullptr;
        // Keys are set as given, with no check that the entity declares them. Callers therefore
        // choose attribute names by version, unlike relationship names, which link looks up first.
        for (const auto &[key, value] : values)
            o->setValueForKey(key, value);
        return o;
    }
    void link(Object *o, const char *key, Object *target)
    {
        if (!o || !target)
            return;
        // The model decides how the target is stored: a to-many relationship gains one more
        // member, a to-one relationship is replaced. A name the entity lacks does nothing, so a
        // misspelled key leaves no trace except a missing link in the fixture.
        const DSRelationshipDescription *r = o->entity()->relationshipNamed(key);
        if (r && r->toMany)
            o->addObjectForKey(key, target);
        else if (r)
            o->setObjectForKey(key, target);
    }
    // Makes a column and ties it to its table. The index is the column's position, which callers
    // may number with gaps.
    Object *column(Object *table, const std::string &entity, const char *name, int64_t index)
    {
        Object *c = make(entity, {{"name", DSValue::string(name)}, {"index", DSValue::integer(index)}});
        link(c, "table", table);
        return c;
    }
};

DSValue integer(int64_t v) { return DSValue::integer(v); }
DSValue real(double v) { return DSValue::real(v); }
DSValue text(const char *v) { return DSValue::string(v); }
DSValue boolean(bool v) { return DSValue::boolean(v); }

// Puts one DSColumnInput between a column and each of its inputs, numbered from 0 in list order.
// The order matters for a division: {x, log} gives x index 0 and log index 1, matching the
// dividend and divisor of version 1.
void addInputs(Builder &b, Object *column, std::initializer_list<Object *> inputs)
{
    int64_t index = 0;
    for (Object *input : inputs) {
        Object *i = b.make("DSColumnInput", {{"index", integer(index++)}});
        b.link(i, "column", input);
        b.link(i, "owner", column);
    }
}

} // namespace

bool ds_write_migration_fixture(int version, const std::string &package, DSError *error)
{
    // A version without a builder ends here with an error, before any file or folder is touched.
    DSOlderModelBuilder builder = ds_older_data_model_builder(version);
    if (!builder) {
        ds_set_error(error, 1, "No model of version " + std::to_string(version) + ".");
        return false;
    }
    // The context gets only a raw pointer to the model, so the model is declared first and
    // destroyed after it.
    std::unique_ptr<DSManagedObjectModel> model = builder();
    DSManagedObjectContext context(model.get());
    context.setUndoManager(nullptr);
    Builder b{context, version};
    const int v = version;

    Object *root = b.make("DSDataRoot");
    // Version 1 numbers its tables with gaps where the aggregate and
    // transposed tables stand.
    Object *data = b.make("DSDataTable", {{"name", text("Data")}, {"index", integer(0)}, {"num_records", integer(3)}});
    // In version 1 the tables run Data 0, Groups 1, Lookup 2, Stacked 3, Transposed 4, with Groups
    // and Transposed made further down. Later versions run 0, 1, 2 without a gap.
    Object *lookup = b.make("DSDataTable", {{"name", text("Lookup")}, {"index", integer(v == 1 ? 2 : 1)},
                                            {"num_records", integer(3)}});
    Object *stacked = b.make(v == 1 ? "DSLongTable" : "DSStackedTable",
                             {{"name", text("Stacked")}, {"index", integer(v == 1 ? 3 : 2)}});
    for (Object *t : {data, lookup, stacked})
        b.link(t, "data_root", root);

    // Data: columns numbered with a gap before "name".
    Object *x = b.column(data, "DSNumericDataColumn", "x", 0);
    x->setValueForKey("values", numbers(v));
    // Up to version 3 the three resolutions are plain attributes of the column. From version 4 the
    // same numbers 4, 10 and 5 return as the quantile counts of partition objects below.
    if (v <= 3) {
        x->setValueForKey("covariate_resolution", integer(4));
        x->setValueForKey("filter_resolution", integer(10));
        x->setValueForKey("pivot_resolution", integer(5));
    }
    Object *name = b.column(data, "DSTextDataColumn", "name", 2);
    name->setValueForKey("treat_as_categories", boolean(true));
    // Six bytes, because the literal's closing null is counted: a, 0, b, 0, c, 0. Each text ends
    // in a null, and the offsets 0, 2 and 4 are where the three begin.
    name->setValueForKey("text_values", packed("a\0b\0c", 6));
    const int64_t offsets[] = {0, 2, 4};
    name->setValueForKey("text_offsets", packed(offsets, sizeof offsets));
    Object *flag = b.column(data, "DSIndicatorLocalColumn", "flag", 3);
    Object *log = b.column(data, "DSComputeLogarithmColumn", "log", 4);
    Object *sum = b.column(data, "DSComputeSumColumn", "sum", 5);
    Object *ratio = b.column(data, "DSComputeDivisionColumn", "ratio", 6);
    Object *concat = b.column(data, "DSTextConcatenationColumn", "concat", 7);
    // Null in version 1, which gets no time column. Code that sets values on it has to test the
    // pointer or be limited to later versions.
    Object *when = v >= 2 ? b.column(data, "DSTimeDataColumn", "when", 8) : nullptr;
    if (when) {
        when->setValueForKey("fixed_time_unit", integer(9));
        // One time for each of the three records. Each lies 86400 after the one before, and each
        // interval equals that step.
        const double times[] = {0, 86400, 172800}, intervals[] = {86400, 86400, 86400};
        when->setValueForKey("time_values", packed(times, sizeof times));
        when->setValueForKey("time_intervals", packed(intervals, sizeof intervals));
    }
    // Version 1 links a computed column straight to its inputs, with named ends for the division.
    // Later versions go through DSColumnInput objects, which carry the order.
    if (v == 1) {
        b.link(log, "input", x);
        b.link(sum, "inputs", x);
        b.link(sum, "inputs", log);
        b.link(ratio, "dividend", x);
        b.link(ratio, "divisor", log);
        b.link(concat, "inputs", name);
    } else {
        addInputs(b, log, {x});
        addInputs(b, sum, {x, log});
        addInputs(b, ratio, {x, log});
        addInputs(b, concat, {name});
    }
    b.link(data, "sort_by_column", x);
    b.link(data, "frequency_weights_column", log);

    // Lookup: a key and joined columns of every kind, joined across tables.
    Object *key = b.column(lookup, "DSNumericDataColumn", "key", 0);
    key->setValueForKey("values", numbers(v));
    std::vector<const char *> joined = {"DSNumericJoinedColumn", "DSTextJoinedColumn", "DSIndicatorJoinedColumn"};
    if (v >= 2)
        joined.push_back("DSTimeJoinedColumn");
    // The key holds position 0, so joined columns start at 1: three of them in version 1, four
    // from version 2. Each is named after its own entity, which makes it easy to find again.
    int64_t next = 1;
    Object *indicatorJoined = nullptr;
    for (const char *kind : joined) {
        Object *j = b.column(lookup, kind, kind, next++);
        // Remembered because versions 4 and up place a condition on this column further down.
        if (std::strcmp(kind, "DSIndicatorJoinedColumn") == 0)
            indicatorJoined = j;
        // Each joined column gets a condition of its own, pairing key in Lookup with x in Data.
        // Version 1 differs in the entity, in the name of the relationship that holds it, and in
        // having a case flag.
        Object *c = b.make(v == 1 ? "DSJoinCondition" : "DSJoinColumnCondition",
                           {{"index", integer(0)}, {"operator", integer(2)}});
        if (v == 1)
            c->setValueForKey("is_case_sensitive", boolean(false));
        b.link(c, "local_column", key);
        b.link(c, "foreign_column", x);
        b.link(j, v == 1 ? "conditions" : "join_conditions", c);
    }

    // Conditions of the indicator column, numbered as they were made.
    int64_t conditions = 0;
    // Takes the entity name for versions 1 to 4 and the one for version 5 on, and uses just one of
    // them. A call that leaves one name blank stands in a branch where the other is chosen. The
    // link to flag changes name at the same version. Numbers run 0, 1, 2 for the shared
    // conditions, then 3 and 4 in version 4, or 3 alone from version 5.
    auto condition = [&](const char *v1to4, const char *v5on, const char *key, DSValue rhs, Object *lhs) {
        Object *c = b.make(v <= 4 ? v1to4 : v5on, {{key, rhs}, {"index", integer(conditions++)}});
        b.link(c, "lhs_column", lhs);
        b.link(c, v <= 4 ? "column" : "owner_indicator", flag);
        return c;
    };
    condition("DSIndicatorColumnConditionValue", "DSColumnConditionValue", "rhs_value", real(1), x);
    condition("DSIndicatorColumnConditionString", "DSColumnConditionString", "rhs_string", text("a"), name);
    condition("DSIndicatorColumnConditionInterval", "DSColumnConditionInterval", "rhs_interval", real(86400), x);
    if (v == 4) {
        // A value condition on an indicator column (a bit from version 5
        // on), and one of a kind that version 5 drops.
        condition("DSIndicatorColumnConditionPredicate", "", "predicate_text", text("x > 0"), x);
        condition("DSIndicatorColumnConditionValue", "", "rhs_value", real(1), indicatorJoined);
    } else if (v >= 5) {
        condition("", "DSColumnConditionBit", "rhs_bit", boolean(false), indicatorJoined);
    }

    // The long or stacked table over Data and Lookup.
    if (v == 1) {
        b.link(stacked, "inputs", data);
        b.link(stacked, "inputs", lookup);
        b.column(stacked, "DSNumericLongColumn", "n", 0);
        b.column(stacked, "DSTextLongColumn", "t", 1);
        b.column(stacked, "DSIndicatorLongColumn", "i", 2);
    } else {
        // From version 2 each source hangs on a DSTableInput that records its place, Data 0 and
        // Lookup 1. Version 1 links the tables directly.
        int64_t position = 0;
        for (Object *source : {data, lookup}) {
            Object *input = b.make("DSTableInput", {{"index", integer(position++)}});
            b.link(input, "owner", stacked);
            b.link(input, "table", source);
        }
        // The source name and row columns come first here, so n, t and i move from positions 0, 1,
        // 2 in version 1 to 2, 3, 4.
        b.column(stacked, "DSTextSourceNameColumn", "source", 0);
        b.column(stacked, "DSNumericSourceIndexColumn", "row", 1);
        b.column(stacked, "DSNumericStackedColumn", "n", 2);
        b.column(stacked, "DSTextStackedColumn", "t", 3);
        b.column(stacked, "DSIndicatorStackedColumn", "i", 4);
        b.column(stacked, "DSTimeStackedColumn", "w", 5); // no fixed unit
    }

    // Version 1: an aggregate table of Data (two groups, one sum) and a
    // transposed table, both dropped by the next version.
    if (v == 1) {
        Object *transposed = b.make("DSTransposedTable", {{"name", text("Transposed")}, {"index", integer(4)}});
        b.link(transposed, "data_root", root);
        b.link(transposed, "input", data);
        // Belongs to the transposed table, so the group made over it below has an input that goes
        // away together with that table.
        Object *hidden = b.column(transposed, "DSNumericDataColumn", "hidden", 0);
        Object *groups = b.make("DSAggregateTable", {{"name", text("Groups")}, {"index", integer(1)}});
        b.link(groups, "data_root", root);
        b.link(groups, "input", data);
        // Two groups over Data's columns, one over a column that is not
        // carried over, and the sum of x.
        const std::pair<const char *, Object *> groupsBy[] = {
            {"DSNumericGroupByColumn", x}, {"DSTextGroupByColumn", name}, {"DSIndicatorGroupByColumn", hidden}};
        // Shared by groups and sum: the three groups take 0, 1 and 2, and total takes 3.
        int64_t index = 0;
        for (const auto &[kind, input] : groupsBy)
            b.link(b.column(groups, kind, kind, index++), "input", input);
        b.link(b.column(groups, "DSNumericAggregateColumn", "total", index++), "input", x);
    }

    // Filters: the third slot in version 1; numbered from 1 up to version
    // 3, from 0 after; in sets from version 6.
    if (v == 1) {
        b.link(data, "filter3_column", x);
    } else {
        Object *owner = data;
        // From version 6 a filter belongs to a set and not to the table. Moving owner to the first
        // set lets the loop below serve both layouts. The second set has its own filter on key,
        // numbered from 0 again, so a filter's index is unique only within its set.
        if (v >= 6) {
            owner = b.make("DSTableFilterSet", {{"name", text("first")}, {"filter_count", integer(2)}});
            b.link(owner, "owner", data);
            Object *second = b.make("DSTableFilterSet", {{"name", text("second")}, {"index", integer(1)}});
            b.link(second, "owner", data);
            Object *f = b.make("DSTableFilter", {{"index", integer(0)}});
            b.link(f, "column", key);
            b.link(f, "owner", second);
        }
        // In version 5 the count sits on the table itself; from version 6 it is given to the first
        // filter set above.
        if (v == 5)
            data->setValueForKey("filter_count", integer(2));
        // The two filters leave a gap between them: x and name get 1 and 3 in versions 2 and 3,
        // and 0 and 2 from version 4.
        const int64_t base = v <= 3 ? 1 : 0;
        for (auto [column, index] : {std::pair{x, base}, std::pair{name, base + 2}}) {
            Object *f = b.make("DSTableFilter", {{"index", integer(index)}});
            b.link(f, "column", column);
            b.link(f, "owner", owner);
        }
    }

    // Pivot with five inputs, aggregations of a category column and a sum.
    if (v >= 2) {
        Object *pivot = b.make("DSPivot", {{"index", integer(0)}});
        b.link(pivot, "owner", data);
        // Odd positions take name and even ones x, giving x, name, x, name, x. The same column
        // thus appears several times in one pivot.
        for (int64_t i = 0; i < 5; ++i) {
            Object *input = b.make("DSPivotInput", {{"index", integer(i)}});
            b.link(input, "column", i % 2 ? name : x);
            b.link(input, "owner", pivot);
        }
        // Aggregations belong to the table, not to the pivot. Their indexes form one sequence: 0
        // to 2 for the three made here, then 3 and 4 for the computed ones of version 6 on.
        auto aggregation = [&](int64_t tag, Object *column, int64_t index) {
            Object *a = b.make("DSColumnAggregation", {{"tag", integer(tag)}, {"index", integer(index)}});
            b.link(a, "column", column);
            b.link(a, "table", data);
            return a;
        };
        Object *mean = aggregation(0, name, 0);
        Object *count = aggregation(21, name, 1);
        Object *total = aggregation(1, x, 2);
        total->setValueForKey("display_width", real(120));
        b.link(mean, "number_formatter", b.make("DSNumberFormatter", {{"maximum_fractional_digits", integer(4)}}));
        if (v >= 5)
            b.link(pivot, "sort_by_aggregation", mean);
        if (v >= 6) {
            Object *both = b.make("DSComputeSumAggregation", {{"index", integer(3)}});
            b.link(both, "table", data);
            // The sum refers to other aggregations through DSAggregationInput objects, much as
            // computed columns refer to columns through DSColumnInput.
            for (Object *operand : {mean, count}) {
                Object *input = b.make("DSAggregationInput");
                b.link(input, "owner", both);
                b.link(input, "aggregation", operand);
            }
            Object *share = b.make("DSComputeDivisionAggregation", {{"index", integer(4)}});
            b.link(share, "table", data);
        }
        b.link(x, "number_formatter", b.make("DSNumberFormatter", {{"number_style", integer(2)}}));
        b.link(name, "text_formatter", b.make("DSTextFormatter", {{"word_limit", integer(9)}}));
    }

    // Partitions: numeric from version 4, text and time from version 5.
    if (v >= 4) {
        // Counts follow the order of the roles in the loop: covariate 4, filter 10, pivot 5.
        const int64_t counts[] = {4, 10, 5};
        int i = 0;
        for (const char *role : {"covariate_partition", "filter_partition", "pivot_partition"}) {
            Object *p = b.make("DSNumericPartition", {{"quantile_count", integer(counts[i++])}});
            // Both directions are set by hand. All three partitions point at x through the same
            // column relationship, so only the link from x tells which role a partition fills.
            b.link(p, "column", x);
            b.link(x, role, p);
        }
    }
    if (v >= 5) {
        Object *p = b.make("DSTextPartition", {{"common_prefix_length", integer(2)}});
        b.link(p, "column", name);
        b.link(name, "filter_partition", p);
        Object *t = b.make("DSTimePartition", {{"partition_type", integer(1)}});
        // The time column exists here, since this branch needs version 5 and the column is made
        // from version 2.
        b.link(t, "column", when);
        b.link(when, "pivot_partition", t);
        // The same entity as a condition of the flag column, but owned by x itself through a
        // different relationship. The owner link is what tells the two uses apart.
        Object *censored = b.make("DSColumnConditionValue", {{"rhs_value", real(0)}});
        b.link(censored, "lhs_column", x);
        b.link(censored, "owner_column_right_censoring", x);
    }

    // A regression model of Data.
    Object *fit = b.make("DSRegressionModel", {{"name", text("fit")}});
    b.link(fit, "table", data);
    b.link(fit, "panel_column", name);
    // The attribute changes its name at version 4; the value 2 is the same on both sides.
    if (v <= 3)
        fit->setValueForKey("residual_graph_type", integer(2));
    else
        fit->setValueForKey("residual_scatterplot_type", integer(2));
    if (v >= 2)
        b.link(fit, "plot_against_column", x);
    Object *outcome = b.make("DSOutcomeVariable");
    b.link(outcome, "column", x);
    b.link(outcome, "model", fit);
    // Version 1 describes a count outcome with a flag, a model number and its own exposure link.
    // Later versions have a single cardinal_model, given the same number 2.
    if (v == 1) {
        outcome->setValueForKey("treat_as_counts", boolean(true));
        outcome->setValueForKey("count_model", integer(2));
        b.link(outcome, "count_exposure_column", sum);
    } else {
        outcome->setValueForKey("cardinal_model", integer(2));
    }
    // Weights come from log and exposure from sum in every version, stored in different ways.
    // Versions 1 and 2 use direct links, the exposure of version 1 being the count_exposure_column
    // above. From version 3 each is a DSOutcomeColumnRelation: tag 0 with log is applied, tag 1
    // with sum is not.
    if (v <= 2) {
        outcome->setValueForKey("apply_weights", boolean(true));
        b.link(outcome, "weight_column", log);
        if (v == 2)
            b.link(outcome, "exposure_column", sum);
    } else {
        for (auto [tag, column] : {std::pair{int64_t(0), log}, std::pair{int64_t(1), sum}}) {
            Object *relation = b.make("DSOutcomeColumnRelation", {{"tag", integer(tag)}, {"is_applied", boolean(tag == 0)}});
            b.link(relation, "column", column);
            b.link(relation, "owner", outcome);
        }
    }
    // Versions 3 and 4 have censoring entities of their own, one of each kind here, with no
    // comparison value set. From version 5 the general string condition takes their place, with an
    // owner link that names the outcome.
    if (v == 3 || v == 4) {
        for (const char *kind : {"DSOutcomeCensoringConditionValue", "DSOutcomeCensoringConditionString",
                                 "DSOutcomeCensoringConditionInterval", "DSOutcomeCensoringConditionBit"}) {
            Object *c = b.make(kind);
            b.link(c, "lhs_column", x);
            b.link(c, "owner", outcome);
        }
    } else if (v >= 5) {
        Object *c = b.make("DSColumnConditionString", {{"rhs_string", text("c")}});
        b.link(c, "lhs_column", name);
        b.link(c, "owner_outcome_right_censoring", outcome);
    }
    Object *variable = b.make(v <= 4 ? "DSExplanatoryVariable" : "DSExplanatoryColumnVariable");
    b.link(variable, "column", log);
    b.link(variable, "model", fit);
    if (v >= 5) {
        Object *other = b.make("DSExplanatoryColumnVariable");
        b.link(other, "column", sum);
        b.link(other, "model", fit);
        // Its inputs are the two variables made just before, not columns, so both have to exist
        // first.
        Object *interaction = b.make("DSExplanatoryInteractionVariable");
        b.link(interaction, "inputs", variable);
        b.link(interaction, "inputs", other);
        b.link(interaction, "model", fit);
        // Made for version 5 alone.
        if (v == 5) {
            Object *lagged = b.make("DSExplanatoryLaggedVariable");
            b.link(lagged, "column", x);
            b.link(lagged, "model", fit);
        }
    }
    // Instruments are written for versions 2 to 4 only.
    if (v >= 2 && v <= 4) {
        Object *instrument = b.make("DSInstrumentalVariable");
        b.link(instrument, "column", sum);
        b.link(instrument, "model", fit);
    }
    Object *prediction = b.make("DSPrediction", {{"prediction_type", integer(1)}});
    b.link(prediction, "outcome_variable", outcome);
    b.link(prediction, "model", fit);
    // Ties the value 2.5 to the explanatory variable over log, for this one prediction.
    Object *assumption = b.make("DSPredictionAssumption", {{"numeric_value", real(2.5)}});
    b.link(assumption, "explanatory_variable", variable);
    b.link(assumption, "prediction", prediction);
    if (v >= 3)
        b.link(fit, "active_prediction", prediction);

    // Links to the sources of Data, Lookup and Stacked.
    if (v >= 7) {
        // Version 7 and version 8 name the link entities differently. Version 7 also has a
        // separate entity for database tables, while version 8 uses DSExternalTableLink for files
        // and databases alike.
        const bool old = v == 7;
        Object *file = b.make(old ? "DSTableDataLink" : "DSExternalTableLink", {{"source_url", text("file:///data.txt")}});
        b.link(file, "owner", data);
        Object *fixed = b.make(old ? "DSColumnFixedWidthDataLink" : "DSExternalFixedWidthColumnLink",
                               {{"field_width", integer(8)}});
        b.link(fixed, "column", x);
        // A column link needs both ends: the column it fills and the table link it reads through.
        b.link(fixed, "table_link", file);
        Object *plain = b.make(old ? "DSColumnDataLink" : "DSExternalColumnLink", {{"source_column_name", text("name")}});
        b.link(plain, "column", name);
        b.link(plain, "table_link", file);
        Object *database = b.make(old ? "DSDatabaseTableDataLink" : "DSExternalTableLink",
                                  {{"source_url", text("postgresql://localhost/db")}});
        b.link(database, "owner", lookup);
        Object *query = b.make("DSDatabaseSQLQuery", {{"query_string", text("select 1")}});
        b.link(query, "owner", database);
        // This link gets no source_url; its table query is all that is set on it.
        Object *table = b.make(old ? "DSTableDataLink" : "DSExternalTableLink");
        b.link(table, "owner", stacked);
        Object *tableQuery = b.make("DSDatabaseTableQuery", {{"sort_by_column_name", text("n")}});
        b.link(tableQuery, "owner", table);
    }

    // Errors from making the folder or removing the old store are not checked here. A folder that
    // could not be made shows up when the save below fails.
    std::error_code ec;
    std::filesystem::create_directories(package, ec);
    // File names are listed by version from index 0, so version 1 takes entry 0 and version 8
    // entry 7.
    const std::string store = DSDocumentStore::storePath(package, DSDocumentStore::storeFileNames()[size_t(v - 1)]);
    // An existing store is removed first, so the save starts from a new file and mixes in no
    // objects from an earlier run.
    std::filesystem::remove(store, ec);
    return context.saveToPath(store, error);
}
