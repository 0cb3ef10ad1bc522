// The Access importer on arbitrary bytes named as a signed package (.accdc):
// the package is unpacked to a temporary database first. An import either
// makes tables whose every column reads without fault, or gives an error;
// the file and its folder stay as they were, and the unpacked copy goes.
//
// ctest replays corpus/accdc (seeded with the fixtures' packages).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterAccess.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_import("data.accdc", data, size,
                [](const std::string &path) { return std::make_shared<DSDataImporterAccess>(path); });
    return 0;
}
