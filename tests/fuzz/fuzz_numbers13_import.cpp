// The Numbers '13 importer itself on arbitrary bytes taken as a document
// (a zip archive): its sheets, lists, tables and tiles. An import either
// makes tables whose every column reads without fault, or gives an error;
// the file and its folder stay as they were.
//
// ctest replays corpus/numbers13_import (seeded with the fixtures' documents).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterNumbers13.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_import("data.numbers", data, size,
                [](const std::string &path) { return std::make_shared<DSDataImporterNumbers13>(path); });
    return 0;
}
