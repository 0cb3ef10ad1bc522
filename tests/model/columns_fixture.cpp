#include <gtest/gtest.h>

#include "columns_fixture.h"

#include <cmath>
#include <cstring>

#include "DSColumnEntities.h"
#include "DSColumnInput.h"
#include "DSFormatEntities.h"
#include "DSModelEntities.h"
#include "ds_column_storage.h"
#include "DSModelError.h"

const DSManagedObjectModel &columns_test_model()
{
    static DSManagedObjectModel *model = [] {
        auto *m = new DSManagedObjectModel(9);
        ds_add_format_entities(*m);
        ds_add_table_entities(*m);
        ds_add_column_entities(*m);
        m->addEntity("ColumnsTestTable", "DSDataTable");
        DSEntityDescription *indicator = m->addEntity("ColumnsTestIndicator", "DSIndicatorColumn");
        indicator->addAttribute("bits", DSAttributeType::Binary);
        indicator->addAttribute("missing", DSAttributeType::Binary);
        m->addEntity("ColumnsTestPlusOne", "DSNumericColumn");
        m->addEntity("ColumnsTestStacked", "DSNumericColumn");
        m->addEntity("ColumnsTestRefusing", "DSNumericDataColumn");
        ds_register_managed_object_class<ColumnsTestTable>("ColumnsTestTable");
        ds_register_managed_object_class<ColumnsTestIndicator>("ColumnsTestIndicator");
        ds_register_managed_object_class<ColumnsTestPlusOne>("ColumnsTestPlusOne");
        ds_register_managed_object_class<ColumnsTestStacked>("ColumnsTestStacked");
        ds_register_managed_object_class<ColumnsTestRefusing>("ColumnsTestRefusing");
        DSError error;
        if (!m->finalize(&error))
            std::abort();
        return m;
    }();
    return *model;
}

void ColumnsTestIndicator::setValues(const std::vector<int> &values)
{
    std::vector<uint8_t> bits((values.size() + 7) / 8, 0), missing((values.size() + 7) / 8, 0);
    bool any_missing = false;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i] < 0) {
            ds_mask_set(missing.data(), int64_t(i));
            any_missing = true;
        } else if (values[i] > 0) {
            ds_mask_set(bits.data(), int64_t(i));
        }
    }
    setValueForKey("bits", DSValue::data(*ds_column_deflate(bits, nullptr)));
    setValueForKey("missing", any_missing ? DSValue::data(*ds_column_deflate(missing, nullptr)) : DSValue());
    loaded_ = false;
    purgeIndex();
}

int64_t ColumnsTestIndicator::getBytes(const uint8_t **bytes, const uint8_t **missing, int64_t, int64_t)
{
    if (!loaded_) {
        const DSData b = ds_column_inflate(valueForKey("bits"));
        const DSData m = ds_column_inflate(valueForKey("missing"));
        bits_.assign(b.data(), b.data() + b.size());
        missing_.assign(m.data(), m.data() + m.size());
        loaded_ = true;
    }
    if (bytes)
        *bytes = bits_.empty() ? nullptr : bits_.data();
    if (missing)
        *missing = missing_.empty() ? nullptr : missing_.data();
    return int64_t(bits_.size());
}

int64_t ColumnsTestPlusOne::getValues(const double **values)
{
    auto *source = dynamic_cast<DSNumericColumn *>(input());
    const double *v = nullptr;
    const int64_t n = source ? source->getValues(&v) : 0;
    if (temp_values.used != n || !temp_values.entries) {
        temp_values.reserve(n);
        for (int64_t i = 0; i < n; ++i)
            temp_values.entries[i] = v[i] + 1;
        temp_values.used = n;
    }
    if (values)
        *values = temp_values.entries;
    return n;
}

ColumnsWorld::ColumnsWorld(int64_t records)
{
    context.setUndoManager(nullptr);
    table = context.insertNewObject<ColumnsTestTable>("ColumnsTestTable");
    table->setName("Table");
    table->setNum_records(records);
}

DSNumericDataColumn *ColumnsWorld::numeric(const std::vector<double> &values, const std::string &name)
{
    auto *column = add<DSNumericDataColumn>("DSNumericDataColumn", name);
    for (double v : values)
        EXPECT_TRUE(column->appendValue(v));
    column->save();
    return column;
}

DSTextDataColumn *ColumnsWorld::text(const std::vector<const char *> &values, const std::string &name)
{
    auto *column = add<DSTextDataColumn>("DSTextDataColumn", name);
    for (const char *v : values)
        column->appendTextValue(v);
    column->save();
    return column;
}

ColumnsTestIndicator *ColumnsWorld::indicator(const std::vector<int> &values, const std::string &name)
{
    auto *column = add<ColumnsTestIndicator>("ColumnsTestIndicator", name);
    column->setValues(values);
    return column;
}

std::vector<uint8_t> columns_mask(int64_t records, std::initializer_list<int64_t> set)
{
    std::vector<uint8_t> mask(size_t((records + 7) / 8), 0);
    for (int64_t i : set)
        ds_mask_set(mask.data(), i);
    return mask;
}

bool ColumnsTestRefusing::addRows(int64_t, DSError *error)
{
    ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column.");
    return false;
}

bool ColumnsTestRefusing::dropRows(const std::vector<int64_t> &, DSError *error)
{
    ds_set_error(error, DSModelError::OutOfMemory, "Not enough memory to edit the column.");
    return false;
}
