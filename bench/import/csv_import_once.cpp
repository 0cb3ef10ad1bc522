// Imports one delimited-text file the way the application does (date
// detection on, ISO dates first) and prints the records, the columns and
// the wall time. Run by bench/import/csv_readers.sh beside other readers.
#include <chrono>
#include <cstdio>
#include <mutex>

#include "DSColumnEntities.h"
#include "DSDataImporterCSV.h"
#include "DSDataTable.h"
#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSPivotEntities.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectModel.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file.csv\n", argv[0]);
        return 2;
    }
    DSManagedObjectModel model(9);
    ds_add_format_entities(model);
    DSTableEntities tables = ds_add_table_entities(model);
    ds_add_column_entities(model);
    ds_add_time_column_entities(model);
    ds_add_partition_entities(model, tables);
    ds_add_filter_entities(model, tables);
    ds_add_pivot_entities(model, tables);
    ds_add_link_entities(model, tables);
    DSError error;
    if (!model.finalize(&error)) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    DSDataImporterCSV importer(argv[1]);
    importer.setDetectDates(true);
    importer.setDetectDatesFormat("y-M-d");
    importer.asyncParseWithManagedObjectModel(&model);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (importer.asyncResult().size() != 1) {
        std::fprintf(stderr, "%s\n", importer.asyncError() ? importer.asyncError()->message.c_str() : "no table");
        return 1;
    }
    DSDataTable *table = importer.asyncResult()[0];
    int times = 0;
    for (DSColumn *c : table->sortedColumns())
        times += dynamic_cast<DSTimeColumn *>(c) != nullptr;
    std::printf("records %lld columns %zu (dates %d) import %.3f s\n", static_cast<long long>(table->num_records()),
                table->sortedColumns().size(), times, seconds);
    return 0;
}
