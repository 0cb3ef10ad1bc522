#include "pivot_fixture.h"

#include <fstream>
#include <sstream>

#include "DSColumn.h"
#include "DSTable.h"

DSPivot *PivotWorld::pivotOf(DSTable *table)
{
    auto *pivot = dynamic_cast<DSPivot *>(table->pivotAtIndex(0));
    table->setPivot_input_count(6);
    return pivot;
}

DSPivotInput *PivotWorld::input(DSTable *table, int64_t slot, DSColumn *column, bool enabled)
{
    auto *in = context.insertNewObject<DSPivotInput>("DSPivotInput");
    in->setIndex(slot);
    in->setColumn(column);
    in->setIs_enabled(enabled);
    in->setOwner(pivotOf(table));
    return in;
}

DSColumnAggregation *PivotWorld::function(DSTable *table, int64_t tag, DSColumn *column)
{
    auto *f = context.insertNewObject<DSColumnAggregation>("DSColumnAggregation");
    f->setIndex(int64_t(table->aggregations().size()));
    f->setTable(table);
    f->setColumn(column);
    f->setTag(tag);
    return f;
}

void ds_refresh(DSPivot *pivot, const std::vector<uint8_t> *mask)
{
    pivot->recomputePivot();
    pivot->recomputeValuesWithMask(mask ? mask->data() : nullptr, mask ? int64_t(mask->size()) : 0);
}

std::vector<uint8_t> ds_mask(const std::vector<bool> &keep)
{
    std::vector<uint8_t> mask((keep.size() + 7) / 8, 0);
    for (size_t i = 0; i < keep.size(); ++i)
        if (keep[i])
            mask[i >> 3] |= uint8_t(1u << (i & 7));
    return mask;
}

std::vector<std::string> row_labels(DSPivot *pivot)
{
    std::vector<std::string> out;
    for (int64_t r = 0; r < pivot->numberOfRows(); ++r) {
        std::string text;
        const int64_t L = pivot->convertRowToLabelIndex(r);
        for (DSPivotInput *input : pivot->sortedInputs()) {
            if (!input->isActive())
                continue;
            text += (text.empty() ? "" : "/") + pivot->labelForPivot(input->index(), pivot->labelOfSlot(input->index(), L));
        }
        out.push_back(text);
    }
    return out;
}

std::vector<double> row_values(DSPivot *pivot, DSAggregation *function, int64_t category)
{
    std::vector<double> out;
    for (int64_t r = 0; r < pivot->numberOfRows(); ++r)
        out.push_back(function->doubleValueAtIndex(pivot->convertRowToValueIndex(r), category));
    return out;
}

std::map<std::string, std::vector<double>> read_r_reference(const std::string &file)
{
    std::map<std::string, std::vector<double>> out;
    std::ifstream in(std::string(KORVID_TEST_SOURCE_DIR) + "/reference/" + file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string group, name, field;
        fields >> group >> name;
        std::vector<double> values;
        while (fields >> field)
            values.push_back(field == "NA" ? NA : std::strtod(field.c_str(), nullptr));
        if (!name.empty())
            out[group + " " + name] = values;
    }
    return out;
}
