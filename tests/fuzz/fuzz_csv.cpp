// The delimited-text importer on arbitrary bytes: an import either makes a
// table whose every column reads without fault, or gives an error; the file
// and its folder stay as they were.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterCSV.h"
#include "DSDataTable.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DSManagedObjectModel &model = fuzz_document_model();
    FuzzFolder folder;
    const std::string path = folder.write("data.csv", data, size);
    const auto before = folder.snapshot();
    {
        auto importer = std::make_shared<DSDataImporterCSV>(path);
        importer->setDetectDates(true);
        importer->setDetectDatesFormat("d/M/y");
        importer->asyncParseWithManagedObjectModel(&model);
        for (DSDataTable *table : importer->asyncResult())
            fuzz_read_table(table);
    }
    fuzz_check_unchanged(folder, before);
    return 0;
}
