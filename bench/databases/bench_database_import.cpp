// Imports one table of a server URL and prints the records read and the
// seconds taken: bench_database_import URL TABLE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "DSColumnEntities.h"
#include "DSColumnLink.h"
#include "DSDataImporterSQL.h"
#include "DSDataTable.h"
#include "DSDerivedEntities.h"
#include "DSFormatEntities.h"
#include "DSLinkEntities.h"
#include "DSModelEntities.h"
#include "DSPivotEntities.h"
#include "DSTableLink.h"
#include "DSTimeColumn.h"
#include "store/DSManagedObjectModel.h"

namespace {

const DSManagedObjectModel &bench_model()
{
    static DSManagedObjectModel model(9);
    static std::once_flag once;
    std::call_once(once, [] {
        ds_add_format_entities(model);
        DSTableEntities tables = ds_add_table_entities(model);
        ds_add_column_entities(model);
        ds_add_time_column_entities(model);
        ds_add_partition_entities(model, tables);
        ds_add_filter_entities(model, tables);
        ds_add_pivot_entities(model, tables);
        ds_add_link_entities(model, tables);
        DSError error;
        if (!model.finalize(&error))
            std::abort();
    });
    return model;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_database_import URL TABLE\n");
        return 2;
    }
    const DSManagedObjectModel *model = &bench_model();
    const auto start = std::chrono::steady_clock::now();
    std::shared_ptr<DSDataImporterSQL> importer = DSDataImporterSQL::importerForURL(argv[1]);
    if (!importer)
        return 2;
    DSError error;
    auto links = importer->makeTableLinks({argv[2]}, argv[1], model, &error);
    auto columns = links ? importer->columnLinksForTableLink(links->front(), argv[1], model, &error) : std::nullopt;
    if (!columns) {
        std::fprintf(stderr, "%s\n", error.message.c_str());
        return 1;
    }
    for (DSExternalColumnLink *c : *columns)
        c->setTable_link(links->front());
    importer->asyncParseTableLinks(model, *links);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (importer->asyncResult().size() != 1) {
        std::fprintf(stderr, "%s\n", importer->asyncError() ? importer->asyncError()->message.c_str() : "no table");
        return 1;
    }
    std::printf("%lld %.3f\n", static_cast<long long>(importer->asyncResult()[0]->num_records()), seconds);
    return 0;
}
