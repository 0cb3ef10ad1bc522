// The Numbers '09 importer (a zip archive whose index.xml holds every sheet
// and table) on arbitrary bytes: an import either makes tables whose every
// column reads without fault, or gives an error; the file and its folder
// stay as they were.
// The first byte chooses what the rest is: even, a whole .numbers file;
// odd, the archive's entries (fuzz_zip.h) that the harness zips, so that
// mutations of index.xml reach the importer past the zip layer's CRC-32
// checks.
//
// Seeds (corpus/numbers09) are written from the fixtures by
// make_sheet_seeds.py; tests/fuzz/run-fuzz -m 10 numbers09 fuzzes for ten
// minutes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterNumbers09.h"
#include "fuzz_support.h"
#include "fuzz_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto make = [](const std::string &path) { return std::make_shared<DSDataImporterNumbers09>(path); };
    if (data[0] % 2 == 0) {
        fuzz_import("data.numbers", data + 1, size - 1, make);
    } else {
        const std::vector<uint8_t> zip = fuzz_stored_zip(fuzz_split_entries(data + 1, size - 1));
        fuzz_import("data.numbers", zip.data(), zip.size(), make);
    }
    return 0;
}
