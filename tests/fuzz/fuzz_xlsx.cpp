// The Excel workbook importer (zip package, XML parts) on arbitrary bytes:
// an import either makes tables whose every column reads without fault, or
// gives an error; the file and its folder stay as they were.
// The first byte chooses what the rest is: even, a whole .xlsx file; odd,
// the package's parts as entries (fuzz_zip.h) that the harness zips, so that
// mutations of the workbook, relationships, shared strings, styles and
// worksheets reach the importer past the zip layer's CRC-32 checks.
//
// Seeds (corpus/xlsx) are written from the workbook fixtures by
// make_sheet_seeds.py; tests/fuzz/run-fuzz -m 10 xlsx fuzzes for ten minutes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "DSDataImporterXLSX.h"
#include "fuzz_support.h"
#include "fuzz_zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto make = [](const std::string &path) { return std::make_shared<DSDataImporterXLSX>(path); };
    if (data[0] % 2 == 0) {
        fuzz_import("data.xlsx", data + 1, size - 1, make);
    } else {
        const std::vector<uint8_t> zip = fuzz_stored_zip(fuzz_split_entries(data + 1, size - 1));
        fuzz_import("data.xlsx", zip.data(), zip.size(), make);
    }
    return 0;
}
