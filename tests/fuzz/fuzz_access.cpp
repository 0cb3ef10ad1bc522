// The Access importer on arbitrary bytes: an import either makes
// tables whose every column reads without fault, or gives an error; the file
// and its folder stay as they were.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterAccess.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_import("data.mdb", data, size,
                [](const std::string &path) { return std::make_shared<DSDataImporterAccess>(path); });
    return 0;
}
