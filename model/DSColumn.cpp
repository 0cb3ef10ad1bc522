#include "DSColumn.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "DSColumnInput.h"
#include "DSIndexedObjects.h"
#include "DSTable.h"
#include "DSTextFormatter.h"
#include "store/DSManagedObjectContext.h"

DSColumn::~DSColumn()
{
    std::free(missing_mask_);
}

// --- Attributes and relationships

const DSKey &DSColumn::indexKey()
{
    static const DSKey key("index");
    return key;
}

const DSKey &DSColumn::nameKey()
{
    static const DSKey key("name");
    return key;
}

const DSKey &DSColumn::isEditedKey()
{
    static const DSKey key("is_edited");
    return key;
}

const DSKey &DSColumn::categoriesKey()
{
    static const DSKey key("treat_as_categories");
    return key;
}

const DSKey &DSColumn::dataLinkKey()
{
    static const DSKey key("data_link");
    return key;
}

std::string DSColumn::name() const
{
    const DSValue &stored = primitiveValueForKey(nameKey());
    if (stored.kind() == DSValue::Kind::String)
        return stored.stringValue();
    return suggestedName();
}

namespace {

const DSKey &table_key()
{
    static const DSKey key("table");
    return key;
}

const DSKey &text_formatter_key()
{
    static const DSKey key("text_formatter");
    return key;
}

} // namespace

DSTable *DSColumn::table() const { return objectForKeyAs<DSTable>(table_key()); }
void DSColumn::setTable(DSTable *table) { setObjectForKey(table_key(), table); }
DSTextFormatter *DSColumn::text_formatter() const { return objectForKeyAs<DSTextFormatter>(text_formatter_key()); }
void DSColumn::setText_formatter(DSTextFormatter *formatter) { setObjectForKey(text_formatter_key(), formatter); }

// --- Creation

void DSColumn::setDefaultValues() {}

DSManagedObject *DSColumn::insertDependentObject(const std::string &entityName) const
{
    return insertDependentObjectOf(model() ? model()->entityNamed(entityName) : nullptr);
}

DSManagedObject *DSColumn::insertDependentObject(const DSKey &entityName) const
{
    return insertDependentObjectOf(model() ? model()->entityForKey(entityName) : nullptr);
}

DSManagedObject *DSColumn::insertDependentObjectOf(const DSEntityDescription *entity) const
{
    DSManagedObjectContext *context = managedObjectContext();
    return context && entity ? context->insertNewObject(entity) : nullptr;
}

void DSColumn::makeDependencies()
{
    // Made for every column of a table: the keys are made once.
    static const DSKey kEntity("DSTextFormatter");
    if (objectForKey(text_formatter_key()))
        return;
    if (DSManagedObject *formatter = insertDependentObject(kEntity))
        setObjectForKey(text_formatter_key(), formatter);
}

void DSColumn::makeDataLink(const DSEntityDescription *entity, int64_t sourceIndex)
{
    static const DSKey kName("source_column_name"), kIndex("source_column_index"), kColumn("column");
    if (!entity || !managedObjectContext() || objectForOptionalKey(dataLinkKey()))
        return;
    DSManagedObject *link = managedObjectContext()->insertNewObject(entity);
    if (!link)
        return;
    // A stored name is shared with the link rather than held twice.
    const DSValue &stored = primitiveValueForKey(nameKey());
    link->setValueForKey(kName, stored.kind() == DSValue::Kind::String ? stored : DSValue::string(name()));
    link->setInt64ForKey(kIndex, sourceIndex);
    link->setObjectForKey(kColumn, this);
    setObjectForKey(dataLinkKey(), link);
}

// --- Encoding

DSEncodedObject DSColumn::encodedManagedObject() const
{
    DSEncodedObject encoded = DSManagedObject::encodedManagedObject();
    if (!encoded.count("name"))
        encoded["name"] = DSValue::string(suggestedName());
    return encoded;
}

// A copy is named by the name shown, as the encoding names it.
void DSColumn::copyAttributesTo(DSManagedObject *copy) const
{
    DSManagedObject::copyAttributesTo(copy);
    if (primitiveValueForKey("name").isNull())
        copy->setValueForKey("name", DSValue::string(suggestedName()));
}

void DSColumn::appendManagedObjectDependencies(std::vector<DSManagedObject *> &list)
{
    static const DSKey kPivot("pivot_partition"), kCovariate("covariate_partition"), kFilter("filter_partition");
    static const DSKey kSets[] = {DSKey("inputs"), DSKey("join_conditions"), DSKey("right_censoring_conditions")};
    DSManagedObject::appendManagedObjectDependencies(list);
    appendDependencies(list, objectForKey(text_formatter_key()));
    // The optional relationships are either the entity's or none of its
    // keys.
    for (const DSKey *key : {&kPivot, &kCovariate, &kFilter})
        appendDependencies(list, objectForOptionalKey(*key));
    for (const DSKey &key : kSets)
        for (DSManagedObject *member : objectsForOptionalKey(key))
            appendDependencies(list, member);
}

// --- Inputs

void DSColumn::addInputColumn(DSColumn *column)
{
    DSManagedObjectContext *context = managedObjectContext();
    if (!context)
        return;
    auto *input = context->insertNewObject<DSColumnInput>("DSColumnInput");
    if (!input)
        return;
    input->setColumn(column);
    input->setIndex(static_cast<int64_t>(inputs().size()));
    input->setOwner(this);
}

DSColumn *DSColumn::inputColumnAtIndex(int64_t index) const
{
    for (DSManagedObject *member : inputs()) {
        auto *input = dynamic_cast<DSColumnInput *>(member);
        if (input && input->index() == index)
            return input->column();
    }
    return nullptr;
}

void DSColumn::replaceInputColumnAtIndex(int64_t index, DSColumn *column)
{
    if (DSColumn *current = inputColumnAtIndex(index))
        removeInputColumn(current);
    if (!column || !managedObjectContext())
        return;
    auto *input = managedObjectContext()->insertNewObject<DSColumnInput>("DSColumnInput");
    if (!input)
        return;
    input->setColumn(column);
    input->setIndex(index);
    input->setOwner(this);
}

void DSColumn::removeInputColumn(DSColumn *column)
{
    for (DSManagedObject *member : inputs()) {
        auto *input = dynamic_cast<DSColumnInput *>(member);
        if (input && input->column() == column) {
            removeObjectForKey("inputs", input);
            if (managedObjectContext())
                managedObjectContext()->deleteObject(input);
            return;
        }
    }
}

DSColumn *DSColumn::inputColumnForTable(const DSTable *table) const
{
    for (DSManagedObject *member : inputs()) {
        auto *input = dynamic_cast<DSColumnInput *>(member);
        DSColumn *column = input ? input->column() : nullptr;
        if (column && column->table() == table)
            return column;
    }
    return nullptr;
}

std::vector<DSColumn *> DSColumn::sortedInputColumns() const
{
    std::vector<DSColumn *> out;
    for (DSManagedObject *member : sortedIndexedObjects(inputs()))
        if (auto *input = dynamic_cast<DSColumnInput *>(member))
            if (DSColumn *column = input->column())
                out.push_back(column);
    return out;
}

std::vector<DSColumn *> DSColumn::reverseSortedInputColumns() const
{
    std::vector<DSColumn *> out = sortedInputColumns();
    std::reverse(out.begin(), out.end());
    return out;
}

bool DSColumn::dependsOnColumn(DSColumn *column)
{
    std::unordered_set<DSColumn *> skip;
    return dependsOnColumn(column, skip);
}

bool DSColumn::dependsOnColumn(DSColumn *column, std::unordered_set<DSColumn *> &skip)
{
    if (column == this)
        return true;
    if (skip.count(this))
        return false;
    skip.insert(this);
    std::vector<DSManagedObject *> members = inputs().toVector();
    for (DSManagedObject *member : members) {
        auto *input = dynamic_cast<DSColumnInput *>(member);
        DSColumn *source = input ? input->column() : nullptr;
        if (source && source->dependsOnColumn(column, skip))
            return true;
    }
    return false;
}

// Names only what is stored: the suggested name of a computed column is
// made from its inputs' names, which here would recurse.
std::string ds_column_cycle_problem(const DSColumn *column)
{
    const DSValue &stored = column->primitiveValueForKey("name");
    const std::string named = stored.kind() == DSValue::Kind::String ? " \u201c" + stored.stringValue() + "\u201d" : "";
    return "the column" + named + " is computed from itself";
}

bool DSColumn::validateStoredValues(std::string *problem) const
{
    auto *self = const_cast<DSColumn *>(this);
    // Every stored link, not a kind's own choice among them (a stacked
    // column lists only the inputs of its tables).
    for (DSColumn *source : DSColumn::sortedInputColumns()) {
        if (source->dependsOnColumn(self)) {
            *problem = ds_column_cycle_problem(this);
            return false;
        }
    }
    return true;
}

// --- Names and labels

std::string DSColumn::suggestedName() const { return {}; }

std::string DSColumn::longName() const
{
    std::string t = title();
    return t.empty() ? name() : t;
}

std::string DSColumn::shortName() const
{
    std::string full = name();
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(full);
    if (text.length() < 20)
        return full;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> words(
        icu::BreakIterator::createWordInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status) || !words)
        return full;
    words->setText(text);
    // The end of the fifth word; spaces and punctuation count as no word.
    int32_t count = 0;
    int32_t cut = -1;
    for (int32_t end = words->next(); end != icu::BreakIterator::DONE; end = words->next()) {
        if (words->getRuleStatus() == UBRK_WORD_NONE)
            continue;
        if (++count == 5) {
            cut = end;
            break;
        }
    }
    if (cut < 0 || cut >= text.length())
        return full;
    std::string out;
    text.tempSubString(0, cut).toUTF8String(out);
    out += "\u2026";
    return out;
}

std::string DSColumn::groupName() const { return "values"; }

std::string DSColumn::joinName() const
{
    DSTable *t = table();
    return name() + " (" + (t ? t->name() : std::string()) + ")";
}

void DSColumn::setCategoryLabel(const std::string &label, const std::optional<std::string> &key)
{
    if (!key)
        return;
    DSValue::Dictionary labels = category_labels().dictionaryValue();
    if (label.empty())
        labels.erase(*key);
    else
        labels[*key] = DSValue::string(label);
    setCategory_labels(DSValue::dictionary(std::move(labels)));
}

void DSColumn::replaceAllLabelsWithExternalLabels(const DSValue &labels)
{
    setCategory_labels(labels);
}

// --- Table roles

bool DSColumn::isFrequencyWeight() const
{
    DSTable *t = table();
    return t && t->isFrequencyWeighted() && t->frequency_weights_column() == this;
}

int64_t DSColumn::getFrequencyWeights(const int32_t **weights) const
{
    DSTable *t = table();
    if (!t || t->frequency_weights_column() == this) {
        if (weights)
            *weights = nullptr;
        return 0;
    }
    return t->getFrequencyWeights(weights);
}

// --- Overridable operations

int64_t DSColumn::setupMissingMaskAtOffset(int64_t offset, int64_t limit)
{
    DSTable *t = table();
    int64_t records = t ? t->numberOfRecords() : 0;
    if (offset < 0)
        offset = 0;
    int64_t end = limit > records - offset ? records : offset + limit;
    if (end < 0)
        end = 0;
    int64_t length = (end + 7) / 8;
    if (!missing_mask_ || missing_mask_len_ < length) {
        auto *grown = static_cast<uint8_t *>(std::realloc(missing_mask_, length > 0 ? length : 1));
        if (!grown)
            return 0;
        missing_mask_ = grown;
        missing_mask_len_ = length;
    }
    int64_t first = offset / 8;
    if (first < missing_mask_len_)
        std::memset(missing_mask_ + first, 0, missing_mask_len_ - first);
    return length;
}

// Each base getter asks the other; a kind that overrides neither would
// recurse for ever, so the round trip ends with no mask.
int64_t DSColumn::getMissingMask(const uint8_t **mask)
{
    if (in_base_ranged_mask_) {
        if (mask)
            *mask = nullptr;
        return 0;
    }
    DSTable *t = table();
    in_base_mask_ = true;
    int64_t length = getMissingMask(mask, 0, t ? t->numberOfRecords() : 0);
    in_base_mask_ = false;
    return length;
}

int64_t DSColumn::getMissingMask(const uint8_t **mask, int64_t offset, int64_t limit)
{
    (void)offset;
    (void)limit;
    if (in_base_mask_) {
        if (mask)
            *mask = nullptr;
        return 0;
    }
    in_base_ranged_mask_ = true;
    int64_t length = getMissingMask(mask);
    in_base_ranged_mask_ = false;
    return length;
}

bool DSColumn::dropRows(const std::vector<int64_t> &rows, DSError *error)
{
    (void)rows;
    (void)error;
    purgeIndex();
    purgeStats();
    return true;
}

bool DSColumn::addRows(int64_t count, DSError *error)
{
    (void)count;
    (void)error;
    purgeIndex();
    purgeStats();
    return true;
}

double DSColumn::doubleValueAtIndex(int64_t index, double referenceTime)
{
    (void)index;
    (void)referenceTime;
    return std::nan("");
}

std::shared_ptr<const DSComparisonPredicate> DSColumn::defaultIndicatorPredicate() const
{
    std::optional<DSExpression> value = defaultValueExpression();
    if (!value)
        return nullptr;
    return DSComparisonPredicate::predicateWithLeftExpression(
        DSExpression::expressionForConstantValue(DSPredicateValue(longName())), *value,
        DSComparisonPredicate::Modifier::Direct, DSComparisonPredicate::OperatorType::EqualTo, 0);
}

// --- Life cycle

void DSColumn::awakeFromInsert()
{
    DSManagedObject::awakeFromInsert();
    purgeStats();
}

void DSColumn::awakeFromFetch()
{
    DSManagedObject::awakeFromFetch();
    purgeStats();
}

void DSColumn::didTurnIntoFault()
{
    DSManagedObject::didTurnIntoFault();
    std::free(missing_mask_);
    missing_mask_ = nullptr;
    missing_mask_len_ = 0;
    purgeImages();
    purgeStats();
    purgeIndex();
    if (DSTable *t = table())
        t->removeColumnFromSelections(this);
}

void DSColumn::prepareForDeletion()
{
    DSManagedObjectContext *context = managedObjectContext();
    DSTable *owner = table();
    // Objects to delete, each once, in the order found.
    std::vector<DSManagedObject *> doomed;
    auto doom = [&doomed](DSManagedObject *object) {
        if (object && std::find(doomed.begin(), doomed.end(), object) == doomed.end())
            doomed.push_back(object);
    };

    for (DSManagedObject *input : inputs().toVector())
        doom(input);

    // Derived columns lose this input; those that cannot live without it go.
    for (DSManagedObject *member : outputs().toVector()) {
        auto *output = dynamic_cast<DSColumnInput *>(member);
        DSColumn *derived = output ? output->owner() : nullptr;
        if (!derived)
            continue;
        derived->removeInputColumn(this);
        if (derived->needsDeletion())
            doom(derived);
    }

    // Indicator columns lose the conditions on this column; one left without
    // conditions goes. The condition itself goes too: it has no owner left.
    for (DSManagedObject *condition : output_conditions().toVector()) {
        DSManagedObject *indicator = condition->objectForKey("owner_indicator");
        if (!indicator)
            continue;
        indicator->removeObjectForKey("conditions", condition);
        doom(condition);
        if (indicator->objectsForKey("conditions").empty())
            doom(indicator);
    }

    // Joined columns keyed on this column go.
    for (const char *key : {"local_joins", "foreign_joins"})
        for (DSManagedObject *join : objectsForOptionalKey(key).toVector())
            doom(join->objectForKey("owner"));

    if (owner) {
        for (DSManagedObject *filterSet : owner->filter_sets().toVector())
            for (DSManagedObject *filter : filterSet->objectsForKey("filters").toVector())
                if (filter->objectForOptionalKey("column") == this)
                    doom(filter);

        // Pivot inputs on this column become empty slots; the pivot functions
        // of this column cannot be computed without it.
        for (DSManagedObject *pivot : owner->pivots().toVector())
            for (DSManagedObject *input : pivot->objectsForKey("inputs").toVector())
                if (input->objectForKey("column") == this)
                    input->setObjectForKey("column", nullptr);
        for (DSManagedObject *aggregation : owner->aggregations().toVector())
            if (aggregation->objectForOptionalKey("column") == this)
                doom(aggregation);

        for (DSManagedObject *model : owner->regression_models().toVector()) {
            for (DSManagedObject *outcome : model->objectsForOptionalKey("outcome_variables").toVector()) {
                // An outcome of this column goes; a role on it is emptied.
                if (outcome->objectForOptionalKey("column") == this)
                    doom(outcome);
                for (const char *key : {"weight_column", "exposure_column"})
                    if (outcome->objectForOptionalKey(key) == this)
                        outcome->setObjectForKey(key, nullptr);
                for (DSManagedObject *relation : outcome->objectsForOptionalKey("column_relations").toVector())
                    if (relation->objectForOptionalKey("column") == this)
                        relation->setObjectForKey("column", nullptr);
            }
            // Explanatory variables of this column go (their interactions with them).
            for (DSManagedObject *variable : model->objectsForOptionalKey("explanatory_variables").toVector())
                if (variable->objectForOptionalKey("column") == this)
                    doom(variable);
            for (const char *key : {"panel_column", "plot_against_column"})
                if (model->objectForOptionalKey(key) == this)
                    model->setObjectForKey(key, nullptr);
        }

        if (owner->frequency_weights_column() == this)
            owner->setFrequency_weights_column(nullptr);
        owner->removeColumnFromSelections(this);
        if (owner->sort_by_column() == this)
            owner->setSort_by_column(nullptr);
    }

    if (context)
        for (DSManagedObject *object : doomed)
            if (object != this && !object->isDeleted() && !object->isFault())
                context->deleteObject(object);

    if (owner) {
        // A table being deleted takes all its columns along: renumbering the
        // survivors one deletion at a time would cost the square of its width.
        if (!owner->suppressColumnIndexUpdates() && !owner->isDeleted())
            owner->removeColumnFromIndex(index());
        owner->removeObjectForKey("columns", this);
    }
    DSManagedObject::prepareForDeletion();
}
