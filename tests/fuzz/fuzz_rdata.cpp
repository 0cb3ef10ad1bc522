// The R data importer on arbitrary bytes: an import either makes
// tables whose every column reads without fault, or gives an error; the file
// and its folder stay as they were.
// The first byte chooses the kind of file: even, a workspace (.RData) of
// any number of objects; odd, one serialized object (.rds).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterRData.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *name = data[0] % 2 ? "data.rds" : "data.RData";
    fuzz_import(name, data + 1, size - 1,
                [](const std::string &path) { return std::make_shared<DSDataImporterRData>(path); });
    return 0;
}
