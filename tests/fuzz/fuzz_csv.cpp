// The delimited-text importer on arbitrary bytes: an import either makes a
// table whose every column reads without fault, or gives an error; the file
// and its folder stay as they were.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterCSV.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_import("data.csv", data, size, [](const std::string &path) {
        auto importer = std::make_shared<DSDataImporterCSV>(path);
        importer->setDetectDates(true);
        importer->setDetectDatesFormat("d/M/y");
        return importer;
    });
    return 0;
}
