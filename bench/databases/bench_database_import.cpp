// Lists the columns of one table of a server URL, as the import sheet does,
// then imports it; prints the records read, the seconds of the import and
// the seconds of the listing before it: bench_database_import URL TABLE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "DSColumnLink.h"
#include "DSDataImporterSQL.h"
#include "DSDataTable.h"
#include "DSTableLink.h"
#include "DSDataModel.h"
#include "store/DSManagedObjectModel.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_database_import URL TABLE\n");
        return 2;
    }
    const DSManagedObjectModel *model = &ds_shared_data_model();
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
    const auto listed = std::chrono::steady_clock::now();
    importer->asyncParseTableLinks(model, *links);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - listed).count();
    const double listing = std::chrono::duration<double>(listed - start).count();
    if (importer->asyncResult().size() != 1) {
        std::fprintf(stderr, "%s\n", importer->asyncError() ? importer->asyncError()->message.c_str() : "no table");
        return 1;
    }
    std::printf("%lld %.3f %.3f\n", static_cast<long long>(importer->asyncResult()[0]->num_records()), seconds,
                listing);
    return 0;
}
