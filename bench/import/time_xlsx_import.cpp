// Imports the workbook named on the command line through the importer its
// extension chooses (or the data file described by a dictionary or command
// file: `time_xlsx_import layout.dct data.txt`) and prints the seconds it
// took, the tables and records, and the peak resident size. Used by
// bench/import/bench_xlsx.sh, bench_statfiles.sh and bench_wide.sh.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>

#include "DSColumnEntities.h"
#include "DSDataImporterDCT.h"
#include "DSDataImporterMultiple.h"
#include "DSDataTable.h"
#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSPivotEntities.h"
#include "DSTimeColumn.h"
#include "ds_described_text.h"
#include "store/DSManagedObjectModel.h"

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s workbook | %s layout data\n", argv[0], argv[0]);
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
    std::shared_ptr<DSDataImporter> importer;
    if (argc == 3) {
        ds_stata_dct_s *layout = ds_layout_from_describing_file(argv[1], &error);
        if (!layout) {
            std::fprintf(stderr, "%s\n", error.message.c_str());
            return 1;
        }
        auto described = std::make_shared<DSDataImporterDCT>(argv[2]);
        described->setDct(layout);
        importer = described;
    } else {
        importer = DSDataImporterMultiple::importerForURL(argv[1]);
    }
    if (!importer)
        return 1;
    importer->asyncParseWithManagedObjectModel(&model);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (importer->asyncError()) {
        std::fprintf(stderr, "%s\n", importer->asyncError()->message.c_str());
        return 1;
    }
    int64_t records = 0, columns = 0;
    for (DSDataTable *t : importer->asyncResult()) {
        records += t->num_records();
        columns += static_cast<int64_t>(t->sortedColumns().size());
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("korvid    %.2f s  %lld records  %lld columns  peak %.0f MB\n", seconds,
                static_cast<long long>(records), static_cast<long long>(columns), usage.ru_maxrss / 1024.0);
    return 0;
}
