// Peak memory of importing delimited text and landing its table in a new
// document, as the application does (import on its own, then the copy into
// the document's store), reported after each step:
//   build/bin/land_wide_import file.csv
// bench/import/bench_wide.sh writes the wide files it is run on.
#include <chrono>
#include <cstdio>

#include <sys/resource.h>

#include "DSDataImporterCSV.h"
#include "DSDataModel.h"
#include "DSDataTable.h"
#include "DSDocumentSession.h"
#include "DSDocumentStore.h"

namespace {

long peak_mb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file.csv\n", argv[0]);
        return 2;
    }
    DSStoreServices::shared().currentModel = ds_make_data_model;
    DSDocumentStore store;
    DSError error;
    if (!store.initWithType(DSDocumentStore::DocumentType, true, &error)) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return 1;
    }
    DSDocumentSession session(store);
    const auto start = std::chrono::steady_clock::now();
    auto importer = std::make_shared<DSDataImporterCSV>(argv[1]);
    importer->setDetectDates(true);
    importer->setDetectDatesFormat("y-M-d");
    importer->asyncParseWithManagedObjectModel(DSDocumentStore::currentModel());
    if (importer->asyncResult().empty()) {
        std::fprintf(stderr, "%s\n", importer->asyncError() ? importer->asyncError()->message.c_str() : "no table");
        return 1;
    }
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    std::printf("imported: %zu columns, peak %ld MB, %.2f s\n", importer->asyncResult()[0]->sortedColumns().size(),
                peak_mb(), seconds());
    DSDocumentSession::prepareImportedTables(importer->asyncResult(), 0);
    std::printf("prepared: peak %ld MB, %.2f s\n", peak_mb(), seconds());
    const std::vector<DSTable *> landed =
        session.landImportedTables(importer->asyncResult(), DSDocumentStore::currentModel());
    std::printf("landed: %zu tables, peak %ld MB, %.2f s\n", landed.size(), peak_mb(), seconds());
    return landed.empty() ? 1 : 0;
}
