// The SQLite importer on arbitrary bytes: an import either makes
// tables whose every column reads without fault, or gives an error; the file
// and its folder stay as they were.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterSQLite.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A view may recurse for ever; a quarter of a second shows that the
    // import heeds Cancel without spending the run on such views.
    fuzz_import(
        "data.sqlite", data, size,
        [](const std::string &path) { return std::make_shared<DSDataImporterSQLite>(path); },
        std::chrono::milliseconds(250));
    return 0;
}
